// vask/artwork/pdf.hpp: the vector drawing of one PDF page into vector artwork.
//
//   import        the file's bytes and a page number (1-based, 0 taken as 1) to an Artwork
//                 (millimetres, y upwards from the lower-left of the rotated page box), or
//                 throws vask_artwork::Error (the Pdf* cases).
//
// The steps, usable on their own:
//   Matrix        [a b c d e f]: (x, y) -> (a·x + c·y + e, b·x + d·y + f); then(A, B) applies A
//                 first.
//   page_matrix   the page box, rotation and user unit as a matrix to millimetres.
//   Inks          the colourant names chosen for stroking and for filling.
//   nums          the last N operands of an operation as numbers.
//   colorants     DeviceN colourant names ("None" left out).
//   Reader        interprets content streams: paths, painting, the graphics-state stack, colour
//                 spaces, marked content with optional-content layers, and forms.
//
// Bounds: the graphics-state stack holds 4096 entries, forms nest 24 deep and never inside
// themselves, a form's content is decoded and parsed once per import however often it is
// drawn, and an import interprets at most kMaxOperations operations and keeps at most
// kMaxNodes nodes (Limits); past those the drawing is refused as unreadable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vask/artwork/artwork.hpp"
#include "vask/artwork/content_stream.hpp"
#include "vask/artwork/pdf_objects.hpp"
#include "vask/artwork/svg.hpp"

namespace vask_artwork::pdf {

inline constexpr std::size_t kMaxStack = 4096;
inline constexpr std::size_t kMaxForms = 24;
inline constexpr std::size_t kMaxOperations = 20'000'000;
inline constexpr std::size_t kMaxNodes = 8'000'000;

struct Limits {
  std::size_t operations = kMaxOperations;
  std::size_t nodes = kMaxNodes;
};

// `page` is 64-bit so that the page after a 0-based u32 page (u32 max + 1) is still a number.
Artwork import(std::span<const std::uint8_t> bytes, std::uint64_t page);
// The same with other work limits (tests and fuzzing use small ones).
Artwork import(std::span<const std::uint8_t> bytes, std::uint64_t page, const Limits& limits);

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  geom::Pt apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};
Matrix then(const Matrix& first, const Matrix& second);
Matrix page_matrix(Handle page);

struct Inks {
  std::vector<std::string> stroke;
  std::vector<std::string> fill;
};

template <std::size_t N>
std::optional<std::array<double, N>> nums(const std::vector<content::Object>& operands) {
  if (operands.size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const content::Object& o = operands[operands.size() - N + i];
    if (!o.is_number() || !std::isfinite(o.number())) return std::nullopt;
    out[i] = o.number();
  }
  return out;
}

std::vector<std::string> colorants(Handle names);

class Reader {
 public:
  explicit Reader(const Limits& limits = {}) : limits_(limits) {}

  // Interprets operations, appending paths to `art`. Throws vask_artwork::Error.
  void run(const std::vector<content::Operation>& ops, const std::vector<Handle>& resources, const Matrix& start,
           std::optional<std::uint32_t> layer, const Inks& inks);
  std::vector<std::string> spots(const content::Object& space, const std::vector<Handle>& resources);
  std::optional<std::uint32_t> layer_of(const content::Object& operand, const std::vector<Handle>& resources);
  std::optional<std::uint32_t> layer_of(Handle group);
  void draw_object(const content::Operation& op, const std::vector<Handle>& resources, const Matrix& m,
                   std::optional<std::uint32_t> layer, const Inks& inks);

  Artwork art;

 private:
  Limits limits_;
  std::vector<QPDFObjGen> open_forms_;
  std::map<QPDFObjGen, std::shared_ptr<const std::vector<content::Operation>>> forms_;
  std::uint32_t multi_ = 0;
  std::size_t operations_ = 0;
  std::size_t nodes_ = 0;

  void add_paths(std::vector<svg::Subpath>& subpaths, bool fills, bool strokes, std::uint32_t layer,
                 const Inks& inks);
};

}  // namespace vask_artwork::pdf
