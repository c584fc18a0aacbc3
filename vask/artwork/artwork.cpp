/*
 * Decides which paths of imported artwork are cut lines, going by the names attached to them, and
 * words the errors of reading SVG, PDF and DXF input. Layers are registered first through
 * layer_index, whose numbers the paths carry; mark_cuts then tests layer names and each path's own
 * names with is_cut_contour and stores the verdict on the path, and cut_paths merely collects what
 * was stored. So mark_cuts has to run after layers, paths and names are complete, and before
 * cut_paths. Errors are built by named factories that share one message function.
 */
#include "vask/artwork/artwork.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vask_artwork {
namespace {

// The product named in an Error's own message (the one context chains render).
constexpr std::string_view kProduct = "Tavelon";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z fold here; bytes of non-ASCII letters must match exactly, so "É" and "é" count as
// different.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Gives -1 for anything but a hex digit, which callers must rule out before doing arithmetic with
// the result.
int hex_value(UChar32 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Code points of UTF-8 text; an ill-formed sequence gives U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // U8_NEXT_OR_FFFD advances i past each sequence itself, hence no increment in the loop header.
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(c);
  }
  return out;
}

// Appends nothing when the value has no UTF-8 form, such as a lone surrogate.
void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

// The full lower-case mapping of one character (locale-independent, no context).
void append_lower(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  UBool error = false;
  U16_APPEND(src, src_len, 2, c, error);
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dest, 8, src, src_len, "", &status);
  // On failure the character is kept unfolded rather than lost, so the name can't shrink into a
  // match.
  if (error || U_FAILURE(status)) {
    append_utf8(out, c);
    return;
  }
  // One character can lower to several: U+0130 gives "i" and a combining dot.
  for (int32_t i = 0; i < n;) {
    UChar32 lower;
    U16_NEXT(dest, i, n, lower);
    append_utf8(out, lower);
  }
}

}  // namespace

// Matches "cutcontour" plus optional ASCII digits, once case, separators and escapes are removed.
// "Cut_x20_Contour-2" unescapes to "Cut Contour-2", folds to "cutcontour2" and matches;
// "CutContours" fails on its final "s".
bool is_cut_contour(std::string_view name) {
  const std::vector<UChar32> cps = code_points(name);
  // Undo "_xHH_" escapes; the character they give is not scanned again.
  std::vector<UChar32> plain;
  plain.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size();) {
    if (cps[i] == '_' && i + 1 < cps.size() && cps[i + 1] == 'x') {
      // A whole escape takes five code points, so the last one, i + 4, must be in range before any
      // is read.
      if (i + 4 < cps.size() && hex_value(cps[i + 2]) >= 0 && hex_value(cps[i + 3]) >= 0 && cps[i + 4] == '_') {
        plain.push_back(hex_value(cps[i + 2]) * 16 + hex_value(cps[i + 3]));
        i += 5;
      } else {
        // Not an escape: only these two characters are consumed, so an escape starting right after
        // them is still found. In "_x_x20_" the second part becomes a space.
        plain.push_back('_');
        plain.push_back('x');
        i += 2;
      }
      continue;
    }
    plain.push_back(cps[i]);
    ++i;
  }
  std::string folded;
  for (const UChar32 c : plain) {
    // Runs after unescaping, so an escaped space or hyphen is dropped like a literal one.
    if (c == '-' || c == '.' || c == '_' || u_isUWhiteSpace(c)) continue;
    append_lower(folded, c);
  }
  constexpr std::string_view kStem = "cutcontour";
  if (!folded.starts_with(kStem)) return false;
  // With nothing after the stem the range is empty and all_of is true, so the bare name matches.
  return std::all_of(folded.begin() + kStem.size(), folded.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Marks a node smooth when its two handles point in nearly opposite directions. The quotient is
// the cosine of the angle between them: (-3,0) and (5,0) give -15 / 15 = -1. The limit allows a
// bend of about 0.8 degrees. Flags already set are never cleared.
void mark_smooth(std::span<geom::Node> nodes) {
  for (geom::Node& node : nodes) {
    if (!node.in || !node.out) continue;
    const double a = node.in->length();
    const double b = node.out->length();
    // The length tests keep the division away from zero; a handle that short has no usable
    // direction.
    if (a > 1e-9 && b > 1e-9 && geom::dot(*node.in, *node.out) / (a * b) < -0.9999) node.smooth = true;
  }
}

// Returns a 1-based number, leaving 0 to mean "no layer" in mark_cuts. A name seen before, in any
// ASCII case, returns the existing entry, whose first spelling and colour stay; the new colour is
// ignored.
std::uint32_t Artwork::layer_index(std::string_view name, std::optional<std::uint8_t> colour) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (ascii_iequal(layers[i].name, name)) return static_cast<std::uint32_t>(i + 1);
  }
  layers.push_back(Layer{std::string(name), colour});
  return static_cast<std::uint32_t>(layers.size());
}

void Artwork::mark_cuts() {
  // Each layer name is tested once here, however many paths lie on it.
  std::vector<bool> cut_layer(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) cut_layer[i] = is_cut_contour(layers[i].name);
  for (ArtPath& path : paths) {
    // Layer 0 or a number beyond the list falls through to the path's own names.
    if (path.layer != 0 && path.layer <= layers.size() && cut_layer[path.layer - 1]) {
      path.cut = true;
      continue;
    }
    const Names& n = path.names;
    const auto any = [](const std::vector<std::string>& names) {
      return std::any_of(names.begin(), names.end(), [](const std::string& s) { return is_cut_contour(s); });
    };
    // Assigns rather than only sets, so a repeated run clears marks that no longer hold.
    path.cut = (n.id && is_cut_contour(*n.id)) || (n.label && is_cut_contour(*n.label)) || any(n.classes) ||
               any(n.groups) || any(n.strokes);
  }
}

// The pointers refer to elements of `paths`, so they hold only while this Artwork lives and those
// elements stay in place.
std::vector<const ArtPath*> Artwork::cut_paths() const {
  std::vector<const ArtPath*> out;
  for (const ArtPath& path : paths) {
    if (path.cut) out.push_back(&path);
  }
  return out;
}

// [SECTION] Error

namespace {

// A missing reason becomes empty text; only the DXF case tests for its absence and picks a
// sentence without brackets. The product name appears in the text-only DXF message alone.
std::string message(Error::Case which, const std::optional<std::string>& reason, std::size_t page,
                    std::size_t count, bool only_text, std::string_view product) {
  const std::string r = reason.value_or("");
  switch (which) {
    case Error::Case::SvgUnreadable:
      return fmt::format("This SVG couldn't be read ({}).", r);
    case Error::Case::SvgNothingToCut:
      return "There's nothing to cut in this SVG.";
    case Error::Case::PdfUnreadable:
      return fmt::format("This PDF couldn't be read ({}).", r);
    case Error::Case::PdfDamaged:
      return "This PDF couldn't be read: it's damaged.";
    case Error::Case::PdfNoPages:
      return "This PDF has no pages.";
    case Error::Case::PdfPageOutOfRange:
      // Page 5 of a 3-page file reads "This PDF has 3 pages, not 5."; a count of 1 drops the "s".
      return fmt::format("This PDF has {} page{}, not {}.", count, count == 1 ? "" : "s", page);
    case Error::Case::PdfPageUnreadable:
      return fmt::format("This PDF's page couldn't be read ({}).", r);
    case Error::Case::PdfDrawingUnreadable:
      return fmt::format("This PDF's drawing couldn't be read ({}).", r);
    case Error::Case::DwgGiven:
      return "This is a DWG drawing, not a DXF. Save it as DXF from your CAD program and import that.";
    case Error::Case::DxfUnreadable:
      if (!reason) return "This DXF file couldn't be read. It may be damaged, or not a DXF file.";
      return fmt::format("This DXF file couldn't be read ({}). It may be damaged, or not a DXF file.", r);
    case Error::Case::DxfNothingToCut:
      if (only_text) {
        return fmt::format(
            "There's nothing to cut in this DXF: it has only text, which {} doesn't read from DXF. Turn the text "
            "into outlines (explode it) in your CAD program first.",
            product);
      }
      return "There's nothing to cut in this DXF: it has no lines, arcs, circles, polylines, splines or ellipses.";
  }
  return {};
}

}  // namespace

// The base class is initialised first, so the message is built from f.reason before the move into
// reason_ empties it.
Error::Error(Fields f)
    : vask_base::Error(message(f.which, f.reason, f.page, f.count, f.only_text, kProduct)),
      case_(f.which),
      reason_(std::move(f.reason)),
      page_(f.page),
      count_(f.count),
      only_text_(f.only_text) {}

// Rebuilds the sentence from the stored fields for another product name; the base class's own
// message keeps kProduct.
std::string Error::words(std::string_view product) const {
  return message(case_, reason_, page_, count_, only_text_, product);
}

Error Error::svg_unreadable(std::string reason) { return Error({Case::SvgUnreadable, std::move(reason)}); }
Error Error::svg_nothing_to_cut() { return Error({Case::SvgNothingToCut, {}}); }
Error Error::pdf_unreadable(std::string reason) { return Error({Case::PdfUnreadable, std::move(reason)}); }
Error Error::pdf_damaged() { return Error({Case::PdfDamaged, {}}); }
Error Error::pdf_no_pages() { return Error({Case::PdfNoPages, {}}); }
Error Error::pdf_page_out_of_range(std::size_t page, std::size_t count) {
  return Error({Case::PdfPageOutOfRange, {}, page, count});
}
Error Error::pdf_page_unreadable(std::string reason) { return Error({Case::PdfPageUnreadable, std::move(reason)}); }
Error Error::pdf_drawing_unreadable(std::string reason) {
  return Error({Case::PdfDrawingUnreadable, std::move(reason)});
}
Error Error::dwg_given() { return Error({Case::DwgGiven, {}}); }
Error Error::dxf_unreadable(std::optional<std::string> reason) { return Error({Case::DxfUnreadable, std::move(reason)}); }
// The two zeros fill the unused page and count, since the fields are given by position.
Error Error::dxf_nothing_to_cut(bool only_text) { return Error({Case::DxfNothingToCut, {}, 0, 0, only_text}); }

}  // namespace vask_artwork
