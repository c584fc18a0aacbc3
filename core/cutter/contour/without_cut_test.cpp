#include "core/cutter/contour/without_cut.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/input/svg.hpp"
#include "vask/artwork/svg_tree.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::contour {
namespace {

std::string doc(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' "
         "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' width='100mm' height='100mm' "
         "viewBox='0 0 100 100'>" +
         body + "</svg>";
}

std::string rewrite_text(const Rewrite& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

const std::string kLayer = "<g inkscape:groupmode='layer' inkscape:label='CutContour'>";

TEST(SvgWithoutCut, FileWithoutCutStrokesComesBackIdentical) {
  const std::string in = doc("<rect x='1' y='1' width='5' height='5' stroke='red'/><circle cx='5' cy='5' r='2'/>");
  const Rewrite r = svg_without_cut_strokes(in);
  EXPECT_EQ(rewrite_text(r), in);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.left, 0u);
}

TEST(SvgWithoutCut, CutPathGetsStyleThenIdInFrontOfItsAttributes) {
  const std::string in = doc(kLayer + "<path stroke='#ec008c' d='M10 10 L90 90'/></g><rect width='3' height='3'/>");
  const Rewrite r = svg_without_cut_strokes(in);
  const std::string out = rewrite_text(r);
  // Ids are numbered in document order from the root; the layer group gets none.
  EXPECT_NE(out.find("<svg id=\"tavelon-cut-0\""), std::string::npos) << out;
  EXPECT_NE(out.find("<path style=\"stroke:none !important\" id=\"tavelon-cut-1\" stroke='#ec008c' d="), std::string::npos) << out;
  EXPECT_NE(out.find("<rect id=\"tavelon-cut-2\""), std::string::npos) << out;
  EXPECT_NE(out.find("<g inkscape:groupmode='layer'"), std::string::npos) << out;
  EXPECT_EQ(r.removed, 1u);
  EXPECT_EQ(r.left, 0u);
}

TEST(SvgWithoutCut, CounterSkipsIdsAlreadyPresent) {
  const std::string in = doc("<rect id='tavelon-cut-0' width='3' height='3'/>" + kLayer + "<path d='M0 0 L9 9' stroke='red'/></g>");
  const std::string out = rewrite_text(svg_without_cut_strokes(in));
  EXPECT_NE(out.find("<svg id=\"tavelon-cut-1\""), std::string::npos) << out;
  EXPECT_NE(out.find("<path style=\"stroke:none !important\" id=\"tavelon-cut-2\""), std::string::npos) << out;
}

TEST(SvgWithoutCut, StyleAttributes) {
  struct Case {
    std::string element;
    std::string expected;
  };
  const Case cases[] = {
      {"<path id='p' style='stroke:#ec008c' d='M0 0 L9 9'/>", "style='stroke:#ec008c;stroke:none !important'"},
      {"<path id='p' style=\"fill:red;stroke:blue\" d='M0 0 L9 9'/>", "style=\"fill:red;stroke:blue;stroke:none !important\""},
      // A style attribute in another namespace is not the element's style.
      {"<path id='p' xmlns:o='urn:o' o:style='x' stroke='blue' d='M0 0 L9 9'/>",
       "<path style=\"stroke:none !important\" id='p' xmlns:o='urn:o' o:style='x'"},
  };
  for (const Case& c : cases) {
    const Rewrite r = svg_without_cut_strokes(doc(kLayer + c.element + "</g>"));
    EXPECT_NE(rewrite_text(r).find(c.expected), std::string::npos) << rewrite_text(r);
    EXPECT_EQ(r.removed, 1u) << c.element;
    EXPECT_EQ(r.left, 0u) << c.element;
  }
}

TEST(SvgWithoutCut, SharedIdEditsOnlyTheCutElement) {
  // Two elements carry the id "twin"; only the one in the cut layer is a cut line.
  const std::string in = doc("<path id='twin' stroke='blue' d='M0 0 L5 5'/>" + kLayer +
                             "<path id='twin' stroke='red' d='M10 10 L50 50'/></g>");
  const Rewrite r = svg_without_cut_strokes(in);
  const std::string out = rewrite_text(r);
  EXPECT_NE(out.find("<path id='twin' stroke='blue'"), std::string::npos) << out;
  EXPECT_NE(out.find("<path style=\"stroke:none !important\" id='twin' stroke='red'"), std::string::npos) << out;
  EXPECT_EQ(r.removed, 1u);
  EXPECT_EQ(r.left, 0u);
}

TEST(SvgWithoutCut, SharedCutIdEditsEveryCutElement) {
  const std::string in = doc("<path id='CutContour' stroke='blue' d='M0 0 L5 5'/>"
                             "<path id='CutContour' stroke='red' d='M10 10 L50 50'/>");
  const Rewrite r = svg_without_cut_strokes(in);
  EXPECT_EQ(r.removed, 2u) << rewrite_text(r);
  EXPECT_EQ(r.left, 0u);
}

// An element an entity of the document type writes has no place in the text to edit, so its
// cut line still prints and is counted as left.
TEST(SvgWithoutCut, CutPathsAnEntityWritesAreLeft) {
  const std::string dtd = "<!DOCTYPE svg [<!ENTITY e \"<path id='x' d='M0 0 L9 9' stroke='red'/>\">]>";
  struct Case {
    std::string body;
    std::uint32_t removed, left;
  };
  const Case cases[] = {
      {kLayer + "&e;</g>", 0, 1},
      {kLayer + "&e;<path id='x' d='M0 0 L9 9' stroke='red'/></g>", 1, 1},
      // Two written elements share the id as well; they are told apart, the entity's isn't.
      {kLayer + "&e;</g><path id='x' d='M0 0 L9 9' stroke='blue'/>" + kLayer +
           "<path id='x' d='M0 0 L9 9' stroke='red'/></g>",
       1, 1},
  };
  for (const Case& c : cases) {
    const Rewrite r = svg_without_cut_strokes(dtd + doc(c.body));
    EXPECT_EQ(r.removed, c.removed) << c.body;
    EXPECT_EQ(r.left, c.left) << c.body << "\n" << rewrite_text(r);
  }
}

// Pixels the renderer paints for a document.
size_t painted(const std::string& svg) {
  const input::Artwork art = input::load_svg_data("t.svg", svg, 96);
  size_t n = 0;
  for (size_t i = 3; i < art.pixels.size(); i += 4) n += art.pixels[i] != 0;
  return n;
}

TEST(SvgWithoutCut, ImportantCutStrokesComeOutOfThePrint) {
  struct Case {
    std::string body;
  };
  const Case cases[] = {
      {"<style>#CutContour{stroke:#ff00ff !important}</style>"
       "<circle id='CutContour' cx='50' cy='50' r='20' fill='none'/>"},
      {"<circle id='CutContour' cx='50' cy='50' r='20' fill='none' style='stroke:#ff00ff !important'/>"},
      {"<style>.c{stroke:#ff00ff!important}</style>" + kLayer + "<circle class='c' cx='50' cy='50' r='20' fill='none'/></g>"},
  };
  for (const Case& c : cases) {
    ASSERT_GT(painted(doc(c.body)), 0u) << c.body;  // the cut line prints as drawn
    const Rewrite r = svg_without_cut_strokes(doc(c.body));
    EXPECT_EQ(r.removed, 1u) << c.body;
    EXPECT_EQ(r.left, 0u) << c.body;
    EXPECT_EQ(painted(rewrite_text(r)), 0u) << rewrite_text(r);
  }
}

// A style the document type gives by default is written nowhere in the tag, so it can't be
// extended; a style attribute of the tag's own takes its place, and the line doesn't print.
TEST(SvgWithoutCut, StyleTheDocumentTypeGivesIsOverriddenByTheTagsOwn) {
  const std::string in = "<!DOCTYPE svg [<!ATTLIST path style CDATA 'stroke:#ff00ff;stroke-width:3'>]>" +
                         doc(kLayer + "<path d='M10 10 L90 90'/></g>");
  ASSERT_GT(painted(in), 0u);  // the renderer applies the default
  const Rewrite r = svg_without_cut_strokes(in);
  EXPECT_NE(rewrite_text(r).find("<path style=\"stroke:none !important\" id="), std::string::npos) << rewrite_text(r);
  EXPECT_EQ(r.removed, 1u);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(painted(rewrite_text(r)), 0u) << rewrite_text(r);
}

TEST(SvgWithoutCut, ReadBackCascadesAsTheRenderer) {
  // Whether the tree sees a stroke where the renderer draws one, important marks and all.
  const char* bodies[] = {
      "<style>#a{stroke:red !important}</style><path id='a' d='M10 10 L90 90' style='stroke:none'/>",
      "<style>#a{stroke:red !important}</style><path id='a' d='M10 10 L90 90' style='stroke:none !important'/>",
      "<style>#a{stroke:red ! IMPORTANT}</style><path id='a' d='M10 10 L90 90' style='stroke:none'/>",
      "<style>.k{stroke:none !important} #a{stroke:red}</style><path id='a' class='k' d='M10 10 L90 90'/>",
      "<style>.k{stroke:red}</style><path id='a' class='k' d='M10 10 L90 90' style='stroke:none'/>",
      "<path id='a' d='M10 10 L90 90' stroke='red' style='stroke:none'/>",
  };
  for (const char* body : bodies) {
    const vask_artwork::svg::Tree tree = vask_artwork::svg::parse(doc(body));
    ASSERT_EQ(tree.root.children.size(), 1u) << body;
    EXPECT_EQ(tree.root.children[0].stroke.has_value(), painted(doc(body)) > 0) << body;
  }
}

TEST(SvgWithoutCut, Refusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {std::string("<svg>\xff</svg>"), "this SVG isn't UTF-8 text"},
      {"<svg", "this SVG couldn't be read ("},
  };
  for (const Case& c : cases) {
    try {
      (void)svg_without_cut_strokes(c.input);
      ADD_FAILURE() << c.input;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display().substr(0, c.message.size()), c.message);
    }
  }
}

TEST(Splice, SortsStablyAndReplaces) {
  EXPECT_EQ(splice("abcdef", {{4, 4, "Y"}, {1, 3, "X"}, {4, 4, "Z"}}), "aXdYZef");
  EXPECT_EQ(splice("abc", {}), "abc");
}

}  // namespace
}  // namespace corvel_core::cutter::contour
