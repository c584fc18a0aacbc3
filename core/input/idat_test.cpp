/*
 * Builds zlib streams from repeatable data, cuts them into PNG chunks in a temporary file and
 * checks what IdatReader gives back. Data goes through bytes_with_repeats, zlib_of and chunks_of
 * to read_rows, which opens the file, reads it row by row and calls finish() only if every read
 * succeeded. A fault may thus show in `all` or only in `finished`, and the tests pick the one that
 * fits.
 */
#include "core/input/internal/idat.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/input/testing/fixtures.hpp"

namespace corvel_core::input::internal {
namespace {

std::vector<uint8_t> bytes_with_repeats(size_t n, size_t distance) {
  std::vector<uint8_t> v(n);
  uint32_t s = 99;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    // Past the first `distance` bytes, about three in four copy the byte `distance` back, giving
    // deflate matches at that distance; the fixed seed makes every run the same.
    v[i] = i >= distance && (s >> 16) % 4 != 0 ? v[i - distance] : static_cast<uint8_t>(s >> 24);
  }
  return v;
}

std::vector<uint8_t> zlib_of(const std::vector<uint8_t>& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

void put32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void chunk(std::string& file, const char* type, const uint8_t* data, size_t n, bool good_crc = true) {
  put32(file, static_cast<uint32_t>(n));
  const size_t at = file.size();
  file.append(type, 4);
  file.append(reinterpret_cast<const char*>(data), n);
  // The CRC covers type and data but not the length, hence n + 4 bytes from `at`.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(file.data() + at), static_cast<uInt>(n + 4)));
  put32(file, good_crc ? crc : crc ^ 1);
}

// The stream split into IDAT chunks of the given sizes (the last takes the rest), then IEND.
std::string chunks_of(const std::vector<uint8_t>& z, std::vector<size_t> sizes, int bad_crc = -1) {
  std::string file = "lead";  // the chunks start past a few bytes, as after a PNG's header
  size_t at = 0;
  // Sizes {1, 0, 7} give chunks of 1, 0 and 7 bytes and one with the rest; an empty list gives a
  // single chunk. Sizes past the stream's end are cut to what is left.
  for (size_t k = 0; at < z.size() || k < sizes.size(); ++k) {
    const size_t n = k < sizes.size() ? std::min(sizes[k], z.size() - at) : z.size() - at;
    chunk(file, "IDAT", z.data() + at, n, static_cast<int>(k) != bad_crc);
    at += n;
    if (k >= sizes.size()) break;
  }
  chunk(file, "IEND", nullptr, 0);
  return file;
}

struct Read {
  bool all = false, finished = false;
  std::vector<uint8_t> got;
};
Read read_rows(const std::string& file, size_t total, size_t row, uint64_t limit = UINT32_MAX) {
  const testing::TempDir dir;
  const auto path = dir / "f";
  std::ofstream(path, std::ios::binary) << file;
  // Offset 4 skips "lead"; the temporary ofstream above has already closed, so its bytes are
  // written out.
  std::optional<IdatReader> r = IdatReader::open(path, 4, limit);
  EXPECT_TRUE(r.has_value());
  Read out;
  out.got.resize(total);
  out.all = true;
  for (size_t at = 0; at < total && out.all; at += row) out.all = r->read(out.got.data() + at, std::min(row, total - at));
  out.finished = out.all && r->finish();
  return out;
}

TEST(IdatReader, InflatesAcrossChunksInPiecesOfAnySize) {
  const std::vector<uint8_t> data = bytes_with_repeats(700'000, 3001);
  const std::vector<uint8_t> z = zlib_of(data);
  // The 1-byte chunk parts the two bytes of the zlib header, the zeros are chunks fill() must pass
  // over, and kPiece + 3 asks for a chunk that one piece can't hold.
  const std::vector<std::vector<size_t>> splits = {{}, {1, 0, 7, 8192}, {2, 0, 0, 300'000}, {IdatReader::kPiece + 3}};
  for (const auto& sizes : splits)
    for (size_t row : {size_t{1} + 2 * 4321, size_t{100'000}, data.size()}) {
      const Read r = read_rows(chunks_of(z, sizes), data.size(), row);
      ASSERT_TRUE(r.all) << sizes.size() << " " << row;
      EXPECT_TRUE(r.finished) << sizes.size() << " " << row;
      EXPECT_EQ(r.got, data);
    }
}

TEST(IdatReader, FaultsEndTheReadOrTheFinish) {
  const std::vector<uint8_t> data = bytes_with_repeats(200'000, 700);
  const std::vector<uint8_t> z = zlib_of(data);
  const size_t n = data.size();
  // A bad CRC, a file cut short, more asked than the stream holds, a chunk over the limit.
  EXPECT_FALSE(read_rows(chunks_of(z, {1000, 5000}, 1), n, 4096).all);
  EXPECT_FALSE(read_rows(chunks_of(z, {}).substr(0, z.size() / 2), n, 4096).all);
  // The stream ends one byte before the last row is full, so avail_out stays above 0.
  EXPECT_FALSE(read_rows(chunks_of(z, {}), n + 1, 4096).all);
  EXPECT_FALSE(read_rows(chunks_of(z, {1000}), n, 4096, 999).all);
  // Damaged data.
  std::vector<uint8_t> broken = z;
  broken[z.size() / 3] ^= 0x55;
  broken[z.size() / 3 + 1] ^= 0xAA;
  // chunks_of takes its CRCs over the broken bytes, so they match and only inflate can notice: in
  // a read, or at the Adler-32 check in finish().
  const Read damaged = read_rows(chunks_of(broken, {}), n, 4096);
  EXPECT_FALSE(damaged.all && damaged.got == data && damaged.finished);

  // Every row read, but the data doesn't end where the rows do.
  const Read fewer = read_rows(chunks_of(z, {}), n - 1, 4096);
  EXPECT_TRUE(fewer.all);
  // finish() offers one spare byte of output, and the unread last byte fills it.
  EXPECT_FALSE(fewer.finished);
  std::vector<uint8_t> tail = z;
  tail.push_back(0);
  EXPECT_FALSE(read_rows(chunks_of(tail, {}), n, 4096).finished);
  std::string extra = chunks_of(z, {});
  // An empty chunk is 12 bytes: length, type and CRC, 4 each.
  extra.resize(extra.size() - 12);  // IEND off
  const uint8_t more[3] = {1, 2, 3};
  chunk(extra, "IDAT", more, 3);
  chunk(extra, "IEND", nullptr, 0);
  EXPECT_FALSE(read_rows(extra, n, 4096).finished);
  std::string empty_after = chunks_of(z, {});
  empty_after.resize(empty_after.size() - 12);
  chunk(empty_after, "IDAT", nullptr, 0);
  chunk(empty_after, "IEND", nullptr, 0);
  // An empty IDAT brings no input, so fill() goes on to IEND and finish() still succeeds.
  EXPECT_TRUE(read_rows(empty_after, n, 4096).finished);
}

// zlib keeps to the window the stream's header names, as libpng's reading does: a stream
// that says 512 bytes but copies from 700 back fails.
TEST(IdatReader, KeepsToTheStreamsWindow) {
  const std::vector<uint8_t> data = bytes_with_repeats(50'000, 700);
  std::vector<uint8_t> z = zlib_of(data);
  ASSERT_EQ(z[0], 0x78);
  z[0] = 0x18;  // CINFO 1: a 512-byte window
  z[1] = static_cast<uint8_t>((z[1] & 0xE0) | 0);
  // The header's two bytes, read as a big-endian number, must be a multiple of 31. With 0x9C the
  // line above leaves 0x80: 0x1880 is 6272, remainder 10, so 21 is added and 0x1895 is 6293 = 31 ×
  // 203. The outer % 31 adds nothing when the remainder is already 0.
  z[1] = static_cast<uint8_t>(z[1] + (31 - (z[0] * 256 + z[1]) % 31) % 31);
  ASSERT_EQ((z[0] * 256 + z[1]) % 31, 0);
  EXPECT_FALSE(read_rows(chunks_of(z, {}), data.size(), 4096).all);
}

TEST(IdatReader, MissingFile) {
  EXPECT_FALSE(IdatReader::open("/nonexistent/f.png", 8, 1000).has_value());
}

}  // namespace
}  // namespace corvel_core::input::internal
