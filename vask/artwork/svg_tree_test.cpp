/*
 * These tests run small inline SVG documents through document_size and parse, then check the
 * resulting tree. tree_doc wraps the attributes and body under test in a root element, and paths,
 * path and first_point pull the drawn paths and their placed points out of the parsed Tree. Most
 * tests give their elements ids and ask what became of them: drawn or not, painted or not, and
 * where the first point lands. The refusal tests catch ParseError and compare its display text, or
 * just its type where the wording is not at issue.
 */
#include "vask/artwork/svg_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vask_artwork::svg {
namespace {

using ::testing::HasSubstr;

// Both arguments are spliced in unescaped, so a test can add a viewBox or another namespace
// declaration through `attrs`. The svg and xlink namespaces are declared here because the bodies
// use unprefixed elements and xlink:href.
std::string tree_doc(const std::string& attrs, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + attrs + ">" +
         body + "</svg>";
}

// The drawable paths of a tree, depth first.
void paths_of(const Node& n, std::vector<const Node*>& out) {
  // Path nodes end the descent. A node of another kind is treated as a container, so a kind
  // without children adds nothing.
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Path) out.push_back(&c);
    else paths_of(c, out);
  }
}

// The pointers lead into `t`, so the Tree has to outlive the result. The tests therefore keep the
// parsed tree in a named variable instead of passing a temporary.
std::vector<const Node*> paths(const Tree& t) {
  std::vector<const Node*> out;
  paths_of(t.root, out);
  return out;
}

// Gives the first match in depth-first order, or nullptr when no drawable path has the id. Tests
// use the null result to show that an element was left out of the tree, so a present path must be
// checked before it is dereferenced where a failure should stay readable.
const Node* path(const Tree& t, std::string_view id) {
  for (const Node* p : paths(t)) {
    if (p->id == id) return p;
  }
  return nullptr;
}

// Applies just the path's own transform, yet the expected points are in root coordinates: the
// transform of a path already includes that of its groups, uses and viewBoxes. The path must have
// at least one segment.
Point first_point(const Node& p) { return p.transform.apply(p.segments.front().p[0]); }

// Lengths come out in pixels at 96 to the inch, so 25.4mm, 1in, 72pt and 2.54cm are the same 96.
// Percentages refer to the viewBox: 50% of 300 is 150 and 200% of 200 is 400. A missing height
// takes the viewBox height unscaled, which is why width 10 gives 10 by 200 and not a proportional
// size.
TEST(SvgSize, RootSizeRules) {
  struct Case {
    const char* attrs;
    Size size;
  } cases[] = {
      {"width='100' height='50'", {100, 50}},
      {"width='25.4mm' height='1in'", {96, 96}},
      {"width='72pt' height='2.54cm'", {96, 96}},
      {"viewBox='0 0 300 200'", {300, 200}},
      {"width='50%' height='200%' viewBox='0 0 300 200'", {150, 400}},
      {"width='50%'", {50, 100}},  // percentages of 100 without a viewBox
      {"width='10' viewBox='0 0 300 200'", {10, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    // The size can be read alone or as part of a full parse, and both ways have to agree.
    EXPECT_EQ(document_size(tree_doc(c.attrs, "")), c.size);
    EXPECT_EQ(parse(tree_doc(c.attrs, "")).size, c.size);
  }
  // One bad dimension is enough: the second case gives no height and the third has a valid width.
  // A zero with a unit is refused like a bare zero.
  for (const char* bad : {"width='0' height='10'", "width='-5'", "width='10' height='0mm'"}) {
    try {
      document_size(tree_doc(bad, ""));
      ADD_FAILURE() << bad;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.display(), "SVG has an invalid size");
    }
  }
  // The text is well-formed XML, so the refusal comes from the root element not being an svg.
  EXPECT_THROW(document_size("<html/>"), ParseError);
}

// The messages are matched as substrings because the end of the last one is the XML reader's own
// wording. The empty text shows that positions are counted from 1 in both line and column.
TEST(SvgSize, RefusalTexts) {
  struct Case {
    // The strings are built from C literals, so the compressed case stops at its zero byte and
    // holds three bytes. Recognition must work from those first bytes alone.
    std::string text;
    const char* message;
  } cases[] = {
      {"\x1f\x8b\x08\x00", "compressed SVG data can't be decoded"},
      {"<svg>\xff</svg>", "provided data has not an UTF-8 encoding"},
      {"", "SVG data parsing failed cause no element found at line 1 column 1"},
      {"<svg", "SVG data parsing failed cause "},
  };
  for (const Case& c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ParseError& e) {
      EXPECT_THAT(e.display(), HasSubstr(c.message));
    }
  }
}

// A 10 by 20 viewBox in a 100 by 100 viewport can scale by 10 across or 5 down. With meet the
// smaller scale holds, the drawing is 50 wide, and the spare 50 puts the corner at x 0, 25 or 50
// for xMin, xMid and xMax. With slice the larger scale makes it 200 high, and centring the extra
// 100 moves the corner to y -50. With none both scales apply and nothing is left to align.
TEST(SvgTree, ViewBoxAndAspectRatio) {
  struct Case {
    const char* par;
    Point corner;  // where the viewBox's (10, 20) corner lands
  } cases[] = {
      {"", {25, 0}},  // xMidYMid meet: scale 5, centred across
      {"preserveAspectRatio='xMinYMax meet'", {0, 0}},
      {"preserveAspectRatio='xMaxYMin meet'", {50, 0}},
      {"preserveAspectRatio='xMidYMid slice'", {0, -50}},  // scale 10, centred down
      {"preserveAspectRatio='none'", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.par);
    // The path starts exactly on the viewBox corner, so its first point after the transform shows
    // the alignment offset by itself.
    const Tree t = parse(tree_doc(std::string("width='100' height='100' viewBox='10 20 10 20' ") + c.par,
                             "<path id='p' d='M10 20 L20 40'/>"));
    const Node* p = path(t, "p");
    ASSERT_TRUE(p);
    const Point q = first_point(*p);
    EXPECT_NEAR(q.x, c.corner.x, 1e-9);
    EXPECT_NEAR(q.y, c.corner.y, 1e-9);
  }
}

// Every shape is turned into path segments, and the checks look at the segment count or at one
// telling point. Shapes without extent, the zero-width rect and the one-point polygon, must yield
// no path at all.
TEST(SvgTree, ShapesAndUnits) {
  const Tree t = parse(tree_doc("width='200' height='200'",
                           "<rect id='r' x='1' y='2' width='10' height='5'/>"
                           "<rect id='round' width='10' height='10' rx='2'/>"
                           "<rect id='flat' width='0' height='10'/>"
                           "<circle id='c' cx='50%' cy='50' r='10'/>"
                           "<ellipse id='e' cx='0' cy='0' rx='5'/>"
                           "<line id='l' x1='1in' y1='0' x2='0' y2='0'/>"
                           "<polyline id='pl' points='0,0 10,0 10,10 5'/>"
                           "<polygon id='pg' points='0 0 10 0 10 10'/>"
                           "<polygon id='one' points='0 0'/>"));
  // The later checks dereference path() directly, so this one stops the test early if the simplest
  // shape is missing.
  ASSERT_TRUE(path(t, "r"));
  EXPECT_EQ(path(t, "r")->segments.size(), 5u);  // move, three lines, close
  // Segment 0 moves to (1, 2), segment 1 draws to (11, 2), and segment 2 reaches the far corner at
  // (1 + 10, 2 + 5).
  EXPECT_EQ(path(t, "r")->segments[2].p[0], (Point{11, 7}));
  // A rounded corner: 4 lines and 4 quarter arcs between a move and a close.
  EXPECT_EQ(path(t, "round")->segments.size(), 10u);
  EXPECT_FALSE(path(t, "flat"));
  // 50% of the 200 wide viewport is 100, and the outline starts at the rightmost point, one radius
  // of 10 further.
  EXPECT_EQ(path(t, "c")->segments[0].p[0], (Point{110, 50}));
  EXPECT_EQ(path(t, "e")->segments.size(), 6u);  // ry takes rx
  EXPECT_EQ(path(t, "l")->segments[0].p[0], (Point{96, 0}));
  EXPECT_EQ(path(t, "pl")->segments.size(), 3u);  // the odd number is dropped
  EXPECT_EQ(path(t, "pg")->segments.back().op, SegOp::Close);
  EXPECT_FALSE(path(t, "one"));
}

// Paths p1 to p5 climb the cascade one step at a time: presentation attribute, class rule, id
// rule, style attribute, and a rule that removes the element. p6 covers a value that can't be read
// and a repeated property, where the later declaration counts. p7 covers inheritance from a group.
TEST(SvgTree, StyleCascade) {
  const Tree t = parse(tree_doc("width='10' height='10'",
                           "<style>.st0{fill:none;stroke:#EC008C} #p3{stroke:none} path.hide{display:none}"
                           " g > path{fill:none}</style>"
                           "<path id='p1' d='M0 0 L1 1' fill='none' stroke='red'/>"
                           "<path id='p2' d='M0 0 L1 1' class='st0'/>"
                           "<path id='p3' d='M0 0 L1 1' class='st0'/>"
                           "<path id='p4' d='M0 0 L1 1' class='st0' style='stroke:none;fill:blue'/>"
                           "<path id='p5' d='M0 0 L1 1' class='hide'/>"
                           "<path id='p6' d='M0 0 L1 1' fill='bogus!' style='fill:none;fill:inherit'/>"
                           "<g fill='none' stroke='blue'><path id='p7' d='M0 0 L1 1'/></g>"));
  // Gives whether fill and stroke are present, in that order. It dereferences the lookup
  // unchecked, so it may be called just for ids that are drawn; p5 is tested through path() for
  // that reason.
  const auto painted = [&](std::string_view id) {
    const Node* p = path(t, id);
    return std::make_pair(p->fill.has_value(), p->stroke.has_value());
  };
  EXPECT_EQ(painted("p1"), std::make_pair(false, true));
  EXPECT_EQ(painted("p2"), std::make_pair(false, true));  // class rule over the default fill
  EXPECT_EQ(painted("p3"), std::make_pair(false, false)); // an id rule beats a class rule
  EXPECT_EQ(painted("p4"), std::make_pair(true, false));  // the style attribute beats rules
  // display:none from a rule takes the path out of the tree instead of leaving it there unpainted.
  EXPECT_FALSE(path(t, "p5"));
  EXPECT_EQ(painted("p6"), std::make_pair(true, false));  // inherit takes the root's black
  EXPECT_EQ(painted("p7"), std::make_pair(false, true));  // inherited; the child rule is not read
}

// Each case lets a style sheet and the element's own declarations compete for the stroke. An
// element has no stroke by default, so `stroked` can be true just when the sheet's red won. With
// important marks on both sides, the style attribute wins again, as it does with none.
TEST(SvgTree, ImportantDeclarationsWinAsTheRendererCascades) {
  struct Case {
    const char* sheet;
    const char* element;
    bool stroked;
  };
  const Case cases[] = {
      {"#a{stroke:red !important}", "<path id='a' d='M0 0 L1 1' style='stroke:none'/>", true},
      {"#a{stroke:red !important}", "<path id='a' d='M0 0 L1 1' style='stroke:none !important'/>", false},
      {"#a{stroke:red ! IMPORTANT}", "<path id='a' d='M0 0 L1 1' style='stroke:none'/>", true},
      // The important class rule holds against the later, more specific id rule.
      {".k{stroke:none !important} #a{stroke:red}", "<path id='a' class='k' d='M0 0 L1 1'/>", false},
      {"#a{stroke:red !important}", "<path id='a' d='M0 0 L1 1' style='stroke:none' stroke='none'/>", true},
      {".k{stroke:red}", "<path id='a' class='k' d='M0 0 L1 1' style='stroke:none'/>", false},
      // Not the mark: the word alone, or glued to another word.
      {"#a{stroke:red important}", "<path id='a' d='M0 0 L1 1' style='stroke:none'/>", false},
      {"#a{stroke:red !unimportant}", "<path id='a' d='M0 0 L1 1' style='stroke:none'/>", false},
  };
  for (const Case& c : cases) {
    const Tree t = parse(tree_doc("width='10' height='10'", std::string("<style>") + c.sheet + "</style>" + c.element));
    // The path stays in the tree when its stroke is none, since the default fill still paints it.
    // Stopping here keeps the next line from dereferencing null.
    ASSERT_TRUE(path(t, "a")) << c.sheet;
    EXPECT_EQ(path(t, "a")->stroke.has_value(), c.stroked) << c.sheet << " " << c.element;
  }
}

// The two properties differ in what they leave behind. A hidden path stays in the tree with
// `visible` false, and a descendant may turn itself visible again. display='none' drops the whole
// group, so the inner display='inline' has no effect.
TEST(SvgTree, VisibilityInheritsAndCanBeUndone) {
  const Tree t = parse(tree_doc("width='10' height='10'",
                           "<g visibility='hidden'><path id='a' d='M0 0 L1 1'/>"
                           "<path id='b' d='M0 0 L1 1' style='visibility:visible'/></g>"
                           "<g display='none'><path id='c' d='M0 0 L1 1' display='inline'/></g>"));
  EXPECT_FALSE(path(t, "a")->visible);
  EXPECT_TRUE(path(t, "b")->visible);
  EXPECT_FALSE(path(t, "c"));
}

// Covers what a url() paint resolves to: a server, a plain colour or nothing. Gradients are judged
// by their number of stops, counting those reached through xlink:href, while an empty pattern
// still counts as a server.
TEST(SvgTree, PaintServers) {
  const Tree t = parse(tree_doc("width='10' height='10'",
                           "<defs><linearGradient id='two'><stop/><stop/></linearGradient>"
                           "<linearGradient id='one'><stop/></linearGradient>"
                           "<linearGradient id='none'/>"
                           "<radialGradient id='linked' xlink:href='#two'/>"
                           "<pattern id='pat'/><rect id='notpaint' width='1' height='1'/></defs>"
                           "<path id='a' d='M0 0 L1 1' fill='url(#two)' stroke='url(&quot;#pat&quot;)'/>"
                           "<path id='b' d='M0 0 L1 1' fill='url(#one)' stroke='url(#none)'/>"
                           "<path id='c' d='M0 0 L1 1' fill='url(#linked)' stroke='url(#missing) red'/>"
                           "<path id='d' d='M0 0 L1 1' fill='url(#notpaint)'/>"));
  // A Paint with true and an id refers to a paint server, and a default Paint stands for a plain
  // colour, whichever colour it is. The stroke's url is written with quotes around the reference,
  // which must not end up in the id.
  EXPECT_EQ(path(t, "a")->fill, (Paint{true, "two"}));
  EXPECT_EQ(path(t, "a")->stroke, (Paint{true, "pat"}));
  EXPECT_EQ(path(t, "b")->fill, Paint{});  // one stop paints a plain colour
  EXPECT_FALSE(path(t, "b")->stroke);      // no stops paint nothing
  // The gradient has no stops itself and gets two from the one it links to. The paint still names
  // the gradient that was asked for, not the source of the stops.
  EXPECT_EQ(path(t, "c")->fill, (Paint{true, "linked"}));
  EXPECT_EQ(path(t, "c")->stroke, Paint{});  // the fallback colour
  // A reference to something that is not a paint server, with no fallback colour, leaves the path
  // unfilled instead of using the default black.
  EXPECT_FALSE(path(t, "d")->fill);
  EXPECT_FALSE(path(t, "notpaint"));  // inside defs
}

// Content in defs is drawn through a use and not by itself, so two uses and one nested svg give
// three paths, in document order. The uses cover both spellings of the reference, xlink:href and
// plain href.
TEST(SvgTree, UseSymbolsAndNestedDocuments) {
  const Tree t = parse(tree_doc("width='100' height='100'",
                           "<defs><path id='dot' d='M0 0 L1 0'/>"
                           "<symbol id='sym' viewBox='0 0 10 10'><path id='inner' d='M10 10 L0 0'/></symbol></defs>"
                           "<use id='u1' xlink:href='#dot' x='5' y='6' stroke='red'/>"
                           "<use id='u2' href='#sym' x='10' width='20' height='20'/>"
                           "<svg x='50' y='50' width='10' height='10' viewBox='0 0 1 1'>"
                           "<path id='nested' d='M1 1 L0 0'/></svg>"));
  const std::vector<const Node*> all = paths(t);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->id, "dot");  // a copy keeps the id of what it copies
  // The path starts at the origin, so its first point is the x and y of the use.
  EXPECT_EQ(first_point(*all[0]), (Point{5, 6}));
  EXPECT_TRUE(all[0]->stroke);  // styles inherit from the use
  EXPECT_EQ(all[1]->id, "inner");
  // The 10 by 10 viewBox is scaled by 2, taking (10, 10) to (20, 20), and the use's x adds 10.
  EXPECT_EQ(first_point(*all[1]), (Point{30, 20}));  // the symbol's viewBox fills 20 × 20
  EXPECT_EQ(all[2]->id, "nested");
  // The unit viewBox is scaled by 10, taking (1, 1) to (10, 10), and the nested svg's own position
  // adds 50 both ways.
  EXPECT_EQ(first_point(*all[2]), (Point{60, 60}));
  EXPECT_EQ(t.root.children[0].id, "u1");  // a use is a group named by it
}

// Three kinds of cycle: a group containing a use of itself, two uses naming each other, and a use
// naming itself. Parsing has to end without an error, and the circular uses must add no copy, so
// the one written path is the one drawn.
TEST(SvgTree, UsesThatShowThemselvesEnd) {
  const Tree t = parse(tree_doc("width='10' height='10'",
                           "<g id='g'><path id='p' d='M0 0 L1 1'/><use xlink:href='#g'/></g>"
                           "<use id='a' xlink:href='#b'/><use id='b' xlink:href='#a'/>"
                           "<use id='self' xlink:href='#self'/>"));
  EXPECT_EQ(paths(t).size(), 1u);
}

TEST(SvgTree, LimitsEndInErrors) {
  // Each level shows the one before it twice: 2^12 copies are past a limit of 1000 elements.
  Limits small;
  small.elements = 1000;
  // Written out, the document has about 40 elements, far below the limit. It is the expansion of
  // the uses that goes past 1000, which shows that copies are counted too.
  std::string defs = "<path id='l0' d='M0 0 L1 1'/>";
  for (int i = 1; i <= 12; ++i) {
    const std::string prev = "#l" + std::to_string(i - 1);
    defs += "<g id='l" + std::to_string(i) + "'><use xlink:href='" + prev + "'/><use xlink:href='" + prev +
            "'/></g>";
  }
  try {
    parse(tree_doc("width='10' height='10'", "<defs>" + defs + "</defs><use xlink:href='#l12'/>"), small);
    ADD_FAILURE() << "accepted";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.display(), "the maximum number of SVG elements has been reached");
  }
  std::string many;
  // The 1000 groups and the root make 1001 elements, one too many.
  for (int i = 0; i < 1000; ++i) many += "<g/>";
  EXPECT_THROW(parse(tree_doc("width='10' height='10'", many), small), ParseError);  // in the XML already
  // The element limit is put back so that the next refusal can come from the segment limit alone.
  small.elements = kMaxElements;
  small.segments = 100;
  std::string long_path = "<path d='M0 0";
  // Each h1 adds one line, so the path has 201 segments with its move, against a limit of 100.
  for (int i = 0; i < 200; ++i) long_path += " h1";
  EXPECT_THROW(parse(tree_doc("width='10' height='10'", long_path + "'/>"), small), ParseError);
  // The tags are balanced and the default limits apply, so depth is the one thing wrong here. 300
  // levels are fewer than the 1024 that xml::parse accepts, so the SVG tree has a tighter bound of
  // its own.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<g>";
  for (int i = 0; i < 300; ++i) deep += "</g>";
  EXPECT_THROW(parse(tree_doc("width='10' height='10'", deep)), ParseError);
}

// The first child asks for an unknown extension and the second for French, so both fail. The third
// lists en-GB, which satisfies a reader of English, and ends the search. The last child has no
// conditions and would pass, but comes too late.
TEST(SvgTree, SwitchDrawsTheFirstChildThatPasses) {
  const Tree t = parse(tree_doc("width='10' height='10'",
                           "<switch><foreignObject requiredExtensions='http://example.org/x'/>"
                           "<g systemLanguage='fr'><path id='fr' d='M0 0 L1 1'/></g>"
                           "<g systemLanguage='de, en-GB'><path id='en' d='M0 0 L1 1'/></g>"
                           "<path id='later' d='M0 0 L1 1'/></switch>"));
  const std::vector<const Node*> all = paths(t);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->id, "en");
}

// Four things that must give no path: an element named path in a foreign namespace, text, an
// image, and a real path whose transform scales it to nothing.
TEST(SvgTree, OnlySvgElementsDraw) {
  const Tree t = parse(tree_doc("width='10' height='10' xmlns:o='urn:other'",
                           "<o:path d='M0 0 L1 1'/><text><tspan>hi</tspan></text><image width='1' height='1'/>"
                           "<path id='p' d='M0 0 L1 1' transform='scale(0)'/>"));
  EXPECT_TRUE(paths(t).empty());
}

}  // namespace
}  // namespace vask_artwork::svg
