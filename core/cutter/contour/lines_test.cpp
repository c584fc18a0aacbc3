/*
 * Checks the road from an artwork file to cut lines: the kind from the name, the PDF page frame,
 * page fractions, then millimetres on a cropped item. Small SVG, DXF, PDF and PNG files are built
 * in the tests, and those needing a path are written to a folder made for each test. Expected
 * positions are worked out by hand from the page sizes. Failures are compared as text, since the
 * messages with their context are part of what is checked. Point budgets and the JSON forms of
 * CutSource are tested at the end without files.
 */
#include "core/cutter/contour/lines.hpp"

#include "vask/artwork/pdf_test_util.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cutter/contour/cut_source.hpp"
#include "core/input/printed.hpp"
#include "vask/artwork/dxf_test_util.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"

namespace corvel_core::cutter::contour {
namespace {

namespace fs = std::filesystem;
namespace dxft = vask_artwork::dxf::testing;

// Gives each test its own folder, removed afterwards even when an assertion ends the test early.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("tavelon-lines-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writing the same name again replaces the file, which the loop over PDF pages relies on.
  fs::path write(const std::string& name, const std::string& data) {
    const fs::path p = dir_ / name;
    // Binary mode keeps the bytes exact for PDF and PNG data. The stream is a temporary, so it is
    // flushed and closed before the path is returned.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  fs::path dir_;
};

// Turns a failure into its full text, context included, and success into "no error". Exceptions
// that aren't vask_base::Error pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// A PDF page drawing one CutContour line from (ax, ay) to (bx, by) in page units.
std::string cut_pdf(const std::string& page_entries, const std::string& path_ops) {
  // Selects the CutContour separation as the stroke colour and strokes the path with it; that is
  // what makes the line a cut line.
  const std::string content = "/CS0 CS 1 SCN " + path_ops + " S";
  // The position in this list is the object's number, counted from 1, so the references 2 0 R, 3 0
  // R and 4 0 R depend on the order.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + page_entries +
          " /Contents 4 0 R /Resources << /ColorSpace << /CS0 [/Separation /CutContour /DeviceCMYK "
          "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return vask_artwork::pdf::testing::pdf_file(bodies);
}

// Only a view: a temporary string passed here lasts just to the end of the full expression, long
// enough for a direct call.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(ContourKind, ByFileName) {
  const std::pair<const char*, std::optional<ContourKind>> cases[] = {
      {"A.SVG", ContourKind::Svg}, {"logo.Ai", ContourKind::Pdf}, {"x/cut.DXF", ContourKind::Dxf},
      {"p.pdf", ContourKind::Pdf}, {"archive.svg.gz", std::nullopt}, {"noext", std::nullopt},
      {".svg", std::nullopt},      {"a/..", std::nullopt},          {"/", std::nullopt},
      // Trailing separators and "." entries name the component before them.
      {"x/cut.svg/", ContourKind::Svg}, {"x/logo.ai/.", ContourKind::Pdf}, {"x/cut.dxf//", ContourKind::Dxf},
  };
  // The path is printed on failure because one loop covers all the cases.
  for (const auto& [path, expected] : cases) EXPECT_EQ(kind(path), expected) << path;
}

TEST_F(Files, SvgLinesInPageFractions) {
  // 100 mm × 50 mm; the rectangle (10, 10)–(30, 20) in y-up millimetres is y 30..40 down.
  const fs::path p = write("a.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' viewBox='0 0 100 50'>"
                           "<rect id='CutContour' x='10' y='30' width='20' height='10' fill='none' stroke='red'/>"
                           "<rect x='1' y='1' width='2' height='2'/></svg>");
  const std::vector<ContourLine> lines = read_lines(p, 0, std::nullopt);
  // The second rectangle isn't marked as a cut line, so a single line also shows that ordinary
  // artwork is left out.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].closed);
  // Compares the bounding box, so the result doesn't depend on the corner or direction the reader
  // starts with. The lows start at 1 and the highs at 0, the far ends of the page's fractions, so
  // that the first points replace them.
  double u0 = 1, u1 = 0, v0 = 1, v1 = 0;
  for (const auto& [u, v] : lines[0].points) {
    u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
  }
  EXPECT_NEAR(u0, 0.1, 1e-6);
  EXPECT_NEAR(u1, 0.3, 1e-6);
  EXPECT_NEAR(v0, 0.6, 1e-6);
  EXPECT_NEAR(v1, 0.8, 1e-6);
  EXPECT_TRUE(has_lines(p, 0));
}

TEST_F(Files, DxfNeedsItsArtworkOnlyWhenItHasCutLines) {
  const fs::path cut = write("cut.dxf", dxft::DrawingText{dxft::insunits(4), "", "", dxft::line(50, 100, 150, 100, "CutContour")}.text());
  const fs::path plain = write("plain.dxf", dxft::DrawingText{dxft::insunits(4), "", "", dxft::line(0, 0, 1, 1, "0")}.text());
  // The same call without an artwork size fails for the drawing with cut lines and returns nothing
  // for the plain one, as the size is asked for only once a cut line is found.
  EXPECT_EQ(error_of([&] { read_lines(cut, 0, std::nullopt); }),
            "a DXF's CutContour lines need the artwork they're drawn over: give the DXF as an item's cut file");
  EXPECT_TRUE(read_lines(plain, 0, std::nullopt).empty());
  const std::vector<ContourLine> lines = read_lines(cut, 0, std::pair(200.0, 100.0));
  ASSERT_EQ(lines.size(), 1u);
  // On artwork of 200 × 100 mm, x = 50 gives 50 / 200 = 0.25, and y = 100 is the top edge, so v is
  // 0.
  EXPECT_NEAR(lines[0].points.front().first, 0.25, 1e-12);
  EXPECT_NEAR(lines[0].points.front().second, 0.0, 1e-12);
  // The file does have a cut line, but has_lines has no artwork size to place it with.
  EXPECT_FALSE(has_lines(cut, 0));
}

TEST_F(Files, ReadFailures) {
  EXPECT_EQ(error_of([&] { read_lines(dir_ / "none.svg", 0, std::nullopt); }),
            "reading " + (dir_ / "none.svg").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(read_lines(dir_ / "none.png", 0, std::nullopt).empty());  // no kind: not opened
  const fs::path damaged = write("bad.pdf", "%PDF-1.4 nothing");
  // The damaged file answers false instead of throwing.
  EXPECT_FALSE(has_lines(damaged, 0));
  // A 0-based page past the count, the last u32 one included: its 1-based number doesn't wrap
  // round to the first page.
  const fs::path one = write("one.pdf", cut_pdf("/MediaBox [0 0 200 100]", "20 80 m 30 80 l"));
  EXPECT_EQ(error_of([&] { read_lines(one, 1, std::nullopt); }), "This PDF has 1 page, not 2.");
  EXPECT_EQ(error_of([&] { read_lines(one, 4294967295u, std::nullopt); }), "This PDF has 1 page, not 4294967296.");
}

TEST(PdfFrame, Boxes) {
  struct Case {
    std::string entries;
    std::array<double, 4> visible;
    std::uint32_t rotation;
    std::pair<float, float> displayed;
  };
  // In order: a crop box reaching past the media box is clipped; swapped corners are put in order;
  // -90 turns to 270 and swaps width and height; 45 is ignored; 90.7 is cut to 90; a media box
  // without width gives way to the default.
  const Case cases[] = {
      {"/MediaBox [0 0 200 400] /CropBox [0 0 300 300]", {0, 0, 200, 300}, 0, {200, 300}},
      {"/MediaBox [200 100 0 0] /Rotate 90", {0, 0, 200, 100}, 90, {100, 200}},
      {"/MediaBox [0 0 200 100] /Rotate -90", {0, 0, 200, 100}, 270, {100, 200}},
      {"/MediaBox [0 0 200 100] /Rotate 45", {0, 0, 200, 100}, 0, {200, 100}},
      {"/MediaBox [0 0 200 100] /Rotate 90.7", {0, 0, 200, 100}, 90, {100, 200}},
      {"/MediaBox [0 0 0 100]", {0, 0, 612, 792}, 0, {612, 792}},
  };
  for (const Case& c : cases) {
    const PdfFrame f = pdf_frame(span_of(cut_pdf(c.entries, "0 0 m 1 1 l")), 0);
    EXPECT_EQ(f.visible_box, c.visible) << c.entries;
    EXPECT_EQ(f.rotation, c.rotation) << c.entries;
    EXPECT_EQ(f.displayed_size, c.displayed) << c.entries;
  }
  // The media box stands on the page tree's root, `levels` page-tree nodes above the page.
  const auto nested = [](int levels) {
    // Object 1 is the catalog, 2 to levels + 1 are the page-tree nodes, levels + 2 is the page and
    // levels + 3 its empty content. For three levels the page is object 5, with the box three
    // parents up on object 2.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
    const int page = levels + 2;
    for (int k = 0; k < levels; ++k) {
      const int self = k + 2;
      // Each node points down to the next object and, except for the root, up to the one before.
      // Only the root has a /MediaBox, so a result of 200 × 100 proves that the whole chain was
      // climbed.
      bodies.push_back("<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R] /Count 1" +
                       (k == 0 ? std::string(" /MediaBox [0 0 200 100]") : " /Parent " + std::to_string(self - 1) + " 0 R") +
                       " >>");
    }
    bodies.push_back("<< /Type /Page /Parent " + std::to_string(page - 1) + " 0 R /Contents " + std::to_string(page + 1) +
                     " 0 R >>");
    bodies.push_back("<< /Length 0 >>\nstream\n\nendstream");
    return vask_artwork::pdf::testing::pdf_file(bodies);
  };
  EXPECT_EQ(pdf_frame(span_of(nested(1)), 0).visible_box, (std::array<double, 4>{0, 0, 200, 100})) << "inherited";
  EXPECT_EQ(pdf_frame(span_of(nested(3)), 0).visible_box, (std::array<double, 4>{0, 0, 200, 100})) << "inherited";
  EXPECT_EQ(pdf_frame(span_of(nested(70)), 0).visible_box, (std::array<double, 4>{0, 0, 612, 792}))
      << "a Parent chain past 64 dictionaries is not followed";
  // The page and 63 ancestors are 64 dictionaries: the root's box is still found; one more is not.
  EXPECT_EQ(pdf_frame(span_of(nested(63)), 0).visible_box, (std::array<double, 4>{0, 0, 200, 100})) << "64 dictionaries";
  EXPECT_EQ(pdf_frame(span_of(nested(64)), 0).visible_box, (std::array<double, 4>{0, 0, 612, 792})) << "65 dictionaries";
  // The boxes don't meet: clipping gives {200, 200, 100, 100}, whose corners are crossed, so the
  // page is refused.
  EXPECT_EQ(error_of([] { pdf_frame(span_of(cut_pdf("/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", "0 0 m")), 0); }),
            "this PDF's page has nothing inside its crop box");
  // The page index is 0-based and the message 1-based: index 1 is reported as page 2.
  EXPECT_EQ(error_of([] { pdf_frame(span_of(cut_pdf("", "0 0 m")), 1); }), "this PDF has 1 pages; there is no page 2");
  // Only the first 27 characters are compared, up to the opening bracket; what follows is the
  // reason and may vary.
  EXPECT_EQ(error_of([] { pdf_frame(span_of(std::string("junk")), 0); }).substr(0, 27), "this PDF couldn't be read (");
  // The reader lists the pages only when asked: a page tree it refuses is refused as the file.
  const std::string looped = vask_artwork::pdf::testing::pdf_file(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"});
  EXPECT_EQ(error_of([&] { pdf_frame(span_of(looped), 0); }).substr(0, 27), "this PDF couldn't be read (");
}

TEST_F(Files, PdfRotatedAndCropped) {
  struct Case {
    std::string entries;
    std::string ops;
    std::pair<double, double> first;
  };
  const Case cases[] = {
      // Unrotated: (20, 80) on a 200 × 100 page is 0.1 across and 0.2 down.
      {"/MediaBox [0 0 200 100]", "20 80 m 30 80 l", {0.1, 0.2}},
      // Rotate 90: the page point (10, 10) is 10 units from the displayed left and top edges.
      {"/MediaBox [0 0 200 100] /Rotate 90", "10 10 m 20 10 l", {0.1, 0.05}},
      // A crop box inside the media box measures from its own corner.
      {"/MediaBox [0 0 200 200] /CropBox [100 100 200 200]", "150 150 m 160 150 l", {0.5, 0.5}},
  };
  // Every round writes r.pdf afresh.
  for (const Case& c : cases) {
    const fs::path p = write("r.pdf", cut_pdf(c.entries, c.ops));
    const std::vector<ContourLine> lines = read_lines(p, 0, std::nullopt);
    ASSERT_EQ(lines.size(), 1u) << c.entries;
    // A straight path keeps its nodes in drawing order, so the front point is the one given to the
    // "m" operator.
    EXPECT_NEAR(lines[0].points.front().first, c.first.first, 1e-9) << c.entries;
    EXPECT_NEAR(lines[0].points.front().second, c.first.second, 1e-9) << c.entries;
  }
}

TEST_F(Files, ItemLinesCropOnWholePixels) {
  // 100 × 100 CSS pixels at 150 dpi: W = 156.25, N = 157; crop left 0.5 starts at column 78.
  const fs::path svg = write("a.svg",
                             "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                             "<path id='CutContour' d='M50 0 L50 100' stroke='red'/></svg>");
  layout::JobItem item;
  item.source = svg;
  // The crop keeps columns 78 to 156, which is 79 columns; at 79 mm wide, one column is exactly 1
  // mm.
  item.width_mm = 79;
  item.height_mm = 100;
  item.crop = std::array<double, 4>{0.5, 0, 1, 1};
  const std::vector<ContourLine> lines = item_lines(item, 150, 300);
  ASSERT_EQ(lines.size(), 1u);
  // The line at half the page lies at 78.125 columns, so 0.125 mm from the item's left edge.
  // Scaling by the rounded 157 instead would give 0.5 mm.
  EXPECT_NEAR(lines[0].points.front().first, (0.5 * 156.25 - 78) / 79 * 79, 1e-9);
}

TEST_F(Files, ItemLinesOnTheGridThePageRendersTo) {
  // The renderer rounds a width of 10.0000001 CSS pixels to 10 in single precision, and so
  // renders 10 columns at 96 dpi: a line on the page's right edge is the item's right edge.
  const fs::path svg = write("a.svg",
                             "<svg xmlns='http://www.w3.org/2000/svg' width='10.0000001' height='10'>"
                             "<path id='CutContour' d='M10 0 L10 10' stroke='red'/></svg>");
  layout::JobItem item;
  item.source = svg;
  item.width_mm = item.height_mm = 10;
  // Confirms the premise first: the renderer itself makes 10 columns of this page.
  EXPECT_EQ(input::load_item_printed(item, false, 96).width, 10u);
  const std::vector<ContourLine> lines = item_lines(item, 96, 300);
  ASSERT_EQ(lines.size(), 1u);
  // In double precision the width would round up to 11 columns, and the right edge would land near
  // 10 / 11 × 10 = 9.09 mm.
  EXPECT_NEAR(lines[0].points.front().first, 10, 1e-6);
}

TEST_F(Files, ItemLinesFailures) {
  layout::JobItem item;
  // The content is no picture, so the item fails while its size is read, before the cut file is
  // looked at.
  item.source = write("none.png", "not a picture");
  item.cut_file = write("cut.dxf", dxft::drawing(dxft::line(0, 0, 1, 1, "CutContour")));
  item.width_mm = item.height_mm = 10;
  EXPECT_EQ(error_of([&] { item_lines(item, 150, 300); }).substr(0, 19), "reading the size of");
  // A raster source with a zero size.
  const std::string empty_png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\0\0\0\0\0\x08\x06\0\0\0", 29);
  item.source = write("empty.png", empty_png);
  EXPECT_NE(error_of([&] { item_lines(item, 150, 300); }).find("is empty (0×0 pixels)"), std::string::npos);
}

// The log and the desktop's notices take UTF-8: a name that isn't is shown with U+FFFD.
TEST_F(Files, MessagesShowANameThatIsntUtf8AsDisplayed) {
  const std::string shown = dir_.string() + "/caf\xEF\xBF\xBD";
  const std::string empty_png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\0\0\0\0\0\x08\x06\0\0\0", 29);
  const std::string one_pixel_png =
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
  // The byte E9 alone is not valid UTF-8; the messages must show U+FFFD in its place while the
  // file is still opened under its real name.
  const fs::path svg = write("caf\xe9.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  const fs::path dxf = write("cut.dxf", dxft::drawing(dxft::line(0, 0, 1, 1, "CutContour")));
  // Each case stops item_lines at a different step, so every context text it adds is seen with
  // such a name. The files are written while the table is being built.
  const struct {
    const char* what;
    fs::path source, cut;
    std::string message;
  } cases[] = {
      {"no picture", write("caf\xe9.png", "not a picture"), dxf,
       "reading the size of " + shown + ".png: this file isn't a picture Tavelon can read"},
      {"no pixels", write("caf\xe9 empty.png", empty_png), dxf,
       "reading the size of " + shown + " empty.png: " + shown + " empty.png is empty (0×0 pixels)"},
      // A picture's size comes from its content, its natural size from its name.
      {"no natural size", write("caf\xe9.gif", one_pixel_png), dxf,
       "the size of " + shown + ".gif, the artwork the DXF is drawn over: " + shown +
           ".gif: unsupported file type .gif (supported: png, jpg, jpeg, webp, tif, tiff, svg, pdf)"},
      {"missing cut file", svg, dir_ / "caf\xe9 cut.svg",
       "reading the CutContour lines of " + shown + " cut.svg: reading " + shown +
           " cut.svg: No such file or directory (os error 2)"},
  };
  // Whole messages are compared, so the order of the nested contexts counts as well, such as
  // "reading the CutContour lines of" outside "reading".
  for (const auto& c : cases) {
    layout::JobItem item;
    item.source = c.source;
    item.cut_file = c.cut;
    item.width_mm = item.height_mm = 10;
    EXPECT_EQ(error_of([&] { item_lines(item, 150, 300); }), c.message) << c.what;
  }
}

TEST_F(Files, ItemLinesConfinedToRoots) {
  const fs::path svg = write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  layout::JobItem item;
  item.source = svg;
  item.width_mm = item.height_mm = 10;
  // A folder that doesn't hold the item, so the same item is refused here and accepted with its
  // own folder below.
  const fs::path elsewhere[] = {fs::temp_directory_path() / "tavelon-no-such-root"};
  EXPECT_NE(error_of([&] { item_lines(item, 150, 300, std::span<const fs::path>(elsewhere)); }), "no error");
  const fs::path here[] = {dir_};
  // The SVG has no cut lines, which is no error: an allowed item simply gives an empty list.
  EXPECT_EQ(error_of([&] { item_lines(item, 150, 300, std::span<const fs::path>(here)); }), "no error");
}

TEST(FlattenWithin, EndsInAPlainErrorPastItsBudget) {
  const std::vector<vask_artwork::geom::Node> circle = vask_artwork::geom::circle(0, 0, 100);
  // Far fewer points than a circle of radius 100 needs at this tolerance, so flattening stops part
  // of the way round.
  std::size_t budget = 50;
  EXPECT_NE(error_of([&] { flatten_within(circle, true, 0.005, budget); }).find("more than"), std::string::npos);
  std::size_t plenty = 1'000'000;
  const auto points = flatten_within(circle, true, 0.005, plenty);
  // Within the budget the result must equal the library's own flattening point for point,
  // including leaving out the repeated closing point.
  EXPECT_EQ(points, vask_artwork::geom::flatten(circle, true, 0.005));
}

TEST(CutSourceJson, Forms) {
  // A variant may be written as a bare string or as an object with the name as key and null as
  // value.
  EXPECT_EQ(vask_base::from_json<CutSource>("\"contour\""), CutSource::Contour);
  EXPECT_EQ(vask_base::from_json<CutSource>("{\"contour\":null}"), CutSource::Contour);
  EXPECT_EQ(vask_base::from_json<CutSource>("\"both\""), CutSource::Both);
  // Names are matched exactly: a capital letter is enough for a refusal, and the message lists the
  // accepted spellings.
  const std::string refused = error_of([] { (void)vask_base::from_json<CutSource>("\"Contour\""); });
  EXPECT_NE(refused.find("unknown variant `Contour`, expected one of `traced`, `contour`, `both`"), std::string::npos)
      << refused;
}

}  // namespace
}  // namespace corvel_core::cutter::contour
