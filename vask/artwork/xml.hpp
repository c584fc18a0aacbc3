// vask/artwork/xml.hpp: a small XML element tree read with expat.
//
//   Options     per-parse choices: whether a document type declaration is accepted, the
//               element limit.
//   Attribute   local name, namespace name, value and the byte position after its closing
//               quote in the text.
//   Element     namespace and local name, parent, children, attributes, direct text and the
//               byte position of its "<" (kNoPosition for elements an entity produced).
//   Document    every element in document order, the root first; attribute lookup.
//   parse       text -> Document; throws xml::Error with the reader's message.
//   is_utf8     whether bytes are well-formed UTF-8.
//   kXmlNs …    the namespace names the readers look for.
//
// What a document may do is bounded: external entities and external DTD subsets are never
// fetched (a reference to an external entity is an error), internal entities expand only
// within an amplification limit and a nesting depth of 16, elements nest at most 1024 deep
// and their count has a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/error.hpp"

namespace vask_artwork::xml {

inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";

inline constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct Options {
  bool allow_dtd = false;  // refuse any document type declaration when false
  std::uint32_t nodes_limit = std::numeric_limits<std::uint32_t>::max();  // elements
};

struct Attribute {
  std::string_view ns;  // namespace name, empty for none (kept by the Document)
  std::string local;  // local name
  std::string value;  // normalised value, entities and character references expanded
  // Byte position just after the closing quote; kNoPosition for attributes defaulted by the
  // DTD and for those of elements an entity produced.
  std::size_t end = kNoPosition;
};

struct Element {
  std::string_view ns;  // kept by the Document
  std::string local;
  std::size_t parent = kNone;          // index into Document::elements
  std::vector<std::size_t> children;   // element children in order
  std::vector<Attribute> attributes;   // as written, then those the DTD defaults
  std::string text;                    // the element's own character data, joined
  std::size_t start = kNoPosition;     // byte position of "<"
};

class Error : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};
// The refusal of a document with more elements than Options::nodes_limit.
class LimitError : public Error {
 public:
  using Error::Error;
};

struct Document {
  std::vector<Element> elements;  // document order; elements[0] is the root
  // The namespace names the elements and attributes view; shared so copies stay valid.
  std::shared_ptr<const std::set<std::string, std::less<>>> namespaces;

  const Element& root() const { return elements.front(); }
  // The value of `e`'s attribute with this namespace and local name, or nullptr.
  const std::string* attribute(const Element& e, std::string_view ns, std::string_view local) const;
  // The first attribute with this local name in any namespace, or nullptr.
  const Attribute* any_ns(const Element& e, std::string_view local) const;
};

// Parses UTF-8 (or declared-encoding) XML text. Refusals carry expat's message with the line and
// column, or one of our own ("DTD is not allowed", "too many elements", …).
Document parse(std::string_view text, const Options& options = {});

bool is_utf8(std::string_view bytes);

}  // namespace vask_artwork::xml
