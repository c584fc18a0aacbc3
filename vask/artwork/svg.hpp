// vask/artwork/svg.hpp: SVG documents into vector artwork.
//
//   import         the document's bytes to an Artwork (millimetres, y upwards from the
//                  bottom-left of the viewport), or throws vask_artwork::Error
//                  (SvgUnreadable, SvgNothingToCut).
//
// The steps, usable on their own (the PDF reader shares finish and arc_bulge):
//   Subpath        one finished subpath: nodes and whether it is closed.
//   arc_bulge      the bulge of a cubic that is a circular arc, else nothing.
//   finish         ends the subpath being built: closing within 0.001 mm, two-node rules,
//                  smooth nodes; leaves the node list empty.
//   collect        the drawable paths of a tree group, depth first.
//   ElementMap     element id -> index of the first element with it.
//   element_id     the value of the first attribute whose local name is "id" (xml:id too).
//   is_layer       an Inkscape layer group.
//   paint_names    the names a stroke or fill paint gives: the paint server and its chain.
//   push_new       appends text unless empty or already listed.
//   after_tag_name the position just after an element's tag name.
//   url_id         text without the quote characters around it.
//   path_names     the ancestors whose names become a path's group names.
//   complete_ids   the text with made-up ids ("pelmo-auto-…") for elements without one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vask/artwork/artwork.hpp"
#include "vask/artwork/svg_tree.hpp"
#include "vask/artwork/xml.hpp"

namespace vask_artwork::svg {

// The prefix of ids this reader makes up; such ids name nothing for the cut rule.
inline constexpr std::string_view kAutoId = "pelmo-auto-";

Artwork import(std::span<const std::uint8_t> bytes);
inline Artwork import(std::string_view text) {
  return import(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct Subpath {
  std::vector<geom::Node> nodes;
  bool closed = false;
};

std::optional<double> arc_bulge(geom::Pt p0, geom::Pt p1, geom::Pt p2, geom::Pt p3);
void finish(std::vector<geom::Node>& nodes, bool close, std::vector<Subpath>& subpaths);
void collect(const Node& group, std::vector<const Node*>& out);

using ElementMap = std::unordered_map<std::string, std::size_t>;

const std::string* element_id(const xml::Element& e);
bool is_layer(const xml::Document& doc, const xml::Element& e);
std::vector<std::string> paint_names(const xml::Document& doc, std::size_t element, std::string_view property,
                                     const ElementMap& map);
void push_new(std::vector<std::string>& list, std::string_view text);
std::optional<std::size_t> after_tag_name(std::string_view text, std::size_t lt);
std::string_view url_id(std::string_view text);
// The element's ancestors that have a parent element, outermost first.
std::vector<std::size_t> path_names(const xml::Document& doc, std::size_t element);
// The text with an id inserted into elements that lack one; the text itself when it is not
// UTF-8 or nothing needs one.
std::string complete_ids(std::string_view text);

}  // namespace vask_artwork::svg
