/*
 * Turns an SVG file into cut artwork: paths in millimetres with y upwards, each with its names and
 * layer. Ids join the two views of the file, the XML elements and the drawable tree, so elements
 * without one first get a made-up id inserted into the text. The completed text is then parsed
 * once for both views, while layers are read from the original text and looked up by id. Each path
 * in the tree is split into subpaths, and each subpath becomes one ArtPath.
 */
#include "vask/artwork/svg.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "vask/base/utf8.hpp"

namespace vask_artwork::svg {
namespace {

using geom::Pt;
using PathNode = geom::Node;  // svg::Node is the tree's node

// The outgoing handle and the bulge belong to the segment that follows, so they're filled in
// later, when that segment is read.
PathNode node_at(Pt at, std::optional<Pt> in = std::nullopt) {
  PathNode n;
  n.in = in;
  n.at = at;
  return n;
}

// A CSS pixel is 1/96 inch, so 96 px come to 25.4 mm.
constexpr double kMmPerPx = 25.4 / 96;
// Paint references followed from one paint value.
constexpr int kMaxPaintLinks = 8;

// Names and style values are text: a no-break space around one is white space too.
std::string_view trim(std::string_view s) { return vask_base::trim_white_space(s); }

// The pieces are views into `s`, so its text must outlive them. Leading, trailing and repeated
// white space gives no empty pieces.
std::vector<std::string_view> split_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (std::size_t n = vask_base::white_space_at(s, i)) i += n;
    const std::size_t start = i;
    while (i < s.size() && vask_base::white_space_at(s, i) == 0) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A test of the prefix alone, so an id written in the file with this beginning counts as made up
// too.
bool is_auto(std::string_view id) { return id.starts_with(kAutoId); }

const std::string* inkscape_label(const xml::Document& doc, const xml::Element& e) {
  return doc.attribute(e, xml::kInkscapeNs, "label");
}

// The search starts at the parent, so a layer isn't inside itself, but a layer nested in another
// one is.
bool has_layer_ancestor(const xml::Document& doc, std::size_t index) {
  for (std::size_t a = doc.elements[index].parent; a != xml::kNone; a = doc.elements[a].parent) {
    if (is_layer(doc, doc.elements[a])) return true;
  }
  return false;
}

// Text that can't be parsed gives nothing instead of an error, because ids and layers are extras
// at this point; import reads the text again and reports what is wrong with it.
std::optional<xml::Document> try_parse(std::string_view text, bool allow_dtd) {
  try {
    xml::Options options;
    options.allow_dtd = allow_dtd;
    return xml::parse(text, options);
  } catch (const xml::Error&) {
    return std::nullopt;
  }
}

// SVG's y grows downwards, so it's turned over within the image height before scaling: with a
// height of 96 px, y = 0 gives 25.4 mm and y = 96 gives 0.
Pt to_mm(const Transform& m, Point p, double height) {
  const Point q = m.apply(p);
  return {q.x * kMmPerPx, (height - q.y) * kMmPerPx};
}

// Handles are stored relative to their node. A control point that sits on the node has no
// direction, so it counts as no handle.
std::optional<Pt> handle(Pt control, Pt at) {
  const Pt h = control - at;
  if (h.length() > 1e-12) return h;
  return std::nullopt;
}

// Adds the cubic from the last node to `p` (a lone node when there is none).
void add_cubic(std::vector<PathNode>& nodes, Pt c1, Pt c2, Pt p) {
  if (nodes.empty()) {
    nodes.push_back(node_at(p));
    return;
  }
  PathNode& last = nodes.back();
  // A segment is either an arc with a bulge or a curve with handles, never both, so the outgoing
  // handle is cleared.
  if (const std::optional<double> b = arc_bulge(last.at, c1, c2, p)) {
    last.bulge = *b;
    last.out.reset();
    nodes.push_back(node_at(p));
    return;
  }
  last.out = handle(c1, last.at);
  nodes.push_back(node_at(p, handle(c2, p)));
}

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Whether a segment maps to finite points whose handles stay finite too.
bool maps_finite(const Segment& s, const Transform& m, double height, const std::vector<PathNode>& nodes) {
  int count = 0;
  switch (s.op) {
    case SegOp::Close:
      return true;
    case SegOp::Move:
    case SegOp::Line:
      count = 1;
      break;
    case SegOp::Quad:
      count = 2;
      break;
    case SegOp::Cubic:
      count = 3;
      break;
  }
  // The last point in use is the segment's end; the ones before it are control points.
  const Pt end = to_mm(m, s.p[count - 1], height);
  if (!finite(end)) return false;
  for (int i = 0; i < count; ++i) {
    const Pt p = to_mm(m, s.p[i], height);
    // Two finite points can still differ by more than a double holds, for instance 1e308 and
    // -1e308, and handles are such differences.
    if (!finite(p) || !finite(p - end)) return false;
    // The first handle, and the length of a line, are measured from the node before this segment.
    if (!nodes.empty() && !finite(p - nodes.back().at)) return false;
  }
  return true;
}

// `nodes` holds the subpath being built. finish moves it to `out` and empties it at a Move, a
// Close and the end, so nothing runs over into the next subpath.
std::vector<Subpath> subpaths_of(const svg::Node& path, double height) {
  std::vector<Subpath> out;
  std::vector<PathNode> nodes;
  for (const Segment& s : path.segments) {
    // Coordinates that overflow on the way to millimetres draw nothing.
    if (!maps_finite(s, path.transform, height, nodes)) continue;
    switch (s.op) {
      case SegOp::Move:
        finish(nodes, false, out);
        nodes.push_back(node_at(to_mm(path.transform, s.p[0], height)));
        break;
      case SegOp::Line: {
        const Pt p = to_mm(path.transform, s.p[0], height);
        // A line that goes nowhere would leave two nodes on one spot, so it's dropped.
        if (!nodes.empty() && geom::distance(nodes.back().at, p) <= 1e-9) break;
        nodes.push_back(node_at(p));
        break;
      }
      // A quadratic is written as the same curve in cubic form, with each handle two thirds of the
      // way to the control point. From 0 to 6 with the control at 3, the outgoing handle is 2 and
      // the incoming one -2.
      case SegOp::Quad: {
        const Pt q = to_mm(path.transform, s.p[0], height);
        const Pt p = to_mm(path.transform, s.p[1], height);
        if (!nodes.empty()) {
          const Pt last = nodes.back().at;
          // This has to come before the push below, after which back() is the new node.
          nodes.back().out = handle(last + (q - last) * (2.0 / 3.0), last);
        }
        nodes.push_back(node_at(p, handle(p + (q - p) * (2.0 / 3.0), p)));
        break;
      }
      case SegOp::Cubic:
        add_cubic(nodes, to_mm(path.transform, s.p[0], height), to_mm(path.transform, s.p[1], height),
                  to_mm(path.transform, s.p[2], height));
        break;
      case SegOp::Close:
        finish(nodes, true, out);
        break;
    }
  }
  // A path that ends without a Close still has its last subpath in hand.
  finish(nodes, false, out);
  return out;
}

// The value of `property` on the element itself: the last matching style declaration, else
// the presentation attribute.
std::optional<std::string_view> own_value(const xml::Document& doc, const xml::Element& e,
                                          std::string_view property) {
  if (const std::string* style = doc.attribute(e, "", "style")) {
    std::string_view s = *style;
    // Declarations are taken from the end backwards, so the first match is the last one written:
    // in stroke:red;stroke:blue it's blue. The result is a view into the document's text and holds
    // only as long as the document does.
    while (true) {
      const std::size_t semi = s.rfind(';');
      const std::string_view decl = semi == std::string_view::npos ? s : s.substr(semi + 1);
      const std::size_t colon = decl.find(':');
      if (colon != std::string_view::npos && trim(decl.substr(0, colon)) == property) {
        return trim(decl.substr(colon + 1));
      }
      if (semi == std::string_view::npos) break;
      s = s.substr(0, semi);
    }
  }
  if (const xml::Attribute* a = doc.any_ns(e, property)) return std::string_view(a->value);
  return std::nullopt;
}

// Made-up ids are kept out of the names, so only what the file itself says can name a path. Group
// names come from the outermost ancestor inwards, without repeats.
Names names_of(const xml::Document& doc, std::size_t index, const ElementMap& map) {
  const xml::Element& e = doc.elements[index];
  Names names;
  if (const std::string* id = element_id(e); id && !id->empty() && !is_auto(*id)) names.id = *id;
  if (const std::string* label = inkscape_label(doc, e)) names.label = *label;
  if (const std::string* cls = doc.attribute(e, "", "class")) {
    for (const std::string_view c : split_space(*cls)) names.classes.emplace_back(c);
  }
  for (const std::size_t a : path_names(doc, index)) {
    const xml::Element& g = doc.elements[a];
    if (const std::string* id = element_id(g); id && !is_auto(*id)) push_new(names.groups, *id);
    if (const std::string* label = inkscape_label(doc, g)) push_new(names.groups, *label);
    if (const std::string* cls = doc.attribute(g, "", "class")) {
      for (const std::string_view c : split_space(*cls)) push_new(names.groups, c);
    }
  }
  names.strokes = paint_names(doc, index, "stroke", map);
  names.fills = paint_names(doc, index, "fill", map);
  return names;
}

}  // namespace

// [SECTION] Geometry

std::optional<double> arc_bulge(Pt p0, Pt p1, Pt p2, Pt p3) {
  // Checks whether the cubic is close enough to one circular arc, and gives the tangent of a
  // quarter of its sweep if so. The radius is worked out from the start direction and the chord,
  // and both control points must then lie where such an arc would put them.
  const double h1 = geom::distance(p1, p0);
  const double h2 = geom::distance(p3, p2);
  const double c = geom::distance(p3, p0);
  // The first handle and the chord are divisors or give a direction below, and a missing second
  // handle can't belong to an arc.
  if (h2 < 1e-9 || h1 < 1e-9 || c < 1e-6) return std::nullopt;
  const Pt u = (p1 - p0) / h1;
  const Pt v = p3 - p0;
  // The signed angle from the start direction to the chord, which on a circle is half the sweep.
  const double phi = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
  const double theta = 2 * phi;
  // Nearly straight pieces, and sweeps beyond 1.75 radians (about 100°), stay cubics. A quarter
  // circle, at 1.571, passes.
  if (std::fabs(theta) < 0.001 || std::fabs(theta) > 1.75) return std::nullopt;
  // A chord is 2r × sin(sweep / 2). A quarter circle with a chord of 14.142 has r = 10, and the
  // next line then gives a handle of 5.523.
  const double r = c / (2 * std::sin(std::fabs(phi)));
  const double k = 4.0 / 3.0 * std::tan(std::fabs(theta) / 4) * r;
  // The allowed distance grows a little with the handle: for 5.523 mm it's about 0.0021 mm.
  const double t = 0.001 + 0.0002 * k;
  if (geom::distance(p0 + u * k, p1) > t) return std::nullopt;
  // The start direction turned by the sweep is the direction at the end, from which the second
  // control point is reached backwards.
  const Pt e{u.x * std::cos(theta) - u.y * std::sin(theta), u.x * std::sin(theta) + u.y * std::cos(theta)};
  if (geom::distance(p3 - e * k, p2) > t) return std::nullopt;
  // The sign follows the direction of turn: anticlockwise is positive.
  return std::tan(theta / 4);
}

// Adds the collected nodes as one subpath and leaves `nodes` empty on each way out, so the caller
// can start the next one at once. Fewer than two nodes draw nothing and are dropped.
void finish(std::vector<PathNode>& nodes, bool close, std::vector<Subpath>& subpaths) {
  if (nodes.size() < 2) {
    nodes.clear();
    return;
  }
  bool closed = close;
  // An end that meets the start closes the subpath even without a Close. Two nodes on one spot are
  // the exception: both are kept and the subpath stays open.
  if (geom::distance(nodes.back().at, nodes.front().at) <= kCloseTolerance) {
    closed = nodes.size() != 2;
    if (nodes.size() > 2) {
      // The last segment now ends at the first node, so its incoming handle has to move there
      // before the doubled node is lost.
      const std::optional<Pt> in = nodes.back().in;
      nodes.pop_back();
      if (in) nodes.front().in = in;
    }
  }
  // Two nodes joined by straight lines would only run there and back, so they stay open; with a
  // curve or an arc they can enclose an area.
  if (closed && nodes.size() == 2) {
    closed = std::any_of(nodes.begin(), nodes.end(),
                         [](const PathNode& n) { return n.in || n.out || n.bulge != 0 || n.smooth; });
  }
  // Comes after the merge, because the first node may have gained its incoming handle only there.
  mark_smooth(nodes);
  subpaths.push_back(Subpath{std::move(nodes), closed});
  // A vector that has been moved from holds no promised content, so it's cleared outright.
  nodes.clear();
}

// Walks the groups in document order. The pointers lead into the tree, which must stay alive and
// unchanged while they're in use.
void collect(const svg::Node& group, std::vector<const svg::Node*>& out) {
  for (const svg::Node& child : group.children) {
    if (child.kind == svg::Node::Kind::Group) {
      collect(child, out);
    } else if (child.visible || (!child.fill && !child.stroke)) {
      // A hidden path is left out only if it has a fill or a stroke; one with neither is kept.
      out.push_back(&child);
    }
  }
}

// [SECTION] Names

const std::string* element_id(const xml::Element& e) {
  // Only the local name is compared, so an id with a namespace prefix counts, and the first one in
  // attribute order is used.
  for (const xml::Attribute& a : e.attributes) {
    if (a.local == "id") return &a.value;
  }
  return nullptr;
}

bool is_layer(const xml::Document& doc, const xml::Element& e) {
  const std::string* mode = doc.attribute(e, xml::kInkscapeNs, "groupmode");
  return mode && *mode == "layer";
}

// Keeps the order in which texts were first met, and drops empty ones.
void push_new(std::vector<std::string>& list, std::string_view text) {
  if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
  list.emplace_back(text);
}

// Finds where an attribute can be put into a tag: `lt` is the position of its opening bracket, and
// the result is the byte just after the name. For a path tag at 0 that's 5. Nothing comes back if
// the text ends first.
std::optional<std::size_t> after_tag_name(std::string_view text, std::size_t lt) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int64_t>(text.size());
  if (lt >= text.size()) return std::nullopt;
  int64_t i = static_cast<int64_t>(lt) + 1;
  while (i < length) {
    // The macro below moves `i` past the character, so its start has to be kept.
    const int64_t at = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (c == '/' || c == '>' || u_isUWhiteSpace(c)) return static_cast<std::size_t>(at);
  }
  return std::nullopt;
}

std::string_view url_id(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return text;
}

// The ancestors from the outermost inwards. The root, which has no parent, is left out, and so is
// the element itself.
std::vector<std::size_t> path_names(const xml::Document& doc, std::size_t element) {
  std::vector<std::size_t> out;
  for (std::size_t a = doc.elements[element].parent; a != xml::kNone; a = doc.elements[a].parent) {
    if (doc.elements[a].parent != xml::kNone) out.push_back(a);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Names a paint server by following its references: the id, its label, then the same for the
// element it links to. A plain colour gives an empty list.
std::vector<std::string> paint_names(const xml::Document& doc, std::size_t element, std::string_view property,
                                     const ElementMap& map) {
  std::optional<std::string_view> value;
  // Climbs to the nearest element that sets the property; `inherit` means the search goes on at
  // the parent.
  for (std::size_t at = element; at != xml::kNone; at = doc.elements[at].parent) {
    std::optional<std::string_view> v = own_value(doc, doc.elements[at], property);
    if (!v) continue;
    // The mark has ten characters. It has to go before the comparisons, or `inherit` followed by
    // it wouldn't be recognised.
    std::string_view t = trim(*v);
    while (t.ends_with("!important")) t = trim(t.substr(0, t.size() - 10));
    if (t == "inherit") continue;
    value = t;
    break;
  }
  if (!value || !value->starts_with("url(")) return {};
  // What follows the first closing bracket, such as a fallback colour, is ignored.
  const std::size_t close = value->find(')');
  if (close == std::string_view::npos) return {};
  const std::string_view ref = url_id(trim(value->substr(4, close - 4)));
  if (ref.size() < 2 || ref.front() != '#') return {};
  std::string id(ref.substr(1));
  // Without a map there are no elements to look up, so the bare reference is the one name known.
  if (map.empty()) return {id};
  std::vector<std::string> out;
  // The step limit also ends a ring of references, and push_new keeps the ids in it from being
  // listed again.
  for (int step = 0; step < kMaxPaintLinks; ++step) {
    push_new(out, id);
    const auto found = map.find(id);
    if (found == map.end()) break;
    const xml::Element& e = doc.elements[found->second];
    if (const std::string* label = inkscape_label(doc, e)) push_new(out, *label);
    const std::string* href = doc.attribute(e, xml::kXlinkNs, "href");
    if (!href) href = doc.attribute(e, "", "href");
    if (!href) break;
    const std::string_view h = trim(*href);
    // Only links within the file can be followed.
    if (!h.starts_with("#")) break;
    id = std::string(h.substr(1));
  }
  return out;
}

// [SECTION] Made-up ids

namespace {

// The text with its made-up ids, the ids by the position they were inserted at, and the
// original text read without declarations (when that read succeeded).
struct Completion {
  std::string text;
  // The keys are byte positions in the original text, not in the completed one; layer_map relies
  // on that.
  std::map<std::size_t, std::string> inserted;
  std::optional<xml::Document> plain;
};

// Collects ids in two passes over the same original text, then inserts them in one sweep, so the
// positions found stay valid throughout.
Completion complete(std::string_view text) {
  Completion done;
  // Text that isn't UTF-8 goes back unchanged, and with no plain document the layer map stays
  // empty.
  if (!xml::is_utf8(text)) {
    done.text = std::string(text);
    return done;
  }
  std::vector<std::pair<std::size_t, std::string>> inserts;
  std::set<std::size_t> taken;
  // Elements inside Inkscape layers, read without a document type declaration.
  done.plain = try_parse(text, false);
  if (const std::optional<xml::Document>& doc = done.plain) {
    std::vector<std::pair<std::size_t, std::string>> pass;
    // This pass counts only as a whole: if the end of one tag name can't be found, none of its ids
    // are used.
    bool complete = true;
    for (std::size_t i = 0; i < doc->elements.size() && complete; ++i) {
      const xml::Element& e = doc->elements[i];
      if (doc->any_ns(e, "id") || !has_layer_ancestor(*doc, i)) continue;
      if (e.start == xml::kNoPosition || text[e.start] != '<') continue;
      const std::optional<std::size_t> at = after_tag_name(text, e.start);
      if (!at) {
        complete = false;
        break;
      }
      // Numbered from 0 within this pass. The second pass puts an x before its number, so the two
      // series can't meet.
      pass.emplace_back(*at, std::string(kAutoId) + std::to_string(pass.size()));
    }
    if (complete) {
      for (auto& p : pass) {
        taken.insert(p.first);
        inserts.push_back(std::move(p));
      }
    }
  }
  // Every other element without an id except layers, with declarations allowed.
  if (const std::optional<xml::Document> doc = try_parse(text, true)) {
    std::size_t count = 0;
    for (const xml::Element& e : doc->elements) {
      if (doc->any_ns(e, "id") || is_layer(*doc, e)) continue;
      if (e.start == xml::kNoPosition) continue;
      const std::optional<std::size_t> at = after_tag_name(text, e.start);
      // A position that already has an id from the first pass is skipped, as a second one would
      // give the element two id attributes.
      if (!at || taken.count(*at)) continue;
      inserts.emplace_back(*at, std::string(kAutoId) + "x" + std::to_string(count++));
    }
  }
  if (inserts.empty()) {
    done.text = std::string(text);
    return done;
  }
  // The copy below runs forward through the text, so the positions have to rise.
  std::stable_sort(inserts.begin(), inserts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string& out = done.text;
  out.reserve(text.size() + inserts.size() * 24);
  std::size_t from = 0;
  for (const auto& [at, id] : inserts) {
    out.append(text.substr(from, at - from));
    out.append(" id=\"").append(id).append("\"");
    from = at;
  }
  out.append(text.substr(from));
  // The ids are moved out only now, after the loop above has copied them into the text.
  for (auto& [at, id] : inserts) done.inserted.emplace(at, std::move(id));
  return done;
}

// The layer of every element with an id in the completed text, read from the original text
// without declarations: an element's id there is its own or the one inserted after its name.
std::unordered_map<std::string, std::string> layer_map(std::string_view original, const Completion& done) {
  std::unordered_map<std::string, std::string> layers;
  if (!done.plain) return layers;
  const xml::Document& doc = *done.plain;
  // The pointers lead into the plain document and into the inserted ids, both of which outlive
  // this function's use of them.
  std::vector<const std::string*> ids(doc.elements.size(), nullptr);
  for (std::size_t i = 0; i < doc.elements.size(); ++i) {
    const xml::Element& e = doc.elements[i];
    if (const xml::Attribute* own = doc.any_ns(e, "id")) {
      ids[i] = &own->value;
    } else if (e.start != xml::kNoPosition && !done.inserted.empty()) {
      // Computed as it was for the insertion, so the position is the very key the id was stored
      // under.
      if (const std::optional<std::size_t> at = after_tag_name(original, e.start)) {
        if (const auto found = done.inserted.find(*at); found != done.inserted.end()) ids[i] = &found->second;
      }
    }
  }
  for (std::size_t i = 0; i < doc.elements.size(); ++i) {
    if (!ids[i]) continue;
    // Starts at the element itself, so a layer belongs to itself, and stops at the nearest layer
    // when they're nested.
    for (std::size_t a = i; a != xml::kNone; a = doc.elements[a].parent) {
      const xml::Element& g = doc.elements[a];
      if (!is_layer(doc, g)) continue;
      std::string name;
      // The label names the layer before the id does; a layer with neither is called Layer.
      if (const std::string* label = inkscape_label(doc, g)) name = *label;
      else if (const std::string* id = doc.attribute(g, "", "id")) name = *id;
      else if (ids[a] && !doc.any_ns(g, "id")) name = *ids[a];  // a made-up id is a plain id
      else name = "Layer";
      layers[*ids[i]] = std::move(name);
      break;
    }
  }
  return layers;
}

}  // namespace

std::string complete_ids(std::string_view text) { return complete(text).text; }

// [SECTION] Import

Artwork import(std::span<const std::uint8_t> bytes) {
  const std::string_view original(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Completion completion = complete(original);
  const std::string& text = completion.text;
  // The parse the tree is built from also gives the element map (declarations allowed).
  std::optional<xml::Document> doc;
  Tree tree;
  try {
    // Tree and element map come from one parse of the completed text, so a path's id can be found
    // among the elements. The document is kept after this block because the names are read from it
    // later.
    doc = read_xml(text);
    tree = parse(*doc);
  } catch (const ParseError& e) {
    throw Error::svg_unreadable(e.display());
  }

  const std::unordered_map<std::string, std::string> layers = layer_map(original, completion);

  ElementMap map;
  {
    for (std::size_t i = 0; i < doc->elements.size(); ++i) {
      // With a repeated id the first element in the document is the one found.
      if (const std::string* id = element_id(doc->elements[i])) map.emplace(*id, i);
    }
  }

  std::vector<const svg::Node*> paths;
  collect(tree.root, paths);
  Artwork art;
  std::uint32_t multi = 0;
  for (const svg::Node* path : paths) {
    std::uint32_t layer = 0;
    if (!layers.empty()) {
      if (const auto found = layers.find(path->id); found != layers.end()) {
        // Layers are entered in the order in which paths first need them, even if the path then
        // turns out to have no subpaths.
        layer = art.layer_index(found->second, std::nullopt);
      }
    }
    Names names;
    const auto element = map.find(path->id);
    if (element != map.end()) names = names_of(*doc, element->second, map);
    if (!map.empty()) {
      // The server counts only if its id is in the file, and push_new keeps it from repeating a
      // name already found through the element.
      if (path->stroke && path->stroke->server && map.count(path->stroke->server_id)) {
        push_new(names.strokes, path->stroke->server_id);
      }
      if (path->fill && path->fill->server && map.count(path->fill->server_id)) {
        push_new(names.fills, path->fill->server_id);
      }
    }
    std::vector<Subpath> subpaths = subpaths_of(*path, tree.size.height);
    if (subpaths.empty()) continue;
    std::optional<std::uint32_t> part;
    // Only a path with several subpaths gets a number, from 1 upwards, which its pieces share so
    // that they can be recognised as one path.
    if (subpaths.size() > 1) part = ++multi;
    // A made-up id says nothing to the reader of the artwork, so such a path is just called Path.
    const std::string kind = path->id.empty() || is_auto(path->id) ? "Path" : path->id;
    for (Subpath& s : subpaths) {
      ArtPath p;
      p.part = part;
      p.kind = kind;
      p.nodes = std::move(s.nodes);
      p.names = names;
      p.layer = layer;
      p.closed = s.closed;
      art.paths.push_back(std::move(p));
    }
  }
  // An SVG that can be read but has no usable path is an error, not an empty artwork.
  if (art.paths.empty()) throw Error::svg_nothing_to_cut();
  // Comes last, when the paths have their names and layers.
  art.mark_cuts();
  return art;
}

}  // namespace vask_artwork::svg
