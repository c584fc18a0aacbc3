// decode_png: the direct read of the image data against libpng's, over PNGs written here
// byte by byte (every filter, colour type and depth the direct read takes, damaged streams
// and chunks): the same pixels and profile, or the same error. load_item_rows over the same
// files: the pages of load_item_printed, decoded row by row where the direct read takes them.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/input/internal/budget.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/printed.hpp"
#include "core/input/rows.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {
namespace {

void png_put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

std::string chunk(std::string_view type, const std::string& body, bool good_crc = true) {
  std::string c;
  png_put32(c, static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type) + body;
  c += typed;
  const uint32_t crc = libdeflate_crc32(0, typed.data(), typed.size());
  png_put32(c, good_crc ? crc : crc ^ 1);
  return c;
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A PNG of stored rows (packed as the file holds them), filtered row by row.
struct Png {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t depth = 8;
  uint8_t color = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  uint8_t interlace = 0;
  std::vector<uint8_t> rows;       // height × row_bytes()
  std::vector<uint8_t> filters;    // one per row, cycled; type 5 and up are written as given
  std::string palette;             // RGB triples
  std::string trns;
  std::string before_idat;         // whole chunks, after IHDR/PLTE
  size_t idat_piece = 0;           // split the stream into IDATs of this size (0: one)
  std::string zlib;                // the stream; made from the rows when empty

  int channels() const { return color == 2 ? 3 : color == 4 ? 2 : color == 6 ? 4 : 1; }
  size_t bpp() const { return std::max<size_t>(1, size_t(channels()) * depth / 8); }
  size_t row_bytes() const { return (size_t{width} * channels() * depth + 7) / 8; }

  std::string filtered() const {
    const size_t n = row_bytes(), k = bpp();
    std::string out;
    std::vector<uint8_t> zero(n, 0);
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* x = rows.data() + y * n;
      const uint8_t* up = y == 0 ? zero.data() : rows.data() + (y - 1) * n;
      const uint8_t f = filters.empty() ? 0 : filters[y % filters.size()];
      out.push_back(static_cast<char>(f));
      for (size_t i = 0; i < n; ++i) {
        const int a = i >= k ? x[i - k] : 0, b = up[i], c = i >= k ? up[i - k] : 0;
        const int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
        out.push_back(static_cast<char>(x[i] - pred));
      }
    }
    return out;
  }

  std::string stream() const {
    if (!zlib.empty()) return zlib;
    return compress(filtered());
  }

  static std::string compress(const std::string& raw, int level = 9) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_zlib_compress_bound(c, raw.size()), '\0');
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
  }

  std::string bytes(const std::string& after = chunk("IEND", "")) const {
    std::string ihdr;
    png_put32(ihdr, width);
    png_put32(ihdr, height);
    ihdr += {static_cast<char>(depth), static_cast<char>(color), 0, 0, static_cast<char>(interlace)};
    std::string out = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    if (!palette.empty()) out += chunk("PLTE", palette);
    if (!trns.empty()) out += chunk("tRNS", trns);
    out += before_idat;
    const std::string z = stream();
    const size_t piece = idat_piece == 0 ? std::max<size_t>(z.size(), 1) : idat_piece;
    for (size_t at = 0; at < z.size(); at += piece) out += chunk("IDAT", z.substr(at, piece));
    return out + after;
  }
};

// The stream with a new header byte pair: CMF, and FLG's level and dictionary bits, the
// check bits made right.
std::string with_header(std::string z, uint8_t cmf, uint8_t flg_high) {
  z[0] = static_cast<char>(cmf);
  const unsigned flg = flg_high & 0xE0u;
  z[1] = static_cast<char>(flg + (31 - (cmf * 256u + flg) % 31) % 31);
  return z;
}

// Samples that change everywhere, so every filter predicts something different.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

Png image(uint8_t color, uint8_t depth, uint32_t w, uint32_t h, std::vector<uint8_t> filters, uint32_t seed = 7) {
  Png p;
  p.width = w;
  p.height = h;
  p.color = color;
  p.depth = depth;
  p.filters = std::move(filters);
  p.rows = noise(p.row_bytes() * h, seed);
  if (color == 3) {
    // Every index the depth can hold names an entry.
    const size_t entries = size_t{1} << std::min<int>(depth, 8);
    const std::vector<uint8_t> pal = noise(entries * 3, seed + 1);
    p.palette.assign(pal.begin(), pal.end());
  }
  return p;
}

struct Outcome {
  std::variant<std::string, Artwork> result;
  PngRoute route = PngRoute::libpng;
  uint64_t budget_left = 0;
};

Outcome decode(const std::string& file, PngRoute want, uint64_t budget_bytes = kDecodeBudgetBytes) {
  Outcome o;
  Budget budget(budget_bytes);
  try {
    o.result = decode_png(Bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()), budget, want, &o.route);
  } catch (const vask_base::Error& e) {
    o.result = std::string(e.what());
  }
  o.budget_left = budget.left();
  return o;
}

layout::JobItem item_of(const std::filesystem::path& source) {
  layout::JobItem i;
  i.source = source;
  i.width_mm = i.height_mm = 10;
  return i;
}

// load_item_printed's page, or its error.
std::variant<std::string, Artwork> printed(const layout::JobItem& item) {
  try {
    return load_item_printed(item, true, 72);
  } catch (const vask_base::Error& e) {
    return std::string(e.what());
  }
}

// Every field of the page but the pixels, which are compared over width × height × 4 bytes.
void expect_same_page(const Artwork& got, const Artwork& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.cmyk, want.cmyk);
  EXPECT_EQ(got.dpi, want.dpi);
  EXPECT_EQ(got.icc_profile, want.icc_profile);
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.warnings, want.warnings);
  const size_t n = size_t{want.width} * want.height * want.channels();
  ASSERT_EQ(want.pixels.size(), n);
  ASSERT_GE(got.pixels.size(), n);
  EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), got.pixels.begin())) << "pixels differ";
}

// The file as an item's artwork: its rows, asked for a few at a time, give load_item_printed's
// page or its error, whether a fault shows when the page is opened or when its rows reach it.
void same_in_rows_as_printed(const std::string& file) {
  static const testing::TempDir dir;
  const std::filesystem::path path = dir / "art.png";
  testing::write_file(path, file);
  const layout::JobItem item = item_of(path);
  const auto want = printed(item);
  std::variant<std::string, Artwork> got;
  try {
    ArtworkRows rows = load_item_rows(item, true, 72);
    for (uint32_t y = 1; !rows.whole(); y += 3) rows.decode_to(y);
    got = std::move(rows.art());
  } catch (const vask_base::Error& e) {
    got = std::string(e.what());
  }
  if (const auto* error = std::get_if<std::string>(&want)) {
    const auto* text = std::get_if<std::string>(&got);
    EXPECT_TRUE(text != nullptr) << "load_item_printed fails (" << *error << "), the rows decode";
    if (text != nullptr) {
      EXPECT_EQ(*text, *error);
    }
    return;
  }
  const auto* page = std::get_if<Artwork>(&got);
  EXPECT_TRUE(page != nullptr) << "the rows fail: " << std::get<std::string>(got);
  if (page != nullptr) expect_same_page(*page, std::get<Artwork>(want));
}

// The file opened for its rows and unfiltered a few rows at a time (1, 2, 3, 1, 2, 3 ...),
// its image data read from the file: none when the open refuses it, the page when every row
// decodes, "fault" at the first that doesn't.
std::optional<Outcome> in_rows(const std::string& file, uint64_t budget_bytes) {
  static const testing::TempDir dir;
  const std::filesystem::path path = dir / "rows.png";
  testing::write_file(path, file);
  Budget budget(budget_bytes);
  std::optional<OpenedPng> opened;
  try {
    opened = open_png_rows(Bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()), budget, path);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  if (!opened) return std::nullopt;
  Outcome o;
  o.route = PngRoute::direct;
  o.budget_left = budget.left();
  const uint32_t h = opened->art.height;
  for (uint32_t y = 0, step = 1; y < h; y += step, step = step % 3 + 1)
    if (!unfilter_png_rows(opened->rows, y, std::min(h, y + step))) {
      o.result = std::string("fault");
      return o;
    }
  o.result = std::move(opened->art);
  return o;
}

// Both routes give the same; returns the route the direct one took. A file the direct read
// takes without a palette opens for its rows, and they give its pixels; read as an item's
// artwork in rows it gives load_item_printed's page or error.
PngRoute same_either_way(const std::string& file, uint64_t budget_bytes = kDecodeBudgetBytes) {
  const Outcome direct = decode(file, PngRoute::direct, budget_bytes);
  const Outcome reference = decode(file, PngRoute::libpng, budget_bytes);
  const std::optional<Outcome> rows = in_rows(file, budget_bytes);
  if (budget_bytes == kDecodeBudgetBytes) same_in_rows_as_printed(file);
  const bool palette = file.size() > 25 && file[25] == 3;
  // Read from the file, the rows open for every file the direct read takes without a palette
  // (and for no palette), and give its pixels; rows that all decode are libpng's page.
  if (direct.route == PngRoute::direct && !palette) { EXPECT_TRUE(rows.has_value()); }
  if (rows) {
    EXPECT_FALSE(palette);
    EXPECT_EQ(rows->budget_left, direct.budget_left);
  }
  if (rows && direct.route == PngRoute::direct) { EXPECT_TRUE(std::holds_alternative<Artwork>(rows->result)); }
  if (rows && std::holds_alternative<Artwork>(rows->result)) {
    const auto* want = std::get_if<Artwork>(&reference.result);
    EXPECT_TRUE(want != nullptr) << "the rows decode, libpng fails";
    const auto& got = std::get<Artwork>(rows->result);
    if (want != nullptr) {
      EXPECT_EQ(got.width, want->width);
      EXPECT_EQ(got.height, want->height);
      EXPECT_EQ(got.icc_profile, want->icc_profile);
      EXPECT_TRUE(got.pixels == want->pixels) << "the rows' pixels differ";
    }
  }
  EXPECT_EQ(reference.route, PngRoute::libpng);
  EXPECT_EQ(direct.budget_left, reference.budget_left);
  if (const auto* error = std::get_if<std::string>(&reference.result)) {
    const auto* got = std::get_if<std::string>(&direct.result);
    EXPECT_TRUE(got != nullptr) << "libpng fails (" << *error << "), the direct read decodes";
    if (got != nullptr) {
      EXPECT_EQ(*got, *error);
    }
    return direct.route;
  }
  const auto& want = std::get<Artwork>(reference.result);
  const auto* got = std::get_if<Artwork>(&direct.result);
  EXPECT_TRUE(got != nullptr) << "the direct read fails: " << std::get<std::string>(direct.result);
  if (got == nullptr) return direct.route;
  EXPECT_EQ(got->width, want.width);
  EXPECT_EQ(got->height, want.height);
  EXPECT_EQ(got->icc_profile, want.icc_profile);
  EXPECT_TRUE(got->pixels == want.pixels) << "pixels differ";
  return direct.route;
}

TEST(PngDirect, EveryFilterColourTypeAndShapeDecodesAsLibpngDoes) {
  struct Layout {
    uint8_t color, depth;
  };
  const Layout layouts[] = {{0, 8}, {4, 8}, {2, 8}, {6, 8}, {3, 8}, {3, 4}, {3, 2}, {3, 1}};
  struct Shape {
    uint32_t w, h;
  };
  // One pixel, one column, one row, odd widths that end sub-byte rows part way.
  const Shape shapes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 4}, {13, 7}, {33, 3}};
  const std::vector<std::vector<uint8_t>> filter_sets = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
  for (const Layout& l : layouts)
    for (const Shape& s : shapes)
      for (const auto& filters : filter_sets) {
        SCOPED_TRACE(::testing::Message() << "colour " << int(l.color) << " depth " << int(l.depth) << ", " << s.w
                                        << "x" << s.h << ", first filter " << int(filters[0]));
        const Png p = image(l.color, l.depth, s.w, s.h, filters, s.w * 31 + s.h);
        EXPECT_EQ(same_either_way(p.bytes()), PngRoute::direct);
      }
}

TEST(PngDirect, PaethPicksEachNeighbourOnEdgeColumns) {
  // Extreme samples make the three distances tie and cross over, including at column 0
  // (no left neighbour) and the last column.
  for (const uint8_t color : {uint8_t{2}, uint8_t{6}, uint8_t{0}, uint8_t{4}}) {
    Png p = image(color, 8, 6, 6, {4});
    const uint8_t pattern[] = {0, 255, 128, 127, 1, 254, 0, 0, 255, 255};
    for (size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = pattern[(i * 7 + i / 5) % 10];
    SCOPED_TRACE(int(color));
    EXPECT_EQ(same_either_way(p.bytes()), PngRoute::direct);
  }
}

// 16-bit pages read whole stay with libpng; read from the file in rows they are read directly,
// each sample scaled to 8 bits as libpng scales it: every colour type with every filter, every
// one of the 65,536 sample values, and Paeth's ties on pixels of 6 and 8 bytes.
TEST(PngDirect, SixteenBitRowsFromTheFileAreLibpngsPixels) {
  std::vector<std::pair<std::string, Png>> cases;
  for (const uint8_t color : {uint8_t{0}, uint8_t{4}, uint8_t{2}, uint8_t{6}})
    for (const auto& filters : std::vector<std::vector<uint8_t>>{{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}})
      cases.emplace_back("colour " + std::to_string(color) + ", first filter " + std::to_string(filters[0]),
                         image(color, 16, 13, 7, filters, color * 7u + filters[0]));
  Png every = image(0, 16, 256, 256, {0, 1, 2, 3, 4});
  for (size_t v = 0; v < 65536; ++v) {
    every.rows[2 * v] = static_cast<uint8_t>(v >> 8);
    every.rows[2 * v + 1] = static_cast<uint8_t>(v);
  }
  cases.emplace_back("every value", every);
  for (const uint8_t color : {uint8_t{2}, uint8_t{6}}) {
    Png p = image(color, 16, 6, 6, {4});
    const uint8_t pattern[] = {0, 255, 128, 127, 1, 254, 0, 0, 255, 255};
    for (size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = pattern[(i * 7 + i / 5) % 10];
    cases.emplace_back("Paeth ties, colour " + std::to_string(color), p);
  }
  for (const auto& [what, png] : cases) {
    SCOPED_TRACE(what);
    const std::string file = png.bytes();
    EXPECT_EQ(same_either_way(file), PngRoute::libpng);
    const std::optional<Outcome> rows = in_rows(file, kDecodeBudgetBytes);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(std::holds_alternative<Artwork>(rows->result));
  }
}

TEST(PngDirect, StreamSplitOverManyChunksAndAProfileDecodeDirectly) {
  Png p = image(6, 8, 40, 30, {4, 1, 3, 2});
  p.idat_piece = 17;
  EXPECT_EQ(same_either_way(p.bytes()), PngRoute::direct);
  // An empty IDAT between the pieces.
  Png q = image(2, 8, 20, 10, {3});
  const std::string z = q.stream();
  q.zlib = z;
  const std::string head = q.bytes();
  const size_t first_idat = head.find("IDAT") - 4;
  const std::string file = head.substr(0, first_idat) + chunk("IDAT", z.substr(0, 10)) + chunk("IDAT", "") +
                           chunk("IDAT", z.substr(10)) + chunk("IEND", "");
  EXPECT_EQ(same_either_way(file), PngRoute::direct);

  // The fixture's PNGs come from libpng's writer, with its iCCP chunk.
  std::vector<uint16_t> samples;
  for (int i = 0; i < 7 * 5 * 3; ++i) samples.push_back(static_cast<uint16_t>(i * 11 % 256));
  const std::string with_icc = testing::png_bytes(7, 5, 3, 8, samples, std::nullopt, testing::fake_icc());
  const Outcome o = decode(with_icc, PngRoute::direct);
  ASSERT_TRUE(std::holds_alternative<Artwork>(o.result));
  EXPECT_TRUE(std::get<Artwork>(o.result).icc_profile.has_value());
  EXPECT_EQ(same_either_way(with_icc), PngRoute::direct);
}

TEST(PngDirect, FilesFromLibpngsWriterDecodeDirectly) {
  // libpng's writer picks filters row by row and names a small window for small images.
  for (const int channels : {1, 2, 3, 4})
    for (const uint32_t side : {3u, 64u, 300u}) {
      std::vector<uint16_t> samples(size_t{side} * side * channels);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * i / 7 + i / side) % 256);
      SCOPED_TRACE(::testing::Message() << channels << " channels, side " << side);
      EXPECT_EQ(same_either_way(testing::png_bytes(side, side, channels, 8, samples)), PngRoute::direct);
    }
}

TEST(PngDirect, PaletteTransparencyDecodesAsLibpngDoes) {
  struct Case {
    const char* what;
    uint8_t depth;
    std::string trns;
    PngRoute route;
  };
  const Case cases[] = {
      {"three alphas, the rest opaque", 8, std::string("\x00\x80\xff", 3), PngRoute::direct},
      {"one alpha at 2 bits", 2, std::string("\x40", 1), PngRoute::direct},
      {"every entry at 1 bit", 1, std::string("\x10\x20", 2), PngRoute::direct},
      // More alphas than entries: libpng drops the chunk.
      {"too many alphas", 1, std::string("\x10\x20\x30", 3), PngRoute::direct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Png p = image(3, c.depth, 11, 5, {4, 1});
    if (c.depth == 8)
      for (uint8_t& index : p.rows) index %= 4;  // often the entries with an alpha
    p.trns = c.trns;
    EXPECT_EQ(same_either_way(p.bytes()), c.route);
    // The alpha really comes through: some pixel is not opaque.
    const Outcome o = decode(p.bytes(), PngRoute::direct);
    ASSERT_TRUE(std::holds_alternative<Artwork>(o.result));
    const auto& px = std::get<Artwork>(o.result).pixels;
    bool translucent = false;
    for (size_t i = 3; i < px.size(); i += 4) translucent |= px[i] != 0xFF;
    EXPECT_EQ(translucent, c.trns.size() <= (size_t{1} << c.depth));
  }
}

TEST(PngDirect, LayoutsLeftToLibpngStillDecode) {
  struct Case {
    const char* what;
    Png png;
  };
  std::vector<Case> cases;
  cases.push_back({"16-bit RGB", image(2, 16, 5, 3, {4})});
  cases.push_back({"4-bit grey", image(0, 4, 5, 3, {1})});
  Png interlaced = image(6, 8, 9, 9, {0});
  interlaced.interlace = 1;
  // Adam7 passes of a 9 × 9 image: rows of the seven sub-images, each filtered with None.
  {
    std::string raw;
    const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1}, dx[] = {8, 8, 4, 4, 2, 2, 1},
              dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass)
      for (int y = y0[pass]; y < 9; y += dy[pass]) {
        if (x0[pass] >= 9) continue;
        raw.push_back('\0');
        for (int x = x0[pass]; x < 9; x += dx[pass])
          raw.append(reinterpret_cast<const char*>(&interlaced.rows[(y * 9 + x) * 4]), 4);
      }
    interlaced.zlib = Png::compress(raw);
  }
  cases.push_back({"interlaced", interlaced});
  Png rgb_trns = image(2, 8, 6, 4, {2});
  rgb_trns.trns = std::string("\x00\x10\x00\x20\x00\x30", 6);
  cases.push_back({"RGB with tRNS", rgb_trns});
  // Indices past a two-entry palette.
  Png short_palette = image(3, 8, 6, 4, {1});
  short_palette.palette.resize(6);
  cases.push_back({"palette index past the end", short_palette});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.png.bytes();
    EXPECT_EQ(same_either_way(file), PngRoute::libpng);
    EXPECT_TRUE(std::holds_alternative<Artwork>(decode(file, PngRoute::libpng).result));
  }
}

TEST(PngDirect, DamagedImageDataGivesLibpngsResult) {
  const Png base = image(2, 8, 12, 8, {4, 2});
  const std::string z = base.stream();
  const std::string raw = base.filtered();
  struct Case {
    const char* what;
    std::string file;
    bool decodes;  // what libpng makes of it
  };
  std::vector<Case> cases;
  const auto with_stream = [&](std::string stream) {
    Png p = base;
    p.zlib = std::move(stream);
    return p.bytes();
  };
  cases.push_back({"stream cut short", with_stream(z.substr(0, z.size() / 2)), false});
  cases.push_back({"one row too few", with_stream(Png::compress(raw.substr(0, raw.size() - 37))), false});
  cases.push_back({"a row too many", with_stream(Png::compress(raw + raw.substr(0, 37))), true});
  cases.push_back({"bytes after the stream", with_stream(z + "junk"), true});
  std::string bad_adler = z;
  bad_adler.back() = static_cast<char>(bad_adler.back() ^ 0x40);
  cases.push_back({"wrong Adler-32", with_stream(bad_adler), false});
  std::string bad_filter = raw;
  bad_filter[3 * (1 + 36)] = 5;
  cases.push_back({"filter type 5", with_stream(Png::compress(bad_filter)), false});
  cases.push_back({"preset dictionary flag", with_stream(with_header(z, uint8_t(z[0]), uint8_t(z[1]) | 0x20)), false});
  cases.push_back({"window over 32 KiB", with_stream(with_header(z, 0x88, uint8_t(z[1]))), false});
  // A 256-byte window named in the header, matches reaching a row (37 bytes) back over it.
  {
    Png wide = image(2, 8, 100, 4, {0});
    for (size_t y = 1; y < 4; ++y) std::copy_n(wide.rows.begin(), 300, wide.rows.begin() + y * 300);
    const std::string z_wide = Png::compress(wide.filtered());
    wide.zlib = with_header(z_wide, 0x08, uint8_t(z_wide[1]));
    cases.push_back({"distance past a small window", wide.bytes(), false});
  }
  {
    const std::string file = base.bytes();
    const size_t idat = file.find("IDAT");
    std::string bad_crc = file;
    bad_crc[idat + 4 + z.size() + 3] ^= 1;
    cases.push_back({"bad IDAT CRC", bad_crc, false});
    cases.push_back({"file ends inside IDAT", file.substr(0, idat + 4 + z.size() / 2), false});
    cases.push_back({"file ends inside the CRC", file.substr(0, idat + 4 + z.size() + 2), false});
    std::string flipped = file;
    flipped[idat + 4 + z.size() / 2] ^= 0x10;
    cases.push_back({"flipped stream byte, CRC wrong", flipped, false});
  }
  {
    // A chunk between two halves of the stream; a bad CRC on an IDAT after the end.
    Png split = base;
    split.idat_piece = z.size() / 2 + 1;
    const std::string file = split.bytes();
    const size_t second = file.find("IDAT", file.find("IDAT") + 4) - 4;
    cases.push_back({"tEXt between IDATs", file.substr(0, second) + chunk("tEXt", "a\0b") + file.substr(second), false});
    cases.push_back({"bad CRC on an IDAT after the stream",
                     base.bytes(chunk("IDAT", "extra", false) + chunk("IEND", "")), true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    same_either_way(c.file);
    EXPECT_EQ(std::holds_alternative<Artwork>(decode(c.file, PngRoute::libpng).result), c.decodes);
  }
}

TEST(PngDirect, BudgetsAreTheSameEitherWay) {
  Png p = image(6, 8, 64, 64, {4});
  p.idat_piece = 100;
  const std::string file = p.bytes();
  const uint64_t image_and_rows = 64 * 64 * 4 + 64 * sizeof(void*), row_buffers = 2 * 64 * 4;
  // Too little for the image; just the image and row table; room for the row buffers but
  // not the joined stream; room for everything.
  for (const uint64_t budget :
       {image_and_rows - 1, image_and_rows, image_and_rows + row_buffers + 2, uint64_t{1} << 20}) {
    SCOPED_TRACE(budget);
    same_either_way(file, budget);
  }
  EXPECT_EQ(decode(file, PngRoute::direct, image_and_rows).route, PngRoute::libpng);
  EXPECT_EQ(decode(file, PngRoute::direct, image_and_rows + row_buffers + 2).route, PngRoute::libpng);
  const Outcome roomy = decode(file, PngRoute::direct, uint64_t{1} << 20);
  EXPECT_EQ(roomy.route, PngRoute::direct);
  EXPECT_EQ(roomy.budget_left, (uint64_t{1} << 20) - image_and_rows);
}

// A changed stream with its Adler-32 made right again, where it still inflates at all.
std::string with_right_adler(std::string z) {
  if (z.size() < 6) return z;
  std::vector<uint8_t> out(1 << 16);
  size_t used = 0, made = 0;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const libdeflate_result r =
      libdeflate_deflate_decompress_ex(d, z.data() + 2, z.size() - 2, out.data(), out.size(), &used, &made);
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || 2 + used + 4 > z.size()) return z;
  std::string adler;
  png_put32(adler, libdeflate_adler32(1, out.data(), made));
  return z.replace(2 + used, 4, adler);
}

// Every byte of a split stream changed in turn, CRCs and Adler-32 made right again: zlib's
// inflate and the direct read agree on what each damaged stream gives. Noise (literals) and
// a smooth image (Huffman tables built for it, long matches).
TEST(PngDirect, DamagedStreamsWithRightCrcsAgreeWithLibpng) {
  Png smooth = image(0, 8, 40, 12, {2, 1, 4});
  for (size_t i = 0; i < smooth.rows.size(); ++i) smooth.rows[i] = static_cast<uint8_t>((i % 40) * 3 + i / 40);
  for (Png p : {image(6, 8, 10, 6, {4, 3, 1, 2}), smooth}) {
    p.idat_piece = 64;
    const std::string z = p.stream();
    int direct = 0;
    for (size_t at = 0; at < z.size(); ++at)
      for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x10}, uint8_t{0x80}, uint8_t{0xFF}}) {
        Png q = p;
        q.zlib = z;
        q.zlib[at] = static_cast<char>(q.zlib[at] ^ flip);
        q.zlib = with_right_adler(q.zlib);
        SCOPED_TRACE(::testing::Message() << "byte " << at << " of " << z.size() << " ^ " << int(flip));
        if (same_either_way(q.bytes()) == PngRoute::direct) ++direct;
      }
    EXPECT_GT(direct, 0);  // some changes only alter pixels, and those are read directly
  }
}

// Chunks the reader has no use for are skipped: a file carrying them decodes to exactly the
// pixels (and profile) of the same file without them, and one whose skipped chunk claims more
// bytes than the file has ends in the read error.
TEST(PngChunks, ChunksNothingReadsAreSkipped) {
  std::string extras;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "gAMA", "sRGB", "cHRM", "pHYs", "sBIT", "sPLT", "bKGD", "tIME", "eXIf"})
    extras += chunk(type, std::string(type) + std::string("\0\x78\x9c junk", 8));
  struct Case {
    const char* what;
    Png png;
  };
  Png palette = image(3, 8, 9, 4, {0, 4});
  palette.trns = std::string("\x00\x80\xff", 3);
  for (Case c : {Case{"RGBA", image(6, 8, 11, 5, {1, 4})}, Case{"palette with tRNS", palette},
                 Case{"16-bit grey", image(0, 16, 6, 3, {2})}}) {
    SCOPED_TRACE(c.what);
    const Outcome plain = decode(c.png.bytes(), PngRoute::libpng);
    ASSERT_TRUE(std::holds_alternative<Artwork>(plain.result));
    c.png.before_idat = extras;
    for (const PngRoute route : {PngRoute::direct, PngRoute::libpng}) {
      const Outcome o = decode(c.png.bytes(), route);
      ASSERT_TRUE(std::holds_alternative<Artwork>(o.result)) << std::get<std::string>(o.result);
      EXPECT_TRUE(std::get<Artwork>(o.result).pixels == std::get<Artwork>(plain.result).pixels);
    }
  }
  // The profile is still read beside skipped chunks.
  std::vector<uint16_t> samples(4 * 3 * 3, 90);
  std::string with_icc = testing::png_bytes(4, 3, 3, 8, samples, std::nullopt, testing::fake_icc());
  with_icc.insert(with_icc.find("IDAT") - 4, extras);
  const Outcome icc = decode(with_icc, PngRoute::direct);
  ASSERT_TRUE(std::holds_alternative<Artwork>(icc.result));
  EXPECT_TRUE(std::get<Artwork>(icc.result).icc_profile.has_value());

  // An sPLT that says it holds 1.9 GB, in a file of a few dozen bytes.
  std::string huge = image(2, 8, 2, 2, {0}).bytes();
  huge.resize(huge.find("IDAT") - 4);
  png_put32(huge, 0x703B4859);
  huge += "sPLT";
  huge += std::string(20, 'x');
  for (const PngRoute route : {PngRoute::direct, PngRoute::libpng}) {
    const Outcome o = decode(huge, route);
    ASSERT_TRUE(std::holds_alternative<std::string>(o.result));
    EXPECT_EQ(std::get<std::string>(o.result), "unexpected end of the PNG data");
  }
}

// ---- load_item_rows: the page decoded row by row ----

namespace rows {

std::string phys_chunk(uint32_t x, uint32_t y) {
  std::string body;
  png_put32(body, x);
  png_put32(body, y);
  body.push_back('\x01');
  return chunk("pHYs", body);
}

std::string iccp_chunk(const std::vector<uint8_t>& profile) {
  return chunk("iCCP", std::string("test\0\0", 6) + Png::compress(std::string(profile.begin(), profile.end())));
}

TEST(ArtworkRows, DirectPngsDecodeRowByRowToThePrintedPage) {
  struct Case {
    const char* what;
    Png png;
  };
  std::vector<Case> cases;
  // Each colour type with the five filters in turn (a row of each type, then again).
  for (const uint8_t color : {uint8_t{0}, uint8_t{4}, uint8_t{2}, uint8_t{6}})
    for (const uint8_t depth : {uint8_t{8}, uint8_t{16}})
      cases.push_back({"every filter", image(color, depth, 13, 11, {0, 1, 2, 3, 4}, color + depth + 3u)});
  Png split = image(6, 8, 21, 9, {4, 3, 2, 1, 0});
  split.idat_piece = 40;
  cases.push_back({"several IDAT chunks", split});
  Png icc = image(2, 8, 7, 6, {3, 4});
  icc.before_idat = iccp_chunk(testing::fake_icc()) + phys_chunk(11811, 5906);  // 300 × 150 dpi
  cases.push_back({"a profile and a density", icc});
  Png one = image(0, 8, 5, 1, {2});
  cases.push_back({"one row", one});
  // Bytes after the stream's end, found with the last row: libpng reads the page, whose rows
  // then stand for the last ones.
  Png junk = image(2, 8, 12, 8, {4, 2});
  junk.zlib = junk.stream() + "junk";
  cases.push_back({"bytes after the stream", junk});

  testing::TempDir dir;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.what << ", colour " << int(c.png.color));
    const std::filesystem::path path = dir / ("art" + std::to_string(i) + ".png");
    testing::write_file(path, c.png.bytes());
    const layout::JobItem item = item_of(path);
    const auto want = printed(item);
    ASSERT_TRUE(std::holds_alternative<Artwork>(want)) << std::get<std::string>(want);

    ArtworkRows rows = load_item_rows(item, true, 72);
    EXPECT_EQ(rows.ready(), 0u);
    EXPECT_FALSE(rows.whole());
    // Uneven steps: one row, a few, none, past the end, then again.
    const uint32_t h = c.png.height;
    uint32_t most = 0;
    for (const uint32_t asked : {1u, 4u, 4u, 2u, h + 5, h + 1}) {
      rows.decode_to(asked);
      most = std::max(most, asked);
      EXPECT_EQ(rows.ready(), std::min(most, h)) << "after asking " << asked;
    }
    EXPECT_TRUE(rows.whole());
    expect_same_page(rows.art(), std::get<Artwork>(want));
    EXPECT_EQ(rows.art().pixels.size(), std::get<Artwork>(want).pixels.size());
  }
  // The profile and the density did come through.
  const Artwork with_icc = std::get<Artwork>(printed(item_of(dir / "art9.png")));
  EXPECT_TRUE(with_icc.icc_profile.has_value());
  EXPECT_EQ(with_icc.dpi, (Dpi{11811 * 0.0254, 5906 * 0.0254}));
}

TEST(ArtworkRows, TheMovedBufferKeepsReceivingRows) {
  testing::TempDir dir;
  const Png p = image(6, 8, 9, 12, {4, 1, 2});
  testing::write_file(dir / "a.png", p.bytes());
  const Artwork want = std::get<Artwork>(printed(item_of(dir / "a.png")));

  ArtworkRows first = load_item_rows(item_of(dir / "a.png"), false, 72);
  first.decode_to(3);
  ArtworkRows rows = std::move(first);
  std::vector<uint8_t> pixels = std::move(rows.art().pixels);
  rows.decode_to(7);
  rows.decode_to(100);
  EXPECT_EQ(rows.ready(), 12u);
  Artwork got = rows.art();
  got.pixels = pixels;
  expect_same_page(got, want);
}

TEST(ArtworkRows, OtherPagesComeWhole) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    bool crop = false;
  };
  std::vector<Case> cases;
  cases.push_back({"palette", "p.png", image(3, 4, 7, 5, {1, 4}).bytes()});
  Png keyed16 = image(2, 16, 5, 3, {4});
  keyed16.trns = std::string("\x00\x10\x00\x20\x00\x30", 6);
  cases.push_back({"16-bit with a colour-key tRNS", "s.png", keyed16.bytes()});
  Png interlaced = image(0, 8, 1, 1, {0});
  interlaced.interlace = 1;  // one pixel: the first pass alone
  cases.push_back({"interlaced", "i.png", interlaced.bytes()});
  Png keyed = image(2, 8, 6, 4, {2});
  keyed.trns = std::string("\x00\x10\x00\x20\x00\x30", 6);
  cases.push_back({"colour-key tRNS", "k.png", keyed.bytes()});
  cases.push_back({"cropped item", "c.png", image(6, 8, 10, 10, {4}).bytes(), true});
  cases.push_back({"JPEG content named .png", "j.png", testing::jpeg_bytes(4, 4, 3, std::vector<uint8_t>(48, 100))});
  cases.push_back({"JPEG", "j.jpg", testing::jpeg_bytes(4, 4, 3, std::vector<uint8_t>(48, 100))});
  cases.push_back({"SVG", "v.svg",
                   "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'><rect width='5' height='6' "
                   "fill='red'/></svg>"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_file(dir / c.name, c.bytes);
    layout::JobItem item = item_of(dir / c.name);
    if (c.crop) item.crop = std::array<double, 4>{0.2, 0.1, 0.9, 0.5};
    const auto want = printed(item);
    ASSERT_TRUE(std::holds_alternative<Artwork>(want)) << std::get<std::string>(want);
    ArtworkRows rows = load_item_rows(item, true, 72);
    EXPECT_TRUE(rows.whole());
    EXPECT_EQ(rows.ready(), rows.art().height);
    rows.decode_to(1);
    expect_same_page(rows.art(), std::get<Artwork>(want));
    EXPECT_EQ(rows.art().pixels.size(), std::get<Artwork>(want).pixels.size());
  }
}

// Whether the fault is found when the page is opened or when its rows reach it, the error is
// load_item_printed's.
TEST(ArtworkRows, DamagedFilesFailAsThePrintedPageDoes) {
  const Png base = image(2, 8, 12, 8, {4, 2});
  const std::string z = base.stream();
  const std::string file = base.bytes();
  const size_t idat = file.find("IDAT");
  std::string bad_crc = file;
  bad_crc[idat + 4 + z.size() + 3] ^= 1;
  Png truncated = base;
  truncated.zlib = z.substr(0, z.size() / 2);
  std::string raw = base.filtered();
  raw[3 * (1 + 36)] = 5;
  Png filter5 = base;
  filter5.zlib = Png::compress(raw);
  // The same faults in a 16-bit page, read in rows too.
  const Png base16 = image(6, 16, 7, 9, {4, 1});
  std::string bad_crc16 = base16.bytes();
  bad_crc16[bad_crc16.find("IDAT") + 4 + base16.stream().size() + 3] ^= 1;
  Png truncated16 = base16;
  truncated16.zlib = base16.stream().substr(0, base16.stream().size() / 2);
  const std::pair<const char*, std::string> cases[] = {
      {"bad IDAT CRC", bad_crc},
      {"16-bit, bad IDAT CRC", bad_crc16},
      {"16-bit, stream cut short", truncated16.bytes()},
      {"stream cut short", truncated.bytes()},
      {"filter type 5", filter5.bytes()},
      {"file ends inside IDAT", file.substr(0, idat + 4 + z.size() / 2)},
      {"past the memory budget", testing::png_header_only(20000, 20000)},
      {"not a PNG", "not a PNG at all"},
  };
  testing::TempDir dir;
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    testing::write_file(dir / "bad.png", bytes);
    const auto want = printed(item_of(dir / "bad.png"));
    ASSERT_TRUE(std::holds_alternative<std::string>(want));
    EXPECT_NE(std::get<std::string>(want).find("loading " + (dir / "bad.png").string()), std::string::npos);
    try {
      ArtworkRows rows = load_item_rows(item_of(dir / "bad.png"), true, 72);
      rows.decode_to(UINT32_MAX);
      ADD_FAILURE() << "decoded";
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(std::string(e.what()), std::get<std::string>(want));
    }
  }
  // A file that isn't there.
  try {
    (void)load_item_rows(item_of(dir / "missing.png"), true, 72);
    ADD_FAILURE() << "opened";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(std::string(e.what()), std::get<std::string>(printed(item_of(dir / "missing.png"))));
  }
}

// Held in a ring, the rows asked for are the printed page's, each at its row mod the ring's
// size, and the ring alone is the buffer; a fault found on the way fails as the printed page
// does, or, where libpng reads the page, its rows stand for the rest.
TEST(ArtworkRows, ARingHoldsTheLatestRowsOfThePrintedPage) {
  const Png base = image(6, 8, 9, 70, {0, 1, 2, 3, 4});
  std::string bad_crc = base.bytes();
  bad_crc[bad_crc.find("IDAT") + 4 + base.stream().size() + 3] ^= 1;
  Png junk = base;
  junk.zlib = junk.stream() + "junk";
  const std::pair<const char*, std::string> cases[] = {
      {"sound", base.bytes()}, {"bytes after the stream", junk.bytes()}, {"bad IDAT CRC", bad_crc}};
  testing::TempDir dir;
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    testing::write_file(dir / "a.png", bytes);
    const auto want = printed(item_of(dir / "a.png"));
    constexpr uint32_t kHeld = 16;
    uint32_t asked_w = 0, asked_h = 0;
    ArtworkRows rows = load_item_rows(item_of(dir / "a.png"), false, 72, {}, [&](uint32_t w, uint32_t h) {
      asked_w = w;
      asked_h = h;
      return kHeld;
    });
    EXPECT_EQ(asked_w, 9u);
    EXPECT_EQ(asked_h, 70u);
    EXPECT_EQ(rows.held(), kHeld);
    EXPECT_EQ(rows.art().pixels.size(), size_t{9} * 4 * kHeld);
    try {
      for (const uint32_t to : {5u, 16u, 17u, 40u, 70u}) {
        rows.decode_to(to);
        ASSERT_TRUE(std::holds_alternative<Artwork>(want));
        const Artwork& page = std::get<Artwork>(want);
        const size_t row = size_t{9} * 4;
        for (uint32_t y = to > kHeld ? to - kHeld : 0; y < to; ++y)
          EXPECT_TRUE(std::equal(page.pixels.begin() + static_cast<ptrdiff_t>(row * y),
                                 page.pixels.begin() + static_cast<ptrdiff_t>(row * (y + 1)),
                                 rows.art().pixels.begin() + static_cast<ptrdiff_t>(row * (y % kHeld))))
              << "row " << y << " after " << to;
      }
      EXPECT_TRUE(std::holds_alternative<Artwork>(want));
    } catch (const vask_base::Error& e) {
      ASSERT_TRUE(std::holds_alternative<std::string>(want)) << e.what();
      EXPECT_EQ(std::string(e.what()), std::get<std::string>(want));
    }
  }
}

// A page reduced as its rows are read is the printed page downscaled, byte for byte, whether
// it is reduced along either side, fits as it is, or comes whole (a palette).
TEST(ArtworkRows, AReducedPageIsThePrintedPageDownscaled) {
  struct Case {
    const char* what;
    Png png;
    uint32_t max_w, max_h;
  };
  const Case cases[] = {
      {"tall, reduced", image(6, 8, 30, 300, {0, 1, 2, 3, 4}), 20, 40},
      {"wide, reduced", image(2, 8, 200, 90, {4, 2}), 33, 500},
      {"odd boxes", image(4, 8, 17, 151, {1, 3}), 5, 7},
      {"fits", image(0, 8, 12, 130, {2}), 50, 500},
      {"shorter than the ring", image(6, 8, 30, 20, {4}), 10, 10},
      {"palette", image(3, 4, 40, 100, {1, 4}), 10, 10},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_file(dir / "a.png", c.png.bytes());
    auto want = printed(item_of(dir / "a.png"));
    ASSERT_TRUE(std::holds_alternative<Artwork>(want));
    const Artwork expected = std::move(std::get<Artwork>(want)).downscaled(c.max_w, c.max_h);
    const Artwork got = load_item_reduced(item_of(dir / "a.png"), false, 72, c.max_w, c.max_h);
    expect_same_page(got, expected);
    EXPECT_EQ(got.pixels, expected.pixels);
  }
}

}  // namespace rows

}  // namespace
}  // namespace corvel_core::input::internal

namespace corvel_core::input::internal {
namespace {

// A thumbnail read in rows is the one the whole page downscaled gives, for every colour type
// and filter, several IDAT chunks and limits that don't divide the size.
TEST(ReducedPage, RowsGiveTheDownscaledPage) {
  struct Case {
    const char* what;
    Png png;
    uint32_t max_w, max_h;
  };
  std::vector<Case> cases;
  for (const uint8_t color : {uint8_t{0}, uint8_t{4}, uint8_t{2}, uint8_t{6}})
    cases.push_back({"every filter", image(color, 8, 37, 23, {0, 1, 2, 3, 4}, color + 5u), 8, 8});
  Png split = image(6, 8, 41, 90, {4, 3, 2, 1, 0});
  split.idat_piece = 50;
  cases.push_back({"several IDAT chunks, tall", split, 5, 9});
  cases.push_back({"wide, one row", image(6, 8, 60, 1, {1}), 7, 7});
  testing::TempDir dir;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.what << ", colour " << int(c.png.color));
    const std::filesystem::path path = dir / ("p" + std::to_string(i) + ".png");
    testing::write_file(path, c.png.bytes());
    auto whole = printed(item_of(path));
    ASSERT_TRUE(std::holds_alternative<Artwork>(whole)) << std::get<std::string>(whole);
    const Artwork want = std::get<Artwork>(std::move(whole)).downscaled(c.max_w, c.max_h);
    const Artwork got = load_item_reduced(item_of(path), true, 72, c.max_w, c.max_h);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.pixels, want.pixels);
  }
}

// An image whose whole page the decode bound refuses still gives its thumbnail: only the rows
// read at a time count. A palette file is read whole; damaged data fails.
TEST(ReducedPage, AnImageOverTheBoundAPaletteAndDamage) {
  testing::TempDir dir;
  const Png big = image(6, 8, 200, 1500, {1, 2, 3, 4});
  const std::string file = big.bytes();
  const std::filesystem::path path = dir / "big.png";
  testing::write_file(path, file);
  const Artwork want = std::get<Artwork>(printed(item_of(path))).downscaled(20, 20);
  set_decode_budget_bytes(256 << 10);  // the page needs 1,200,000 bytes
  EXPECT_TRUE(std::holds_alternative<std::string>(printed(item_of(path))));
  Artwork got;
  EXPECT_NO_THROW(got = load_item_reduced(item_of(path), true, 72, 20, 20));
  set_decode_budget_bytes(kDecodeBudgetBytes);
  EXPECT_EQ(got.pixels, want.pixels);

  const std::filesystem::path palette = dir / "palette.png";
  testing::write_file(palette, image(3, 8, 30, 30, {0}).bytes());
  EXPECT_EQ(load_item_reduced(item_of(palette), true, 72, 8, 8).pixels,
            std::get<Artwork>(printed(item_of(palette))).downscaled(8, 8).pixels);

  std::string damaged = file;
  damaged[damaged.size() / 2] ^= 0x5a;
  testing::write_file(dir / "damaged.png", damaged);
  EXPECT_THROW((void)load_item_reduced(item_of(dir / "damaged.png"), true, 72, 8, 8), vask_base::Error);
}

// Past the bound, a page damaged midway can't be loaded whole instead: the message names the
// file as displayed, U+FFFD for a byte that isn't UTF-8, as the log and the notices take it.
TEST(ReducedPage, DamageOverTheBoundNamesTheFileAsDisplayed) {
  testing::TempDir dir;
  std::string damaged = image(6, 8, 200, 1500, {1, 2, 3, 4}).bytes();
  damaged[damaged.size() / 2] ^= 0x5a;
  testing::write_file(dir / "caf\xe9.png", damaged);
  set_decode_budget_bytes(256 << 10);  // the page needs 1,200,000 bytes
  std::string got = "(no failure)";
  try {
    (void)load_item_reduced(item_of(dir / "caf\xe9.png"), true, 72, 8, 8);
  } catch (const vask_base::Error& e) {
    got = e.display();
  }
  set_decode_budget_bytes(kDecodeBudgetBytes);
  const std::string want =
      "loading " + dir.path().string() + "/caf\xEF\xBF\xBD.png: its image data is damaged below row ";
  EXPECT_EQ(got.substr(0, want.size()), want) << got;
}

// ---- gAMA and cHRM ----

std::string gama_chunk(uint32_t gamma, bool good_crc = true) {
  std::string body;
  png_put32(body, gamma);
  return chunk("gAMA", body, good_crc);
}

std::string chrm_chunk(const std::array<uint32_t, 8>& v) {
  std::string body;
  for (const uint32_t x : v) png_put32(body, x);
  return chunk("cHRM", body);
}

// A 2 × 1 page of the colour type given, its first pixel grey 128 and its second the colour
// `second` (grey types take its red), each with alpha 77 where the type has alpha.
Png two_pixels(uint8_t color, uint8_t depth, std::array<uint8_t, 3> second) {
  Png p;
  p.width = 2;
  p.height = 1;
  p.color = color;
  p.depth = depth;
  const auto put = [&](uint8_t v) {
    p.rows.push_back(v);
    if (depth == 16) p.rows.push_back(v);  // v × 257: the same 8 bits again
  };
  for (const auto& px : {std::array<uint8_t, 3>{128, 128, 128}, second}) {
    if (color == 3) {
      p.rows.push_back(static_cast<uint8_t>(p.palette.size() / 3));
      p.palette += std::string{char(px[0]), char(px[1]), char(px[2])};
      continue;
    }
    const int colours = color == 0 || color == 4 ? 1 : 3;
    for (int c = 0; c < colours; ++c) put(px[c]);
    if (color == 4 || color == 6) put(77);
  }
  return p;
}

TEST(PngGamma, GammaAndChromaticitiesWithoutAProfileGiveWhatBrowsersShow) {
  const std::array<uint32_t, 8> srgb = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  // Adobe RGB (1998)'s primaries, D65.
  const std::array<uint32_t, 8> adobe = {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000};
  const std::string no_profile = rows::iccp_chunk(testing::fake_icc());
  // What each shows, worked out in double precision from the PNG rules (linear light is the
  // sample to 1/gamma; primaries to XYZ; XYZ to sRGB), not through Little CMS.
  struct Case {
    const char* what;
    std::string chunks;
    uint8_t grey;                   // what grey 128 shows as
    std::array<uint8_t, 3> second;  // what (200, 120, 40) shows as
  } cases[] = {
      // Linear samples: 128 is half the light, which sRGB writes 188 (as ImageMagick shows it).
      {"gAMA 1.0", gama_chunk(100000), 188, {229, 182, 110}},
      {"gAMA 1/2.0", gama_chunk(50000), 137, {206, 130, 43}},
      // What writers put beside sRGB for readers without it is sRGB itself.
      {"gAMA 1/2.2", gama_chunk(45455), 128, {200, 120, 40}},
      {"gAMA 1/2.2 and sRGB's primaries", gama_chunk(45455) + chrm_chunk(srgb), 128, {200, 120, 40}},
      {"gAMA 1/2.2 and Adobe RGB's primaries", gama_chunk(45455) + chrm_chunk(adobe), 129, {224, 121, 25}},
      // An sRGB or iCCP chunk says what the samples are; gAMA then counts for nothing.
      {"gAMA 1.0 beside sRGB", gama_chunk(100000) + chunk("sRGB", std::string(1, '\0')), 128, {200, 120, 40}},
      {"gAMA 1.0 beside a profile", no_profile + gama_chunk(100000), 128, {200, 120, 40}},
      {"a damaged gAMA", gama_chunk(100000, false), 128, {200, 120, 40}},
      {"gAMA 0", gama_chunk(0), 128, {200, 120, 40}},
  };
  // Little CMS's 8-bit conversion may round a colour the other way; a grey stays exact.
  const auto near = [](const std::vector<uint8_t>& got, std::array<uint8_t, 3> want, uint8_t alpha) {
    bool ok = got.size() == 4 && got[3] == alpha;
    for (size_t c = 0; ok && c < 3; ++c) ok = std::abs(int(got[c]) - int(want[c])) <= 1;
    return ok;
  };
  for (const Case& c : cases) {
    for (const uint8_t color : {uint8_t{0}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{6}}) {
      for (const uint8_t depth : {uint8_t{8}, uint8_t{16}}) {
        if (color == 3 && depth == 16) continue;
        Png png = two_pixels(color, depth, {200, 120, 40});
        png.before_idat = c.chunks;
        for (const PngRoute route : {PngRoute::direct, PngRoute::libpng}) {
          SCOPED_TRACE(::testing::Message() << c.what << ", colour type " << int(color) << ", " << int(depth)
                                            << " bits, route " << int(route));
          const Outcome o = decode(png.bytes(), route);
          ASSERT_TRUE(std::holds_alternative<Artwork>(o.result)) << std::get<std::string>(o.result);
          const Artwork& art = std::get<Artwork>(o.result);
          const uint8_t alpha = color == 4 || color == 6 ? 77 : 255;
          EXPECT_EQ(testing::pixel(art, 0, 0), (std::vector<uint8_t>{c.grey, c.grey, c.grey, alpha}));
          const bool grey_type = color == 0 || color == 4;
          const auto& s = c.second;
          // A grey page's second pixel is grey 200, which converts like the grey does.
          if (!grey_type) {
            const auto second = testing::pixel(art, 1, 0);
            EXPECT_TRUE(near(second, s, alpha)) << int(second[0]) << " " << int(second[1]) << " " << int(second[2]);
          }
        }
      }
    }
  }
}

TEST(PngGamma, RowsReadFromTheFileAreConvertedToo) {
  testing::TempDir dir;
  Png png = image(2, 8, 9, 70, {1, 4});
  png.before_idat = gama_chunk(100000);
  const auto path = dir / "linear.png";
  testing::write_file(path, png.bytes());
  const layout::JobItem item = item_of(path);
  const auto want = printed(item);
  ASSERT_TRUE(std::holds_alternative<Artwork>(want));
  // Not the stored samples: the file's are linear.
  Png plain = png;
  plain.before_idat.clear();
  EXPECT_NE(std::get<Artwork>(decode(plain.bytes(), PngRoute::libpng).result).pixels, std::get<Artwork>(want).pixels);
  ArtworkRows rows = load_item_rows(item, true, 72, {}, [](uint32_t, uint32_t) { return 16; });
  ASSERT_FALSE(rows.whole());
  const size_t row = 9 * 4;
  for (uint32_t y = 0; y < 70; ++y) {
    rows.decode_to(y + 1);
    EXPECT_TRUE(std::equal(rows.art().pixels.begin() + (y % rows.held()) * row,
                           rows.art().pixels.begin() + (y % rows.held() + 1) * row,
                           std::get<Artwork>(want).pixels.begin() + y * row))
        << "row " << y;
  }
}

}  // namespace
}  // namespace corvel_core::input::internal
