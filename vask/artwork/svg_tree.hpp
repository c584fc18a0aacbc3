// vask/artwork/svg_tree.hpp: an SVG document as a tree of groups and paths.
//
//   Paint      how a fill or stroke paints: a colour, or a gradient or pattern by its id.
//   Node       a group (with its children) or a path: id, visibility, fill and stroke, the
//              transform to document pixels, and absolute segments in the element's units.
//   Tree       the document size (svg_size.hpp) and the root group.
//   parse      SVG text -> Tree; throws ParseError with the parser's text.
//   read_xml   the text checks and the XML parse that parse starts with, for callers that
//              also want the element tree; parse(document) builds from it. A root <svg> in
//              no namespace is read as SVG, its elements in no namespace SVG's.
//   with_svg_namespace  that document's text with the namespace declared, for librsvg.
//   kMaxElements  the element limit ("the maximum number of SVG elements has been reached").
//
// What is resolved: the shapes (rect with rounded corners, circle, ellipse, line, polyline,
// polygon, path), transforms, units, nested viewports with viewBox and preserveAspectRatio,
// presentation attributes, style attributes and simple style sheets (type, class and id
// selectors) cascaded as librsvg does, "!important" included, use of elements, symbols and
// nested documents, switch, display and visibility. Elliptical arcs become cubics of at most
// a quarter turn. Text, images, clipping, masks and markers draw no paths here; only elements
// of the SVG namespace count.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/artwork/svg_path.hpp"
#include "vask/artwork/svg_size.hpp"
#include "vask/artwork/xml.hpp"

namespace vask_artwork::svg {

// Elements of the document plus elements made by `use`; more is refused.
inline constexpr std::size_t kMaxElements = 1'000'000;
// Path segments of the whole tree, `use` copies included; more is refused.
inline constexpr std::size_t kMaxSegments = 20'000'000;

struct Paint {
  bool server = false;    // a gradient or pattern
  std::string server_id;  // its id when `server`
  friend bool operator==(const Paint&, const Paint&) = default;
};

struct Node {
  enum class Kind { Group, Path };
  Kind kind = Kind::Group;
  std::string id;              // the element's id attribute, empty when none
  std::vector<Node> children;  // a group's content, in document order
  // Paths only:
  bool visible = true;
  std::optional<Paint> fill;    // none when not painted
  std::optional<Paint> stroke;  // none when not painted
  Transform transform;          // the element's units to document pixels
  std::vector<Segment> segments;
};

struct Tree {
  Size size;  // CSS pixels
  Node root;  // a group
};

// Work limits of one parse; tests use small ones.
struct Limits {
  std::size_t elements = kMaxElements;
  std::size_t segments = kMaxSegments;
};

Tree parse(std::string_view text, const Limits& limits = {});
xml::Document read_xml(std::string_view text);
Tree parse(const xml::Document& doc);
// document_size (svg_size.hpp) of a document read_xml gave.
Size document_size(const xml::Document& doc);
// The text with the SVG namespace declared on a root <svg> that is in no namespace, which
// read_xml and parse take as SVG; any other text unchanged. For renderers that don't.
std::string with_svg_namespace(std::string_view text);

}  // namespace vask_artwork::svg
