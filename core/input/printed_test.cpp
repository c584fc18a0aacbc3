/*
 * Runs will_print, load_item_printed, cut_contour_print_note and placed_dpi on small SVG, PDF and
 * PNG files and checks the exact texts they give. The fixture writes each input to a directory of
 * its own test, wraps it in a job item that is cut along its contour, and removes the directory
 * afterwards. Most load tests hand in a log that collects messages, then compare it with the
 * page's warnings, since the two differ when a rewrite fails. Where wording can't show what was
 * printed, a pixel on the cut line is read from the rendered page.
 */
#include "core/input/printed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input/testing/fixtures.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

namespace fs = std::filesystem;

// The stroke count shows from 2 upwards. 0 is what the callers pass when the rewrite failed and
// there is nothing to count, so it must read the same as 1.
TEST(WillPrint, Notes) {
  struct Case {
    const char* kind;
    uint32_t strokes;
    const char* note;
  };
  const Case cases[] = {
      {"SVG", 1, "logo.svg: this SVG's CutContour line will print"},
      {"SVG", 0, "logo.svg: this SVG's CutContour line will print"},
      {"SVG", 3, "logo.svg: this SVG's CutContour line will print (3 strokes)"},
      {"PDF", 1, "logo.svg: this PDF's CutContour line will print; export SVG"},
      {"PDF", 2, "logo.svg: this PDF's CutContour line will print; export SVG (2 strokes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(will_print("logo.svg", c.kind, c.strokes), c.note);
}

std::string pdf_page(const std::string& content) { return testing::cut_contour_pdf(content); }

class Printed : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_built_pdfium();
    // Named after the running test, so tests run side by side in separate processes don't write
    // over or remove each other's files.
    dir_ = fs::temp_directory_path() /
           ("tavelon-printed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, closed at the end of its statement, so the data is on disk before
  // the path is handed back. Binary mode keeps the byte offsets inside a PDF as they were built. A
  // second write under the same name replaces the first.
  fs::path write(const std::string& name, const std::string& data) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  layout::JobItem item(const fs::path& source) {
    layout::JobItem i;
    i.source = source;
    i.width_mm = i.height_mm = 10;
    // Makes the `cutting` argument decide: true takes the line out of the print, false leaves it
    // in.
    i.cut_source = layout::CutSource::Contour;
    return i;
  }
  fs::path dir_;
};

TEST_F(Printed, UnrewritablePdfPrintsAsItIsWithOneNote) {
  // A stray ")" the strict content reader refuses, but PDFium draws past.
  const fs::path p = write("logo.pdf", pdf_page("/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S )"));
  std::vector<std::string> logged;
  const Artwork art = load_item_printed(item(p), true, 72, [&](std::string_view s) { logged.emplace_back(s); });
  ASSERT_EQ(art.warnings.size(), 1u);
  EXPECT_EQ(art.warnings[0], "logo.pdf: this PDF's CutContour line will print; export SVG");
  // The failed rewrite logs its reason at once, then the page's warnings are logged, so the log
  // has one line more than art.warnings.
  ASSERT_EQ(logged.size(), 2u);
  // rfind from position 0 is a prefix test: the rest of the message is the exception's own text.
  // This line carries the full path, the note just the file name.
  EXPECT_EQ(logged[0].rfind(p.string() + ": its CutContour line couldn't be taken out of the print: ", 0), 0u)
      << logged[0];
  EXPECT_EQ(logged[1], art.warnings[0]);
  EXPECT_EQ(cut_contour_print_note(p, 0), art.warnings[0]);
}

// A form drawn both in the cut colour and in another can't lose its stroke: the rewrite
// succeeds, but the strokes it leaves still print, and the note counts them.
TEST_F(Printed, StrokesTheRewriteLeavesPaintingAreNoted) {
  // Builds a PDF with the given number of forms. The entry at index i is object i + 1: 3 is the
  // page, 4 its content, and the forms start at 5. The page and content entries stay empty until
  // the loop has gathered the text they need.
  const auto file = [](int forms) {
    std::string content, xobjects;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "", ""};
    // Sets no colour, so the form strokes in whatever colour is current at its Do.
    const std::string line = "4 w 0 36 m 72 36 l S";
    for (int f = 0; f < forms; ++f) {
      // The first Do inherits the cut colour; Q drops that colour, and the second Do strokes the
      // same form in black. Removing the stroke from the form would lose the black line too.
      content += fmt::format("q /CS0 CS 1 SCN /F{0} Do Q 0 G /F{0} Do ", f);
      xobjects += fmt::format("/F{} {} 0 R ", f, 5 + f);
      objects.push_back(fmt::format("<< /Length {} /Type /XObject /Subtype /Form /BBox [0 0 72 72] >>\nstream\n{}\nendstream",
                                    line.size(), line));
    }
    // The Separation's name marks the cut colour. Its function runs from no ink at tint 0 to full
    // magenta at tint 1, the tint that `1 SCN` picks.
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Resources << /ColorSpace << /CS0 "
                 "[/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] "
                 "/N 1 >>] >> /XObject << " + xobjects + ">> >> >>";
    objects[3] = fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content);
    return testing::pdf_of(objects, "1.7");
  };
  const struct {
    int forms;
    const char* note;
  } cases[] = {
      {1, "logo.pdf: this PDF's CutContour line will print; export SVG"},
      {2, "logo.pdf: this PDF's CutContour line will print; export SVG (2 strokes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forms);
    const fs::path p = write("logo.pdf", file(c.forms));
    std::vector<std::string> logged;
    const Artwork art = load_item_printed(item(p), true, 72, [&](std::string_view s) { logged.emplace_back(s); });
    EXPECT_EQ(art.warnings, std::vector<std::string>{c.note});
    // The rewrite succeeded here, so no reason comes before the note, unlike with a refused file.
    EXPECT_EQ(logged, std::vector<std::string>{c.note});
    // 72 points at 72 dpi: the rewritten bytes still render as the full page.
    EXPECT_EQ(art.width, 72u);
    EXPECT_EQ(cut_contour_print_note(p, 0), c.note);
  }
}

TEST_F(Printed, WithoutALogOfTheCallersTheNotesGoToTheProgramsLog) {
  const fs::path p = write("logo.pdf", pdf_page("/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S )"));
  // Must exist before the load, whose messages it is to catch.
  const jobs::testing::LogCapture capture;
  const Artwork art = load_item_printed(item(p), true, 72);
  const std::optional<std::string> note = cut_contour_print_note(p, 0);
  const std::vector<jobs::LogEvent> events = capture.events();
  // Two from the load, the reason and the note, and one from cut_contour_print_note, which logs
  // its note but not the reason.
  ASSERT_EQ(events.size(), 3u);
  for (const jobs::LogEvent& e : events) {
    EXPECT_EQ(e.level, jobs::LogLevel::Warn);
    EXPECT_EQ(e.target, "corvel_core::input");
  }
  EXPECT_EQ(events[0].message.rfind(p.string() + ": its CutContour line couldn't be taken out of the print: ", 0), 0u)
      << events[0].message;
  ASSERT_EQ(art.warnings.size(), 1u);
  EXPECT_EQ(events[1].message, art.warnings[0]);
  EXPECT_EQ(events[2].message, note);
}

TEST_F(Printed, RewrittenSvgCarriesNoNote) {
  const fs::path p = write("a.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                           "<rect width='20' height='20' fill='blue'/>"
                           "<path id='CutContour' d='M0 10 L20 10' stroke='#ff00ff' stroke-width='6'/></svg>");
  const Artwork art = load_item_printed(item(p), true, 96);
  EXPECT_TRUE(art.warnings.empty());
  EXPECT_EQ(art.width, 20u);
  // The line's row is as blue as the rest: no magenta printed.
  const std::vector<uint8_t> mid = testing::pixel(art, 10, 10);
  // The stroke is 6 wide and centred on y 10, so it covers y 7 to 13 and this pixel lies inside
  // it. Red tells the colours apart: 0 in the blue, 255 in the line's #ff00ff.
  EXPECT_LT(mid[0], 40) << int(mid[0]);
  EXPECT_EQ(cut_contour_print_note(p, 0), std::nullopt);
  // Not cutting: the file prints as it is, line included.
  const std::vector<uint8_t> with_line = testing::pixel(load_item_printed(item(p), false, 96), 10, 10);
  EXPECT_GT(with_line[0], 200);
}

// A sheet that isn't cut prints a file's cut contour as the line it is drawn as, and says so.
TEST_F(Printed, ACutContourPrintedOnASheetThatIsntCutIsAWarning) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20' fill='blue'/>"
      "<path id='CutContour' d='M0 10 L20 10' stroke='#ff00ff' stroke-width='6'/></svg>";
  const struct {
    const char* name;
    std::string data;
    bool cutting;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"logo.svg", svg, false, "logo.svg has a cut contour, printed as a line because this sheet isn't cut"},
      {"logo.pdf", pdf_page("/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S"), false,
       "logo.pdf has a cut contour, printed as a line because this sheet isn't cut"},
      {"cut.svg", svg, true, nullptr},  // taken out of the print
      {"plain.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='9'/></svg>", false,
       nullptr},
      {"plain.pdf", pdf_page("0 0 72 36 re f"), false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logged;
    const Artwork art = load_item_printed(item(write(c.name, c.data)), c.cutting, 96,
                                          [&](std::string_view w) { logged.emplace_back(w); });
    if (c.warning == nullptr) {
      EXPECT_TRUE(art.warnings.empty());
      // Silence is checked in the log as well as on the page, for a line taken out and for files
      // that have none.
      EXPECT_TRUE(logged.empty());
      continue;
    }
    EXPECT_EQ(art.warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(logged, std::vector<std::string>{c.warning});
    EXPECT_EQ(printed_cut_contour(c.name), c.warning);
    EXPECT_TRUE(is_printed_cut_contour(c.warning));
  }
  // Warnings are told apart by their ending, so another warning that starts with the same file
  // name must not match.
  EXPECT_FALSE(is_printed_cut_contour("logo.svg prints at 120 dpi (below 150); it may look soft"));
  // The line still prints, in its own colour.
  const std::vector<uint8_t> line = testing::pixel(load_item_printed(item(dir_ / "logo.svg"), false, 96), 10, 10);
  // Reads the logo.svg that the loop's first case left in the directory.
  EXPECT_GT(line[0], 200);
}

TEST_F(Printed, VectorPagesRenderAtTheirPlacedSize) {
  // A 16-pixel icon (16 user units, 1/6 inch) and a 1-inch PDF page.
  const fs::path icon = write("icon.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                              "<circle cx='8' cy='8' r='7' fill='black'/></svg>");
  const fs::path pdf = write("inch.pdf", pdf_page("0 0 72 72 re f"));
  const fs::path png = write("icon.png", testing::png_filled(16, 16, {0, 0, 0, 255}));
  struct Case {
    fs::path source;
    double width_mm, height_mm;
    std::optional<std::array<double, 4>> crop;
    double dpi;
  };
  // 16 user units at 96 to the inch, about 4.23 mm. Placed 80 mm wide, the icon is enlarged about
  // 18.9 times, so 600 dpi on the film needs about 11339 dpi on the page.
  const double icon_mm = 16 * 25.4 / 96;
  const Case cases[] = {
      {icon, 80, 80, std::nullopt, 600 * 80 / icon_mm},
      {icon, 80, 40, std::nullopt, 600 * 80 / icon_mm},          // stretched: the finer axis
      {icon, 40, 80, {{0, 0, 0.5, 1}}, 600 * 80 / icon_mm},      // half the page across 40 mm
      {icon, 2, 2, std::nullopt, 600 * 2 / icon_mm},             // smaller than drawn: fewer pixels
      {pdf, 50.8, 50.8, std::nullopt, 1200},
      {png, 80, 80, std::nullopt, 600},                          // raster pixels are their own
      {dir_ / "none.svg", 80, 80, std::nullopt, 600},            // loading it will say why
  };
  for (const Case& c : cases) {
    layout::JobItem it = item(c.source);
    it.width_mm = c.width_mm;
    it.height_mm = c.height_mm;
    it.crop = c.crop;
    // The tolerance is relative, since the expected values run from about 283 to 11339.
    EXPECT_NEAR(placed_dpi(it, 600), c.dpi, 1e-6 * c.dpi) << c.source << " " << c.width_mm;
  }
  // The page a placement would make too large stays within the decode budget.
  layout::JobItem huge = item(icon);
  // 5000 mm would ask for about 708,661 dpi, far above what the budget allows, so the budget's
  // limit decides.
  huge.width_mm = huge.height_mm = 5000;
  const double d = placed_dpi(huge, 600);
  const auto side = static_cast<uint64_t>(std::ceil(16 * d / 96));  // as the SVG renderer sizes its page
  // Four bytes a pixel, with the side rounded up as it is when drawn: at about 69,162 dpi the side
  // is 11527 pixels, some 507 MiB.
  EXPECT_LE(side * side * 4, uint64_t{512} << 20);
  // The lower bound catches a limit that gives away more sharpness than the budget requires.
  EXPECT_GT(side * side * 4, uint64_t{500} << 20);
}

TEST_F(Printed, FailuresOfTheFileItself) {
  const fs::path missing = dir_ / "none.svg";
  try {
    (void)load_item_printed(item(missing), true, 96);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    // The file is read before the rewrite's try block, so a missing file throws with the "reading"
    // context and isn't turned into a note.
    EXPECT_EQ(e.display(), "reading " + missing.string() + ": No such file or directory (os error 2)");
  }
  // A file that can't be read gives no note here; the load is what reports it.
  EXPECT_EQ(cut_contour_print_note(missing, 0), std::nullopt);
  // The extension rules this file out before its content is read, so one byte of junk will do.
  EXPECT_EQ(cut_contour_print_note(write("a.png", "x"), 0), std::nullopt);
}

// The log and the desktop's notices take UTF-8: a name that isn't is shown with U+FFFD.
TEST_F(Printed, MessagesShowANameThatIsntUtf8AsDisplayed) {
  const std::string shown = dir_.string() + "/caf\xEF\xBF\xBD";
  // The byte e9 followed by a full stop is not valid UTF-8. The file system must accept such a
  // name for this test to run.
  const fs::path p = write("caf\xe9.pdf", pdf_page("/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S )"));
  std::vector<std::string> logged;
  const Artwork art = load_item_printed(item(p), true, 72, [&](std::string_view s) { logged.emplace_back(s); });
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].rfind(shown + ".pdf: its CutContour line couldn't be taken out of the print: ", 0), 0u)
      << logged[0];
  EXPECT_EQ(logged[1], "caf\xEF\xBF\xBD.pdf: this PDF's CutContour line will print; export SVG");
  try {
    (void)load_item_printed(item(dir_ / "caf\xe9.svg"), true, 96);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading " + shown + ".svg: No such file or directory (os error 2)");
  }
  // Rewritten, then too large to draw.
  const fs::path huge = write("caf\xe9 huge.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='1e9' height='20'>"
                              "<path id='CutContour' d='M0 10 L20 10' stroke='#ff00ff'/></svg>");
  // A failure to draw the rewritten bytes is thrown with the "loading" context; it doesn't fall
  // back to the file as it is, as a failed rewrite does.
  try {
    (void)load_item_printed(item(huge), true, 96);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display().rfind("loading " + shown + " huge.svg: ", 0), 0u) << e.display();
  }
}

}  // namespace
}  // namespace corvel_core::input
