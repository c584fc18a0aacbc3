/*
 * Tests the XML reader from both sides: what a parsed Document holds, and which texts are refused
 * with which message. The first tests compare byte positions with offsets found in the source
 * text. The refusal tests use generated documents that go past one limit at a time, with
 * neighbouring cases inside the limit to show that it is not too strict.
 */
#include "vask/artwork/xml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vask_artwork::xml {
namespace {

using ::testing::HasSubstr;

// The default options refuse a document type declaration, so a test that declares entities needs
// these.
Options with_dtd() {
  Options o;
  o.allow_dtd = true;
  return o;
}

// The double space, the spaces around the equals sign and the mix of quotes in the g tag are
// deliberate: the end positions must be right for loosely written tags as well.
TEST(Xml, ElementsCarryNamespacesParentsAndPositions) {
  const std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:ink='http://www.inkscape.org/namespaces/inkscape'>\n"
      "  <g ink:label=\"Cut\"  id = 'a'><path d='M0 0'/>text</g>\n"
      "</svg>";
  const Document doc = parse(text);
  ASSERT_EQ(doc.elements.size(), 3u);
  const Element& g = doc.elements[1];
  EXPECT_EQ(doc.root().local, "svg");
  EXPECT_EQ(doc.root().ns, kSvgNs);
  EXPECT_EQ(g.parent, 0u);
  EXPECT_EQ(doc.root().children, std::vector<std::size_t>{1});
  EXPECT_EQ(g.children, std::vector<std::size_t>{2});
  EXPECT_EQ(g.start, text.find("<g"));
  EXPECT_EQ(doc.elements[2].start, text.find("<path"));
  EXPECT_EQ(g.text, "text");
  // Namespace declarations are not attributes; the others end just after their quote.
  ASSERT_EQ(g.attributes.size(), 2u);
  EXPECT_EQ(g.attributes[0].ns, kInkscapeNs);
  EXPECT_EQ(g.attributes[0].local, "label");
  // The quoted value is five characters long with its quotes, so the end lies 5 past the opening
  // quote.
  EXPECT_EQ(g.attributes[0].end, text.find("\"Cut\"") + 5);
  EXPECT_EQ(g.attributes[1].local, "id");
  EXPECT_EQ(g.attributes[1].end, text.find("'a'") + 3);
  ASSERT_NE(doc.attribute(g, kInkscapeNs, "label"), nullptr);
  EXPECT_EQ(*doc.attribute(g, kInkscapeNs, "label"), "Cut");
  // Without its namespace the prefixed attribute must not be found.
  EXPECT_EQ(doc.attribute(g, "", "label"), nullptr);
  EXPECT_EQ(doc.root().attributes.size(), 0u);
}

// The xml prefix is bound without a declaration, and any_ns finds the id whether or not it carries
// that prefix.
TEST(Xml, XmlIdIsAnIdInTheXmlNamespace) {
  const Document doc = parse("<r><e xml:id='x'/></r>");
  const Attribute* id = doc.any_ns(doc.elements[1], "id");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->ns, kXmlNs);
  EXPECT_EQ(id->value, "x");
}

// The same text is refused by default and read with the option. It uses an entity inside a
// namespace declaration, one that expands to an element, and an attribute default, so the root's
// namespace is right just if entities are expanded first.
TEST(Xml, DocumentTypeDeclarationsOnlyWhenAllowed) {
  const std::string text =
      "<!DOCTYPE svg [<!ENTITY ns 'http://www.w3.org/2000/svg'><!ENTITY shape '<path id=\"e\"/>'>"
      "<!ATTLIST g fill CDATA 'red'>]>\n<svg xmlns='&ns;'><g id='g'>&shape;</g></svg>";
  EXPECT_THROW(parse(text), Error);
  const Document doc = parse(text, with_dtd());
  ASSERT_EQ(doc.elements.size(), 3u);
  EXPECT_EQ(doc.root().ns, kSvgNs);
  // An element an entity produced has no position of its own; a defaulted attribute none.
  EXPECT_EQ(doc.elements[2].local, "path");
  EXPECT_EQ(doc.elements[2].start, kNoPosition);
  EXPECT_EQ(doc.elements[2].attributes[0].end, kNoPosition);
  const Element& g = doc.elements[1];
  // The written id comes first with a position, and the fill from the DTD follows without one.
  ASSERT_EQ(g.attributes.size(), 2u);
  EXPECT_NE(g.attributes[0].end, kNoPosition);
  EXPECT_EQ(g.attributes[1].local, "fill");
  EXPECT_EQ(g.attributes[1].end, kNoPosition);
}

struct Refusal {
  const char* name;
  std::string text;
  const char* message;
};

// Each entity repeats the one before it ten times, so l9 would expand to 10^9 copies of l0. The
// chain is ten entities deep, within the depth limit of 16, which leaves the amplification limit
// to stop it.
std::string laughs() {
  std::string t = "<!DOCTYPE r [<!ENTITY l0 'lollollollollollollollollollol'>";
  for (int i = 1; i < 10; ++i) {
    t += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) t += "&l" + std::to_string(i - 1) + ";";
    t += "'>";
  }
  return t + "]><r a='&l9;'/>";
}

// Declares e0 to e(n-1), each referring to the one before, so the nesting depth is n. 10 fits the
// limit of 16 and 20 does not, and a chain that fits expands to the single x of e0.
std::string entity_chain(int n) {
  std::string t = "<!DOCTYPE r [<!ENTITY e0 'x'>";
  for (int i = 1; i < n; ++i) t += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
  return t + "]><r>&e" + std::to_string(n - 1) + ";</r>";
}

// Balanced tags, so depth is the one thing that can be refused.
std::string nested(int depth) {
  std::string t;
  for (int i = 0; i < depth; ++i) t += "<a>";
  for (int i = 0; i < depth; ++i) t += "</a>";
  return t;
}

TEST(Xml, HostileAndBrokenDocumentsAreRefused) {
  const Refusal cases[] = {
      {"empty", "", "no element found"},
      {"unclosed", "<r><a></r>", "mismatched tag at line 1 column"},
      {"unbound prefix", "<r><x:a/></r>", "unbound prefix"},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM '/etc/hostname'>]><r>&x;</r>", "external entity"},
      {"amplification", laughs(), "amplification"},
      {"entity depth", entity_chain(20), "nests entities too deeply"},
      {"self reference", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", "too deeply"},
      {"nesting", nested(1100), "nested more than 1024 levels"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The declaration is allowed for every case, or those with a DOCTYPE would be refused for
      // having one and not for the reason under test.
      parse(c.text, with_dtd());
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.display(), HasSubstr(c.message));
    }
  }
  // An entity chain within the depth limit expands.
  EXPECT_EQ(parse(entity_chain(10), with_dtd()).root().text, "x");
}

// The root counts: r, a and b fill the limit of 3, and one more child goes past it.
TEST(Xml, ElementLimitIsItsOwnError) {
  Options o;
  o.nodes_limit = 3;
  EXPECT_NO_THROW(parse("<r><a/><b/></r>", o));
  EXPECT_THROW(parse("<r><a/><b/><c/></r>", o), LimitError);
}

TEST(Xml, Utf8Check) {
  // Covers characters of one, two and three bytes.
  EXPECT_TRUE(is_utf8("plain é €"));
  EXPECT_FALSE(is_utf8("\xff"));
  EXPECT_FALSE(is_utf8("\xc3"));          // cut short
  EXPECT_FALSE(is_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_utf8("\xed\xa0\x80"));  // a surrogate
}

}  // namespace
}  // namespace vask_artwork::xml
