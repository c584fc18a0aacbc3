#include "core/charts/render.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/charts/test_printer.hpp"
#include "core/prn/reader.hpp"
#include "core/prn/test_util.hpp"

namespace corvel_core::charts {
namespace {

using prn::testing::TempDir;

using testing::identity_shaper;

// Every line of a PRN, unpacked: [line][channel][pixel].
struct Raster {
  prn::PrnHeader header;
  std::vector<std::vector<std::vector<uint8_t>>> lines;
};

Raster read_raster(const std::filesystem::path& path) {
  prn::PrnReader reader = prn::open_file(path);
  Raster r{reader.header(), {}};
  std::vector<uint8_t> line(reader.line_bytes());
  while (reader.read_line(line)) {
    auto& out = r.lines.emplace_back(r.header.channels, std::vector<uint8_t>(r.header.width));
    for (uint32_t c = 0; c < r.header.channels; ++c)
      for (uint32_t x = 0; x < r.header.width; ++x)
        out[c][x] = prn::level_at(line.data() + size_t{c} * r.header.bytes_per_row, x);
  }
  return r;
}

prn::PrnSummary render_to(const Chart& chart, const config::PrinterConfig& printer, const std::filesystem::path& p) {
  return render_file(chart, printer, config::ScreenSettings{}, p);
}

TEST(ChartRender, ChannelIdHeaderAt720Dpi) {
  TempDir dir;
  const auto printer = testing::cmyk();
  const Chart chart = by_name("channel-id", printer, identity_shaper());
  const auto path = dir / "charts/channel-id.prn";
  const prn::PrnSummary s = render_to(chart, printer, path);
  EXPECT_EQ(s.header.width, 2863u);
  EXPECT_EQ(s.header.bytes_per_row, 716u);
  EXPECT_EQ(s.header.lines, 1389u);
  EXPECT_EQ(s.header.width_m, static_cast<float>(2863.0 / 720 * 0.0254));
  EXPECT_EQ(s.header.channels, 4u);
  EXPECT_EQ(s.header.bpp, 2u);
  EXPECT_EQ(s.header.passes, 4u);
  EXPECT_EQ(s.header.field_0x28, 1u);
  EXPECT_EQ(s.header.field_0x2c, 0u);
  EXPECT_EQ(s.header.magic, (std::array<uint8_t, 4>{'T', 'E', 'S', 'T'}));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(part_path(path)));
  EXPECT_EQ(read_raster(path).header, s.header);

  // Twice: the same bytes and digest.
  const prn::PrnSummary again = render_to(chart, printer, dir / "again.prn");
  EXPECT_EQ(again, s);
  EXPECT_EQ(prn::testing::read_bytes(path), prn::testing::read_bytes(dir / "again.prn"));
}

TEST(ChartRender, IsolatedDropsLandOnTheLattice) {
  TempDir dir;
  const auto printer = testing::cmyk();
  const Chart chart = by_name("drop-sizes", printer, identity_shaper());
  render_to(chart, printer, dir / "d.prn");
  const Raster r = read_raster(dir / "d.prn");
  // Channel 0's isolated small drops: (66, 10) 15 × 15 mm at 720 dpi.
  const int x0 = 1871, x1 = 2296, y0 = 283, y1 = 709;
  size_t drops = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool lattice = (x - x0) % 8 == 0 && (y - y0) % 8 == 0;
      ASSERT_EQ(r.lines[y][0][x], lattice ? 1 : 0) << x << "," << y;
      drops += lattice;
    }
  EXPECT_EQ(drops, 54u * 54u);
  // The solid large-drop patch (48, 10): every pixel level 3.
  for (int y = 284; y < 708; y += 37)
    for (int x = 1361; x < 1786; x += 29) ASSERT_EQ(r.lines[y][0][x], 3);
  // Nothing of channel 0 leaks into channel 1 in that row band.
  for (int x = 1871; x < 2296; ++x) ASSERT_EQ(r.lines[300][1][x], 0);
}

TEST(ChartRender, MirrorTurnsEveryRow) {
  TempDir dir;
  const auto plain = testing::printer_with({{"C", "cyan"}, {"K", "black"}}, 360, 360, false);
  const auto mirrored = testing::printer_with({{"C", "cyan"}, {"K", "black"}}, 360, 360, true);
  const Chart chart = by_name("channel-id", plain, identity_shaper());
  render_to(chart, plain, dir / "a.prn");
  render_to(chart, mirrored, dir / "b.prn");
  const Raster a = read_raster(dir / "a.prn");
  const Raster b = read_raster(dir / "b.prn");
  ASSERT_EQ(a.lines.size(), b.lines.size());
  const uint32_t w = a.header.width;
  for (size_t k = 0; k < a.lines.size(); ++k)
    for (size_t c = 0; c < 2; ++c)
      for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(a.lines[k][c][x], b.lines[k][c][w - 1 - x]);
  // The title (black, rows from 2 mm) sits at the left-hand end without mirroring.
  const auto& title_row = a.lines[30][1];
  const auto first = std::find(title_row.begin(), title_row.end(), 3);
  ASSERT_NE(first, title_row.end());
  EXPECT_LT(first - title_row.begin(), 60);
  EXPECT_EQ(title_row[w - 1], 0);
  EXPECT_EQ(b.lines[30][1][w - 1 - (first - title_row.begin())], 3);
}

TEST(ChartRender, LaterShapesWinAndEmptyShapesPaintNothing) {
  TempDir dir;
  const auto printer = testing::printer_with({{"C", "cyan"}, {"C2", "cyan"}, {"M", "magenta"}}, 254, 254);
  Chart chart("t", "", "", 10, 10);  // 100 × 100 pixels at 254 dpi
  chart.shapes.clear();
  Levels full;
  full.slot[0] = 3;
  chart.rect(full, 0, 0, 10, 10);
  Tones clear;
  clear.slot[0] = 0.0f;
  chart.rect(clear, 0, 0, 5, 10);  // a later tone clears the forced level on the left half
  Levels magenta;
  magenta.slot[1] = 2;
  chart.rect(magenta, 2.01, 0, 0.02, 10);  // rounds to an empty column range
  chart.rect(magenta, 20, 0, 5, 10);       // right of the raster
  const prn::PrnSummary s = render_to(chart, printer, dir / "t.prn");
  ASSERT_EQ(s.header.width, 100u);
  // Both cyan channels share slot 0 and print alike; magenta stays empty.
  EXPECT_EQ(s.drops.per_channel[0], (std::array<uint64_t, 4>{0, 0, 0, 50 * 100}));
  EXPECT_EQ(s.drops.per_channel[1], s.drops.per_channel[0]);
  EXPECT_EQ(s.drops.per_channel[2], (std::array<uint64_t, 4>{}));
  const Raster r = read_raster(dir / "t.prn");
  EXPECT_EQ(r.lines[7][0], r.lines[7][1]);
  EXPECT_EQ(r.lines[7][0][49], 0);
  EXPECT_EQ(r.lines[7][0][50], 3);
}

TEST(ChartRender, CaptionsAreCutAtTheRightEdge) {
  TempDir dir;
  const auto printer = testing::printer_with({{"A very long channel name", "cyan"}}, 180, 180, true);
  const Chart chart = by_name("orientation", printer, identity_shaper());
  const prn::PrnSummary s = render_to(chart, printer, dir / "o.prn");
  EXPECT_EQ(s.header.width, 1063u);
  const Raster r = read_raster(dir / "o.prn");
  // The caption runs to the chart's right edge, which mirroring puts at file column 0.
  size_t at_edge = 0;
  for (const auto& line : r.lines) at_edge += line[0][0] != 0;
  EXPECT_GT(at_edge, 0u);
}

TEST(ChartRender, FailuresLeaveNoPartFile) {
  TempDir dir;
  auto printer = testing::cmyk();
  const Chart chart = by_name("white-tests", printer, identity_shaper());
  printer.prn.magic = "AB\"";
  try {
    render_to(chart, printer, dir / "w.prn");
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "prn.magic must be exactly 4 ASCII characters, got \"AB\\\"\"");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The final name is taken by a folder with something in it: the rename fails.
  printer.prn.magic = "ABCD";
  std::filesystem::create_directories(dir / "w.prn/inside");
  EXPECT_THROW(render_to(chart, printer, dir / "w.prn"), vask_base::Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "w.prn.part"));

  // A folder in the part file's place: the failure names the part file, and the folder,
  // which the chart didn't make, stays.
  std::filesystem::create_directories(dir / "v.prn.part");
  std::string message = "(no error)";
  try {
    render_to(chart, printer, dir / "v.prn");
  } catch (const vask_base::Error& e) {
    message = e.display();
  }
  EXPECT_EQ(message, "creating " + (dir / "v.prn.part").string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "v.prn.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "v.prn"));

  // Directly into a sink: the magic is refused before anything is written.
  printer.prn.magic = "ABC";
  std::vector<uint8_t> bytes;
  EXPECT_THROW(render(chart, printer, {}, std::make_unique<prn::VectorSink>(&bytes)), vask_base::Error);
  EXPECT_TRUE(bytes.empty());
}

// A folder or file that isn't UTF-8 is named as text in the failures, each ill-formed byte one
// U+FFFD: the messages go to the log and the desktop, which take UTF-8 only.
TEST(ChartRender, NamesThatArentUtf8AreShownAsText) {
  TempDir dir;
  const auto printer = testing::cmyk();
  const Chart chart = by_name("white-tests", printer, identity_shaper());
  std::ofstream(dir / "f\xe9") << "a file, not a folder";
  std::filesystem::create_directories(dir / "w\xe9.prn/inside");
  const std::string at = dir.path().string();
  struct Case {
    const char* prn;
    std::string message_start;
  };
  const Case cases[] = {
      {"f\xe9/w.prn", "creating " + at + "/f\uFFFD: Not a directory"},
      {"w\xe9.prn", "renaming " + at + "/w\uFFFD.prn.part to " + at + "/w\uFFFD.prn: "},
  };
  for (const Case& c : cases) {
    std::string message = "(no error)";
    try {
      render_to(chart, printer, dir / c.prn);
    } catch (const vask_base::Error& e) {
      message = e.display();
    }
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
}

}  // namespace
}  // namespace corvel_core::charts
