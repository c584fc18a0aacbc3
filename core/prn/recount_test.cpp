#include "core/prn/recount.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/prn/error.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/test_util.hpp"
#include "core/prn/writer.hpp"

namespace corvel_core::prn {
namespace {

using testing::header_for;
using testing::TempDir;

// Writes random levels through the writer to a file and returns its summary.
PrnSummary write_random(const std::filesystem::path& path, uint32_t width, uint32_t lines, uint32_t channels) {
  PrnWriter w(std::make_unique<FileSink>(path), header_for(width, lines, channels));
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> rows(channels, std::vector<uint8_t>(width));
  for (uint32_t y = 0; y < lines; ++y) {
    for (auto& r : rows)
      for (auto& v : r) v = static_cast<uint8_t>(rng() % 4);
    w.write_line(std::span<const std::vector<uint8_t>>(rows));
  }
  return w.finish();
}

TEST(PrnRecount, EqualsTheWritersSummary) {
  struct Case {
    uint32_t width, lines, channels;
  };
  for (const Case c : {Case{37, 11, 4}, Case{64, 3, 6}, Case{1, 1, 1}, Case{5, 0, 2}}) {
    TempDir dir;
    const auto path = dir / "a.prn";
    const PrnSummary written = write_random(path, c.width, c.lines, c.channels);
    PrnReader r = open_file(path);
    EXPECT_EQ(recount(r), written) << c.width << "x" << c.lines << "x" << c.channels;
    EXPECT_EQ(written.sha256, testing::sha256sum(path));
  }
}

TEST(PrnRecount, ZeroWidthLinesCountNothing) {
  TempDir dir;
  const auto path = dir / "empty.prn";
  PrnWriter w(std::make_unique<FileSink>(path), header_for(0, 3, 2));
  std::vector<std::vector<uint8_t>> rows(2);
  for (int i = 0; i < 3; ++i) w.write_line(std::span<const std::vector<uint8_t>>(rows));
  const PrnSummary written = w.finish();
  for (const auto& ch : written.drops.per_channel) EXPECT_EQ(ch, (std::array<uint64_t, 4>{0, 0, 0, 0}));
  // Lines of no bytes say nothing a reader could walk through: such a file doesn't open.
  EXPECT_THROW((void)open_file(path), PrnError);
  // Without lines the same width opens and recounts to the writer's summary.
  PrnWriter none(std::make_unique<FileSink>(path), header_for(0, 0, 2));
  const PrnSummary empty = none.finish();
  PrnReader r = open_file(path);
  EXPECT_EQ(recount(r), empty);
}

TEST(PrnRecount, PackedLineRefusesExtraRowsAndCountsPadding) {
  PrnWriter w(std::make_unique<DiscardSink>(), header_for(4, 1, 1));
  const std::vector<uint8_t> row = {0xFF, 0, 0, 0x40};  // four large, one small (in padding)
  std::vector<std::span<const uint8_t>> two = {row, row};
  EXPECT_THROW(w.write_packed_line(two), PrnError);
  std::vector<std::span<const uint8_t>> one = {row};
  w.write_packed_line(one);
  const PrnSummary s = w.finish();
  EXPECT_EQ(s.drops.per_channel[0], (std::array<uint64_t, 4>{0, 1, 0, 4}));
}

}  // namespace
}  // namespace corvel_core::prn
