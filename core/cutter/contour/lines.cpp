// Cut-contour lines: the vector readers mark the cut paths; here they are flattened and put
// into page fractions (SVG by its document size, DXF by the artwork it is drawn over, PDF by
// its page frame), and for a job item into millimetres on the cropped item.
#include "core/cutter/contour/lines.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/cutter/contour/pdf_util.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/sizes.hpp"
#include "vask/artwork/artwork.hpp"
#include "vask/artwork/dxf.hpp"
#include "vask/artwork/geom.hpp"
#include "vask/artwork/pdf.hpp"
#include "vask/artwork/svg.hpp"
#include "vask/artwork/svg_size.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::contour {

namespace {

namespace pdf = vask_artwork::pdf;
namespace geom = vask_artwork::geom;
using pdf::Handle;

// Filled into the artwork reader's error texts, which leave the program's name to the caller.
constexpr std::string_view kProduct = "Tavelon";
// In millimetres, the unit in which the readers give their points. Paths are flattened in that
// space, before they are scaled to page fractions, so the tolerance doesn't depend on the page
// size.
constexpr double kTolerance = 0.005;
// Counts dictionaries looked at, the page itself included, so a page and 63 ancestors are
// searched. It also ends the walk when a damaged file's parents form a loop.
constexpr int kMaxInherit = 64;

// Borrows the string's bytes; the string must outlive the span and stay unchanged.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

// Segment by segment, so that no path can allocate far past the budget.
std::vector<geom::Pt> flatten_within(std::span<const geom::Node> nodes, bool closed, double tolerance,
                                     std::size_t& budget) {
  // Checks before it subtracts, so the unsigned budget can't wrap round. The caller's budget goes
  // down with each path, which is how one limit covers a whole file. The message names
  // kMaxLinePoints even when the caller began with a smaller budget.
  const auto take = [&](std::size_t n) {
    if (n > budget) {
      throw vask_base::Error::format("these CutContour lines have more than {} points", kMaxLinePoints);
    }
    budget -= n;
  };
  // One smooth node, handle or bulge anywhere sends the whole path through segment flattening.
  const bool curved = std::any_of(nodes.begin(), nodes.end(),
                                  [](const geom::Node& n) { return n.smooth || n.in || n.out || n.bulge != 0; });
  std::vector<geom::Pt> points;
  // Straight paths keep their nodes as they are. This branch also takes empty and single-node
  // paths, so the count below can rely on at least two nodes.
  if (nodes.size() < 2 || !curved) {
    take(nodes.size());
    for (const geom::Node& n : nodes) points.push_back(n.at);
    return points;
  }
  // The first node is charged and added by itself, because each segment adds only the points after
  // its start.
  take(1);
  points.push_back(nodes[0].at);
  // A closed path has one more segment, from the last node back to the first: four nodes make four
  // segments closed, three open.
  const std::size_t count = closed ? nodes.size() : nodes.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<geom::Pt> more = geom::segment_points(geom::segment(nodes, i, closed), tolerance);
    // Charged after the segment is worked out but before it is copied, so at most one segment's
    // points exist beyond the budget.
    take(more.size());
    points.insert(points.end(), more.begin(), more.end());
  }
  // The closing segment ends on the first point again. Dropping that repeat gives the same form as
  // the straight case, where `closed` alone implies the last edge; the dropped point stays
  // charged.
  if (closed) points.pop_back();
  return points;
}

namespace {

// Looks in the dictionary itself, then up its /Parent links, and returns the nearest value. A
// missing parent, something that is no dictionary, or kMaxInherit dictionaries without the key all
// give nothing, and the caller then uses its default.
std::optional<Handle> inherited(Handle dict, const std::string& key) {
  for (int i = 0; i < kMaxInherit; ++i) {
    if (dict.isStream()) dict = dict.getDict();
    if (!dict.isDictionary()) return std::nullopt;
    if (dict.hasKey(key)) return dict.getKey(key);
    std::optional<Handle> parent = pdf::deref(dict.getKey("/Parent"));
    if (!parent) return std::nullopt;
    dict = *parent;
  }
  return std::nullopt;
}

// A PDF rectangle may name any two opposite corners; [200 100 0 0] becomes {0, 0, 200, 100}. The
// code after this relies on low corner first, high corner second.
std::optional<std::array<double, 4>> ordered(std::optional<Handle> h) {
  if (!h) return std::nullopt;
  std::optional<std::array<double, 4>> r = pdf::rect(*h);
  if (!r) return std::nullopt;
  return std::array<double, 4>{std::min((*r)[0], (*r)[2]), std::min((*r)[1], (*r)[3]), std::max((*r)[0], (*r)[2]),
                               std::max((*r)[1], (*r)[3])};
}

// Strict comparisons, so a box of zero width or height fails, as does one with its corners crossed
// after clipping.
bool has_area(const std::array<double, 4>& b) { return b[2] > b[0] && b[3] > b[1]; }

// Gives a function from the reader's points to fractions of the visible page. The frame is
// captured by value because read_lines passes a temporary. Neither vw nor vh can be zero for a
// frame from pdf_frame, which refuses an empty visible box.
std::function<std::pair<double, double>(geom::Pt)> pdf_mapping(const PdfFrame& f) {
  return [f](geom::Pt p) {
    // 0.35277777777777775 is 25.4 / 72, the millimetres in a point; times the user unit it turns
    // millimetres back into page units.
    const double k = f.user_unit * 0.35277777777777775;
    const double x = p.x / k;
    const double y = p.y / k;
    const auto& [cx0, cy0, cx1, cy1] = f.crop_box;
    const auto& [vx0, vy0, vx1, vy1] = f.visible_box;
    const double vw = vx1 - vx0;
    const double vh = vy1 - vy0;
    double X = 0;
    double Y = 0;
    // The points come in the page as displayed, y upwards from the crop box's corner. Each case
    // first undoes the rotation to get the page's own X and Y, then measures from the displayed
    // left and top edges. On a 200 × 100 page turned by 90, (10, 190) gives X = 200 - 190 = 10 and
    // Y = 10, so u = 10 / 100 = 0.1 and v = 10 / 200 = 0.05.
    switch (f.rotation) {
      case 90: X = cx1 - y, Y = cy0 + x; return std::pair((Y - vy0) / vh, (X - vx0) / vw);
      case 180: X = cx1 - x, Y = cy1 - y; return std::pair((vx1 - X) / vw, (Y - vy0) / vh);
      case 270: X = cx0 + y, Y = cy1 - x; return std::pair((vy1 - Y) / vh, (vx1 - X) / vw);
      default: X = cx0 + x, Y = cy0 + y; return std::pair((X - vx0) / vw, (vy1 - Y) / vh);
    }
  };
}

}  // namespace

std::optional<ContourKind> kind(const std::filesystem::path& path) {
  // The artwork reader's rule: the last normal component, so "cut.svg/" is still an SVG.
  const std::optional<std::string> ext = input::ext(path);
  if (!ext) return std::nullopt;
  if (ext == "svg") return ContourKind::Svg;
  if (ext == "pdf" || ext == "ai") return ContourKind::Pdf;
  if (ext == "dxf") return ContourKind::Dxf;
  return std::nullopt;
}

// `page` counts from 0. Missing or unusable entries fall back to defaults, while an unreadable
// file, a missing page or an empty visible box throws vask_base::Error.
PdfFrame pdf_frame(std::span<const std::uint8_t> bytes, std::uint32_t page) {
  try {
    LoadedPdf loaded = pdf_load(bytes);
    Handle p = page_id(*loaded.doc, page);
    if (!p.isDictionary()) throw vask_base::Error("the page object is no dictionary");
    PdfFrame f;
    // Stands when no /MediaBox is found or the one found has no area.
    std::array<double, 4> media = {0, 0, 612, 792};
    if (std::optional<std::array<double, 4>> m = ordered(inherited(p, "/MediaBox")); m && has_area(*m)) media = *m;
    f.crop_box = media;
    f.visible_box = media;
    if (std::optional<std::array<double, 4>> c = ordered(inherited(p, "/CropBox")); c && has_area(*c)) {
      f.crop_box = *c;
      // The visible box is the crop box clipped to the media box, while crop_box stays unclipped
      // because pdf_mapping measures the reader's points from it. Media [0 0 200 400] with crop [0
      // 0 300 300] shows {0, 0, 200, 300}.
      f.visible_box = {std::max((*c)[0], media[0]), std::max((*c)[1], media[1]), std::min((*c)[2], media[2]),
                       std::min((*c)[3], media[3])};
    }
    if (!has_area(f.visible_box)) throw vask_base::Error("this PDF's page has nothing inside its crop box");
    if (std::optional<Handle> r = inherited(p, "/Rotate")) {
      if (std::optional<Handle> v = pdf::deref(*r)) {
        std::optional<std::int64_t> turns;
        if (v->isInteger()) {
          turns = v->getIntValue();
        } else if (v->isReal()) {
          const double d = v->getNumericValue();
          // Fractions are cut off towards zero, so 90.7 counts as 90.
          if (std::isfinite(d)) turns = vask_base::saturating_cast<std::int64_t>(std::trunc(d));
        }
        if (turns) {
          // Adding 360 brings negative turns into range: -90 becomes 270. The inner remainder
          // comes first, so the sum can't overflow. A result that is no quarter turn, such as 45,
          // leaves the rotation at 0.
          const std::int64_t m = ((*turns % 360) + 360) % 360;
          if (m % 90 == 0) f.rotation = static_cast<std::uint32_t>(m);
        }
      }
    }
    // Read from the page alone, unlike the boxes and the rotation; zero or a negative value leaves
    // the unit at 1.
    if (p.hasKey("/UserUnit")) {
      if (std::optional<double> u = pdf::number(p.getKey("/UserUnit")); u && *u > 0) f.user_unit = *u;
    }
    // Each edge is narrowed to float before the subtraction. item_lines falls back on this size
    // and rounds it up to whole pixels, where a tiny difference could add a column.
    const float w = static_cast<float>(f.visible_box[2]) - static_cast<float>(f.visible_box[0]);
    const float h = static_cast<float>(f.visible_box[3]) - static_cast<float>(f.visible_box[1]);
    f.displayed_size = f.rotation == 90 || f.rotation == 270 ? std::pair(h, w) : std::pair(w, h);
    return f;
  } catch (const vask_base::Error&) {
    // Rethrown first, so the specific messages above aren't replaced by the general one for a
    // damaged file.
    throw;
  } catch (const std::exception&) {
    throw damaged();
  }
}

// An unknown kind returns no lines without opening the file. `artwork_mm` matters only for a DXF
// that has cut lines.
std::vector<ContourLine> read_lines(const std::filesystem::path& path, std::uint32_t page,
                                    std::optional<std::pair<double, double>> artwork_mm) {
  const std::optional<ContourKind> k = kind(path);
  if (!k) return {};
  const std::string data =
      vask_base::with_context(fmt::format("reading {}", vask_product::text::utf8_lossy(path.native())),
                              [&] { return vask_base::read_file(path); });
  vask_artwork::Artwork art;
  try {
    switch (*k) {
      case ContourKind::Dxf: art = vask_artwork::dxf::import(span_of(data)); break;
      // Widened before adding 1, so that page 4294967295 becomes 4294967296 and not 0.
      case ContourKind::Pdf: art = vask_artwork::pdf::import(span_of(data), std::uint64_t{page} + 1); break;
      case ContourKind::Svg: art = vask_artwork::svg::import(span_of(data)); break;
    }
  } catch (const vask_artwork::Error& e) {
    // A drawing with nothing to cut is an ordinary answer here, not a failure.
    if (e.which() == vask_artwork::Error::Case::DxfNothingToCut || e.which() == vask_artwork::Error::Case::SvgNothingToCut) {
      return {};
    }
    throw vask_base::Error(e.words(kProduct));
  }
  // Leaves before any page size is needed, so a DXF without cut lines passes even when no artwork
  // size is given.
  if (std::none_of(art.paths.begin(), art.paths.end(), [](const vask_artwork::ArtPath& p) { return p.cut; })) {
    return {};
  }
  std::function<std::pair<double, double>(geom::Pt)> normalise;
  if (*k == ContourKind::Pdf) {
    normalise = pdf_mapping(pdf_frame(span_of(data), page));
  } else {
    double W = 0;
    double H = 0;
    if (*k == ContourKind::Svg) {
      const vask_artwork::svg::Size size =
          vask_base::with_context("reading the SVG's size", [&] { return vask_artwork::svg::document_size(data); });
      W = static_cast<float>(size.width) * 25.4 / 96;
      H = static_cast<float>(size.height) * 25.4 / 96;
    } else {
      if (!artwork_mm) {
        throw vask_base::Error(
            "a DXF's CutContour lines need the artwork they're drawn over: give the DXF as an item's cut file");
      }
      W = artwork_mm->first;
      H = artwork_mm->second;
    }
    // The reader's y runs upwards and v downwards, hence the flip: on a page 50 mm high, y = 20
    // gives (50 - 20) / 50 = 0.6.
    normalise = [W, H](geom::Pt p) { return std::pair(p.x / W, (H - p.y) / H); };
  }
  std::vector<ContourLine> lines;
  // One budget for all the file's paths, so many small paths are limited just as one huge path is.
  std::size_t budget = kMaxLinePoints;
  for (const vask_artwork::ArtPath& p : art.paths) {
    if (!p.cut) continue;
    const std::vector<geom::Pt> points = flatten_within(p.nodes, p.closed, kTolerance, budget);
    if (points.size() < 2) continue;
    ContourLine line;
    line.closed = p.closed;
    line.points.reserve(points.size());
    for (const geom::Pt& q : points) line.points.push_back(normalise(q));
    lines.push_back(std::move(line));
  }
  return lines;
}

// A DXF gives false even if it has cut lines, since they can't be placed without an artwork size.
// A file that can't be read gives false too.
bool has_lines(const std::filesystem::path& path, std::uint32_t page) {
  const std::optional<ContourKind> k = kind(path);
  if (!k || *k == ContourKind::Dxf) return false;
  try {
    return !read_lines(path, page, std::nullopt).empty();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<ContourLine> item_lines(const layout::JobItem& given, double dpi, double fallback_dpi,
                                    std::optional<std::span<const std::filesystem::path>> roots) {
  layout::JobItem item = given;
  if (roots) {
    // The confinement rule of layouts from outside, applied to this one item.
    layout::Layout one;
    // Must come before any file is opened. The item is taken back from the layout so that the
    // paths read below are the ones confine_paths left there.
    one.items.push_back(item);
    layout::confine_paths(one, *roots);
    item = one.items.front();
  }
  const std::uint32_t page = item.page.value_or(0);
  const std::string ext = input::ext(item.source).value_or("");
  // W and H are the page's size in pixels before rounding; N and M below are the whole columns and
  // rows.
  double W = 0;
  double H = 0;
  if (ext == "svg") {
    const std::string data = vask_base::read_file(item.source);
    const vask_artwork::svg::Size size =
        vask_base::with_context("reading the SVG's size", [&] { return vask_artwork::svg::document_size(data); });
    // The renderer keeps the document size in single precision; so must the grid.
    W = double{static_cast<float>(size.width)} * (dpi / 96);
    H = double{static_cast<float>(size.height)} * (dpi / 96);
  } else if (ext == "pdf") {
    try {
      const input::PagePoints pts = input::pdf_page_points(item.source, page);
      // Worked out as the renderer does, so that both round up alike.
      W = dpi * double{pts.width} / 72.0;
      H = dpi * double{pts.height} / 72.0;
    } catch (const std::exception&) {
      const std::string data = vask_base::read_file(item.source);
      const PdfFrame frame = pdf_frame(span_of(data), page);
      W = dpi * double{frame.displayed_size.first} / 72.0;
      H = dpi * double{frame.displayed_size.second} / 72.0;
    }
  } else {
    const std::string data = vask_base::read_file(item.source);
    const auto [w, h] = vask_base::with_context(
        fmt::format("reading the size of {}", vask_product::text::utf8_lossy(item.source.native())),
        [&] { return input::pixel_size(span_of(data), item.source); });
    W = w;
    H = h;
  }
  // Rounds up, with at least one pixel: 156.25 gives 157.
  const auto grid = [](double v) {
    return std::max<std::uint32_t>(1, vask_base::saturating_cast<std::uint32_t>(std::ceil(v)));
  };
  const std::int64_t N = grid(W);
  const std::int64_t M = grid(H);

  // Without a cut file the item's own artwork supplies the lines. The item's page number is used
  // for either file.
  const std::filesystem::path contour = item.cut_file.value_or(item.source);
  std::optional<std::pair<double, double>> size;
  if (kind(contour) == ContourKind::Dxf) {
    size = vask_base::with_context(fmt::format("the size of {}, the artwork the DXF is drawn over",
                                               vask_product::text::utf8_lossy(item.source.native())),
                                   [&] { return input::natural_page_size_mm(item.source, item.page, fallback_dpi); });
  }
  std::vector<ContourLine> lines = vask_base::with_context(
      fmt::format("reading the CutContour lines of {}", vask_product::text::utf8_lossy(contour.native())),
      [&] { return read_lines(contour, page, size); });

  const std::array<double, 4> crop = item.crop.value_or(std::array<double, 4>{0, 0, 1, 1});
  const auto fraction = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const auto floor_of = [](double v) { return vask_base::saturating_cast<std::int64_t>(std::floor(v)); };
  const auto ceil_of = [](double v) { return vask_base::saturating_cast<std::int64_t>(std::ceil(v)); };
  // The crop is widened to whole pixels: left and top round down, right and bottom up. The limits
  // keep at least one column and row, so the divisions below never divide by zero.
  const std::int64_t L = std::min(floor_of(fraction(crop[0]) * N), N - 1);
  const std::int64_t T = std::min(floor_of(fraction(crop[1]) * M), M - 1);
  const std::int64_t R = std::clamp(ceil_of(fraction(crop[2]) * N), L + 1, N);
  const std::int64_t B = std::clamp(ceil_of(fraction(crop[3]) * M), T + 1, M);
  for (ContourLine& line : lines) {
    for (auto& [x, y] : line.points) {
      // Fractions scale by the unrounded W, while the crop counts whole columns. With W = 156.25,
      // N = 157 and a crop from 0.5, L is 78 and R - L is 79; u = 0.5 lies at 78.125, which is
      // 0.125 columns into the item. Points outside the crop are kept and fall outside the item's
      // size.
      x = (x * W - static_cast<double>(L)) / static_cast<double>(R - L) * item.width_mm;
      y = (y * H - static_cast<double>(T)) / static_cast<double>(B - T) * item.height_mm;
    }
  }
  return lines;
}

}  // namespace corvel_core::cutter::contour
