/*
 * Checks opening and line reading against real files in a temporary folder. Broken files are made
 * by file_of, which puts a chosen header before zero bytes, so the header and the body length can
 * be made to disagree at will. Good files come from PrnWriter and must read back byte for byte.
 * The remaining tests cover the states around reading: no lines at all, the end reached more than
 * once, and a file that shrinks while it is open.
 */
#include "core/prn/reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/prn/error.hpp"
#include "core/prn/test_util.hpp"
#include "core/prn/writer.hpp"

namespace corvel_core::prn {
namespace {

using testing::header_for;
using testing::TempDir;

// A file of a header and `body` bytes of zeros.
std::vector<uint8_t> file_of(const PrnHeader& h, uint64_t body) {
  // The body length is given apart from the header, so a caller can make it too long, too short or
  // right.
  const auto head = to_bytes(h);
  std::vector<uint8_t> out(48 + body, 0);
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

// Widening the first factor makes the whole product 64-bit, as the multiplication runs from left
// to right.
uint64_t body_of(const PrnHeader& h) { return uint64_t{h.bytes_per_row} * h.lines * h.channels; }

TEST(PrnReader, OpenErrorsInOrder) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PrnError::Kind kind;
    std::string message;
  };
  // Apart from bpp this header is sound, and its case gets a body of the right size, so no other
  // check can be the one that fails.
  PrnHeader bpp1 = header_for(1000, 100, 4);
  bpp1.bpp = 1;
  // Width 17 needs two groups of 16 pixels, so 8 bytes are expected; the body is 5 bytes long to
  // agree with the wrong value.
  PrnHeader row5 = header_for(17, 1, 1);
  row5.bytes_per_row = 5;
  PrnHeader zero_x = header_for(16, 1, 1, 0, 720);
  PrnHeader zero_y = header_for(16, 1, 1, 720, 0);
  // 2^30 × 2^31 × 8 = 2^64: a 64-bit product would wrap to 0 and describe the header alone.
  PrnHeader wraps = header_for(0xFFFFFFFF, 0x80000000u, 8);
  // Huge numbers that a file of the header alone satisfies.
  PrnHeader many_channels = header_for(17000, 0, 1'000'000);
  // The width is a multiple of 16 near the 32-bit limit. With 0 lines the described size is still
  // 48, so the file gets past the size check and the width limit has to refuse it.
  PrnHeader wide = header_for(0xFFFFFFF0u, 0, 1);
  // Lines of 0 bytes: a 48-byte file would claim up to 2^32 - 1 of them.
  PrnHeader no_width = header_for(0, 0xFFFFFFFF, 4);
  // 7 lines of 0 channels also describe 48 bytes, so size alone would accept this file.
  PrnHeader no_channels = header_for(16, 7, 0);
  const PrnHeader good = header_for(1000, 100, 4);
  auto longer = file_of(good, body_of(good) + 1);
  // Two faults in one file: the body is 10 bytes where the header describes far more, and the
  // expected error shows that bpp is judged before size.
  auto bad_bpp_and_size = file_of(bpp1, 10);
  const Case cases[] = {
      {"47 bytes", std::vector<uint8_t>(47, 0), PrnError::Kind::Io,
       "the file is 47 bytes, shorter than the 48-byte header of a PRN file: it isn't one, or it was cut short"},
      {"1 byte", std::vector<uint8_t>(1, 0), PrnError::Kind::Io,
       "the file is 1 byte, shorter than the 48-byte header of a PRN file: it isn't one, or it was cut short"},
      {"empty", {}, PrnError::Kind::Io,
       "the file is 0 bytes, shorter than the 48-byte header of a PRN file: it isn't one, or it was cut short"},
      {"bpp 1", file_of(bpp1, body_of(bpp1)), PrnError::Kind::UnsupportedBpp,
       "unsupported bits per pixel 1 (only 2 is supported)"},
      {"bpp 1 and a wrong size", bad_bpp_and_size, PrnError::Kind::UnsupportedBpp,
       "unsupported bits per pixel 1 (only 2 is supported)"},
      {"row length", file_of(row5, 5), PrnError::Kind::BadRowLength,
       "header bytes_per_row 5 does not match width 17 (expected 8)"},
      {"one byte more", longer, PrnError::Kind::SizeMismatch, "file is 100849 bytes but the header describes 100848"},
      {"one byte less", file_of(good, body_of(good) - 1), PrnError::Kind::SizeMismatch,
       "file is 100847 bytes but the header describes 100848"},
      {"wrapping size", file_of(wraps, 0), PrnError::Kind::SizeMismatch,
       "file is 48 bytes but the header describes 18446744073709551615"},
      {"zero xdpi", file_of(zero_x, 4), PrnError::Kind::ZeroResolution, "header resolution 0x720 dpi must be non-zero"},
      {"zero ydpi", file_of(zero_y, 4), PrnError::Kind::ZeroResolution, "header resolution 720x0 dpi must be non-zero"},
      {"channels", file_of(many_channels, 0), PrnError::Kind::TooLarge,
       "header has 1000000 channels of 17000 pixels, more than a PRN may hold (at most 64 channels of 1048576 pixels)"},
      {"width", file_of(wide, 0), PrnError::Kind::TooLarge,
       "header has 1 channels of 4294967280 pixels, more than a PRN may hold (at most 64 channels of 1048576 pixels)"},
      {"no width", file_of(no_width, 0), PrnError::Kind::EmptyLines,
       "{dir}/bad.prn: the header describes 4294967295 lines of 0 bytes (width 0, 4 channels)"},
      {"no channels", file_of(no_channels, 0), PrnError::Kind::EmptyLines,
       "{dir}/bad.prn: the header describes 7 lines of 0 bytes (width 16, 0 channels)"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "bad.prn";
    testing::write_bytes(path, c.bytes);
    try {
      (void)open_file(path);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const PrnError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      std::string message = c.message;
      // The temporary folder's name is known only at run time, so the table carries a 5-character
      // mark that is replaced here.
      if (message.starts_with("{dir}")) message.replace(0, 5, dir.path().string());
      EXPECT_EQ(e.display(), message) << c.what;
    }
  }
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  testing::write_bytes(dir / "caf\xe9.prn", file_of(no_channels, 0));
  // 0xE9 would begin a three-byte UTF-8 sequence, but a dot follows it, so that one byte is
  // ill-formed and the rest of the name stays as it is.
  try {
    (void)open_file(dir / "caf\xe9.prn");
    ADD_FAILURE() << "opened";
  } catch (const PrnError& e) {
    EXPECT_EQ(e.display(), (dir / "caf\uFFFD.prn").string() + ": the header describes 7 lines of 0 bytes (width 16, 0 channels)");
  }
}

TEST(PrnReader, MissingFileAndFolderAreIo) {
  TempDir dir;
  // On Linux a folder can be opened read-only, so its error comes from the first read and not from
  // open. Both messages carry the system's error number.
  for (auto [path, message] : {std::pair{dir / "none.prn", "No such file or directory (os error 2)"},
                               std::pair{dir.path(), "Is a directory (os error 21)"}}) {
    try {
      (void)open_file(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const PrnError& e) {
      EXPECT_EQ(e.kind(), PrnError::Kind::Io);
      EXPECT_EQ(e.display(), message);
    }
  }
}

TEST(PrnReader, HeaderAloneOpensWithNoLines) {
  TempDir dir;
  const auto path = dir / "empty.prn";
  PrnHeader h = header_for(100, 0, 4);
  h.magic = {0, 0, 0, 0};  // any magic opens
  testing::write_bytes(path, file_of(h, 0));
  PrnReader r = open_file(path);
  EXPECT_EQ(r.header(), h);
  // Width 100 takes 28 bytes a row, so the line is 112 bytes. The 0xAB fill would reveal a
  // read_line that wrote to the buffer before answering false.
  std::vector<uint8_t> line(r.line_bytes(), 0xAB);
  EXPECT_FALSE(r.read_line(line));
  EXPECT_EQ(line, std::vector<uint8_t>(r.line_bytes(), 0xAB));
}

TEST(PrnReader, WriterFilesReadBackByteForByte) {
  // Lines longer than the reader's buffer take the direct path; short ones go through it.
  for (uint32_t width : {17u, 1000u, 300'000u}) {
    TempDir dir;
    const auto path = dir / "rt.prn";
    const uint32_t lines = width > 100'000 ? 9 : 50;
    const PrnHeader h = header_for(width, lines, 3);
    // Seeding with the width gives the same levels on each run, so a failure can be repeated.
    std::mt19937 rng(width);
    std::vector<std::vector<uint8_t>> written;
    {
      // The inner block ends the writer's life before the file is opened for reading.
      PrnWriter w(std::make_unique<FileSink>(path, 1000), h);
      std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(width));
      std::vector<uint8_t> packed(h.bytes_per_row);
      for (uint32_t y = 0; y < lines; ++y) {
        std::vector<uint8_t> line;
        for (auto& row : rows) {
          for (auto& v : row) v = static_cast<uint8_t>(rng() % 4);
          // The expected line is built here, channel after channel in file order, while the writer
          // gets the unpacked levels and packs them itself.
          pack_row(row.data(), width, packed);
          line.insert(line.end(), packed.begin(), packed.end());
        }
        written.push_back(std::move(line));
        w.write_line(rows);
      }
      (void)w.finish();
    }
    PrnReader r = open_file(path);
    EXPECT_EQ(r.header(), h);
    std::vector<uint8_t> line(r.line_bytes());
    for (uint32_t y = 0; y < lines; ++y) {
      // A failed read or a wrong line ends the test, since the lines after it would be out of step
      // too.
      ASSERT_TRUE(r.read_line(line)) << y;
      ASSERT_EQ(line, written[y]) << "width " << width << " line " << y;
    }
    EXPECT_EQ(r.lines_read(), lines);
    EXPECT_FALSE(r.read_line(line));
    // Asking again after the end must give the same answer, not an error from reading past the
    // file.
    EXPECT_FALSE(r.read_line(line));
  }
}

TEST(PrnReader, LevelsUnpackFromTheTopBits) {
  // 0xC6 is 11 00 01 10 in bits, giving 3, 0, 1, 2; 0xB0 is 10 11 00 00, giving 2, 3, 0, 0.
  const uint8_t row[] = {0xC6, 0xB0};
  const uint8_t want[] = {3, 0, 1, 2, 2, 3, 0, 0};
  for (size_t x = 0; x < 8; ++x) EXPECT_EQ(level_at(row, x), want[x]) << x;
}

TEST(PrnReader, FileCutShortAfterOpeningIsIo) {
  // Longer than the reader's buffer, so the cut lies in bytes not yet read.
  TempDir dir;
  const auto path = dir / "short.prn";
  // 400,000 lines of 4 bytes make a file of 1,600,048 bytes, and opening it buffers at most the
  // first 1,048,576.
  const PrnHeader h = header_for(16, 400'000, 1);
  testing::write_bytes(path, file_of(h, body_of(h)));
  PrnReader r = open_file(path);
  // The cut leaves 300,000 whole lines and 2 bytes of the next, so the failing read has already
  // copied part of a line when the file ends.
  std::filesystem::resize_file(path, 48 + 4 * 300'000 + 2);
  std::vector<uint8_t> line(r.line_bytes());
  uint32_t read = 0;
  try {
    while (r.read_line(line)) ++read;
    ADD_FAILURE() << "read past the end";
  } catch (const PrnError& e) {
    EXPECT_EQ(e.kind(), PrnError::Kind::Io);
    EXPECT_EQ(e.display(), "failed to fill whole buffer");
  }
  // The half-read line must not be counted.
  EXPECT_EQ(read, 300'000u);
}

}  // namespace
}  // namespace corvel_core::prn
