/*
 * Turns a page's content operators into paths measured in millimetres. import opens the document,
 * gathers the page's content and resources, and starts Reader::run with the matrix from
 * page_matrix. run maps points as they arrive, collects them in a Building, and on a painting
 * operator passes the subpaths to add_paths, which appends them to art. A Do operator goes to
 * draw_object, which calls run again with the form's matrix, resources and layer. The counters,
 * the form cache and art belong to the Reader, so nested runs share the limits and part numbers.
 */
#include "vask/artwork/pdf.hpp"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

namespace vask_artwork::pdf {
namespace {

using content::Object;
using content::Operation;
using geom::Pt;

// How many /Indexed wrappers spots() looks through; a fifth one gives no names, which also ends a
// space that refers to itself.
constexpr int kMaxIndexed = 4;

geom::Node node_at(Pt at) {
  geom::Node n;
  n.at = at;
  return n;
}

// Handles are offsets from their node, not positions. A control point that sits on its node gives
// no handle at all.
std::optional<Pt> handle(Pt control, Pt at) {
  const Pt h = control - at;
  if (h.length() > 1e-12) return h;
  return std::nullopt;
}

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The value under `name` in the first resource dictionary whose `category` entry holds it.
std::optional<Handle> resource(const std::vector<Handle>& resources, const char* category, const std::string& name) {
  for (Handle r : resources) {
    const std::optional<Handle> dict = dict_of(r.getKey(category));
    if (!dict) continue;
    Handle d = *dict;
    if (d.hasKey(name)) return d.getKey(name);
  }
  return std::nullopt;
}

// The path under construction in one run.
struct Building {
  // Nodes are already mapped by the matrix in force when they were added, while cx, cy, sx and sy
  // stay unmapped, because a cm may change the matrix before the current point is used again.
  std::vector<geom::Node> nodes;
  std::vector<svg::Subpath> subpaths;
  double cx = 0, cy = 0;  // current point, content coordinates
  double sx = 0, sy = 0;  // subpath start
  bool has_current = false;
  bool has_start = false;

  // False (and nothing added) when a point or a handle overflows.
  bool cubic(Pt c1, Pt c2, Pt p) {
    if (!finite(c1) || !finite(c2) || !finite(p)) return false;
    // Finite points can still lie too far apart for a finite offset: 1e308 - (-1e308) overflows to
    // infinity. Checking before anything is stored leaves the path untouched on failure.
    if (!nodes.empty() && (!finite(c1 - nodes.back().at) || !finite(c2 - p))) return false;
    // A curve with no node before it has nothing to start from, so its end point alone begins the
    // path and both controls are dropped.
    if (nodes.empty()) {
      nodes.push_back(node_at(p));
      return true;
    }
    geom::Node& last = nodes.back();
    // A curve that arc_bulge recognises is kept as a bulge on its start node. That node's outgoing
    // handle is cleared and the new node gets no incoming one, so a segment is described in one
    // way only.
    if (const std::optional<double> b = svg::arc_bulge(last.at, c1, c2, p)) {
      last.bulge = *b;
      last.out.reset();
      nodes.push_back(node_at(p));
      return true;
    }
    last.out = handle(c1, last.at);
    geom::Node n = node_at(p);
    n.in = handle(c2, p);
    nodes.push_back(n);
    return true;
  }
};

// The operands of a gray, RGB or CMYK colour operator are all there and numbers.
bool device_colour(const std::string& op, const std::vector<Object>& args) {
  if (op == "G" || op == "g") return nums<1>(args).has_value();
  if (op == "RG" || op == "rg") return nums<3>(args).has_value();
  return nums<4>(args).has_value();
}

Error drawing_error(const std::string& reason) { return Error::pdf_drawing_unreadable(reason); }

// Turns the tokenizer's error into the drawing error, so bad syntax in a page and in a form is
// reported alike.
std::vector<Operation> parse_content(const std::string& bytes) {
  try {
    return content::parse(bytes);
  } catch (const content::SyntaxError& e) {
    throw drawing_error(e.display());
  }
}

}  // namespace

// Order matters: scaling by 2 and then moving by 10 takes x = 3 to 16, while moving first gives
// 26. The translation of p passes through q's linear part before q's own is added.
Matrix then(const Matrix& p, const Matrix& q) {
  return {p.a * q.a + p.b * q.c,       p.a * q.b + p.b * q.d,       p.c * q.a + p.d * q.c,
          p.c * q.b + p.d * q.d,       p.e * q.a + p.f * q.c + q.e, p.e * q.b + p.f * q.d + q.f};
}

Matrix page_matrix(Handle page) {
  std::array<double, 4> box{0, 0, 612, 792};
  // The crop box wins over the media box. One that isn't four finite numbers counts as missing,
  // and the default above stands when neither can be read.
  if (const std::optional<Handle> crop = inherited(page, "/CropBox"); crop && rect(*crop)) {
    box = *rect(*crop);
  } else if (const std::optional<Handle> media = inherited(page, "/MediaBox"); media && rect(*media)) {
    box = *rect(*media);
  }
  // The two corners may come in any order, so the lower-left corner and the size are worked out
  // from the extremes.
  const double l = std::min(box[0], box[2]), b = std::min(box[1], box[3]);
  const double w = std::fabs(box[2] - box[0]), h = std::fabs(box[3] - box[1]);
  long long rotation = 0;
  if (const std::optional<Handle> r = inherited(page, "/Rotate")) {
    Handle v = *r;
    if (v.isInteger()) {
      rotation = v.getIntValue();
    } else if (const std::optional<double> n = number(v)) {
      rotation = vask_base::saturating_cast<long long>(*n);
    }
  }
  // The remainder keeps the sign of a negative angle, hence the second step: -90 becomes -90 + 360
  // = 270. An angle that isn't a quarter turn, such as 45, ends in the default case as unrotated.
  rotation = ((rotation % 360) + 360) % 360;
  // Points to millimetres, at 72 points to the inch. A user unit that is missing, zero or negative
  // leaves the scale alone.
  double s = 25.4 / 72;
  Handle unit = page.getKey("/UserUnit");
  if (const std::optional<double> u = number(unit); u && *u > 0) s *= *u;
  switch (rotation) {
    case 90:
      // Each case sends the corner that ends up lower-left after turning to the origin. For a box
      // 0 0 100 200 turned by 90, (100, 0) maps to (0, 0) and (0, 0) to (0, 100·s), so the page is
      // 200·s wide and 100·s high.
      return {0, -s, s, 0, -s * b, s * (l + w)};
    case 180:
      return {-s, 0, 0, -s, s * (l + w), s * (b + h)};
    case 270:
      return {0, s, -s, 0, s * (b + h), -s * l};
    default:
      return {s, 0, 0, s, -s * l, -s * b};
  }
}

std::vector<std::string> colorants(Handle names) {
  std::vector<std::string> out;
  if (!names.isArray()) return out;
  for (int i = 0; i < names.getArrayNItems(); ++i) {
    Handle n = names.getArrayItem(i);
    if (!n.isName()) continue;
    std::string text = name_text(n);
    if (text != "None") out.push_back(std::move(text));
  }
  return out;
}

// Names the inks of a colour space found in the resources. Device spaces and other families give
// an empty list, and since run() assigns the result, choosing one of them also forgets the
// previous inks.
std::vector<std::string> Reader::spots(const Object& space, const std::vector<Handle>& resources) {
  if (space.kind != Object::Kind::Name) return {};
  std::optional<Handle> cs = resource(resources, "/ColorSpace", "/" + space.bytes);
  for (int indexed = 0; cs && indexed <= kMaxIndexed; ++indexed) {
    Handle a = *cs;
    if (!a.isArray() || a.getArrayNItems() < 1 || !a.getArrayItem(0).isName()) return {};
    const std::string family = a.getArrayItem(0).getName();
    if (family == "/Separation") {
      if (a.getArrayNItems() < 2 || !a.getArrayItem(1).isName()) return {};
      return {name_text(a.getArrayItem(1))};
    }
    if (family == "/DeviceN") {
      if (a.getArrayNItems() < 2) return {};
      return colorants(a.getArrayItem(1));
    }
    // An indexed space takes its inks from its base, the second element, so the loop goes round
    // again with that: [/Indexed [/Separation /Gold ...] ...] gives Gold. A null base ends the
    // loop.
    if (family != "/Indexed" || a.getArrayNItems() < 2 || indexed == kMaxIndexed) return {};
    cs = deref(a.getArrayItem(1));
  }
  return {};
}

std::optional<std::uint32_t> Reader::layer_of(Handle group) {
  std::optional<Handle> dict = dict_of(group);
  if (!dict) return std::nullopt;
  Handle g = *dict;
  Handle type = g.getKey("/Type");
  if (type.isName() && type.getName() == "/OCMD") {
    // A membership dictionary may list one group or an array of them; with an array the first
    // group alone decides the layer.
    Handle ocgs = g.getKey("/OCGs");
    if (ocgs.isArray()) {
      if (ocgs.getArrayNItems() < 1) return std::nullopt;
      ocgs = ocgs.getArrayItem(0);
    }
    // A group is a dictionary; a stream here is no group.
    if (!ocgs.isDictionary()) return std::nullopt;
    g = ocgs;
  }
  // Group names are text: a no-break or ideographic space around one is white space too.
  const std::string name(vask_base::trim_white_space(text_string(g.getKey("/Name"))));
  // Also reached when /Name isn't a string or doesn't decode, as text_string returns an empty
  // string for both.
  if (name.empty()) return std::nullopt;
  return art.layer_index(name, std::nullopt);
}

std::optional<std::uint32_t> Reader::layer_of(const Object& operand, const std::vector<Handle>& resources) {
  if (operand.kind == Object::Kind::Name) {
    for (Handle r : resources) {
      const std::optional<Handle> props = dict_of(r.getKey("/Properties"));
      if (!props) continue;
      Handle p = *props;
      if (!p.hasKey("/" + operand.bytes)) continue;
      const std::optional<Handle> entry = dict_of(p.getKey("/" + operand.bytes));
      // An entry that isn't a dictionary doesn't end the search, so a later resource dictionary
      // may still supply the group.
      if (entry) return layer_of(*entry);
    }
    return std::nullopt;
  }
  if (operand.kind != Object::Kind::Dict) return std::nullopt;
  return layer_of(to_handle(operand));
}

void Reader::add_paths(std::vector<svg::Subpath>& subpaths, bool fills, bool strokes, std::uint32_t layer,
                       const Inks& inks) {
  std::optional<std::uint32_t> part;
  // Subpaths painted by one operator share a part number, which ties an outline to its holes; a
  // lone subpath has none. The counter runs on through forms, so numbers aren't reused within a
  // Reader.
  if (subpaths.size() >= 2) part = ++multi_;
  for (svg::Subpath& s : subpaths) {
    // Filling closes an open subpath implicitly, but two nodes enclose no area and stay an open
    // line.
    bool closed = s.closed || (fills && s.nodes.size() >= 3);
    // A closed path returns to its first node by itself, so a repeated end point is dropped: (0,0)
    // (10,0) (10,10) (0,0) keeps three nodes. Its incoming handle moves to the first node, or a
    // curved closing side would lose its shape.
    if (closed && s.nodes.size() >= 3 && geom::distance(s.nodes.back().at, s.nodes.front().at) <= 1e-6) {
      const std::optional<Pt> in = s.nodes.back().in;
      s.nodes.pop_back();
      if (in) s.nodes.front().in = in;
    }
    // Counted after the repeated point is gone and summed over the whole Reader, so many small
    // paths reach the limit as surely as one large one.
    nodes_ += s.nodes.size();
    if (nodes_ > limits_.nodes) {
      throw drawing_error(fmt::format("the drawing has more than {} points", limits_.nodes));
    }
    ArtPath p;
    p.part = part;
    p.kind = "Path";
    p.nodes = std::move(s.nodes);
    if (strokes) p.names.strokes = inks.stroke;
    if (fills) p.names.fills = inks.fill;
    p.layer = layer;
    p.closed = closed;
    art.paths.push_back(std::move(p));
  }
  subpaths.clear();
}

void Reader::run(const std::vector<Operation>& ops, const std::vector<Handle>& resources, const Matrix& start,
                 std::optional<std::uint32_t> inherited_layer, const Inks& start_inks) {
  // Matrix, inks, stack, marked content and path are local to this call, so an unbalanced Q or EMC
  // inside a form can't disturb the content that draws it.
  Matrix m = start;
  Inks inks = start_inks;
  std::vector<std::pair<Matrix, Inks>> stack;
  std::vector<std::optional<std::uint32_t>> marked;
  Building b;
  const auto current_layer = [&]() -> std::optional<std::uint32_t> {
    // The innermost section that names a layer wins. Sections without one are looked through, so a
    // plain BMC inside a layer's BDC stays on that layer.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
      if (*it) return *it;
    }
    return inherited_layer;
  };
  const auto map = [&](double x, double y) { return m.apply(x, y); };
  const auto paint = [&](bool close, bool stroke, bool fill) {
    svg::finish(b.nodes, close, b.subpaths);
    add_paths(b.subpaths, fill, stroke, current_layer().value_or(0), inks);
    b.has_current = false;
  };

  for (const Operation& op : ops) {
    // A form's operations count again each time it is drawn, which bounds the work of forms that
    // draw other forms many times over.
    if (++operations_ > limits_.operations) {
      throw drawing_error(fmt::format("the drawing has more than {} operations", limits_.operations));
    }
    const std::string& o = op.op;
    const std::vector<Object>& args = op.operands;
    if (o == "m") {
      // Here and below, an operator with missing, non-numeric or overflowing operands is skipped,
      // leaving the path and the current point as they were.
      if (const auto v = nums<2>(args); v && finite(map((*v)[0], (*v)[1]))) {
        svg::finish(b.nodes, false, b.subpaths);
        b.nodes.push_back(node_at(map((*v)[0], (*v)[1])));
        b.cx = b.sx = (*v)[0];
        b.cy = b.sy = (*v)[1];
        b.has_current = b.has_start = true;
      }
    } else if (o == "l") {
      if (const auto v = nums<2>(args); v && finite(map((*v)[0], (*v)[1]))) {
        const Pt p = map((*v)[0], (*v)[1]);
        // A line of almost no length adds no node but still moves the current point.
        if (b.nodes.empty() || geom::distance(b.nodes.back().at, p) > 1e-9) b.nodes.push_back(node_at(p));
        b.cx = (*v)[0];
        b.cy = (*v)[1];
        b.has_current = true;
      }
    } else if (o == "c") {
      if (const auto v = nums<6>(args);
          v && b.cubic(map((*v)[0], (*v)[1]), map((*v)[2], (*v)[3]), map((*v)[4], (*v)[5]))) {
        b.cx = (*v)[4];
        b.cy = (*v)[5];
        b.has_current = true;
      }
    } else if (o == "v") {
      // The first control point is the current point itself, so this operator needs one. Mapped by
      // an unchanged matrix it falls on the last node, and handle() leaves that node without an
      // outgoing handle.
      if (const auto v = nums<4>(args);
          v && b.has_current && b.cubic(map(b.cx, b.cy), map((*v)[0], (*v)[1]), map((*v)[2], (*v)[3]))) {
        b.cx = (*v)[2];
        b.cy = (*v)[3];
      }
    } else if (o == "y") {
      if (const auto v = nums<4>(args); v && b.cubic(map((*v)[0], (*v)[1]), map((*v)[2], (*v)[3]),
                                                      map((*v)[2], (*v)[3]))) {
        b.cx = (*v)[2];
        b.cy = (*v)[3];
        b.has_current = true;
      }
    } else if (o == "h") {
      // Closing moves the current point back to the subpath's start, which a following v would
      // use.
      svg::finish(b.nodes, true, b.subpaths);
      if (b.has_start) {
        b.cx = b.sx;
        b.cy = b.sy;
        b.has_current = true;
      }
    } else if (o == "re") {
      if (const auto v = nums<4>(args)) {
        const auto [x, y, w, h] = *v;
        const Pt corners[4] = {map(x, y), map(x + w, y), map(x + w, y + h), map(x, y + h)};
        // All four corners are tested before finish() touches the pending path, so a rejected
        // rectangle changes nothing. 10 20 30 40 gives (10,20), (40,20), (40,60), (10,60); a
        // negative size just reverses the direction.
        if (!std::all_of(std::begin(corners), std::end(corners), finite)) continue;
        svg::finish(b.nodes, false, b.subpaths);
        for (const Pt& c : corners) b.nodes.push_back(node_at(c));
        svg::finish(b.nodes, true, b.subpaths);
        b.cx = b.sx = x;
        b.cy = b.sy = y;
        b.has_current = b.has_start = true;
      }
    } else if (o == "S") {
      paint(false, true, false);
    } else if (o == "s") {
      paint(true, true, false);
    } else if (o == "f" || o == "F" || o == "f*") {
      // The even-odd forms are treated like the plain ones; the fill rule isn't recorded.
      paint(false, false, true);
    } else if (o == "B" || o == "B*") {
      paint(false, true, true);
    } else if (o == "b" || o == "b*") {
      paint(true, true, true);
    } else if (o == "n") {
      // Ends the path without painting, so one built only for clipping leaves nothing in the
      // artwork.
      b.nodes.clear();
      b.subpaths.clear();
      b.has_current = false;
    } else if (o == "q") {
      // Only the matrix and the inks are saved; the path and the marked-content sections carry on
      // across q and Q.
      if (stack.size() < kMaxStack) stack.emplace_back(m, inks);
    } else if (o == "Q") {
      if (!stack.empty()) {
        m = stack.back().first;
        inks = std::move(stack.back().second);
        stack.pop_back();
      }
    } else if (o == "cm") {
      if (const auto v = nums<6>(args)) {
        const auto& n = *v;
        // The new matrix acts before the current one. Nodes already placed keep their old mapping.
        m = then(Matrix{n[0], n[1], n[2], n[3], n[4], n[5]}, m);
      }
    } else if (o == "CS" || o == "cs") {
      if (!args.empty()) (o == "CS" ? inks.stroke : inks.fill) = spots(args.back(), resources);
    } else if (o == "G" || o == "RG" || o == "K") {
      // A device colour needs all its components; one short of them is skipped like any other.
      if (device_colour(o, args)) inks.stroke.clear();
    } else if (o == "g" || o == "rg" || o == "k") {
      if (device_colour(o, args)) inks.fill.clear();
    } else if (o == "BMC") {
      // Pushed although it names no layer, so that the matching EMC removes this entry and not an
      // enclosing layer.
      marked.emplace_back();
    } else if (o == "BDC") {
      std::optional<std::uint32_t> layer;
      if (args.size() >= 2 && args[args.size() - 2].is_name("OC")) layer = layer_of(args.back(), resources);
      marked.push_back(layer);
    } else if (o == "EMC") {
      if (!marked.empty()) marked.pop_back();
    } else if (o == "Do") {
      draw_object(op, resources, m, current_layer(), inks);
    }
  }
}

void Reader::draw_object(const Operation& op, const std::vector<Handle>& resources, const Matrix& m,
                         std::optional<std::uint32_t> layer, const Inks& inks) {
  if (op.operands.empty() || op.operands.back().kind != Object::Kind::Name) return;
  const std::optional<Handle> found = resource(resources, "/XObject", "/" + op.operands.back().bytes);
  if (!found) return;
  Handle form = *found;
  if (!form.isStream()) return;
  Handle dict = form.getDict();
  Handle subtype = dict.getKey("/Subtype");
  if (!subtype.isName() || subtype.getName() != "/Form") return;
  if (open_forms_.size() >= kMaxForms) return;
  const QPDFObjGen id = form.getObjGen();
  // A form that is already being drawn is skipped, which breaks cycles. Direct objects have no
  // identity of their own, so they are neither compared here nor cached below.
  if (id.isIndirect() && std::find(open_forms_.begin(), open_forms_.end(), id) != open_forms_.end()) return;

  Matrix fm;
  Handle matrix = dict.getKey("/Matrix");
  if (matrix.isArray() && matrix.getArrayNItems() == 6) {
    std::array<double, 6> v{};
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      const std::optional<double> n = number(matrix.getArrayItem(i));
      if (n) v[static_cast<std::size_t>(i)] = *n;
      else ok = false;
    }
    // The matrix counts only when all six entries are numbers; otherwise the form keeps the
    // identity.
    if (ok) fm = {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  std::vector<Handle> form_resources;
  Handle own = dict.getKey("/Resources");
  // The form's own resources come first because lookups take the first match; names it doesn't
  // define fall back to those of the content drawing it.
  if (own.isDictionary()) form_resources.push_back(own);
  form_resources.insert(form_resources.end(), resources.begin(), resources.end());

  std::optional<std::uint32_t> form_layer = layer;
  if (dict.hasKey("/OC")) {
    // A name is a property of the form's resources, as in marked content.
    Handle oc = dict.getKey("/OC");
    const std::optional<std::uint32_t> own_layer =
        oc.isName() ? layer_of(Object::name(oc.getName().substr(1)), form_resources) : layer_of(oc);
    // A form without a usable layer of its own stays on the one it is drawn in.
    if (own_layer) form_layer = own_layer;
  }

  std::shared_ptr<const std::vector<Operation>> ops;
  if (const auto cached = forms_.find(id); id.isIndirect() && cached != forms_.end()) {
    ops = cached->second;
  } else {
    std::string data;
    try {
      data = decode(form);
    } catch (const DecodeError& e) {
      throw drawing_error(e.display());
    }
    ops = std::make_shared<const std::vector<Operation>>(parse_content(data));
    if (id.isIndirect()) forms_.emplace(id, ops);
  }
  open_forms_.push_back(id);
  run(*ops, form_resources, then(fm, m), form_layer, inks);
  open_forms_.pop_back();
}

Artwork import(std::span<const std::uint8_t> bytes, std::uint64_t page_number) {
  return import(bytes, page_number, Limits{});
}

Artwork import(std::span<const std::uint8_t> bytes, std::uint64_t page_number, const Limits& limits) {
  // Tells a file that can't be opened or paged, reported with its reason, from a refusal later on,
  // reported as damage.
  bool loaded = false;
  try {
    Document doc(bytes);
    const std::vector<Handle>& pages = doc.pages();
    loaded = true;
    if (pages.empty()) throw Error::pdf_no_pages();
    const std::uint64_t wanted = std::max<std::uint64_t>(page_number, 1);
    if (wanted > pages.size()) throw Error::pdf_page_out_of_range(wanted, pages.size());
    Handle page = pages[wanted - 1];
    if (!page.isDictionary()) throw Error::pdf_page_unreadable("the page object isn't a dictionary");
    std::string content;
    try {
      content = page_content(page);
    } catch (const DecodeError& e) {
      throw Error::pdf_page_unreadable(e.display());
    }
    std::vector<Handle> resources;
    try {
      resources = page_resources(page);
    } catch (const std::exception&) {
      // Paths can still be read without resources; ink names, named layers and forms are then not
      // found.
      resources.clear();
    }
    Reader reader(limits);
    reader.run(parse_content(content), resources, page_matrix(page), std::nullopt, Inks{});
    reader.art.mark_cuts();
    // art is a member, so without the move the whole artwork would be copied.
    return std::move(reader.art);
  } catch (const Error&) {
    // Must stay ahead of the broader handlers, so a specific error isn't replaced by the general
    // one for damage.
    throw;
  } catch (const Refused& e) {
    if (!loaded) throw Error::pdf_unreadable(e.display());
    throw Error::pdf_damaged();
  } catch (const std::exception&) {
    throw Error::pdf_damaged();
  }
}

}  // namespace vask_artwork::pdf
