/*
 * Runs small SVG documents through import and checks the Artwork that comes out: nodes in
 * millimetres from the bottom left, arcs as bulges, layers, part numbers, names and the cut flag.
 * A test usually wraps its body with doc, imports it and takes the one path with only; refusals go
 * through words_of, which turns the error into its text. complete_ids, after_tag_name, paint_names
 * and document_size are also called directly. The tests keep no state between them.
 */
#include "vask/artwork/svg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace vask_artwork::svg {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fits tan(θ/4) for a quarter turn, θ = π/2.
constexpr double kQuarterBulge = 0.41421356237309503;  // tan(π/8)

// Declares the SVG, xlink and inkscape namespaces the bodies use. attrs replaces the default size
// whole, so a test that gives its own must name both sides or leave one to the document's
// defaults.
std::string doc(const std::string& body, const std::string& attrs = "width='100' height='100'") {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' " +
         attrs + ">" + body + "</svg>";
}

// The reference points into art, so the Artwork has to live in a variable or the result be used
// within the same expression.
const ArtPath& only(const Artwork& art) {
  EXPECT_EQ(art.paths.size(), 1u);
  return art.paths.front();
}

// Returns a fixed text when the import succeeds, so a missing refusal shows up as a plain mismatch
// in the table.
std::string words_of(const std::string& text) {
  try {
    import(text);
  } catch (const Error& e) {
    return e.words("Tavelon");
  }
  return "(imported)";
}

// The no paths case has a text, which gives no outline, and a lone move, which draws nothing, so
// it ends in the nothing-to-cut message rather than in a parse failure.
TEST(SvgImport, RefusalsAndNothingToCut) {
  struct Case {
    const char* name;
    // Not a const char*, since the gzip case holds zero bytes and needs its length stated.
    std::string text;
    const char* words;
  } cases[] = {
      {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00", 6),
       "This SVG couldn't be read (compressed SVG data can't be decoded)."},
      {"not UTF-8", doc("<path d='M0 0 L1 1'/>\xe9"),
       "This SVG couldn't be read (provided data has not an UTF-8 encoding)."},
      {"empty", "", "This SVG couldn't be read (SVG data parsing failed cause no element found at line 1 column 1)."},
      {"bad size", doc("<path d='M0 0 L1 1'/>", "width='0'"), "This SVG couldn't be read (SVG has an invalid size)."},
      {"no paths", doc("<text>hi</text><path d='M5 5'/>"), "There's nothing to cut in this SVG."},
      {"an XML root that isn't svg", "<html><path d='M0 0 L1 1'/></html>",
       "This SVG couldn't be read (this isn't an SVG: its root element is <html>, not <svg>)."},
      {"an svg root of another namespace", "<svg xmlns='urn:x' width='10' height='10'><path d='M0 0 L1 1'/></svg>",
       "This SVG couldn't be read (this isn't an SVG: its root <svg> is in the namespace urn:x, not SVG's)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(words_of(c.text), c.words);
  }
}

// GNU libplot and ImageMagick write SVG with no namespace declared: read as SVG all the same.
TEST(SvgImport, ARootWithoutNamespaceIsSvg) {
  const Artwork art = import(
      "<?xml version='1.0'?>\n<svg width='100mm' height='50mm' viewBox='0 0 100 50'>"
      "<g><path id='CutContour' d='M10 10 L30 10'/></g><rect x='1' y='1' width='2' height='2'/></svg>");
  ASSERT_EQ(art.paths.size(), 2u);
  EXPECT_EQ(art.paths[0].kind, "CutContour");
  EXPECT_TRUE(art.paths[0].cut);
  // The viewBox makes one unit one millimetre, and 10 from the top of a 50 mm page is 40 from its
  // bottom.
  EXPECT_NEAR(art.paths[0].nodes[0].at.y, 40, 1e-9);
  EXPECT_EQ(document_size("<svg width='30' height='20'/>"), (Size{30, 20}));
}

TEST(SvgImport, CoordinatesAreMillimetresFromTheBottomLeft) {
  // 100 × 50 mm shown through a viewBox of 0 0 1000 500: one unit is 0.1 mm.
  const Artwork art = import(doc("<path d='M100 100 L300 100'/>", "width='100mm' height='50mm' viewBox='0 0 1000 500'"));
  const ArtPath& p = only(art);
  ASSERT_EQ(p.nodes.size(), 2u);
  EXPECT_NEAR(p.nodes[0].at.x, 10, 1e-9);
  EXPECT_NEAR(p.nodes[0].at.y, 40, 1e-9);
  EXPECT_NEAR(p.nodes[1].at.x, 30, 1e-9);
  EXPECT_FALSE(p.closed);
  EXPECT_EQ(p.kind, "Path");
  // 0 means no layer. Layers are numbered from 1, so number n stands at index n − 1 of art.layers.
  EXPECT_EQ(p.layer, 0u);
  EXPECT_TRUE(art.layers.empty());
}

// A path needs three nodes to end up closed. A last point equal to the first is dropped and counts
// as a close, so there and back keeps two nodes and stays open, as does a two-node line with Z.
TEST(SvgImport, ClosingRules) {
  struct Case {
    const char* name;
    const char* d;
    std::size_t nodes;
    bool closed;
  } cases[] = {
      {"last point repeats the first", "M0 0 L10 0 L10 10 L0 10 L0 0", 4, true},
      {"closed by Z", "M0 0 L10 0 L10 10 Z", 3, true},
      {"open", "M0 0 L10 0 L10 10", 3, false},
      {"there and back", "M0 0 L10 0 L0 0", 2, false},
      {"two nodes and Z", "M0 0 L10 0 Z", 2, false},
      {"repeated points dropped", "M0 0 L0 0 L10 0 L10 0", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = import(doc(std::string("<path d='") + c.d + "'/>"));
    const ArtPath& p = only(art);
    EXPECT_EQ(p.nodes.size(), c.nodes);
    EXPECT_EQ(p.closed, c.closed);
  }
}

// The first quarter runs from (10, 0) to (0, 10) around the origin and gets a negative bulge; the
// second is the same curve drawn backwards and gets a positive one. Handles of 6 instead of the
// ideal 5.523 are too far off, so that curve stays a cubic.
TEST(SvgImport, CircularArcsBecomeBulges) {
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8) * 10;
  struct Case {
    const char* name;
    std::string body;
    std::size_t nodes;
    bool closed;
    double bulge;  // of the first node; 0 when it keeps its handles
  } cases[] = {
      // Clockwise on screen is counter-clockwise with y upwards.
      {"quarter, drawn clockwise on screen", "<path d='M10 0 C10 " + std::to_string(k) + " " +
                                                std::to_string(k) + " 10 0 10'/>",
       2, false, -kQuarterBulge},
      {"quarter, the other way", "<path d='M0 10 C" + std::to_string(k) + " 10 10 " + std::to_string(k) +
                                     " 10 0'/>",
       2, false, kQuarterBulge},
      {"circle element", "<circle cx='50' cy='50' r='10'/>", 4, true, -kQuarterBulge},
      {"arc command", "<path d='M0 0 A10 10 0 0 0 10 10'/>", 2, false, kQuarterBulge},
      {"handles off the ideal", "<path d='M10 0 C10 6 6 10 0 10'/>", 2, false, 0},
      {"sweep over 1.75 rad", "<path d='M10 0 C10 10 -10 10 -10 0'/>", 2, false, 0},
      {"ellipse", "<ellipse cx='50' cy='50' rx='20' ry='10'/>", 4, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = import(doc(c.body));
    const ArtPath& p = only(art);
    ASSERT_EQ(p.nodes.size(), c.nodes);
    EXPECT_EQ(p.closed, c.closed);
    EXPECT_NEAR(p.nodes[0].bulge, c.bulge, 1e-4);
    // A span has either a bulge or a pair of handles: recognising the arc leaves no handle at
    // either of its ends.
    if (c.bulge != 0) {
      EXPECT_FALSE(p.nodes[0].out);
      EXPECT_FALSE(p.nodes[1].in);
    } else {
      EXPECT_TRUE(p.nodes[0].out);
      EXPECT_TRUE(p.nodes[1].in);
    }
  }
  // A smooth join between two cubics is marked.
  const Artwork s = import(doc("<path d='M0 0 C0 5 5 10 10 10 C15 10 20 5 20 0'/>"));
  // The handles at (10, 10) come from (5, 10) and go to (15, 10), on one straight line. The first
  // node has a curve on one side only.
  EXPECT_TRUE(only(s).nodes[1].smooth);
  EXPECT_FALSE(only(s).nodes[0].smooth);
}

// 1e10 times 1e300 is beyond the range of a double and gives infinity, while the matrix's
// determinant is still about 1. Segments with such a point, be it an end or a control, are left
// out, so only (0, 0) and (1, 1) remain as nodes.
TEST(SvgImport, PointsThatOverflowDrawNothing) {
  const Artwork art = import(doc("<path transform='matrix(1e300 0 0 1e-300 0 0)' d='M0 0 L1e10 0 L1 1 C1e10 0 2 2 3 3'/>"));
  const ArtPath& p = only(art);
  EXPECT_EQ(p.nodes.size(), 2u);
  for (const geom::Node& n : p.nodes) EXPECT_TRUE(std::isfinite(n.at.x) && std::isfinite(n.at.y));
}

// Handles are offsets from their node. Two thirds of the way from (0, 100) to the control (30, 70)
// is an offset of (20, −20), whose y turns positive once y points up; from the far end (60, 100)
// the x offset is 2/3 · (30 − 60) = −20.
TEST(SvgImport, QuadraticsBecomeCubicHandles) {
  const Artwork art = import(doc("<path d='M0 100 Q30 70 60 100'/>"));
  const ArtPath& p = only(art);
  ASSERT_EQ(p.nodes.size(), 2u);
  const double mm = 25.4 / 96;
  ASSERT_TRUE(p.nodes[0].out && p.nodes[1].in);
  EXPECT_NEAR(p.nodes[0].out->x, 20 * mm, 1e-9);
  EXPECT_NEAR(p.nodes[0].out->y, 20 * mm, 1e-9);
  EXPECT_NEAR(p.nodes[1].in->x, -20 * mm, 1e-9);
}

TEST(SvgImport, KindsIdsAndMadeUpIds) {
  const Artwork art = import(doc("<path id='CutContour' d='M0 0 L1 1'/><path d='M0 0 L2 2'/>"
                                 "<path id='pelmo-auto-7' d='M0 0 L3 3'/>"));
  ASSERT_EQ(art.paths.size(), 3u);
  EXPECT_EQ(art.paths[0].kind, "CutContour");
  EXPECT_EQ(art.paths[0].names.id, "CutContour");
  EXPECT_TRUE(art.paths[0].cut);
  // The third path's id is written in the document but has the form of a made-up one, so it is
  // treated like no id at all, as for the second path.
  for (int i : {1, 2}) {
    EXPECT_EQ(art.paths[i].kind, "Path");
    EXPECT_FALSE(art.paths[i].names.id);
    EXPECT_FALSE(art.paths[i].cut);
  }
}

TEST(SvgImport, MadeUpIdsAreInsertedAfterTheTagName) {
  const std::string layered = doc(
      "<g inkscape:groupmode='layer'><path d='M0 0'/><g inkscape:groupmode='layer'/></g><rect xml:id='r'/>"
      "<circle\n r='1'/>");
  // Two counters run side by side: the path and the nested layer take 0 and 1, while the root and
  // the circle take x0 and x1. The id goes right after the tag name, before the white space that
  // was there.
  const std::string out = complete_ids(layered);
  EXPECT_THAT(out, HasSubstr("<svg id=\"pelmo-auto-x0\" xmlns"));
  EXPECT_THAT(out, HasSubstr("<g inkscape:groupmode='layer'><path id=\"pelmo-auto-0\" d="));
  // A layer inside a layer gets an id from the first pass only; a top layer none.
  EXPECT_THAT(out, HasSubstr("<g id=\"pelmo-auto-1\" inkscape:groupmode='layer'/>"));
  EXPECT_THAT(out, HasSubstr("<rect xml:id='r'/>"));
  EXPECT_THAT(out, HasSubstr("<circle id=\"pelmo-auto-x1\"\n r='1'/>"));
  // Nothing to add, or not UTF-8: the text comes back as it was.
  const std::string all_named = "<svg id='s'><g id='g'/></svg>";
  EXPECT_EQ(complete_ids(all_named), all_named);
  EXPECT_EQ(complete_ids("<svg>\xff</svg>"), "<svg>\xff</svg>");
}

// With the tag at 0, the result is the byte offset just past its name: the bracket and four
// letters of path make 5. A name that runs to the end of the text gives nothing.
TEST(SvgImport, AfterTagName) {
  EXPECT_EQ(after_tag_name("<path d=''/>", 0), 5u);
  EXPECT_EQ(after_tag_name("<g>", 0), 2u);
  EXPECT_EQ(after_tag_name("<br/>", 0), 3u);
  EXPECT_EQ(after_tag_name("<a\xc2\xa0x>", 0), 2u);  // no-break space is white space
  EXPECT_FALSE(after_tag_name("<path", 0));
  EXPECT_FALSE(after_tag_name("", 0));
}

TEST(SvgImport, LayersFromInkscapeGroups) {
  const Artwork art = import(doc(
      "<g inkscape:groupmode='layer' inkscape:label='CutContour'><path d='M0 0 L1 1'/>"
      "<g inkscape:groupmode='layer'><path d='M0 0 L2 2'/></g></g>"
      "<g inkscape:groupmode='layer' id='print'><path d='M0 0 L3 3'/></g>"
      "<g inkscape:groupmode='layer'><path d='M0 0 L4 4'/></g>"
      "<g inkscape:groupmode='layer' inkscape:label='cutcontour'><path d='M0 0 L5 5'/></g>"
      "<g inkscape:groupmode=' layer'><path d='M0 0 L6 6'/></g>"));
  ASSERT_EQ(art.paths.size(), 6u);
  // Six groups make four layers: cutcontour joins CutContour, as the names are matched without
  // regard to case, and ' layer' with its leading space is not the layer mode, so the last path
  // has layer 0.
  ASSERT_EQ(art.layers.size(), 4u);
  EXPECT_EQ(art.layers[0].name, "CutContour");
  EXPECT_EQ(art.layers[1].name, "pelmo-auto-1");  // a nested layer named by its made-up id
  EXPECT_EQ(art.layers[2].name, "print");
  EXPECT_EQ(art.layers[3].name, "Layer");
  const std::vector<std::uint32_t> want = {1, 2, 3, 4, 1, 0};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(art.paths[i].layer, want[i]) << i;
  EXPECT_TRUE(art.paths[0].cut);
  EXPECT_TRUE(art.paths[1].cut);  // its group list carries the outer layer's label
  EXPECT_FALSE(art.paths[2].cut);
  EXPECT_TRUE(art.paths[4].cut);
}

// Groups are listed from the outermost inwards, and a repeated name such as the inner a is listed
// once. The path's own classes keep their repeats.
TEST(SvgImport, NamesFromTheElementAndItsGroups) {
  const Artwork art = import(doc(
      "<g id='outer' class='a b'><g inkscape:label='Cut Contour' class='a'>"
      "<path id='p' class='x  y x' inkscape:label='lab' d='M0 0 L1 1'/></g></g>"));
  const Names& n = only(art).names;
  EXPECT_EQ(n.id, "p");
  EXPECT_EQ(n.label, "lab");
  EXPECT_THAT(n.classes, ElementsAre("x", "y", "x"));
  EXPECT_THAT(n.groups, ElementsAre("outer", "a", "b", "Cut Contour"));
  // Only the group's label points to a cut, and it matches though it is written with a space.
  EXPECT_TRUE(only(art).cut);
  // Classes are split at any white space: a no-break and an ideographic space too.
  const Artwork spaced = import(doc("<g class='\u00a0g\u3000h'><path class='x\u00a0y\u2003' d='M0 0 L1 1'/></g>"));
  const Names& wide = only(spaced).names;
  EXPECT_THAT(wide.classes, ElementsAre("x", "y"));
  EXPECT_THAT(wide.groups, ElementsAre("g", "h"));
}

// Each list holds a paint server's id and then its label, and goes on along its href: g1 is
// followed by CutContour, then by g0 and zero. Attribute, style and inheritance decide which
// reference starts the chain.
TEST(SvgImport, PaintNameChains) {
  const std::string defs =
      "<defs><linearGradient id='g0' inkscape:label='zero'><stop/><stop/></linearGradient>"
      "<linearGradient id='g1' inkscape:label='CutContour' xlink:href='#g0'/>"
      "<linearGradient id='loop' href='#loop'/></defs>";
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> fills;
    std::vector<std::string> strokes;
  } cases[] = {
      {"chain through a label", "<path fill='url(#g1)' d='M0 0 L1 1'/>", {"g1", "CutContour", "g0", "zero"}, {}},
      {"last declaration wins", "<path style='stroke:red; stroke : url(#g0)' fill='none' d='M0 0 L1 1'/>", {},
       {"g0", "zero"}},
      {"earlier url overridden", "<path style='stroke:url(#g0);stroke:blue' d='M0 0 L1 1'/>", {}, {}},
      {"style beats the attribute", "<path stroke='url(#g1)' style='stroke:none' d='M0 0 L1 1'/>", {}, {}},
      {"inherit", "<g stroke='url(#g0) !important'><path style='stroke:inherit' d='M0 0 L1 1'/></g>", {},
       {"g0", "zero"}},
      // The empty declaration names nothing; the drawn stroke, inherited, still names g0.
      {"empty value", "<g stroke='url(#g0)'><path style='stroke:' d='M0 0 L1 1'/></g>", {}, {"g0"}},
      // Values are trimmed of any white space, a no-break space included.
      {"Unicode white space around a value",
       "<path style='stroke:\u00a0url(#g0)\u3000' fill=' url(\u00a0#g1\u00a0)\u00a0' d='M0 0 L1 1'/>",
       {"g1", "CutContour", "g0", "zero"}, {"g0", "zero"}},
      {"unknown id ends the chain", "<path fill=\"url('#nowhere')\" d='M0 0 L1 1'/>", {"nowhere"}, {}},
      {"a long chain stops after eight",
       "<defs><linearGradient id='c0' href='#c1'/><linearGradient id='c1' href='#c2'/>"
       "<linearGradient id='c2' href='#c3'/><linearGradient id='c3' href='#c4'/><linearGradient id='c4' href='#c5'/>"
       "<linearGradient id='c5' href='#c6'/><linearGradient id='c6' href='#c7'/><linearGradient id='c7' href='#c8'/>"
       "<linearGradient id='c8' href='#c9'/><linearGradient id='c9'/></defs><path fill='url(#c0)' d='M0 0 L1 1'/>",
       {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}, {}},
      {"a loop is listed once", "<path stroke='url(#loop)' d='M0 0 L1 1'/>", {}, {"loop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = import(doc(defs + c.path));
    const Names& n = only(art).names;
    EXPECT_EQ(n.fills, c.fills);
    EXPECT_EQ(n.strokes, c.strokes);
  }
  const xml::Document d = xml::parse(doc("<g stroke='url(#g0)'><path style='stroke:'/></g>"));
  // Element 2 is the path. Its empty stroke declaration stops the search instead of passing it on
  // to the group, element 1.
  EXPECT_TRUE(paint_names(d, 2, "stroke", {}).empty());
  EXPECT_THAT(paint_names(d, 1, "stroke", {}), ElementsAre("g0"));  // no map: the id alone
  // A fill alone never cuts, even when it names the cut contour.
  EXPECT_FALSE(only(import(doc(defs + "<path fill='url(#g1)' d='M0 0 L1 1'/>"))).cut);
  EXPECT_TRUE(only(import(doc(defs + "<path stroke='url(#g1)' d='M0 0 L1 1'/>"))).cut);
}

TEST(SvgImport, PaintServersFromStyleSheetsAreNamed) {
  const Artwork art = import(doc(
      "<style>.c{stroke:url(#CutContour)}</style>"
      "<defs><linearGradient id='CutContour'><stop/><stop/></linearGradient></defs>"
      "<path class='c' d='M0 0 L1 1'/>"));
  EXPECT_THAT(only(art).names.strokes, ElementsAre("CutContour"));
  EXPECT_TRUE(only(art).cut);
}

// hidden goes because it has paint that is not shown. guide has neither fill nor stroke, so it is
// kept although hidden. shown overrides its group's visibility, and gone is left out by display,
// which no lack of paint undoes.
TEST(SvgImport, HiddenPathsAreDroppedUnlessUnpainted) {
  const Artwork art = import(doc(
      "<path id='hidden' visibility='hidden' stroke='red' d='M0 0 L1 1'/>"
      "<path id='guide' visibility='hidden' fill='none' d='M0 0 L2 2'/>"
      "<g style='visibility:hidden'><path id='shown' visibility='visible' d='M0 0 L3 3'/></g>"
      "<path id='gone' display='none' fill='none' d='M0 0 L4 4'/>"));
  std::vector<std::string> kinds;
  for (const ArtPath& p : art.paths) kinds.push_back(p.kind);
  EXPECT_THAT(kinds, ElementsAre("guide", "shown"));
}

// Part numbers count from 1 and go only to elements with more than one drawn subpath. The move to
// (9, 9) draws nothing and adds no path, which leaves two for the second element.
TEST(SvgImport, SubpathsShareAPartNumber) {
  const Artwork art = import(doc("<path d='M0 0 L1 1'/><path d='M0 0 L1 1 M5 5 L6 6 M9 9'/>"
                                 "<rect width='5' height='5'/><path d='M0 0 L1 0 Z M3 3 L4 4 L3 4 Z'/>"));
  ASSERT_EQ(art.paths.size(), 6u);
  EXPECT_FALSE(art.paths[0].part);
  EXPECT_EQ(art.paths[1].part, 1u);
  EXPECT_EQ(art.paths[2].part, 1u);
  EXPECT_FALSE(art.paths[3].part);
  EXPECT_EQ(art.paths[4].part, 2u);
  EXPECT_EQ(art.paths[5].part, 2u);
  EXPECT_FALSE(art.paths[4].closed);  // a two-node line closed by Z stays open
  EXPECT_TRUE(art.paths[5].closed);
}

TEST(SvgImport, DocumentTypeDeclarationsStillGiveNames) {
  // Illustrator writes namespaces as entities: without declarations the XML is refused, so
  // there are no layers, but names and the second pass of ids still come.
  const std::string text =
      "<!DOCTYPE svg [<!ENTITY ns_svg 'http://www.w3.org/2000/svg'>"
      "<!ENTITY ns_ink 'http://www.inkscape.org/namespaces/inkscape'>]>"
      "<svg xmlns='&ns_svg;' xmlns:inkscape='&ns_ink;' width='10' height='10'>"
      "<g inkscape:groupmode='layer' inkscape:label='CutContour'><path class='c' d='M0 0 L1 1'/></g></svg>";
  const Artwork art = import(text);
  const ArtPath& p = only(art);
  EXPECT_EQ(p.layer, 0u);
  EXPECT_TRUE(art.layers.empty());
  EXPECT_THAT(p.names.classes, ElementsAre("c"));
  // The group's label still reaches the path's names, and that alone makes it a cut.
  EXPECT_THAT(p.names.groups, ElementsAre("CutContour"));
  EXPECT_TRUE(p.cut);
  EXPECT_EQ(p.kind, "Path");
}

TEST(SvgImport, UsedCopiesTakeTheirOriginalsNames) {
  const Artwork art = import(doc("<defs><path id='CutContour' d='M0 0 L10 0'/></defs>"
                                 "<use xlink:href='#CutContour' x='5'/><use xlink:href='#CutContour' x='20'/>"));
  ASSERT_EQ(art.paths.size(), 2u);
  EXPECT_TRUE(art.paths[0].cut && art.paths[1].cut);
  // The copies are placed at x = 20 and x = 5, so they lie 15 px, about 3.97 mm, apart; the
  // original in defs is not drawn itself.
  EXPECT_NEAR(art.paths[1].nodes[0].at.x - art.paths[0].nodes[0].at.x, 15 * 25.4 / 96, 1e-9);
}

}  // namespace
}  // namespace vask_artwork::svg
