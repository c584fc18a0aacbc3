// vask/artwork/artwork.hpp: vector artwork read from DXF, SVG or PDF, and the cut-contour rule.
//
//   Layer, Names, ArtPath, Artwork   the model every reader fills: paths of geom::Node in
//                                    millimetres (y upwards) with their layer and names.
//   is_cut_contour                   the one rule that says whether a layer, paint, id, label,
//                                    class or group name denotes the cut contour.
//   Artwork::layer_index             the 1-based index of a layer, added when missing.
//   Artwork::mark_cuts               sets every path's `cut` flag (each reader's last step).
//   mark_smooth                      the smooth-node rule the readers apply to built paths.
//   Error                            a reader's failure, one of eleven cases, with the user
//                                    message `words(product)`.
//
// An Artwork is plain data owned by its caller; it holds no reference into the file read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/artwork/geom.hpp"
#include "vask/base/error.hpp"

namespace vask_artwork {

// A path whose last point lies within this distance (mm) of its first is closed.
inline constexpr double kCloseTolerance = 0.001;

struct Layer {
  std::string name;                   // as the file spells it
  std::optional<std::uint8_t> colour; // 1 to 255, a DXF layer table colour number

  friend bool operator==(const Layer&, const Layer&) = default;
};

struct Names {
  std::vector<std::string> classes;
  std::vector<std::string> groups;   // names of the groups around the path
  std::vector<std::string> strokes;  // stroke paint or stroke spot colour names
  std::vector<std::string> fills;    // fill paint or spot colour names; never make a cut
  std::optional<std::string> id;
  std::optional<std::string> label;

  friend bool operator==(const Names&, const Names&) = default;
};

struct ArtPath {
  std::optional<std::uint32_t> part;  // ties together the paths of one source element
  std::string kind;                   // "Line", "Arc", "Circle", "Path", …
  std::vector<geom::Node> nodes;      // at least two
  Names names;
  std::uint32_t layer = 0;            // 1-based index into Artwork::layers; 0 for none
  bool closed = false;                // the first point is not repeated at the end
  bool cut = false;

  friend bool operator==(const ArtPath&, const ArtPath&) = default;
};

struct Artwork {
  std::vector<ArtPath> paths;
  std::vector<Layer> layers;  // in order of first use

  // The 1-based index of the layer called `name` (ASCII case ignored), appended with `colour`
  // when there is none. An existing layer's colour is left as it is.
  std::uint32_t layer_index(std::string_view name, std::optional<std::uint8_t> colour);
  // Sets `cut` on every path from its layer's name or, failing that, its own names.
  void mark_cuts();
  // The paths whose `cut` is set, in order.
  std::vector<const ArtPath*> cut_paths() const;
};

// The cut-contour naming rule: "_xHH_" escapes undone, white space, "-", "." and "_" dropped,
// the rest lower-cased (full Unicode mapping), then "cutcontour" followed by ASCII digits only.
bool is_cut_contour(std::string_view name);

// Sets `smooth` on every node whose two handles (each longer than 1e-9) point in opposite
// directions (cosine below -0.9999); other nodes keep their flag.
void mark_smooth(std::span<geom::Node> nodes);

// The failure of one reader. Derives from vask_base::Error so context layers can be added on
// the way up; its own message is words() for this product.
class Error : public vask_base::Error {
 public:
  enum class Case {
    SvgUnreadable,
    SvgNothingToCut,
    PdfUnreadable,
    PdfDamaged,
    PdfNoPages,
    PdfPageOutOfRange,
    PdfPageUnreadable,
    PdfDrawingUnreadable,
    DwgGiven,
    DxfUnreadable,
    DxfNothingToCut,
  };

  static Error svg_unreadable(std::string reason);
  static Error svg_nothing_to_cut();
  static Error pdf_unreadable(std::string reason);
  static Error pdf_damaged();
  static Error pdf_no_pages();
  static Error pdf_page_out_of_range(std::size_t page, std::size_t count);
  static Error pdf_page_unreadable(std::string reason);
  static Error pdf_drawing_unreadable(std::string reason);
  static Error dwg_given();
  static Error dxf_unreadable(std::optional<std::string> reason = std::nullopt);
  static Error dxf_nothing_to_cut(bool only_text);

  Case which() const { return case_; }
  // The reason of the *Unreadable cases (optional only for DxfUnreadable).
  const std::optional<std::string>& reason() const { return reason_; }
  // PdfPageOutOfRange: the page asked for and the document's page count.
  std::size_t page() const { return page_; }
  std::size_t page_count() const { return count_; }
  // DxfNothingToCut: the drawing held text and nothing else to cut.
  bool only_text() const { return only_text_; }

  // The user message; `product` names the program in the only-text DXF message.
  std::string words(std::string_view product) const;

 private:
  struct Fields {
    Case which;
    std::optional<std::string> reason;
    std::size_t page = 0;
    std::size_t count = 0;
    bool only_text = false;
  };
  explicit Error(Fields fields);

  Case case_;
  std::optional<std::string> reason_;
  std::size_t page_ = 0;
  std::size_t count_ = 0;
  bool only_text_ = false;
};

}  // namespace vask_artwork
