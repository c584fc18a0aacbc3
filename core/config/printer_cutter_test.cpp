// The printer's cutter: its default_cutter from the library, else the generic cutter of [cut],
// and the room its marks need.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/config/printer.hpp"
#include "core/cutter/config/config.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::config {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;

// Creates the parent folders first, since the fixture makes no cutters folder. The temporary
// stream closes at the end of the statement, so the text is on disk before a lookup reads it.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The caller's text goes last, right under the [registration] header, so its bare keys land in
// that table.
std::string description(std::string_view registration) {
  return "name = \"C\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 40\n[transport]\nkind = \"file\"\n"
         "[registration]\n" +
         std::string(registration) + "\n";
}

// Built in memory and never validated. The cut settings keep their defaults, a 5 mm mark and a 3
// mm gap, which the band figures below rest on.
PrinterConfig printer(std::optional<std::string> cutter) {
  PrinterConfig p;
  p.name = "P";
  p.default_cutter = std::move(cutter);
  return p;
}

class PrinterCutter : public ::testing::Test {
 protected:
  // cutter() and cut_bands_mm() take no folders, so the two variables point them at this test's
  // temporary ones.
  void SetUp() override {
    fs::create_directories(home_ / "printers");
    fs::create_directories(home_ / "media");
    env_.set("CORVEL_HOME", home_.path().string()).set("CORVEL_USER_DIR", user_.path().string());
  }
  // Writing the same id again replaces the file, which BandsByRegistration relies on.
  void cutter(std::string_view id, std::string_view registration) {
    write(home_ / "cutters" / (std::string(id) + ".toml"), description(registration));
  }
  ScopedEnv env_;
  TempDir home_;
  TempDir user_;
};

TEST_F(PrinterCutter, GenericWithoutDefaultCutter) {
  const PrinterConfig p = printer(std::nullopt);
  const cutter::config::CutterConfig c = p.cutter_in(std::nullopt, std::nullopt);
  EXPECT_EQ(c.caps.id, "generic-hpgl");
  EXPECT_EQ(c.caps.registration, (cutter::registration::Registration::CornerSquares{5, 3}));
  EXPECT_EQ(c.caps.units_per_mm, 40);
  EXPECT_EQ(c.caps.axes.x, cutter::caps::FilmAxis::AlongFeed);
  EXPECT_EQ(c.transport.kind(), cutter::transport::TransportKind::FileOut);
  EXPECT_EQ(c.motion, cutter::sim::Motion{});
  EXPECT_EQ(c.filters, cutter::filter::FilterSettings{});
  EXPECT_EQ(p.cutter(), c);
  EXPECT_EQ(p.cut_bands_mm(), (std::pair<double, double>{8, 8}));
}

TEST_F(PrinterCutter, NamedCutterFromTheLibrary) {
  cutter("sq", "system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 3 }");
  // The user's file holds a name and nothing else, yet the cutter loads: it is laid over the
  // library's file of the same id. Without a user folder the library's own name "C" shows again.
  write(user_ / "cutters" / "sq.toml", "name = \"Mine\"\n");
  EXPECT_EQ(printer("sq").cutter().caps.name, "Mine");
  EXPECT_EQ(printer("sq").cutter_in(home_.path(), std::nullopt).caps.name, "C");

  // ADD_FAILURE records a failure without throwing, so a lookup that wrongly succeeds isn't
  // mistaken for the expected error.
  try {
    printer("missing").cutter();
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(),
              "printer P's default_cutter: There's no cutter \"missing\": it isn't in Tavelon's cutters folder or yours.");
  }
  // No fallback to the generic cutter for the cutter itself; the bands fall back to [cut].
  EXPECT_EQ(printer("missing").cut_bands_mm(), (std::pair<double, double>{8, 8}));
  // The fallback follows the printer's own [cut] values: 6 + 1.5 = 7.5 mm on both sides.
  PrinterConfig wide = printer("missing");
  wide.cut.mark_size_mm = 6;
  wide.cut.mark_gap_mm = 1.5;
  EXPECT_EQ(wide.cut_bands_mm(), (std::pair<double, double>{7.5, 7.5}));
}

// A mark takes its outset plus half its size: 8 + 10 / 2 = 13. A code counts above the pieces
// alone, as outset plus half the code: 8 + 20 / 2 = 18 wins over 13, while a 6 mm code gives 11
// and leaves 13. Systems without a mark table need no room.
TEST_F(PrinterCutter, BandsByRegistration) {
  struct Case {
    std::string registration;
    std::pair<double, double> bands;
  } cases[] = {
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 10, outset_mm = 8 }\ncode = { size_mm = 20, "
       "gap_mm = 2 }",
       {18, 13}},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 10, outset_mm = 8 }\ncode = { size_mm = 6, "
       "gap_mm = 2 }",
       {13, 13}},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 3 }", {5.5, 5.5}},
      {"system = \"none\"", {0, 0}},
      {"system = \"graphtec-arms\"", {0, 0}},
      {"system = \"graphtec-arms\"\nmark = { shape = \"square\", size_mm = 4, outset_mm = 6 }", {8, 8}},
      {"system = \"roland-crop\"\nmark = { shape = \"square\", size_mm = 2, outset_mm = 1 }", {2, 2}},
      {"system = \"summa-opos-x\"", {0, 0}},
      {"system = \"summa-opos-x\"\nmark = { shape = \"square\", size_mm = 3, outset_mm = 2.5 }", {4, 4}},
  };
  // All cases share the id "c", so the expected bands come out only if the file is read anew on
  // each call.
  for (const auto& c : cases) {
    cutter("c", c.registration);
    EXPECT_EQ(printer("c").cut_bands_mm(), c.bands) << c.registration;
  }
}

}  // namespace
}  // namespace corvel_core::config
