/*
 * Runs the PDF importer over small files built in memory and checks the paths, layers, names and
 * error texts that come out. Page content is wrapped by stream, placed in a page by one_page and
 * numbered by pdf_file in list order, so a literal reference such as 5 0 R depends on where its
 * body stands in the list. read hands the bytes to import, and words_of turns a thrown Error into
 * its text. Expected coordinates are in millimetres with y growing upwards, one PDF unit being
 * kPt.
 */
#include "vask/artwork/pdf.hpp"

#include "vask/artwork/pdf_test_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vask_artwork::pdf {
namespace {

using ::testing::ElementsAre;

// A PDF unit is 1/72 inch and an inch is 25.4 mm, so 100 units come to 35.28 mm.
constexpr double kPt = 25.4 / 72;
// The tangent of a quarter of the sweep: for a quarter circle tan(90° / 4) = tan(22.5°).
constexpr double kQuarterBulge = 0.41421356237309503;

using testing::pdf_file;

// /Length counts the data alone; the newline before endstream lies outside it. `dict` is spliced
// into the dictionary as it stands, so it must hold whole key and value pairs.
std::string stream(const std::string& data, const std::string& dict = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

// One page (object 3) with the given content (object 4); further objects are 5, 6, ….
std::string one_page(const std::string& content, const std::string& page = "/MediaBox [0 0 200 100]",
                     const std::vector<std::string>& more = {}) {
  // `page` replaces the default MediaBox instead of adding to it, so a caller that passes
  // resources gives its own box as well.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page + " >>", stream(content)};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return pdf_file(bodies);
}

// The span only views `file`, which lives until import returns, even when the caller passes a
// temporary string.
Artwork read(const std::string& file, std::uint32_t page = 1) {
  return import(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), page);
}

// The text for a successful import equals none of the expected messages, so a file that should be
// refused but isn't fails the comparison. Only Error is caught; another exception ends the test as
// a failure.
std::string words_of(const std::string& file, std::uint32_t page = 1) {
  try {
    read(file, page);
  } catch (const Error& e) {
    return e.words("Tavelon");
  }
  return "(imported)";
}

// The points have been through matrices and a unit change, so they're compared within a billionth
// of a millimetre, not exactly.
void expect_at(const geom::Node& n, double x, double y) {
  EXPECT_NEAR(n.at.x, x, 1e-9);
  EXPECT_NEAR(n.at.y, y, 1e-9);
}

// The line runs between two opposite corners of a 200 by 100 page, so its ends show the turn, the
// shift and the scale together. Turned by 90, (x, y) lands at (y, 200 - x): (200, 0) goes to (0,
// 0) and (0, 100) to (100, 200). The offset box subtracts its lower left corner, so (200, 0)
// becomes (210, 20). An angle of 450.7 loses its fraction and one full turn, which leaves 90.
TEST(PdfImport, PageRotationBoxesAndUserUnit) {
  struct Case {
    const char* name;
    std::string page;
    geom::Pt a, b;  // where (200, 0) and (0, 100) land
  } cases[] = {
      {"rotate 90", "/MediaBox [0 0 200 100] /Rotate 90", {0, 0}, {100 * kPt, 200 * kPt}},
      {"rotate 0", "/MediaBox [0 0 200 100]", {200 * kPt, 0}, {0, 100 * kPt}},
      {"rotate -90 is 270", "/MediaBox [0 0 200 100] /Rotate -90", {100 * kPt, 200 * kPt}, {0, 0}},
      {"rotate 45 is 0", "/MediaBox [0 0 200 100] /Rotate 45", {200 * kPt, 0}, {0, 100 * kPt}},
      {"rotate 180", "/MediaBox [0 0 200 100] /Rotate 180", {0, 100 * kPt}, {200 * kPt, 0}},
      {"rotate 450.7 is 90", "/MediaBox [0 0 200 100] /Rotate 450.7", {0, 0}, {100 * kPt, 200 * kPt}},
      {"crop box wins", "/MediaBox [0 0 500 500] /CropBox [0 0 200 100]", {200 * kPt, 0}, {0, 100 * kPt}},
      {"reversed box", "/MediaBox [200 100 0 0]", {200 * kPt, 0}, {0, 100 * kPt}},
      {"offset box", "/MediaBox [-10 -20 190 80]", {210 * kPt, 20 * kPt}, {10 * kPt, 120 * kPt}},
      {"user unit 2", "/MediaBox [0 0 200 100] /UserUnit 2", {400 * kPt, 0}, {0, 200 * kPt}},
      {"user unit 0 ignored", "/MediaBox [0 0 200 100] /UserUnit 0", {200 * kPt, 0}, {0, 100 * kPt}},
      {"bad box falls back", "/MediaBox [0 0 200]", {200 * kPt, 0}, {0, 100 * kPt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = read(one_page("200 0 m 0 100 l S", c.page));
    // ASSERT leaves the test here when the count is wrong; going on would index paths or nodes
    // that don't exist.
    ASSERT_EQ(art.paths.size(), 1u);
    expect_at(art.paths[0].nodes[0], c.a.x, c.a.y);
    expect_at(art.paths[0].nodes[1], c.b.x, c.b.y);
  }
  // The example of the 90° rotation in plain numbers.
  const Artwork art = read(one_page("200 0 m 0 100 l S", "/MediaBox [0 0 200 100] /Rotate 90"));
  // Rounded by hand from 100 × 25.4 / 72 = 35.278 and 200 × 25.4 / 72 = 70.556, so this check
  // doesn't lean on kPt.
  EXPECT_NEAR(art.paths[0].nodes[1].at.x, 35.28, 0.005);
  EXPECT_NEAR(art.paths[0].nodes[1].at.y, 70.56, 0.005);
}

// The box and the turn stand on the Pages node only. Object 9 isn't in the file, which is what
// makes 9 0 R a dangling reference.
TEST(PdfImport, BoxesAndRotationAreInherited) {
  // A null or dangling entry on the page is no entry, as the printed page reads it: the
  // ancestor's value holds, so the cut lines turn with the print.
  for (const char* own : {"/UserUnit 1", "/Rotate null /CropBox null", "/Rotate 9 0 R /CropBox 9 0 R"}) {
    SCOPED_TRACE(own);
    // Spelled out because one_page gives its Pages node no attributes to inherit.
    const std::string file = pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] /Rotate 90 >>",
                                       std::string("<< /Type /Page /Parent 2 0 R /Contents 4 0 R ") + own + " >>",
                                       stream("200 0 m 0 100 l S")});
    const Artwork art = read(file);
    ASSERT_EQ(art.paths.size(), 1u);
    // The same landing points as a page with its own /Rotate 90. Without the inherited turn the
    // first node would be at (200 * kPt, 0).
    expect_at(art.paths[0].nodes[0], 0, 0);
    expect_at(art.paths[0].nodes[1], 100 * kPt, 200 * kPt);
  }
}

TEST(PdfImport, PagesAndFailures) {
  // The two pages differ in their node counts, two against three, so the count tells which page
  // was read.
  const std::string two = pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                    "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", stream("0 0 m 1 1 l S"),
                                    "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                                    stream("0 0 m 1 1 l 2 0 l S")});
  EXPECT_EQ(words_of(two, 3), "This PDF has 2 pages, not 3.");
  EXPECT_EQ(read(two, 0).paths[0].nodes.size(), 2u);  // page 0 is the first page
  EXPECT_EQ(read(two, 2).paths[0].nodes.size(), 3u);
  // The message has a singular form for one page.
  EXPECT_EQ(words_of(one_page("0 0 m 1 1 l S"), 2), "This PDF has 1 page, not 2.");
  // An empty page tree has a message of its own; the page number asked for plays no part in it.
  EXPECT_EQ(words_of(pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})),
            "This PDF has no pages.");
  // Only the start is compared, since the rest in the brackets is the reader's own wording.
  EXPECT_THAT(words_of("this is no PDF at all"), ::testing::StartsWith("This PDF couldn't be read ("));
  // A complete line stands before the broken array, yet the page is refused as a whole instead of
  // giving the paths read so far.
  EXPECT_THAT(words_of(one_page("0 0 m 1 1 l S [1 2")),
              ::testing::StartsWith("This PDF's drawing couldn't be read (an unterminated array at byte "));
  // The file's structure is sound, so it loads; the failure comes only when the content stream is
  // decoded, and that has a text different from the two above.
  const std::string bad_flate = pdf_file({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                                          stream("not deflated at all", "/Filter /FlateDecode")});
  EXPECT_THAT(words_of(bad_flate), ::testing::StartsWith("This PDF's page couldn't be read ("));
  // A page without contents has no paths; that is no error.
  const std::string empty = pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R >>"});
  EXPECT_TRUE(read(empty).paths.empty());
}

// Object 5 is the tint function, which the test must pass as its first further object. /None in
// the DeviceN list gives no name, the indexed space takes the name of its base space, and #20 in a
// name stands for a space.
const char* kSpots =
    "/Resources << /ColorSpace << /Cut [/Separation /CutContour /DeviceCMYK 5 0 R] "
    "/Two [/DeviceN [/CutContour /None /White] /DeviceCMYK 5 0 R] "
    "/Idx [/Indexed [/Separation /Thru#20Cut /DeviceGray 5 0 R] 1 <00ff>] /Rgb /DeviceRGB >> >>";

// Capital operators set the stroke and small ones the fill, each with its own names. An operator
// with too few or wrong operands is skipped, so the earlier spot colour stays; a complete G, RG or
// k replaces it. `cut` is true just where a stroke name is CutContour: the same name on a fill
// doesn't count, nor does Thru Cut.
TEST(PdfImport, SpotColourNames) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> strokes, fills;
    bool cut;
  } cases[] = {
      {"stroked separation", "/Cut CS 1 SCN 0 0 m 10 0 l S", {"CutContour"}, {}, true},
      {"filled separation", "/Cut cs 0 0 m 10 0 l 10 10 l f", {}, {"CutContour"}, false},
      {"G clears", "/Cut CS 0 G 0 0 m 10 0 l S", {}, {}, false},
      {"RG and k clear", "/Cut CS /Cut cs 1 0 0 RG 0 0 0 1 k 0 0 m 10 0 l 10 10 l B", {}, {}, false},
      {"G without a number is skipped", "/Cut CS G /X G 0 0 m 10 0 l S", {"CutContour"}, {}, true},
      {"RG one short is skipped", "/Cut CS 1 0 RG 0 0 m 10 0 l S", {"CutContour"}, {}, true},
      {"k one short is skipped", "/Cut cs 0 0 1 k 0 0 m 10 0 l 10 10 l f", {}, {"CutContour"}, false},
      {"sc keeps", "/Cut CS 0.5 SC 0 0 m 10 0 l S", {"CutContour"}, {}, true},
      {"device n", "/Two CS 0 0 m 10 0 l S", {"CutContour", "White"}, {}, true},
      {"indexed", "/Idx CS 0 0 m 10 0 l S", {"Thru Cut"}, {}, false},
      {"named device space", "/Rgb CS 0 0 m 10 0 l S", {}, {}, false},
      {"missing space", "/Nope CS 0 0 m 10 0 l S", {}, {}, false},
      {"both", "/Cut CS /Cut cs 0 0 m 10 0 l 10 10 l B", {"CutContour"}, {"CutContour"}, true},
      {"restored by Q", "q /Cut CS Q 0 0 m 10 0 l S", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This single body becomes object 5, the one the colour spaces in kSpots refer to.
    const Artwork art = read(one_page(c.content, std::string("/MediaBox [0 0 200 100] ") + kSpots,
                                      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"}));
    ASSERT_EQ(art.paths.size(), 1u);
    EXPECT_EQ(art.paths[0].names.strokes, c.strokes);
    EXPECT_EQ(art.paths[0].names.fills, c.fills);
    EXPECT_EQ(art.paths[0].cut, c.cut);
    // A PDF path has no id, so it gets the plain kind.
    EXPECT_EQ(art.paths[0].kind, "Path");
  }
}

// A spot name that isn't UTF-8 keeps every byte it can: each byte that can't start or go on
// with a character (an overlong, a surrogate, past U+10FFFF) is one U+FFFD; a lead cut short
// is one with the continuation bytes it had.
TEST(PdfImport, SpotNamesThatArentUtf8) {
  // U+FFFD written out as its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // #ED stands for the byte ED in a PDF name. After ED only 80 to 9F may follow, so ED A0 80
  // breaks at once and gives three marks. E2 82 is a good beginning that B cuts short, so both
  // bytes share one mark, as do the three of F0 9F 98 at the end of the name.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Caf#C3#A9", "Caf\xC3\xA9"},
      {"A#ED#A0#80B", "A" + r + r + r + "B"},
      {"A#E0#80B", "A" + r + r + "B"},
      {"A#F4#90#80#80B", "A" + r + r + r + r + "B"},
      {"A#C0#80B", "A" + r + r + "B"},
      {"A#E2#82B", "A" + r + "B"},
      {"A#F0#9F#98", "A" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = read(one_page("/S CS 0 0 m 1 1 l S",
                                      std::string("/MediaBox [0 0 9 9] /Resources << /ColorSpace << /S [/Separation /") +
                                          c.name + " /DeviceGray 5 0 R] >> >>",
                                      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"}));
    ASSERT_EQ(art.paths.size(), 1u);
    EXPECT_THAT(art.paths[0].names.strokes, ElementsAre(c.text));
  }
}

// The numbers point into kGroups, whose first body is object 5: /oc1 and /oc2 are groups, /md
// lists both, /mds names the stream in object 9 and /mda holds that stream in an array. /bad is a
// number, not a group.
const char* kLayers =
    "/Resources << /Properties << /oc1 5 0 R /oc2 6 0 R /md 7 0 R /bad 3 /mds 8 0 R /mda 10 0 R >> >>";
// The order is part of the data: a body put in before another shifts the numbers that kLayers and
// the membership dictionaries spell out.
const std::vector<std::string> kGroups = {"<< /Type /OCG /Name (Cut Lines) >>",
                                          "<< /Type /OCG /Name <FEFF0043005500540020004C0049004E00450053> >>",
                                          "<< /Type /OCMD /OCGs [6 0 R 5 0 R] >>",
                                          "<< /Type /OCMD /OCGs 9 0 R >>",
                                          stream("", "/Type /OCG /Name (Cut Lines)"),
                                          "<< /Type /OCMD /OCGs [9 0 R] >>"};

// A layer number is one more than the index in art.layers, and 0 means no layer. Each BMC or BDC
// opens a level that its EMC closes, so after the nested Span ends the second line is still on
// layer 1. /other isn't among the properties, so the layer around it holds. A stream isn't taken
// for a group, even with a group's entries in its dictionary.
TEST(PdfImport, OptionalContentGroupsBecomeLayers) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::uint32_t> layers;
  } cases[] = {
      {"group", "/OC /oc1 BDC 0 0 m 1 1 l S EMC 0 0 m 2 2 l S", {1, 0}},
      {"nested without layer", "/OC /oc1 BDC /Span BMC 0 0 m 1 1 l S EMC 0 0 m 2 2 l S EMC", {1, 1}},
      {"inner layer wins", "/OC /oc1 BDC /OC /other BDC 0 0 m 1 1 l S EMC EMC", {1}},
      {"same name, other case", "/OC /oc2 BDC 0 0 m 1 1 l S EMC /OC /oc1 BDC 0 0 m 1 1 l S EMC", {1, 1}},
      {"membership dictionary", "/OC /md BDC 0 0 m 1 1 l S EMC", {1}},
      {"EMC without BDC", "EMC EMC 0 0 m 1 1 l S", {0}},
      {"not OC", "/Artifact /oc1 BDC 0 0 m 1 1 l S EMC", {0}},
      {"unusable property", "/OC /bad BDC 0 0 m 1 1 l S EMC", {0}},
      {"membership of a stream", "/OC /mds BDC 0 0 m 1 1 l S EMC", {0}},
      {"membership of streams", "/OC /mda BDC 0 0 m 1 1 l S EMC", {0}},
      {"inline group", "/OC << /Type /OCG /Name ( Inline ) >> BDC 0 0 m 1 1 l S EMC", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = read(one_page(c.content, std::string("/MediaBox [0 0 200 100] ") + kLayers, kGroups));
    ASSERT_EQ(art.paths.size(), c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) EXPECT_EQ(art.paths[i].layer, c.layers[i]) << i;
  }
  // oc2 comes first here, so its capitals are the spelling met first, and oc1 joins that layer
  // although its case differs.
  const Artwork art = read(one_page("/OC /oc2 BDC 0 0 m 1 1 l S EMC /OC /oc1 BDC 0 0 m 1 1 l S EMC",
                                    std::string("/MediaBox [0 0 200 100] ") + kLayers, kGroups));
  ASSERT_EQ(art.layers.size(), 1u);
  EXPECT_EQ(art.layers[0].name, "CUT LINES");  // the first spelling met names the layer
  // An inline dictionary needs only a name to make a layer; its /Type may be left out.
  EXPECT_EQ(read(one_page("/OC << /Name (x) >> BDC 0 0 m 1 1 l S EMC", "/MediaBox [0 0 9 9]")).layers[0].name, "x");
  // A name of nothing but white space is empty once trimmed, and makes no layer.
  EXPECT_EQ(read(one_page("/OC << /Name ( ) >> BDC 0 0 m 1 1 l S EMC", "/MediaBox [0 0 9 9]")).paths[0].layer, 0u);
  // Unicode white space around the name: an ideographic space before, a no-break space after.
  EXPECT_EQ(read(one_page("/OC << /Name <FEFF30000043007500740020004C00A0> >> BDC 0 0 m 1 1 l S EMC",
                          "/MediaBox [0 0 9 9]"))
                .layers[0]
                .name,
            "Cut L");
  EXPECT_EQ(read(one_page("/OC << /Name <FEFF300000A0> >> BDC 0 0 m 1 1 l S EMC", "/MediaBox [0 0 9 9]")).paths[0].layer,
            0u);
  // A name that doesn't decode (a lone surrogate or half a code unit after the UTF-16 mark, a
  // byte that is no UTF-8 after the UTF-8 mark) is no name: the cut layer around it holds, as
  // the print's rewrite reads it; a pair of surrogates is a name.
  for (const char* inner : {"<FEFFDC00>", "<FEFFD83D>", "<FEFF004141>", "<EFBBBF43FF>"}) {
    SCOPED_TRACE(inner);
    const Artwork art = read(one_page(
        std::string("/OC << /Name (CutContour) >> BDC /OC << /Name ") + inner + " >> BDC 0 0 m 1 1 l S EMC EMC",
        "/MediaBox [0 0 9 9]"));
    // A single layer also shows that the unreadable inner name wasn't entered as a layer of its
    // own.
    ASSERT_EQ(art.layers.size(), 1u);
    EXPECT_EQ(art.layers[0].name, "CutContour");
    EXPECT_EQ(art.paths[0].layer, 1u);
  }
  // D83D and DE00 join as 10000 + (3D << 10) + 200 in hexadecimal, which is 1F600.
  EXPECT_EQ(read(one_page("/OC << /Name <FEFFD83DDE00> >> BDC 0 0 m 1 1 l S EMC", "/MediaBox [0 0 9 9]")).layers[0].name,
            "\U0001F600");
}

TEST(PdfImport, Forms) {
  // 5: a form drawing a line at its origin through its own matrix; 6: a form on a layer of its
  // own; 7: a form that draws itself; 8: the layer; 9: an image.
  const std::vector<std::string> objects = {
      stream("0 0 m 10 0 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 100 0]"),
      stream("0 0 m 10 0 l S", "/Subtype /Form /OC 8 0 R"),
      stream("0 0 m 1 1 l S /Me Do", "/Subtype /Form /Resources << /XObject << /Me 7 0 R >> >>"),
      "<< /Type /OCG /Name (Own) >>",
      stream("xx", "/Subtype /Image /Width 1 /Height 1"),
  };
  // /Cut and /C refer to objects 10 and 11, which are appended to with_cut below, so this page
  // goes with that list and not with `objects`.
  const std::string page =
      "/MediaBox [0 0 200 100] /Resources << /XObject << /A 5 0 R /B 6 0 R /Self 7 0 R /Img 9 0 R /C 11 0 R >> "
      "/Properties << /L 8 0 R /Cut 10 0 R >> >>";
  std::vector<std::string> with_cut = objects;
  with_cut.push_back("<< /Type /OCG /Name (CutContour) >>");
  // 11: a form whose OC names a property of its own resources.
  with_cut.push_back(stream("0 0 m 10 0 l S", "/Subtype /Form /OC /Mine /Resources << /Properties << /Mine 8 0 R >> >>"));
  // A layer gets its number when its marked content begins, not when a path is drawn: Cut takes 1
  // although no path lands on it, so the form's own layer is 2. The form that calls itself draws
  // its line once and the inner call does nothing. Images and missing names are passed over
  // without an error.
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::uint32_t> layers;
  } cases[] = {
      {"matrix", "q 2 0 0 2 0 0 cm /A Do Q", {0}},
      {"inherits the layer", "/OC /Cut BDC /A Do EMC", {1}},
      {"own layer wins", "/OC /Cut BDC /B Do EMC", {2}},
      {"own layer by property name", "/OC /Cut BDC /C Do EMC", {2}},
      {"draws itself once", "/Self Do", {0}},
      {"images draw nothing", "/Img Do /Nope Do", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = read(one_page(c.content, page, with_cut));
    ASSERT_EQ(art.paths.size(), c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) EXPECT_EQ(art.paths[i].layer, c.layers[i]) << i;
  }
  // The form's x = 0 and x = 10 are first moved by 100 and then doubled: 200 and 220. The other
  // order would give 100 and 120.
  const Artwork moved = read(one_page("q 2 0 0 2 0 0 cm /A Do Q", page, with_cut));
  expect_at(moved.paths[0].nodes[0], 200 * kPt, 0);  // the form's matrix, then the page's
  expect_at(moved.paths[0].nodes[1], 220 * kPt, 0);
  // The form has no layer of its own, so it's a cut only through the CutContour layer in force
  // where it's drawn.
  const Artwork cut = read(one_page("/OC /Cut BDC /A Do EMC", page, with_cut));
  EXPECT_TRUE(cut.paths[0].cut);
}

TEST(PdfImport, FormsNestAtMost24Deep) {
  // Form k draws a line and then form k + 1; 30 forms in a chain.
  std::vector<std::string> objects;
  // More forms than the bound allows, so the chain has to be broken off for the count below to
  // hold.
  const int kChain = 30;
  for (int k = 0; k < kChain; ++k) {
    const int id = 5 + k;
    const std::string next = k + 1 < kChain ? "/N Do" : "";
    // The last form's /N names an object that doesn't exist, which does no harm as that form has
    // no Do.
    objects.push_back(stream("0 0 m 1 " + std::to_string(k) + " l S " + next,
                             "/Subtype /Form /Resources << /XObject << /N " + std::to_string(id + 1) + " 0 R >> >>"));
  }
  const Artwork art = read(one_page("/F Do", "/MediaBox [0 0 9 9] /Resources << /XObject << /F 5 0 R >> >>", objects));
  // One line for each form, so the count of paths is the depth reached. The forms beyond it are
  // left out silently; the page isn't refused.
  EXPECT_EQ(art.paths.size(), 24u);
}

TEST(PdfImport, StacksAreBounded) {
  std::string deep;
  // Each level doubles the scale, so one level left over at the end would put the line's end at 2
  // * kPt or further out.
  for (int i = 0; i < 5000; ++i) deep += "q 2 0 0 2 0 0 cm ";
  for (int i = 0; i < 5000; ++i) deep += "Q ";
  deep += "Q Q 0 0 m 1 0 l S";
  const Artwork art = read(one_page(deep, "/MediaBox [0 0 9 9]"));
  expect_at(art.paths[0].nodes[1], kPt, 0);  // every pushed level popped, extra pops ignored
}

// A fill closes an open subpath of three nodes or more, while a stroke leaves it open; two
// straight nodes stay open even when filled. A last point equal to the first is merged, so four
// points give three closed nodes. n drops the path it ends. An l with a string operand is skipped,
// but an m with too many numbers still moves, which splits that case into two paths.
TEST(PdfImport, PathConstructionAndPainting) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::size_t> nodes;
    std::vector<bool> closed;
  } cases[] = {
      {"filled triangle without h", "0 0 m 10 0 l 10 10 l f", {3}, {true}},
      {"stroked triangle", "0 0 m 10 0 l 10 10 l S", {3}, {false}},
      {"closed by s", "0 0 m 10 0 l 10 10 l s", {3}, {true}},
      {"filled two nodes", "0 0 m 10 0 l f", {2}, {false}},
      {"re", "0 0 10 10 re S", {4}, {true}},
      {"re twice", "0 0 10 10 re 20 20 5 5 re f", {4, 4}, {true, true}},
      {"back to the start", "0 0 m 10 0 l 10 10 l 0 0 l f", {3}, {true}},
      {"clipping", "0 0 10 10 re W n 0 0 m 1 1 l S", {2}, {false}},
      {"text", "BT /F1 12 Tf (hi) Tj ET 0 0 m 1 1 l S", {2}, {false}},
      {"bad operands are skipped", "0 0 m (x) 5 l 3 3 l 1 2 3 4 0 0 m 5 5 l S", {2, 2}, {false, false}},
      {"v without a current point", "0 0 m 1 1 l n 1 1 2 2 v 0 0 m 3 3 l S", {2}, {false}},
      // Painting ends the current point too: the print draws nothing for what follows.
      {"v after painting", "0 0 m 1 1 l S 1 1 2 2 v 5 5 l S", {2}, {false}},
      {"y", "0 0 m 5 10 10 0 y S", {2}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Artwork art = read(one_page(c.content, "/MediaBox [0 0 99 99]"));
    ASSERT_EQ(art.paths.size(), c.nodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      EXPECT_EQ(art.paths[i].nodes.size(), c.nodes[i]) << i;
      EXPECT_EQ(art.paths[i].closed, c.closed[i]) << i;
    }
  }
  // Subpaths painted by one operator share a part number, counted from 1. The single line in the
  // middle has none and uses no number up, so the next group is 2.
  const Artwork parts = read(one_page("0 0 10 10 re 20 20 5 5 re f 0 0 m 1 1 l S 0 0 m 1 1 l 5 5 m 6 6 l S",
                                      "/MediaBox [0 0 99 99]"));
  ASSERT_EQ(parts.paths.size(), 5u);
  EXPECT_EQ(parts.paths[0].part, 1u);
  EXPECT_EQ(parts.paths[1].part, 1u);
  EXPECT_FALSE(parts.paths[2].part);
  EXPECT_EQ(parts.paths[3].part, 2u);
  EXPECT_EQ(parts.paths[4].part, 2u);
}

TEST(PdfImport, CircleOfFourCubicsBecomesBulges) {
  // The handle length that makes a cubic follow a quarter circle of radius 10: 4/3 × tan(22.5°) ×
  // 10 = 5.523.
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8) * 10;
  // std::to_string writes six decimals, so the curves are slightly off the circle; the bulges
  // below are compared within 1e-4 for that reason.
  const auto f = [](double v) { return std::to_string(v); };
  const std::string circle = "10 0 m 10 " + f(k) + " " + f(k) + " 10 0 10 c " + f(-k) + " 10 -10 " + f(k) +
                             " -10 0 c -10 " + f(-k) + " " + f(-k) + " -10 0 -10 c " + f(k) + " -10 10 " + f(-k) +
                             " 10 0 c h S";
  const Artwork art = read(one_page("1 0 0 1 50 50 cm " + circle, "/MediaBox [0 0 100 100]"));
  ASSERT_EQ(art.paths.size(), 1u);
  const ArtPath& p = art.paths[0];
  EXPECT_TRUE(p.closed);
  // Four curves have five end points; the last falls on the first and is merged with it.
  ASSERT_EQ(p.nodes.size(), 4u);
  // An arc is held by its bulge alone, so neither handle may remain. The circle is drawn
  // anticlockwise, which makes the bulge positive.
  for (const geom::Node& n : p.nodes) {
    EXPECT_NEAR(n.bulge, kQuarterBulge, 1e-4);
    EXPECT_FALSE(n.in);
    EXPECT_FALSE(n.out);
  }
  expect_at(p.nodes[0], 60 * kPt, 50 * kPt);
  // Mirrored, the same circle turns the other way.
  const Artwork mirrored = read(one_page("-1 0 0 1 50 50 cm " + circle, "/MediaBox [0 0 100 100]"));
  EXPECT_NEAR(mirrored.paths[0].nodes[0].bulge, -kQuarterBulge, 1e-4);
}

TEST(PdfImport, WorkIsBounded) {
  // Each form draws the next twice: 2^20 form runs from a few hundred bytes.
  std::vector<std::string> objects;
  // Twenty levels stay below the nesting bound of 24, so it's the operation limit that has to stop
  // this drawing.
  const int kLevels = 20;
  for (int k = 0; k < kLevels; ++k) {
    const std::string body = k + 1 < kLevels ? "/N Do /N Do" : "0 0 m 1 1 l S";
    objects.push_back(stream(body, "/Subtype /Form /Resources << /XObject << /N " + std::to_string(6 + k) + " 0 R >> >>"));
  }
  const std::string file = one_page("/F Do", "/MediaBox [0 0 9 9] /Resources << /XObject << /F 5 0 R >> >>", objects);
  Limits limits;
  limits.operations = 100'000;
  try {
    import(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), 1, limits);
    // Without this line an import that went through would pass the test unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.words("Tavelon"), "This PDF's drawing couldn't be read (the drawing has more than 100000 operations).");
  }
  // Now the nodes run out first: each innermost line has two, so 1000 are used after 500 lines,
  // with only a few thousand operations done.
  limits.operations = 1'000'000;
  limits.nodes = 1000;
  EXPECT_THROW(import(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), 1, limits), Error);
}

TEST(PdfImport, PointsThatOverflowDrawNothing) {
  // 1e200 fits in a double, but the matrix multiplies it by 1e200 again, and 1e400 is infinite.
  const std::string big = "1" + std::string(200, '0');
  const Artwork art = read(one_page(big + " 0 0 " + big + " 0 0 cm 0 0 m " + big + " 0 l 1 1 l " + big +
                                        " 0 0 0 2 2 c 0 0 " + big + " 0 re S",
                                    "/MediaBox [0 0 9 9]"));
  ASSERT_EQ(art.paths.size(), 1u);
  // Left over are the start and the point (1, 1), which lands near 3.5e199. The line, the curve
  // and the rectangle with an infinite coordinate are each skipped on their own, without ending
  // the path.
  EXPECT_EQ(art.paths[0].nodes.size(), 2u);
  for (const geom::Node& n : art.paths[0].nodes) EXPECT_TRUE(std::isfinite(n.at.x) && std::isfinite(n.at.y));
}

// With the scale first, (1, 1) becomes (2, 2) and then (7, 2); with the move first, it becomes (6,
// 1) and then (12, 2).
TEST(PdfImport, MatrixProductAppliesTheFirstFirst) {
  const Matrix scale{2, 0, 0, 2, 0, 0}, move{1, 0, 0, 1, 5, 0};
  const geom::Pt p = then(scale, move).apply(1, 1);
  EXPECT_EQ(p, (geom::Pt{7, 2}));
  EXPECT_EQ(then(move, scale).apply(1, 1), (geom::Pt{12, 2}));
}

}  // namespace
}  // namespace vask_artwork::pdf
