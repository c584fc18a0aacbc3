#include "core/prn/writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "core/prn/error.hpp"
#include "core/prn/test_util.hpp"

namespace corvel_core::prn {
namespace {

using testing::header_for;
using testing::TempDir;

std::vector<uint8_t> packed(std::vector<uint8_t> levels) {
  std::vector<uint8_t> out(row_bytes_for(static_cast<uint32_t>(levels.size())));
  pack_row(levels.data(), static_cast<uint32_t>(levels.size()), out);
  return out;
}

template <class F>
PrnError prn_error(F&& f) {
  try {
    f();
  } catch (const PrnError& e) {
    return e;
  }
  ADD_FAILURE() << "no PrnError";
  return PrnError::io_message("none");
}

TEST(PrnPack, RowsPackFirstPixelHighAndPadWithZeros) {
  struct Case {
    std::vector<uint8_t> levels;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {{3, 0, 1, 2}, {0xC6, 0, 0, 0}},
      {{0, 0, 0, 0, 2, 3}, {0x00, 0xB0, 0, 0}},
      {{3, 2, 1, 0}, {0xE4, 0, 0, 0}},
      {{1}, {0x40, 0, 0, 0}},
      // 16 pixels fill the row exactly; 17 take a second word whose byte 4 holds pixel 16.
      {std::vector<uint8_t>(16, 3), {0xFF, 0xFF, 0xFF, 0xFF}},
      {[] { std::vector<uint8_t> v(17, 0); v[16] = 2; return v; }(), {0, 0, 0, 0, 0x80, 0, 0, 0}},
      // Only the low two bits of a level count: neighbours are never overwritten.
      {{7, 0, 0, 4}, {0xC0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(packed(c.levels), c.bytes) << ::testing::PrintToString(c.levels);
}

// Rows long enough for the wide packing (128 levels at a time) and every way they can end:
// each byte is its four levels' low bits, first pixel highest, as the plain rule gives them.
TEST(PrnPack, LongRowsPackByteForByteAsThePlainRule) {
  std::mt19937 rng(11);
  for (const uint32_t width : {127u, 128u, 129u, 255u, 256u, 300u, 509u, 512u, 16'440u, 16'443u}) {
    std::vector<uint8_t> levels(width);
    for (uint8_t& l : levels) l = static_cast<uint8_t>(rng());  // high bits set too: ignored
    std::vector<uint8_t> want(row_bytes_for(width), 0);
    for (uint32_t x = 0; x < width; ++x) want[x / 4] |= static_cast<uint8_t>((levels[x] & 3) << (6 - 2 * (x % 4)));
    EXPECT_EQ(packed(levels), want) << width;
    // Fewer bytes than the width needs: the first pixels only.
    std::vector<uint8_t> shorter(width / 8);
    pack_row(levels.data(), width, shorter);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), want.begin())) << width;
  }
}

TEST(PrnPack, RowLengthRule) {
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 4}, {16, 4}, {17, 8}, {1000, 252}, {0, 0}, {0xFFFFFFFF, 1u << 30}};
  for (auto [width, bytes] : cases) EXPECT_EQ(row_bytes_for(width), bytes) << width;
}

TEST(PrnPack, CountTable) {
  const auto& t = count_packed();
  using C = std::array<uint8_t, 4>;
  EXPECT_EQ(t[0x00], (C{4, 0, 0, 0}));
  EXPECT_EQ(t[0xE4], (C{1, 1, 1, 1}));
  EXPECT_EQ(t[0x55], (C{0, 4, 0, 0}));
  EXPECT_EQ(t[0xFF], (C{0, 0, 0, 4}));
  EXPECT_EQ(t[0xC6], (C{1, 1, 1, 1}));
}

TEST(PrnPack, CountRowMatchesLevels) {
  // Long enough to cross the writer's internal flush of its 16-bit lanes several times.
  std::mt19937 rng(7);
  std::vector<uint8_t> levels(300'001);
  std::array<uint64_t, 4> want{};
  for (size_t i = 0; i < levels.size(); ++i) {
    levels[i] = (i % 97 < 40) ? 0 : static_cast<uint8_t>(rng() % 4);
    ++want[levels[i]];
  }
  want[0] = 0;
  std::vector<uint8_t> row(row_bytes_for(static_cast<uint32_t>(levels.size())));
  pack_row(levels.data(), static_cast<uint32_t>(levels.size()), row);
  std::array<uint64_t, 4> got{};
  count_row(row, got);
  EXPECT_EQ(got, want);
}

// Rows of one byte repeated (long enough that every byte's count passes what a byte lane of
// the wide counting holds) and rows that end in every way: counts as the table gives them.
TEST(PrnPack, CountRowIsTheTableSumForAnyBytesAndLength) {
  std::mt19937 rng(5);
  const auto by_table = [](std::span<const uint8_t> row) {
    std::array<uint64_t, 4> c{};
    for (const uint8_t b : row)
      for (size_t l = 1; l < 4; ++l) c[l] += count_packed()[b][l];
    return c;
  };
  std::vector<std::vector<uint8_t>> rows;
  for (const uint8_t b : {0xFF, 0x55, 0xAA, 0xE4, 0x01, 0x00}) rows.emplace_back(100'000, b);
  for (const size_t n : {1u, 31u, 32u, 33u, 2016u, 2017u, 4110u, 70'001u}) {
    std::vector<uint8_t> row(n);
    for (size_t i = 0; i < n; ++i) row[i] = (i / 40) % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    rows.push_back(std::move(row));
  }
  for (const std::vector<uint8_t>& row : rows) {
    std::array<uint64_t, 4> got{0, 0, 0, 7};  // added to, not replaced
    count_row(row, got);
    std::array<uint64_t, 4> want = by_table(row);
    want[3] += 7;
    EXPECT_EQ(got, want) << row.size() << " bytes from " << int{row[0]};
  }
}

TEST(PrnWriter, FileSizeDigestAndDropCounts) {
  TempDir dir;
  const auto path = dir / "job.prn";
  const PrnHeader h = header_for(1000, 100, 4);
  std::mt19937 rng(42);
  DropCounts want;
  want.per_channel.assign(4, {0, 0, 0, 0});
  std::vector<std::vector<uint8_t>> first_line;
  {
    PrnWriter w(std::make_unique<FileSink>(path, 4096), h);
    std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(1000 + 3));
    for (uint32_t line = 0; line < 100; ++line) {
      for (size_t c = 0; c < 4; ++c)
        for (size_t x = 0; x < rows[c].size(); ++x) {
          rows[c][x] = static_cast<uint8_t>(rng() % 4);
          // Entries past the width are ignored, so they must not be counted.
          if (x < 1000 && rows[c][x]) ++want.per_channel[c][rows[c][x]];
        }
      if (line == 0) first_line = rows;
      w.write_line(rows);
    }
    EXPECT_EQ(w.lines_written(), 100u);
    const PrnSummary s = w.finish();
    EXPECT_EQ(s.header, h);
    EXPECT_EQ(s.drops, want);
    EXPECT_EQ(s.sha256, testing::sha256sum(path));
    EXPECT_EQ(s.sha256.size(), 64u);
  }
  const auto bytes = testing::read_bytes(path);
  ASSERT_EQ(bytes.size(), 100'848u);
  const auto head = to_bytes(h);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  // The second channel row of the first line follows the first at 48 + 252.
  std::vector<uint8_t> row1(252);
  pack_row(first_line[1].data(), 1000, row1);
  EXPECT_TRUE(std::equal(row1.begin(), row1.end(), bytes.begin() + 48 + 252));
}

TEST(PrnWriter, NoLinesIsTheHeaderAlone) {
  TempDir dir;
  const auto path = dir / "empty.prn";
  PrnWriter w(std::make_unique<FileSink>(path), header_for(100, 0, 5));
  const PrnSummary s = w.finish();
  EXPECT_EQ(testing::read_bytes(path).size(), 48u);
  EXPECT_EQ(s.sha256, testing::sha256sum(path));
  EXPECT_EQ(s.drops.per_channel.size(), 5u);
}

TEST(PrnWriter, EmptyLineWritesZerosAndCountsNothing) {
  std::vector<uint8_t> out;
  PrnWriter w(std::make_unique<VectorSink>(&out), header_for(20, 1, 2));
  const std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(20, 0));
  w.write_line(rows);
  const PrnSummary s = w.finish();
  ASSERT_EQ(out.size(), 48u + 2 * 8);
  EXPECT_TRUE(std::all_of(out.begin() + 48, out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(s.drops.per_channel, (std::vector<std::array<uint64_t, 4>>(2, {0, 0, 0, 0})));
}

TEST(PrnWriter, LineErrorsWriteNothingOfTheLine) {
  struct Case {
    size_t rows;
    size_t short_channel;  // a row of 16 pixels in this channel; SIZE_MAX for none
    PrnError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {3, SIZE_MAX, PrnError::Kind::ChannelCount, "row has 3 channels, header has 4"},
      {5, SIZE_MAX, PrnError::Kind::ChannelCount, "row has 5 channels, header has 4"},
      {4, 2, PrnError::Kind::ShortRow, "row of channel 2 has 16 pixels, header width is 17"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    PrnWriter w(std::make_unique<VectorSink>(&out), header_for(17, 1, 4));
    std::vector<std::vector<uint8_t>> rows(c.rows, std::vector<uint8_t>(17, 3));
    if (c.short_channel != SIZE_MAX) rows[c.short_channel].resize(16);
    const PrnError e = prn_error([&] { w.write_line(rows); });
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.display(), c.message);
    EXPECT_EQ(out.size(), 48u) << c.message;
    EXPECT_EQ(w.lines_written(), 0u);
  }
}

TEST(PrnWriter, FinishRefusesAWrongLineCount) {
  for (auto [written, promised] : {std::pair{101u, 100u}, std::pair{99u, 100u}}) {
    std::vector<uint8_t> out;
    PrnWriter w(std::make_unique<VectorSink>(&out), header_for(8, promised, 1));
    const std::vector<std::vector<uint8_t>> rows(1, std::vector<uint8_t>(8, 1));
    for (uint32_t k = 0; k < written; ++k) w.write_line(rows);
    const PrnError e = prn_error([&] { (void)w.finish(); });
    EXPECT_EQ(e.kind(), PrnError::Kind::LineCountMismatch);
    EXPECT_EQ(e.display(), fmt::format("wrote {} lines but the header promised {}", written, promised));
  }
}

TEST(PrnWriter, WriteFailuresAreIo) {
  // /dev/full refuses every write with ENOSPC: at the header with a tiny buffer, at the final
  // flush with a large one.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const PrnError at_header = prn_error([] { PrnWriter w(std::make_unique<FileSink>("/dev/full", 1), header_for(8, 1, 1)); });
  EXPECT_EQ(at_header.kind(), PrnError::Kind::Io);
  EXPECT_EQ(at_header.display(), "writing /dev/full: No space left on device (os error 28)");  // names the file
  EXPECT_EQ(at_header.os_errno(), ENOSPC);

  PrnWriter w(std::make_unique<FileSink>("/dev/full"), header_for(8, 1, 1));
  w.write_line(std::vector<std::vector<uint8_t>>(1, std::vector<uint8_t>(8, 2)));
  const PrnError at_finish = prn_error([&] { (void)w.finish(); });
  EXPECT_EQ(at_finish.kind(), PrnError::Kind::Io);

  TempDir dir;
  const PrnError no_folder = prn_error([&] { FileSink s(dir / "missing" / "x.prn"); });
  EXPECT_EQ(no_folder.display(), "No such file or directory (os error 2)");
}

// A file synced behind its writer every few kilobytes (a thread of the sink's own) keeps every
// byte in order, whether the sink is closed or dropped, and a file that can't be synced (a
// FIFO) is still written whole and closes without a failure.
TEST(FileSink, SyncedBehindTheWriterKeepsEveryByte) {
  struct Case {
    const char* name;
    bool fifo, close;
  };
  const Case cases[] = {{"file, closed", false, true}, {"file, dropped", false, false}, {"fifo, closed", true, true}};
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(300'000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path path = dir / "out.prn";
    std::vector<uint8_t> read;
    std::thread reader;
    struct Join {
      std::thread& t;
      ~Join() {
        if (t.joinable()) t.join();
      }
    } join{reader};  // after the sink has closed its end, however the test leaves
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      reader = std::thread([&] {
        std::ifstream in(path, std::ios::binary);
        read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      });
    }
    {
      FileSink sink(path, 1000, 4096);
      // Pieces larger and smaller than the buffer, so both write paths cross the sync marks.
      for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n * 7 % 5003 + 1)
        sink.write(std::span<const uint8_t>(bytes).subspan(at, std::min(n, bytes.size() - at)));
      if (c.close) {
        EXPECT_NO_THROW(sink.close());
      }
    }
    if (c.fifo) {
      reader.join();
    } else {
      std::ifstream in(path, std::ios::binary);
      read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(read == bytes) << read.size() << " bytes of " << bytes.size();
  }
}

}  // namespace
}  // namespace corvel_core::prn
