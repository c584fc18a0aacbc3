/*
 * Checks the naming rule, layer lookup, cut marking, smooth-node rule and error messages of the
 * artwork model. Each test builds its own data in memory, so none reads a drawing or depends on
 * another test's result. The naming rule is driven by a table of spellings, and the artwork tests
 * call the model's methods in sequence on one object, so there the order of the calls is part of
 * what is checked. The error tests compare complete message texts, so a change of wording has to
 * be made here too.
 */
#include "vask/artwork/artwork.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vask_artwork {
namespace {

// One spelling, the verdict expected for it, and the reason that is printed when the check fails.
struct NameCase {
  const char* name;
  bool cut;
  const char* why;
};

// As an example of a full trace, "CutContour_x2D_3" becomes "CutContour-3", then "cutcontour3",
// which is the stem followed by digits and so a cut. In the last row the literal is split because
// a \x escape takes in every hexadecimal digit that follows, and the C of "CutContour" is one.
const NameCase kNames[] = {
    {"CutContour", true, "the usual spelling"},
    {"cutcontour", true, "lower case"},
    {"CUTCONTOUR", true, "upper case"},
    {"Cut Contour", true, "space dropped"},
    {"cut-contour", true, "hyphen dropped"},
    {"Cut.Contour", true, "dot dropped"},
    {"CUT_CONTOUR", true, "underscore dropped"},
    {"CutContour2", true, "trailing digits"},
    {"CutContour 12", true, "space before digits"},
    {"Cut_x20_Contour", true, "escaped space"},
    {"CutContour_x2D_3", true, "escaped hyphen, then dropped"},
    {"Cut\u00A0Contour", true, "no-break space is white space"},
    {"Cut\u3000Contour\t", true, "ideographic space and tab"},
    {"Cut_x5F_Contour", true, "escape giving an underscore, dropped"},
    {"Cut_xC9_Contour", false, "escape gives a letter that stays"},
    {"", false, "empty"},
    {"Cut", false, "too short"},
    {"CutContours", false, "letter after the stem"},
    {"CutContourLine", false, "word after the stem"},
    {"MyCutContour", false, "prefix"},
    {"Thru-Cut", false, "another word"},
    {"CutContour2a", false, "letter after the digits"},
    {"Cut_X20_Contour", false, "upper-case X starts no escape"},
    {"Cut_x4G_Contour", false, "G is not hexadecimal"},
    {"CutContour\u0663", false, "Arabic-Indic digit"},
    {"CutContour\uFF11", false, "full-width digit"},
    {"Cut/Contour", false, "other punctuation stays"},
    {"Cut_x2", false, "escape cut short"},
    {"\xFF" "CutContour", false, "ill-formed UTF-8 byte stays as a replacement character"},
};

TEST(CutContourName, Rule) {
  // EXPECT rather than ASSERT lets the remaining rows run after one has failed.
  for (const NameCase& c : kNames) {
    EXPECT_EQ(is_cut_contour(c.name), c.cut) << '"' << c.name << "\": " << c.why;
  }
}

TEST(CutContourName, UnicodeWhiteSpaceIsDropped) {
  EXPECT_TRUE(is_cut_contour("Cut\u0085Contour")) << "next line (U+0085)";
  EXPECT_TRUE(is_cut_contour("\u2003CutContour\u2028")) << "em space, line separator";
  EXPECT_FALSE(is_cut_contour("Cut\u200BContour")) << "zero-width space is not white space";
}

TEST(Artwork, LayerIndexFoldsAsciiCaseOnly) {
  Artwork art;
  // The indices expected below count up from 1 in the order of these calls, so a call inserted in
  // between shifts all the later ones.
  EXPECT_EQ(art.layer_index("CutContour", std::uint8_t{1}), 1u);
  EXPECT_EQ(art.layer_index("cutcontour", std::uint8_t{5}), 1u);
  ASSERT_EQ(art.layers.size(), 1u);
  EXPECT_EQ(art.layers[0].colour, std::uint8_t{1}) << "an existing layer keeps its colour";
  EXPECT_EQ(art.layer_index("Cut Contour", std::nullopt), 2u) << "spaces count";
  // The capital and small E acute differ in UTF-8 (C3 89 against C3 A9), and folding only A to Z
  // leaves both as they are, so two layers result.
  EXPECT_EQ(art.layer_index("\u00C9tiquette", std::nullopt), 3u);
  EXPECT_EQ(art.layer_index("\u00E9tiquette", std::nullopt), 4u) << "non-ASCII letters are not folded";
  // This name is the first nine letters of layer 1, so a comparison that stopped at the shorter
  // length would wrongly return 1.
  EXPECT_EQ(art.layer_index("CutContou", std::nullopt), 5u) << "lengths must match";
  // The lookup by "cutcontour" did not replace the spelling stored first.
  EXPECT_EQ(art.layers[0].name, "CutContour");
}

// Builds a path with the minimum of two nodes, no names and `cut` unset, so that the layer alone
// can make it a cut; layer 0 stands for no layer.
ArtPath path_on(std::uint32_t layer) {
  ArtPath p;
  p.kind = "Path";
  p.nodes.resize(2);
  p.layer = layer;
  return p;
}

TEST(Artwork, MarkCutsFromLayerOrOwnNames) {
  Artwork art;
  art.layers = {{"CutContour", std::nullopt}, {"Print", std::nullopt}};
  art.paths.push_back(path_on(1));  // cut layer
  art.paths.push_back(path_on(2));  // plain layer, no names
  ArtPath named = path_on(2);
  // The matching name comes second, so every stroke name has to be looked at, not just the first.
  named.names.strokes = {"Black", "CutContour"};
  art.paths.push_back(named);
  ArtPath filled = path_on(0);
  // A fill that bears the cut name must leave the path unmarked.
  filled.names.fills = {"CutContour"};
  art.paths.push_back(filled);
  ArtPath beyond = path_on(9);  // a layer index past the list: own names decide
  beyond.names.label = "Cut Contour";
  art.paths.push_back(beyond);
  ArtPath grouped = path_on(0);
  grouped.names.groups = {"outer", "cut_contour"};
  art.paths.push_back(grouped);
  ArtPath by_id = path_on(0);
  by_id.names.id = "CutContour1";
  by_id.names.classes = {"x"};
  art.paths.push_back(by_id);

  // Path 1 has neither a cut layer nor names, so mark_cuts has to clear the flag as well as set
  // it.
  art.paths[1].cut = true;  // a stale flag is recomputed
  art.mark_cuts();
  // Entries follow the order of the push_back calls above: cut layer, plain layer, stroke, fill,
  // label, group, id.
  const bool expected[] = {true, false, true, false, true, true, true};
  for (std::size_t i = 0; i < art.paths.size(); ++i) EXPECT_EQ(art.paths[i].cut, expected[i]) << "path " << i;

  // A full copy is kept because the second call works on the same object in place.
  const Artwork once = art;
  art.mark_cuts();
  EXPECT_EQ(art.paths, once.paths) << "idempotent";

  // The pointers lead into art.paths, so they hold only as long as that vector is neither resized
  // nor destroyed.
  const std::vector<const ArtPath*> cuts = art.cut_paths();
  // ASSERT stops the test here on a wrong count, before cuts[0] and cuts[1] are read. Path 1 is no
  // cut, so the second pointer must lead to path 2.
  ASSERT_EQ(cuts.size(), 5u);
  EXPECT_EQ(cuts[0], &art.paths[0]);
  EXPECT_EQ(cuts[1], &art.paths[2]);
}

TEST(Artwork, SmoothRuleNeedsOpposedHandles) {
  using geom::Node;
  using geom::Pt;
  // The first two values of each node are its handles and the last is the smooth flag. Here the
  // cosine is -2 / (1 * 2) = -1, which is below -0.9999.
  Node opposed{Pt{-1, 0}, Pt{2, 0}, {}, 0, false};
  // The cosine is -1 / sqrt(1.01), about -0.995, so a bend of some six degrees is already too
  // much.
  Node bent{Pt{-1, 0}, Pt{1, 0.1}, {}, 0, false};
  // The handles are exactly opposed, but the first is 1e-10 long, under the 1e-9 limit, so its
  // direction doesn't count.
  Node tiny{Pt{-1e-10, 0}, Pt{1, 0}, {}, 0, false};
  Node one{std::nullopt, Pt{1, 0}, {}, 0, true};  // keeps the reader's flag
  std::vector<Node> nodes{opposed, bent, tiny, one};
  mark_smooth(nodes);
  EXPECT_TRUE(nodes[0].smooth);
  EXPECT_FALSE(nodes[1].smooth);
  EXPECT_FALSE(nodes[2].smooth);
  EXPECT_TRUE(nodes[3].smooth);
}

TEST(ArtworkError, Words) {
  struct Case {
    Error error;
    Error::Case which;
    const char* words;
  };
  // The page rows cover the plural: a count of 1 gives "page", while 2 and 0 give "pages". The two
  // dxf_unreadable rows show that the bracketed reason disappears when none is given.
  const Case cases[] = {
      {Error::svg_unreadable("bad tag"), Error::Case::SvgUnreadable, "This SVG couldn't be read (bad tag)."},
      {Error::svg_nothing_to_cut(), Error::Case::SvgNothingToCut, "There's nothing to cut in this SVG."},
      {Error::pdf_unreadable("no xref"), Error::Case::PdfUnreadable, "This PDF couldn't be read (no xref)."},
      {Error::pdf_damaged(), Error::Case::PdfDamaged, "This PDF couldn't be read: it's damaged."},
      {Error::pdf_no_pages(), Error::Case::PdfNoPages, "This PDF has no pages."},
      {Error::pdf_page_out_of_range(3, 1), Error::Case::PdfPageOutOfRange, "This PDF has 1 page, not 3."},
      {Error::pdf_page_out_of_range(3, 2), Error::Case::PdfPageOutOfRange, "This PDF has 2 pages, not 3."},
      {Error::pdf_page_out_of_range(1, 0), Error::Case::PdfPageOutOfRange, "This PDF has 0 pages, not 1."},
      {Error::pdf_page_unreadable("x"), Error::Case::PdfPageUnreadable, "This PDF's page couldn't be read (x)."},
      {Error::pdf_drawing_unreadable("y"), Error::Case::PdfDrawingUnreadable,
       "This PDF's drawing couldn't be read (y)."},
      {Error::dwg_given(), Error::Case::DwgGiven,
       "This is a DWG drawing, not a DXF. Save it as DXF from your CAD program and import that."},
      {Error::dxf_unreadable(), Error::Case::DxfUnreadable,
       "This DXF file couldn't be read. It may be damaged, or not a DXF file."},
      {Error::dxf_unreadable("line 3: bad"), Error::Case::DxfUnreadable,
       "This DXF file couldn't be read (line 3: bad). It may be damaged, or not a DXF file."},
      {Error::dxf_nothing_to_cut(true), Error::Case::DxfNothingToCut,
       "There's nothing to cut in this DXF: it has only text, which Prodname doesn't read from DXF. Turn the "
       "text into outlines (explode it) in your CAD program first."},
      {Error::dxf_nothing_to_cut(false), Error::Case::DxfNothingToCut,
       "There's nothing to cut in this DXF: it has no lines, arcs, circles, polylines, splines or ellipses."},
  };
  // Only the row for a drawing with nothing but text contains the product argument; the others
  // must come out the same whatever name is passed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.which(), c.which);
    EXPECT_EQ(c.error.words("Prodname"), c.words);
  }
}

TEST(ArtworkError, CarriesContextLikeAnyError) {
  try {
    // The context is added while the exception passes through, and the catch below proves that it
    // still arrives as this Error type with its fields intact. FAIL is reached only if nothing was
    // thrown.
    vask_base::with_context("reading cut lines of a.dxf", [] { throw Error::dxf_nothing_to_cut(true); });
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.only_text());
    // The two layers are the added context, which is the outer one, and the error's own message,
    // which is the root.
    EXPECT_EQ(e.chain().size(), 2u);
    EXPECT_EQ(e.outer(), "reading cut lines of a.dxf");
    EXPECT_NE(e.root().find("which Tavelon doesn't read"), std::string::npos);
  }
}

}  // namespace
}  // namespace vask_artwork
