/*
 * Reads XML text into a flat list of elements by driving expat. parse registers the handlers and
 * feeds the text; the handlers share one State, reached through expat's user data pointer. A start
 * tag appends an Element and pushes its index on the stack of open elements, character data goes
 * to the top of that stack, and an end tag pops it. Handlers don't throw through expat's C frames:
 * they record a failure and stop the parser, and parse throws once expat has returned.
 */
#include "vask/artwork/xml.hpp"
#include "vask/base/utf8.hpp"

// The Debian library is built with DTD support; its declarations need the macro.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace vask_artwork::xml {
namespace {

// expat joins a namespace name and a local name with this byte; it cannot occur in either.
constexpr char kSeparator = '\x01';
// Internal entities referring to entities referring to … beyond this depth are refused.
constexpr int kMaxEntityDepth = 16;
// Elements nested deeper than this are refused; the tree readers walk them recursively.
constexpr std::size_t kMaxElementDepth = 1024;
// Expansion may make the output at most this many times the input, once past the threshold.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 1ull << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits expat's joined name; the namespace name is kept once in `names`.
void split_name(const char* name, std::set<std::string, std::less<>>& names, std::string_view& ns,
                std::string& local) {
  std::string_view n(name);
  const std::size_t sep = n.find(kSeparator);
  if (sep == std::string_view::npos) {
    ns = {};
    local.assign(n);
  } else {
    const std::string_view uri = n.substr(0, sep);
    // The view given back has to point at the stored copy, since expat's string lasts no longer
    // than the callback. Set entries don't move when others are added, so earlier views stay
    // valid.
    auto it = names.find(uri);
    if (it == names.end()) it = names.emplace(uri).first;
    ns = *it;
    local.assign(n.substr(sep + 1));
  }
}

// Ends (after the closing quote) of the attributes written in one start tag, namespace
// declarations left out, in the order written.
std::vector<std::size_t> attribute_ends(std::string_view text, std::size_t start, std::size_t length) {
  // Scans the raw bytes of the tag, because the handler gets names and values without their
  // positions. For `<g a='1' b = "2">` at position 0 it returns 8 and 16. Anything unexpected
  // gives an empty list, which on_start takes as positions unknown.
  std::vector<std::size_t> ends;
  const std::size_t stop = std::min(text.size(), start + length);
  std::size_t i = start + 1;
  while (i < stop && !is_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
  for (;;) {
    while (i < stop && is_space(text[i])) ++i;
    if (i >= stop || text[i] == '/' || text[i] == '>') break;
    const std::size_t name_start = i;
    while (i < stop && !is_space(text[i]) && text[i] != '=') ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    while (i < stop && is_space(text[i])) ++i;
    if (i >= stop || text[i] != '=') return {};
    ++i;
    while (i < stop && is_space(text[i])) ++i;
    if (i >= stop || (text[i] != '"' && text[i] != '\'')) return {};
    const char quote = text[i];
    // The value runs to the matching quote, so a '>', a '/' or the other kind of quote inside it
    // does not end the tag.
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos || close >= stop) return {};
    i = close + 1;
    // expat doesn't report namespace declarations as attributes either, so skipping them keeps
    // this list in step with the handler's attributes.
    if (name == "xmlns" || name.starts_with("xmlns:")) continue;
    ends.push_back(i);
  }
  return ends;
}

// What the handlers share during one parse. It lives on parse's stack and expat holds its address,
// so it must not be moved while the parser is in use.
struct State {
  std::string_view text;
  Options options;
  // Borrowed; parse owns the parser and frees it.
  XML_Parser parser = nullptr;
  Document doc;
  std::shared_ptr<std::set<std::string, std::less<>>> namespaces = std::make_shared<std::set<std::string, std::less<>>>();
  std::vector<std::size_t> open;  // indices of the open elements
  std::optional<std::string> failure;
  // Makes parse throw LimitError instead of plain Error.
  bool limit_reached = false;
  std::map<std::string, std::string, std::less<>> entities;  // internal general entities

  // The first message is kept, so a later failure can't hide the cause. The stop is final, and
  // XML_Parse then returns an error status.
  void fail(std::string message) {
    if (!failure) failure = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<State*>(data);
  // expat may still deliver a few callbacks after it was stopped; they must not add to the
  // document.
  if (s.failure) return;
  // Tested before the element is added, so a limit of 3 accepts three elements and refuses the
  // fourth.
  if (s.doc.elements.size() >= s.options.nodes_limit) {
    s.limit_reached = !s.failure;
    s.fail(fmt::format("the document has more than {} elements", s.options.nodes_limit));
    return;
  }
  if (s.open.size() >= kMaxElementDepth) {
    s.fail(fmt::format("elements are nested more than {} levels deep", kMaxElementDepth));
    return;
  }
  Element e;
  split_name(name, *s.namespaces, e.ns, e.local);
  // Parents and children are kept as indices because the element vector reallocates as it grows.
  e.parent = s.open.empty() ? kNone : s.open.back();
  const XML_Index index = XML_GetCurrentByteIndex(s.parser);
  // Inside an entity's replacement text expat reports the position of the reference.
  const bool written = index >= 0 && static_cast<std::size_t>(index) < s.text.size() && s.text[index] == '<';
  if (written) e.start = static_cast<std::size_t>(index);
  // expat counts names and values separately, hence the division. Attributes written in the tag
  // come first in `atts`, and those defaulted by the DTD follow.
  const int specified = XML_GetSpecifiedAttributeCount(s.parser) / 2;
  int count = 0;
  while (atts[2 * count]) ++count;
  e.attributes.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    split_name(atts[2 * i], *s.namespaces, e.attributes[i].ns, e.attributes[i].local);
    e.attributes[i].value = atts[2 * i + 1];
  }
  if (written) {
    const auto length = static_cast<std::size_t>(std::max(0, XML_GetCurrentByteCount(s.parser)));
    const std::vector<std::size_t> ends = attribute_ends(s.text, e.start, length);
    // If the scan and expat disagree on the number, every position stays kNoPosition rather than
    // being paired with the wrong attribute. Defaulted attributes lie beyond `specified` and keep
    // kNoPosition as well.
    if (ends.size() == static_cast<std::size_t>(specified)) {
      for (int i = 0; i < specified; ++i) e.attributes[i].end = ends[i];
    }
  }
  const std::size_t at = s.doc.elements.size();
  // Done before the move below, while `e` is still intact.
  if (e.parent != kNone) s.doc.elements[e.parent].children.push_back(at);
  s.doc.elements.push_back(std::move(e));
  s.open.push_back(at);
}

void on_end(void* data, const XML_Char*) {
  auto& s = *static_cast<State*>(data);
  // A refused start tag pushed nothing, so its end tag may find the stack empty.
  if (!s.open.empty()) s.open.pop_back();
}

void on_text(void* data, const XML_Char* text, int length) {
  auto& s = *static_cast<State*>(data);
  if (s.failure || s.open.empty() || length <= 0) return;
  // expat may split one run of text over several calls, so the pieces are appended. Text on both
  // sides of a child is joined too: `<a>x<b/>y</a>` gives "xy".
  s.doc.elements[s.open.back()].text.append(text, static_cast<std::size_t>(length));
}

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& s = *static_cast<State*>(data);
  // Called at the start of the declaration, so a refused document stops before its entities are
  // declared.
  if (!s.options.allow_dtd) s.fail("a document type declaration is not allowed here");
}

void on_entity(void* data, const XML_Char* name, int is_parameter, const XML_Char* value, int length,
               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  auto& s = *static_cast<State*>(data);
  if (is_parameter || !value) return;  // external entities are refused when referenced
  // emplace keeps the first declaration of a name, which is the binding one in XML. The value is
  // not zero-terminated, so its length is needed.
  s.entities.emplace(name, std::string(value, static_cast<std::size_t>(std::max(0, length))));
}

bool is_name_char(char c) {
  return c != ';' && c != '&' && !is_space(c) && c != '<' && c != '"' && c != '\'';
}

// The deepest chain of entity references below `name`; kMaxEntityDepth + 1 for cycles or
// chains past the limit.
int entity_depth(const State& s, const std::string& name, std::map<std::string, int>& memo, int level) {
  // An entity without references has depth 1, and each reference adds one. In a chain e0, e1, …
  // the entity e15 has depth 16 and passes, while e16 reaches 17 and is refused. `level` bounds
  // the recursion itself, and `memo` saves walking shared entities again.
  if (level > kMaxEntityDepth) return kMaxEntityDepth + 1;
  if (const auto m = memo.find(name); m != memo.end()) return m->second;
  const auto e = s.entities.find(name);
  // Predefined entities such as lt end up here, as do undeclared ones, which are left to expat.
  if (e == s.entities.end()) return 0;
  memo[name] = kMaxEntityDepth + 1;  // a reference back to this entity counts as too deep
  int deepest = 0;
  const std::string& v = e->second;
  for (std::size_t i = v.find('&'); i != std::string::npos; i = v.find('&', i + 1)) {
    // A character reference such as &#60; names no entity and adds no depth.
    if (i + 1 < v.size() && v[i + 1] == '#') continue;
    std::size_t j = i + 1;
    while (j < v.size() && is_name_char(v[j])) ++j;
    if (j >= v.size() || v[j] != ';' || j == i + 1) continue;
    deepest = std::max(deepest, entity_depth(s, v.substr(i + 1, j - i - 1), memo, level + 1));
    if (deepest > kMaxEntityDepth) break;
  }
  const int depth = std::min(kMaxEntityDepth + 1, deepest + 1);
  memo[name] = depth;
  return depth;
}

// Runs when the declaration is complete and before the root element, so content can't expand an
// entity that nests too deeply. Declared entities are checked whether or not they are used.
void on_doctype_end(void* data) {
  auto& s = *static_cast<State*>(data);
  std::map<std::string, int> memo;
  for (const auto& [name, value] : s.entities) {
    if (entity_depth(s, name, memo, 1) > kMaxEntityDepth) {
      s.fail(fmt::format("entity `{}` nests entities too deeply", name));
      return;
    }
  }
}

// External entities are never fetched.
int on_external(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  // The error status makes expat end the parse with its external entity error.
  return XML_STATUS_ERROR;
}

}  // namespace

bool is_utf8(std::string_view s) { return vask_base::valid_utf8(s); }

// An empty `ns` matches just attributes without a namespace, so a prefixed attribute is not found
// by its local name alone. The pointer leads into `e`.
const std::string* Document::attribute(const Element& e, std::string_view ns, std::string_view local) const {
  for (const Attribute& a : e.attributes) {
    if (a.local == local && a.ns == ns) return &a.value;
  }
  return nullptr;
}

const Attribute* Document::any_ns(const Element& e, std::string_view local) const {
  for (const Attribute& a : e.attributes) {
    if (a.local == local) return &a;
  }
  return nullptr;
}

Document parse(std::string_view text, const Options& options) {
  State s;
  s.text = text;
  s.options = options;
  // The owner frees the parser on the throwing paths too. It is declared after `s`, so the parser
  // is gone before the State it points to.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS(nullptr, kSeparator), &XML_ParserFree);
  if (!parser) throw Error("out of memory");
  s.parser = parser.get();
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, on_start, on_end);
  XML_SetCharacterDataHandler(s.parser, on_text);
  XML_SetStartDoctypeDeclHandler(s.parser, on_doctype);
  XML_SetEndDoctypeDeclHandler(s.parser, on_doctype_end);
  XML_SetEntityDeclHandler(s.parser, on_entity);
  XML_SetExternalEntityRefHandler(s.parser, on_external);
  XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(s.parser, kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(s.parser, kAmplificationThreshold);

  // expat takes an int length; feed large texts in pieces.
  constexpr std::size_t kPiece = 1 << 30;
  std::size_t at = 0;
  XML_Status status = XML_STATUS_OK;
  // The body runs at least once, so an empty text still gets its final call and expat reports that
  // no element was found.
  do {
    const std::size_t n = std::min(kPiece, text.size() - at);
    status = XML_Parse(s.parser, text.data() + at, static_cast<int>(n), at + n == text.size());
    at += n;
  } while (status == XML_STATUS_OK && at < text.size());
  // Our own failures come first: stopping the parser also gives an error status, whose message
  // would say just that parsing was aborted.
  if (s.limit_reached) throw LimitError(*s.failure);
  if (s.failure) throw Error(*s.failure);
  if (status != XML_STATUS_OK) {
    // expat counts columns from 0 and lines from 1, so the column alone is raised by one.
    throw Error(fmt::format("{} at line {} column {}", XML_ErrorString(XML_GetErrorCode(s.parser)),
                            XML_GetCurrentLineNumber(s.parser), XML_GetCurrentColumnNumber(s.parser) + 1));
  }
  if (s.doc.elements.empty()) throw Error("the document has no root element");
  // The Document shares the set itself, so the names its elements view outlive the State.
  s.doc.namespaces = s.namespaces;
  return std::move(s.doc);
}

}  // namespace vask_artwork::xml
