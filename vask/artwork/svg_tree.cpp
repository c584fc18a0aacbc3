/*
 * Turns SVG text into a tree of groups and paths, with the document's size worked out on the way.
 * The text is checked, parsed as XML and, where the root has no namespace, given SVG's; then
 * Builder collects ids and style rules in its constructor, so both are complete before build walks
 * the elements. The walk hands down a context (matrix, style, viewport) and adds nodes to the
 * group it is given. Shapes keep their own coordinates beside the full matrix. Limits on depth,
 * nodes and segments end the walk with a ParseError.
 */
#include "vask/artwork/svg_tree.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "vask/artwork/xml.hpp"

namespace vask_artwork::svg {
namespace {

using xml::Document;
using xml::Element;

// Deeper nesting of elements and references is refused; the builder recurses.
constexpr int kMaxDepth = 256;
// Gradients reached through href chains for their stops.
constexpr int kMaxGradientLinks = 16;

bool tree_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view tree_trim(std::string_view s) {
  while (!s.empty() && tree_is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && tree_is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A declaration's value without its "!important" mark ("!" and the word in any ASCII case,
// space allowed between), and whether it had one.
struct Declared {
  std::string_view value;
  bool important = false;
};

Declared declared(std::string_view v) {
  Declared d{tree_trim(v), false};
  // Each round strips one mark from the end, so red ! IMPORTANT gives red, and a doubled mark is
  // stripped as well. The value gets shorter every round, which ends the loop.
  for (;;) {
    static constexpr std::string_view kWord = "important";
    std::string_view rest = d.value;
    if (rest.size() < kWord.size()) return d;
    const std::string_view tail = rest.substr(rest.size() - kWord.size());
    const bool word = std::equal(tail.begin(), tail.end(), kWord.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    if (!word) return d;
    rest = tree_trim(rest.substr(0, rest.size() - kWord.size()));
    if (rest.empty() || rest.back() != '!') return d;
    d.value = tree_trim(rest.substr(0, rest.size() - 1));
    d.important = true;
  }
}

bool is_svg(const Element& e) { return e.ns == xml::kSvgNs; }

std::vector<std::string_view> tree_split_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && tree_is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !tree_is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A colour value as far as painting goes: hex, functional and named forms.
bool is_colour(std::string_view v) {
  if (v.empty()) return false;
  if (v.front() == '#') {
    const std::string_view hex = v.substr(1);
    const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return digits && (hex.size() == 3 || hex.size() == 4 || hex.size() == 6 || hex.size() == 8);
  }
  std::size_t n = 0;
  while (n < v.size() && ((v[n] >= 'a' && v[n] <= 'z') || (v[n] >= 'A' && v[n] <= 'Z'))) ++n;
  if (n == 0) return false;
  if (n == v.size()) return true;  // a colour name, currentColor, transparent
  return tree_trim(v.substr(n)).starts_with("(") && v.back() == ')';
}

// Starting values: filled, no stroke, visible. An empty optional stands for the paint none.
struct Style {
  std::optional<Paint> fill = Paint{};
  std::optional<Paint> stroke;
  bool visible = true;
  double font_size = 12;
};

// What percentages are taken of, in the user units in force; behind a viewBox these are the
// viewBox's width and height.
struct Viewport {
  double w = 100;
  double h = 100;
};

struct Ctx {
  Transform m;
  Style style;
  Viewport vp;
};

enum class Axis { X, Y, Other };

// Absolute units end up in pixels of 1/96 inch: 25.4 mm and 72 pt both give 96. Font units use the
// size passed in, with an ex taken as half an em.
double to_user(const Length& l, Axis axis, const Viewport& vp, double font_size) {
  switch (l.unit) {
    case Unit::None:
    case Unit::Px:
      return l.number;
    case Unit::Em:
      return l.number * font_size;
    case Unit::Ex:
      return l.number * font_size / 2;
    case Unit::In:
      return l.number * 96;
    case Unit::Cm:
      return l.number / 2.54 * 96;
    case Unit::Mm:
      return l.number / 25.4 * 96;
    case Unit::Pt:
      return l.number * 4 / 3;
    case Unit::Pc:
      return l.number * 16;
    case Unit::Percent:
      switch (axis) {
        case Axis::X:
          return vp.w * l.number / 100;
        case Axis::Y:
          return vp.h * l.number / 100;
        case Axis::Other:
          // A length tied to neither axis, such as a circle's radius, is measured against the
          // diagonal divided by √2; for a 100 × 100 viewport 50% is 50.
          return std::sqrt((vp.w * vp.w + vp.h * vp.h) / 2) * l.number / 100;
      }
  }
  return l.number;
}

struct ViewBox {
  double x, y, w, h;
};

std::optional<ViewBox> view_box(const Document& doc, const Element& e) {
  const std::string* v = doc.attribute(e, "", "viewBox");
  if (!v) return std::nullopt;
  const std::vector<double> n = parse_numbers(*v);
  // Exactly four numbers, with a width and height above 0. The negated test also refuses a NaN,
  // and view_box_transform relies on it when it divides by both sides.
  if (n.size() != 4 || !(n[2] > 0) || !(n[3] > 0)) return std::nullopt;
  return ViewBox{n[0], n[1], n[2], n[3]};
}

// preserveAspectRatio applied to a viewBox shown in a w × h viewport.
Transform view_box_transform(const Document& doc, const Element& e, const ViewBox& vb, double w, double h) {
  // The default is to centre, with one scale that fits the whole viewBox; an alignment word that
  // isn't understood leaves it so.
  double ax = 0.5, ay = 0.5;
  bool none = false, slice = false;
  if (const std::string* par = doc.attribute(e, "", "preserveAspectRatio")) {
    std::vector<std::string_view> words = tree_split_space(*par);
    if (!words.empty() && words.front() == "defer") words.erase(words.begin());
    if (!words.empty()) {
      const std::string_view align = words.front();
      if (align == "none") {
        none = true;
      } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        // In xMinYMax the characters 1 to 3 are Min and 5 to 7 are Max, giving 0 and 1: the share
        // of the spare room left before the content.
        const auto pick = [](std::string_view s, double& a) {
          if (s == "Min") a = 0;
          else if (s == "Mid") a = 0.5;
          else if (s == "Max") a = 1;
        };
        pick(align.substr(1, 3), ax);
        pick(align.substr(5, 3), ay);
      }
      if (words.size() > 1 && words[1] == "slice") slice = true;
    }
  }
  const double sx = w / vb.w, sy = h / vb.h;
  if (none) return Transform{sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
  // The smaller scale shows everything, the larger one covers the viewport. A viewBox 0 0 100 50
  // in 200 × 200 has scales 2 and 4; at 2 it is 200 × 100, and centring shifts it down by (200 −
  // 100) · 0.5 = 50.
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = -vb.x * s + (w - vb.w * s) * ax;
  const double ty = -vb.y * s + (h - vb.h * s) * ay;
  return Transform{s, 0, 0, s, tx, ty};
}

Size root_size(const Document& doc) {
  const Element& root = doc.root();
  if (root.local != "svg")
    throw ParseError(fmt::format("this isn't an SVG: its root element is <{}>, not <svg>", root.local));
  if (!is_svg(root))
    throw ParseError(fmt::format("this isn't an SVG: its root <svg> is in the namespace {}, not SVG's", root.ns));
  // A width or height that is missing or can't be read counts as 100%.
  const Length full{100, Unit::Percent};
  const auto length = [&](std::string_view name) {
    const std::string* v = doc.attribute(root, "", name);
    const std::optional<Length> l = v ? parse_length(*v) : std::nullopt;
    return l.value_or(full);
  };
  const Length w = length("width");
  const Length h = length("height");
  const std::optional<ViewBox> vb = view_box(doc, root);
  const Viewport fallback{100, 100};
  Size size;
  if (vb) {
    // A percentage is of the viewBox: 50% with a viewBox 200 wide gives 100. Without one it is of
    // 100, through the fallback viewport. Em and ex lengths use the starting font size of 12, as
    // no style is worked out for this.
    size.width = w.unit == Unit::Percent ? vb->w * w.number / 100 : to_user(w, Axis::X, fallback, 12);
    size.height = h.unit == Unit::Percent ? vb->h * h.number / 100 : to_user(h, Axis::Y, fallback, 12);
  } else {
    size.width = to_user(w, Axis::X, fallback, 12);
    size.height = to_user(h, Axis::Y, fallback, 12);
  }
  // Written as not above 0 so that a NaN is refused too.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    throw ParseError("SVG has an invalid size");
  }
  return size;
}

// A root <svg> in no namespace at all (GNU libplot and ImageMagick write them so) is read as
// SVG, as the other renderers read it: its elements in no namespace are SVG's.
bool without_namespace(const Document& doc) {
  return !doc.elements.empty() && doc.root().local == "svg" && doc.root().ns.empty();
}

// Only elements without a namespace change; one in a declared namespace keeps it. This has to run
// before anything asks is_svg, or root_size would refuse the document.
void assume_svg_namespace(Document& doc) {
  if (!without_namespace(doc)) return;
  for (Element& e : doc.elements)
    if (e.ns.empty()) e.ns = xml::kSvgNs;
}

Document parse_xml(std::string_view text, std::size_t max_elements = kMaxElements) {
  // First, so that gzip data and bad encodings are named as such and not as XML errors.
  check_text(text);
  try {
    xml::Options options;
    options.allow_dtd = true;
    // Limits above 32 bits are capped, as a bare cast would wrap and could turn a huge limit into
    // a tiny one.
    options.nodes_limit = static_cast<std::uint32_t>(std::min<std::size_t>(max_elements, UINT32_MAX));
    Document doc = xml::parse(text, options);
    assume_svg_namespace(doc);
    return doc;
  } catch (const xml::LimitError&) {
    throw ParseError("the maximum number of SVG elements has been reached");
  } catch (const xml::Error& e) {
    throw ParseError("SVG data parsing failed cause " + e.display());
  }
}

// [SECTION] Style sheets: compound selectors of a type (or *), classes and an id.

struct Selector {
  std::string type;  // empty for any
  std::vector<std::string> classes;
  std::string id;
};

struct Rule {
  Selector selector;
  int specificity = 0;
  std::size_t order = 0;
  // Own strings, because parse_sheet reads them from a local copy of the sheet that is gone when
  // it returns.
  std::vector<std::pair<std::string, std::string>> declarations;
};

// Splits at each semicolon and then at the first colon, so later colons stay in the value. Order
// and repeats are kept, as the cascade lets the later one win. An empty value is kept too;
// apply_paint then leaves the property as it was.
std::vector<std::pair<std::string, std::string>> parse_declarations(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i <= block.size()) {
    std::size_t end = block.find(';', i);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view decl = block.substr(i, end - i);
    const std::size_t colon = decl.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = tree_trim(decl.substr(0, colon));
      if (!name.empty()) out.emplace_back(std::string(name), std::string(tree_trim(decl.substr(colon + 1))));
    }
    i = end + 1;
  }
  return out;
}

// path.cut#a gives type path, class cut and id a. Anything beyond such a compound returns nothing,
// and parse_sheet then drops that one selector but keeps the others in its list.
std::optional<Selector> parse_selector(std::string_view s) {
  s = tree_trim(s);
  if (s.empty()) return std::nullopt;
  Selector sel;
  // Bytes from 0x80 up count as letters, so names in UTF-8 stay whole.
  const auto ident_end = [&](std::size_t i) {
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '_' ||
                            static_cast<unsigned char>(s[i]) >= 0x80)) {
      ++i;
    }
    return i;
  };
  std::size_t i = 0;
  if (s[0] == '*') {
    i = 1;
  } else if (s[0] != '.' && s[0] != '#') {
    i = ident_end(0);
    if (i == 0) return std::nullopt;
    sel.type = std::string(s.substr(0, i));
  }
  while (i < s.size()) {
    const char c = s[i];
    if (c != '.' && c != '#') return std::nullopt;  // combinators, attributes, pseudo-classes
    const std::size_t end = ident_end(i + 1);
    if (end == i + 1) return std::nullopt;
    std::string name(s.substr(i + 1, end - i - 1));
    if (c == '.') {
      sel.classes.push_back(std::move(name));
    } else {
      if (!sel.id.empty()) return std::nullopt;
      sel.id = std::move(name);
    }
    i = end;
  }
  return sel;
}

// Appends to rules, so several style elements build one list in document order. Comments go out
// first, into a copy, because they could hold braces that mislead the searches below. An unclosed
// comment, block or rule ends the sheet and keeps the rules read so far.
void parse_sheet(std::string_view css, std::vector<Rule>& rules) {
  std::string text;
  text.reserve(css.size());
  for (std::size_t i = 0; i < css.size(); ++i) {  // comments out
    if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const std::size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    text.push_back(css[i]);
  }
  std::string_view s = text;
  while (true) {
    s = tree_trim(s);
    if (s.empty()) return;
    if (s.front() == '@') {  // at-rules are skipped whole
      const std::size_t semi = s.find(';');
      const std::size_t brace = s.find('{');
      if (brace == std::string_view::npos || (semi != std::string_view::npos && semi < brace)) {
        if (semi == std::string_view::npos) return;
        s.remove_prefix(semi + 1);
        continue;
      }
      // Braces are counted because a block such as @media holds rules with blocks of their own;
      // none of those rules take effect.
      int depth = 0;
      std::size_t i = brace;
      for (; i < s.size(); ++i) {
        if (s[i] == '{') ++depth;
        if (s[i] == '}' && --depth == 0) break;
      }
      if (i >= s.size()) return;
      s.remove_prefix(i + 1);
      continue;
    }
    const std::size_t open = s.find('{');
    if (open == std::string_view::npos) return;
    const std::size_t close = s.find('}', open);
    if (close == std::string_view::npos) return;
    const std::string_view selectors = s.substr(0, open);
    const auto declarations = parse_declarations(s.substr(open + 1, close - open - 1));
    std::size_t i = 0;
    while (i <= selectors.size()) {
      std::size_t end = selectors.find(',', i);
      if (end == std::string_view::npos) end = selectors.size();
      if (std::optional<Selector> sel = parse_selector(selectors.substr(i, end - i))) {
        Rule rule;
        // An id weighs 10000, a class 100 and a type 1, so path.a.b has 201. This must be read
        // before the selector is moved away below.
        rule.specificity = (sel->id.empty() ? 0 : 10000) + static_cast<int>(sel->classes.size()) * 100 +
                           (sel->type.empty() ? 0 : 1);
        rule.selector = std::move(*sel);
        rule.order = rules.size();
        rule.declarations = declarations;
        rules.push_back(std::move(rule));
      }
      i = end + 1;
    }
    s.remove_prefix(close + 1);
  }
}

// [SECTION] Building the tree

class Builder {
 public:
  // Rules and ids are gathered over all elements up front, so a style element or a gradient may
  // stand after the shapes that use it.
  Builder(const Document& doc, const Limits& limits) : doc_(doc), limits_(limits) {
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
      const Element& e = doc.elements[i];
      // emplace doesn't overwrite: of elements sharing an id, the first is the one found.
      if (const std::string* id = doc.attribute(e, "", "id")) ids_.emplace(*id, i);
      if (is_svg(e) && e.local == "style") {
        const std::string* type = doc.attribute(e, "", "type");
        if (!type || tree_trim(*type).empty() || tree_trim(*type) == "text/css") parse_sheet(e.text, rules_);
      }
    }
    // A stable sort keeps sheet order among equals, and style_of lets the later declaration win.
    std::stable_sort(rules_.begin(), rules_.end(),
                     [](const Rule& a, const Rule& b) { return a.specificity < b.specificity; });
  }

  // The size comes first, since it refuses documents that aren't SVG and gives the viewport for
  // percentages. A root with display none still yields a tree with its size and an empty group.
  Tree build() {
    Tree tree;
    tree.size = root_size(doc_);
    const Element& root = doc_.root();
    Ctx ctx;
    ctx.vp = {tree.size.width, tree.size.height};
    if (const std::optional<ViewBox> vb = view_box(doc_, root)) {
      ctx.m = view_box_transform(doc_, root, *vb, tree.size.width, tree.size.height);
      ctx.vp = {vb->w, vb->h};
    }
    bool display_none = false;
    ctx.style = style_of(0, Style{}, display_none);
    tree.root.kind = Node::Kind::Group;
    if (const std::string* id = doc_.attribute(root, "", "id")) tree.root.id = *id;
    if (!display_none) children(0, ctx, tree.root, 0);
    return tree;
  }

 private:
  const Document& doc_;
  Limits limits_;
  std::map<std::string, std::size_t, std::less<>> ids_;
  std::vector<Rule> rules_;
  // The targets of the uses being drawn at this moment, innermost last.
  std::vector<std::size_t> use_stack_;
  std::size_t nodes_ = 0;
  std::size_t segments_ = 0;

  // Counts what is built, not what is written: a shape shown by ten uses counts ten times, which
  // the XML parser's own limit can't see. Shapes call it before they are stored.
  void count_node(std::size_t segments) {
    if (++nodes_ > limits_.elements) throw ParseError("the maximum number of SVG elements has been reached");
    segments_ += segments;
    if (segments_ > limits_.segments) throw ParseError("the SVG has more path segments than can be read");
  }

  const std::string* attr(const Element& e, std::string_view name) const { return doc_.attribute(e, "", name); }

  std::optional<std::size_t> element_by_id(std::string_view id) const {
    const auto it = ids_.find(id);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

  // "#id" (after trimming) to the element it names.
  std::optional<std::size_t> href_target(const Element& e) const {
    const std::string* href = doc_.attribute(e, xml::kXlinkNs, "href");
    if (!href) href = attr(e, "href");
    if (!href) return std::nullopt;
    const std::string_view h = tree_trim(*href);
    if (h.size() < 2 || h.front() != '#') return std::nullopt;
    return element_by_id(h.substr(1));
  }

  // A missing value and an unreadable one both give the fallback. Signs are not checked here, so
  // callers test for sizes above 0 themselves.
  double length(const Element& e, std::string_view name, Axis axis, const Ctx& ctx, double fallback) const {
    const std::string* v = attr(e, name);
    if (!v) return fallback;
    const std::optional<Length> l = parse_length(*v);
    if (!l) return fallback;
    return to_user(*l, axis, ctx.vp, ctx.style.font_size);
  }

  bool matches(const Element& e, const Selector& sel) const {
    if (!sel.type.empty() && sel.type != e.local) return false;
    if (!sel.id.empty()) {
      const std::string* id = attr(e, "id");
      if (!id || *id != sel.id) return false;
    }
    if (!sel.classes.empty()) {
      const std::string* cls = attr(e, "class");
      if (!cls) return false;
      const std::vector<std::string_view> have = tree_split_space(*cls);
      for (const std::string& c : sel.classes) {
        if (std::find(have.begin(), have.end(), c) == have.end()) return false;
      }
    }
    return true;
  }

  // The resolved paint of a url(#id) reference, or nothing when it names no paint server.
  std::optional<std::optional<Paint>> server_paint(std::string_view id) const {
    // Two levels of optional: the outer one empty means no paint server, so the caller turns to
    // the fallback; the outer one set with nothing inside means a server that paints nothing.
    const std::optional<std::size_t> target = element_by_id(id);
    if (!target) return std::nullopt;
    const Element& e = doc_.elements[*target];
    if (!is_svg(e)) return std::nullopt;
    if (e.local == "pattern") return std::optional<Paint>(Paint{true, std::string(id)});
    if (e.local != "linearGradient" && e.local != "radialGradient") return std::nullopt;
    // Stops come from the first gradient along the href chain that has any.
    std::size_t at = *target;
    // The bound also ends a chain that links back to itself.
    for (int link = 0; link < kMaxGradientLinks; ++link) {
      const Element& g = doc_.elements[at];
      std::size_t stops = 0;
      for (const std::size_t c : g.children) {
        if (is_svg(doc_.elements[c]) && doc_.elements[c].local == "stop") ++stops;
      }
      // The name kept is that of the gradient referred to, not of the one further along that has
      // the stops.
      if (stops >= 2) return std::optional<Paint>(Paint{true, std::string(id)});
      // One stop is a single colour, so it becomes a plain paint without an id.
      if (stops == 1) return std::optional<Paint>(Paint{});
      const std::optional<std::size_t> next = href_target(g);
      if (!next || !is_svg(doc_.elements[*next]) ||
          (doc_.elements[*next].local != "linearGradient" && doc_.elements[*next].local != "radialGradient")) {
        break;
      }
      at = *next;
    }
    return std::optional<Paint>();  // a gradient without stops paints nothing
  }

  // Applies one paint value; an unusable value leaves the property as it was.
  void apply_paint(std::optional<Paint>& target, std::string_view v, const std::optional<Paint>& parent) const {
    // This has to take the parent's value, since target may already have been changed by an
    // earlier declaration.
    if (v == "inherit") {
      target = parent;
    } else if (v == "none") {
      target.reset();
    } else if (v.starts_with("url(")) {
      // url('#g0') none splits into the reference #g0 and the fallback none. Without a usable
      // server or a fallback nothing is painted, and a fallback colour gives a plain paint.
      const std::size_t close = v.find(')');
      if (close == std::string_view::npos) return;
      std::string_view ref = tree_trim(v.substr(4, close - 4));
      while (!ref.empty() && (ref.front() == '\'' || ref.front() == '"')) ref.remove_prefix(1);
      while (!ref.empty() && (ref.back() == '\'' || ref.back() == '"')) ref.remove_suffix(1);
      const std::string_view fallback = tree_trim(v.substr(close + 1));
      std::optional<std::optional<Paint>> server;
      if (ref.size() > 1 && ref.front() == '#') server = server_paint(ref.substr(1));
      if (server) {
        target = *server;
      } else if (fallback == "none" || fallback.empty()) {
        target.reset();
      } else if (is_colour(fallback)) {
        target = Paint{};
      }
    } else if (is_colour(v)) {
      target = Paint{};
    }
  }

  // The element's computed style over its parent's; `display_none` set when it isn't drawn.
  Style style_of(std::size_t index, const Style& parent, bool& display_none) const {
    // Declarations are lined up from weak to strong: presentation attributes, sheet rules by
    // rising specificity, then the style attribute. They are applied in that order, so the last
    // one wins unless an important one holds the property.
    const Element& e = doc_.elements[index];
    std::vector<std::pair<std::string_view, std::string_view>> decls;
    static constexpr std::string_view kProps[] = {"fill", "stroke", "visibility", "display", "font-size"};
    for (const xml::Attribute& a : e.attributes) {
      if (!a.ns.empty()) continue;
      if (std::find(std::begin(kProps), std::end(kProps), a.local) != std::end(kProps)) {
        decls.emplace_back(a.local, a.value);
      }
    }
    const std::size_t attributes = decls.size();  // presentation attributes are never important
    for (const Rule& rule : rules_) {
      if (!matches(e, rule.selector)) continue;
      for (const auto& [name, value] : rule.declarations) decls.emplace_back(name, value);
    }
    // Declared outside the branch because decls keeps views into these strings until the end of
    // the function.
    std::vector<std::pair<std::string, std::string>> inline_decls;
    if (const std::string* style = attr(e, "style")) {
      inline_decls = parse_declarations(*style);
      for (const auto& [name, value] : inline_decls) decls.emplace_back(name, value);
    }
    Style s = parent;
    display_none = false;
    // As the renderer cascades: an important declaration wins over every later one that is
    // not, wherever it comes from (a sheet's important rule beats the style attribute).
    std::vector<std::string_view> important;
    for (std::size_t i = 0; i < decls.size(); ++i) {
      const auto& [name, raw] = decls[i];
      const Declared d = declared(raw);
      const bool marked = d.important && i >= attributes;
      const bool held = std::find(important.begin(), important.end(), name) != important.end();
      // With stroke:red !important in a sheet and stroke:none in the style attribute, stroke is
      // held when the second arrives and stays red. A second important declaration still replaces
      // the first.
      if (held && !marked) continue;
      if (marked && !held) important.push_back(name);
      const std::string_view v = d.value;
      if (name == "fill") {
        apply_paint(s.fill, v, parent.fill);
      } else if (name == "stroke") {
        apply_paint(s.stroke, v, parent.stroke);
      } else if (name == "visibility") {
        if (v == "visible") s.visible = true;
        else if (v == "hidden" || v == "collapse") s.visible = false;
        else if (v == "inherit") s.visible = parent.visible;
      } else if (name == "display") {
        // Set either way, so a later display:inline undoes an earlier none.
        display_none = v == "none";
      } else if (name == "font-size") {
        if (const std::optional<Length> l = parse_length(v)) {
          double size = l->number;
          // Relative sizes go by the parent's font: with 10 there, 150% gives 15 and 2em gives 20.
          if (l->unit == Unit::Percent) size = parent.font_size * l->number / 100;
          else size = to_user(*l, Axis::Other, Viewport{}, parent.font_size);
          if (size > 0 && std::isfinite(size)) s.font_size = size;
        } else if (v == "inherit") {
          s.font_size = parent.font_size;
        }
      }
    }
    return s;
  }

  // The element's transform attribute over ctx.m; nothing when it can't be drawn.
  std::optional<Transform> element_transform(const Element& e, const Transform& m) const {
    Transform t = m;
    if (const std::string* v = attr(e, "transform")) {
      // The element's own transform acts first, then the inherited matrix. A malformed list is
      // ignored, and the element is drawn with the parent's matrix alone.
      if (const std::optional<Transform> own = parse_transform(*v)) t = m * *own;
    }
    // scale(0) and the like flatten the content to a line or a point, so the element is dropped
    // with all it holds.
    if (!t.invertible()) return std::nullopt;
    return t;
  }

  void children(std::size_t index, const Ctx& ctx, Node& group, int depth) {
    for (const std::size_t c : doc_.elements[index].children) element(c, ctx, group, depth + 1);
  }

  // defs, symbol and gradients draw nothing where they stand; their content is reached through
  // references. text, image and foreignObject are listed although element draws nothing for them,
  // so that a switch can settle on one.
  static bool drawable_kind(std::string_view local) {
    static constexpr std::string_view kKinds[] = {"g",        "a",       "svg",    "use",      "switch",
                                                  "path",     "rect",    "circle", "ellipse",  "line",
                                                  "polyline", "polygon", "text",   "image",    "foreignObject"};
    return std::find(std::begin(kKinds), std::end(kKinds), local) != std::end(kKinds);
  }

  // Asked for the children of a switch only. An extension requirement fails whatever it names, and
  // of the languages English passes: de, en-GB does, an empty list does not.
  bool passes_conditions(const Element& e) const {
    if (attr(e, "requiredExtensions")) return false;
    if (const std::string* langs = attr(e, "systemLanguage")) {
      std::string_view s = *langs;
      bool any = false;
      std::size_t i = 0;
      while (i <= s.size()) {
        std::size_t end = s.find(',', i);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view lang = tree_trim(s.substr(i, end - i));
        if (lang == "en" || lang.starts_with("en-")) any = true;
        i = end + 1;
      }
      if (!any) return false;
    }
    return true;
  }

  // Adds what one element draws to parent, or nothing. Its style is settled first, since display
  // none takes the whole subtree with it, and its matrix next, since one that can't be inverted
  // does the same.
  void element(std::size_t index, const Ctx& ctx, Node& parent, int depth) {
    if (depth > kMaxDepth) throw ParseError("SVG elements are nested too deeply");
    const Element& e = doc_.elements[index];
    if (!is_svg(e) || !drawable_kind(e.local)) return;
    bool display_none = false;
    Ctx inner = ctx;
    inner.style = style_of(index, ctx.style, display_none);
    if (display_none) return;
    const std::string_view local = e.local;
    if (local == "text" || local == "image" || local == "foreignObject") return;
    if (local == "svg") {
      nested_viewport(index, index, inner, ctx, parent, depth);
      return;
    }
    const std::optional<Transform> m = element_transform(e, ctx.m);
    if (!m) return;
    inner.m = *m;
    if (local == "g" || local == "a" || local == "switch") {
      Node group = make_group(e);
      if (local == "switch") {
        for (const std::size_t c : e.children) {
          const Element& child = doc_.elements[c];
          // The first child that qualifies is taken even when it then draws nothing; later ones
          // are not tried.
          if (is_svg(child) && drawable_kind(child.local) && passes_conditions(child)) {
            element(c, inner, group, depth + 1);
            break;
          }
        }
      } else {
        children(index, inner, group, depth);
      }
      parent.children.push_back(std::move(group));
    } else if (local == "use") {
      use(index, inner, parent, depth);
    } else {
      shape(e, inner, parent);
    }
  }

  Node make_group(const Element& e) {
    count_node(0);
    Node group;
    group.kind = Node::Kind::Group;
    if (const std::string* id = attr(e, "id")) group.id = *id;
    return group;
  }

  // A nested <svg> (or a symbol or document shown by <use>): `sizing` gives x, y, width and
  // height, `index` the viewBox and content. `outer` is the context of the element's parent.
  void nested_viewport(std::size_t sizing, std::size_t index, Ctx inner, const Ctx& outer, Node& parent, int depth,
                       const Transform* base = nullptr) {
    const Element& s = doc_.elements[sizing];
    const Element& e = doc_.elements[index];
    // A base already holds the shift by the use's x and y, so it isn't made a second time.
    const double x = base ? 0 : length(s, "x", Axis::X, outer, 0);
    const double y = base ? 0 : length(s, "y", Axis::Y, outer, 0);
    const double w = length(s, "width", Axis::X, outer, outer.vp.w);
    const double h = length(s, "height", Axis::Y, outer, outer.vp.h);
    if (!(w > 0) || !(h > 0)) return;
    // The content is first fitted by its viewBox, then shifted. With x 10, width and height 50 and
    // a viewBox 0 0 100 100, the point (100, 100) becomes (50, 50) and then (60, 50) in the outer
    // units.
    Transform m = (base ? *base : outer.m) * Transform::translate(x, y);
    inner.vp = {w, h};
    if (const std::optional<ViewBox> vb = view_box(doc_, e)) {
      m = m * view_box_transform(doc_, e, *vb, w, h);
      inner.vp = {vb->w, vb->h};
    }
    if (!m.invertible()) return;
    inner.m = m;
    Node group = make_group(e);
    children(index, inner, group, depth);
    parent.children.push_back(std::move(group));
  }

  // Adds a group with the use's id that holds a fresh copy of the target. The target takes its
  // style from the use, not from the place where it is defined.
  void use(std::size_t index, const Ctx& ctx, Node& parent, int depth) {
    const Element& e = doc_.elements[index];
    const std::optional<std::size_t> target = href_target(e);
    if (!target) return;
    // A use may not show itself, one of its ancestors, or a copy it is already inside.
    for (std::size_t a = index; a != xml::kNone; a = doc_.elements[a].parent) {
      if (a == *target) return;
    }
    // Ancestors alone don't catch two symbols that use each other: neither contains the other's
    // use, but the first is on this stack when the second refers back to it.
    if (std::find(use_stack_.begin(), use_stack_.end(), *target) != use_stack_.end()) return;
    const Element& t = doc_.elements[*target];
    if (!is_svg(t)) return;
    const double x = length(e, "x", Axis::X, ctx, 0);
    const double y = length(e, "y", Axis::Y, ctx, 0);
    Node group = make_group(e);
    use_stack_.push_back(*target);
    Ctx placed = ctx;
    // ctx.m already holds the use's own transform, so x and y shift within it.
    placed.m = ctx.m * Transform::translate(x, y);
    if (t.local == "symbol" || t.local == "svg") {
      bool display_none = false;
      Ctx inner = placed;
      inner.style = style_of(*target, ctx.style, display_none);
      if (!display_none) {
        // The use's width and height, where given, size the symbol's or document's viewport.
        const bool sized = attr(e, "width") || attr(e, "height");
        // A symbol on an unsized use fills the whole viewport, as both sides fall back to it; an
        // unsized svg keeps its own width and height.
        const std::size_t sizing = sized || t.local == "symbol" ? index : *target;
        nested_viewport(sizing, *target, inner, placed, group, depth + 1, &placed.m);
      }
    } else if (drawable_kind(t.local)) {
      element(*target, placed, group, depth + 1);
    }
    use_stack_.pop_back();
    parent.children.push_back(std::move(group));
  }

  // Gathers the segments in the element's own units and stores the matrix beside them unapplied.
  // Elements with no segments add nothing and aren't counted; a hidden one is kept with visible
  // false.
  void shape(const Element& e, const Ctx& ctx, Node& parent) {
    std::vector<Segment> segs;
    const std::string_view local = e.local;
    if (local == "path") {
      if (const std::string* d = attr(e, "d")) segs = parse_path_data(*d);
    } else if (local == "rect") {
      rect(e, ctx, segs);
    } else if (local == "circle") {
      const double r = length(e, "r", Axis::Other, ctx, 0);
      if (r > 0) append_ellipse(segs, length(e, "cx", Axis::X, ctx, 0), length(e, "cy", Axis::Y, ctx, 0), r, r);
    } else if (local == "ellipse") {
      // −1 marks a radius that isn't given, which then copies the other. With both missing they
      // stay below 0 and nothing is drawn.
      double rx = length(e, "rx", Axis::X, ctx, -1);
      double ry = length(e, "ry", Axis::Y, ctx, -1);
      if (rx < 0) rx = ry;
      if (ry < 0) ry = rx;
      if (rx > 0 && ry > 0) {
        append_ellipse(segs, length(e, "cx", Axis::X, ctx, 0), length(e, "cy", Axis::Y, ctx, 0), rx, ry);
      }
    } else if (local == "line") {
      segs.push_back({SegOp::Move, {Point{length(e, "x1", Axis::X, ctx, 0), length(e, "y1", Axis::Y, ctx, 0)}}});
      segs.push_back({SegOp::Line, {Point{length(e, "x2", Axis::X, ctx, 0), length(e, "y2", Axis::Y, ctx, 0)}}});
    } else if (local == "polyline" || local == "polygon") {
      const std::string* points = attr(e, "points");
      const std::vector<double> n = points ? parse_numbers(*points) : std::vector<double>{};
      if (n.size() >= 4) {
        // An odd number at the end is left out: 0 0 5 5 9 gives two points.
        for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
          segs.push_back({i == 0 ? SegOp::Move : SegOp::Line, {Point{n[i], n[i + 1]}}});
        }
        if (local == "polygon") segs.push_back({SegOp::Close, {}});
      }
    }
    if (segs.empty()) return;
    count_node(segs.size());
    Node path;
    path.kind = Node::Kind::Path;
    if (const std::string* id = attr(e, "id")) path.id = *id;
    path.visible = ctx.style.visible;
    path.fill = ctx.style.fill;
    path.stroke = ctx.style.stroke;
    path.transform = ctx.m;
    path.segments = std::move(segs);
    parent.children.push_back(std::move(path));
  }

  void rect(const Element& e, const Ctx& ctx, std::vector<Segment>& segs) const {
    const double x = length(e, "x", Axis::X, ctx, 0);
    const double y = length(e, "y", Axis::Y, ctx, 0);
    const double w = length(e, "width", Axis::X, ctx, 0);
    const double h = length(e, "height", Axis::Y, ctx, 0);
    if (!(w > 0) || !(h > 0)) return;
    double rx = length(e, "rx", Axis::X, ctx, -1);
    double ry = length(e, "ry", Axis::Y, ctx, -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    // A radius can be at most half its side, so rx 8 on a width of 10 becomes 5. The clamp also
    // turns −1, for neither radius given, into 0 and so into square corners.
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    if (rx > 0 && ry > 0) {
      Point at{x + rx, y};
      segs.push_back({SegOp::Move, {at}});
      const auto line = [&](double px, double py) {
        at = Point{px, py};
        segs.push_back({SegOp::Line, {at}});
      };
      const auto arc = [&](double px, double py) {
        append_arc(segs, at, rx, ry, 0, false, true, Point{px, py});
        at = Point{px, py};
      };
      // From the end of the top left corner along the top, then the right, the bottom and the left
      // side, each followed by its quarter arc. The last arc ends where the move began.
      line(x + w - rx, y);
      arc(x + w, y + ry);
      line(x + w, y + h - ry);
      arc(x + w - rx, y + h);
      line(x + rx, y + h);
      arc(x, y + h - ry);
      line(x, y + ry);
      arc(x + rx, y);
    } else {
      segs.push_back({SegOp::Move, {Point{x, y}}});
      segs.push_back({SegOp::Line, {Point{x + w, y}}});
      segs.push_back({SegOp::Line, {Point{x + w, y + h}}});
      segs.push_back({SegOp::Line, {Point{x, y + h}}});
    }
    segs.push_back({SegOp::Close, {}});
  }
};

}  // namespace

// gzip is looked for first, since its second byte makes the text invalid UTF-8 and would otherwise
// be reported as an encoding fault. The casts matter where char is signed and 0x8B would be
// negative.
void check_text(std::string_view text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1F && static_cast<unsigned char>(text[1]) == 0x8B) {
    throw ParseError("compressed SVG data can't be decoded");
  }
  if (!xml::is_utf8(text)) throw ParseError("provided data has not an UTF-8 encoding");
}

Size document_size(std::string_view text) { return root_size(parse_xml(text)); }

// Takes the document as it is: a root without a namespace must have been given SVG's already, as
// read_xml does, or it is refused.
Size document_size(const Document& doc) { return root_size(doc); }

// limits.elements bounds the XML nodes read and, separately, the nodes built. The document is a
// named local because the Builder refers to it throughout.
Tree parse(std::string_view text, const Limits& limits) {
  const Document doc = parse_xml(text, limits.elements);
  return Builder(doc, limits).build();
}

Document read_xml(std::string_view text) { return parse_xml(text); }

// Adds the declaration in the text itself: the root's tag gains an xmlns attribute right after its
// name. Text whose root has a namespace, or that can't be read, comes back unchanged.
std::string with_svg_namespace(std::string_view text) {
  std::optional<Document> doc;
  try {
    check_text(text);
    xml::Options options;
    options.allow_dtd = true;
    doc = xml::parse(text, options);
  } catch (const vask_base::Error&) {
    return std::string(text);  // the reader that follows says what is wrong
  }
  const std::size_t at = doc->elements.empty() ? xml::kNoPosition : doc->root().start;
  // The four bytes are compared because the text is cut right behind them.
  if (!without_namespace(*doc) || at == xml::kNoPosition || text.substr(at, 4) != "<svg") return std::string(text);
  std::string out(text.substr(0, at + 4));
  out += " xmlns=\"";
  out += xml::kSvgNs;
  out += '"';
  out += text.substr(at + 4);
  return out;
}

// Uses the default limits and, like document_size for a document, expects the namespaces to be
// settled.
Tree parse(const Document& doc) { return Builder(doc, Limits{}).build(); }

}  // namespace vask_artwork::svg
