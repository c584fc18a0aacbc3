// bench/gang_sheet.hpp: a DTF gang sheet as customers send one (bench code only): an RGBA PNG
// at 300 dpi, 22 in (6,600 px) wide, rows of 600 px pieces with soft edges on transparent
// film (discs with a hue ring, dark badges with a gradient, empty cells), each row of pieces
// offset like a hand-made sheet. Written a row at a time through zlib, never held whole.
//
//   write_gang_sheet   the sheet `length_in` inches long (40 gives 6,600 × 12,000 px)
#pragma once

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_gang {

inline constexpr uint32_t kDpi = 300, kWidth = 6600, kCell = 600;

inline void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

inline std::string chunk(const char* type, const std::string& data) {
  std::string out;
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put32(out, static_cast<uint32_t>(crc));
  return out;
}

// One piece of kCell × kCell RGBA pixels: 0 a disc, 1 a badge.
inline std::vector<uint8_t> piece(int kind) {
  std::vector<uint8_t> px(size_t{kCell} * kCell * 4);
  const double c = (kCell - 1) / 2.0;
  for (uint32_t y = 0; y < kCell; ++y)
    for (uint32_t x = 0; x < kCell; ++x) {
      const double dx = x - c, dy = y - c, d = std::hypot(dx, dy);
      double a;
      std::array<int, 3> rgb;
      if (kind == 0) {
        a = std::clamp((270 - d) / 3, 0.0, 1.0);
        const double ang = std::atan2(dy, dx);
        rgb = {int(127 + 127 * std::cos(ang)), int(127 + 127 * std::cos(ang + 2.1)),
               int(127 + 127 * std::cos(ang + 4.2))};
        if (d < 180) rgb = {235, 235, 235};
      } else {
        const double q = std::max(std::abs(dx), std::abs(dy));
        a = std::clamp((250 - q) / 2, 0.0, 1.0);
        rgb = {20 + int(y) / 5, 40, 120 + int(x) / 6};
      }
      uint8_t* p = px.data() + (size_t{y} * kCell + x) * 4;
      p[0] = static_cast<uint8_t>(rgb[0]);
      p[1] = static_cast<uint8_t>(rgb[1]);
      p[2] = static_cast<uint8_t>(rgb[2]);
      p[3] = static_cast<uint8_t>(255 * a);
    }
  return px;
}

inline void write_gang_sheet(const std::filesystem::path& out, double length_in) {
  const uint32_t h = static_cast<uint32_t>(length_in * kDpi);
  const std::vector<uint8_t> pieces[2] = {piece(0), piece(1)};
  FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("can't write " + out.string());
  std::string head = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, kWidth);
  put32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string phys;
  put32(phys, 11811);
  put32(phys, 11811);
  phys.push_back('\x01');
  head += chunk("IHDR", ihdr) + chunk("pHYs", phys);
  std::fwrite(head.data(), 1, head.size(), f);

  z_stream z{};
  deflateInit(&z, 6);
  std::vector<uint8_t> row(1 + size_t{kWidth} * 4), wide((kWidth / kCell + 1) * size_t{kCell} * 4);
  std::string idat;
  std::vector<uint8_t> buf(1 << 16);
  const auto drain = [&](int flush) {
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (idat.size() > (size_t{1} << 22) || flush == Z_FINISH) {
      const std::string c = chunk("IDAT", idat);
      std::fwrite(c.data(), 1, c.size(), f);
      idat.clear();
    }
  };
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t band = y / kCell, ty = y % kCell;
    for (uint32_t i = 0; i <= kWidth / kCell; ++i) {
      const uint32_t k = (band + i) % 3;
      uint8_t* cell = wide.data() + size_t{i} * kCell * 4;
      if (k == 2) std::fill_n(cell, size_t{kCell} * 4, uint8_t{0});
      else std::copy_n(pieces[k].data() + size_t{ty} * kCell * 4, size_t{kCell} * 4, cell);
    }
    const size_t shift = size_t{band * 173 % kCell} * 4;
    row[0] = 0;
    for (size_t b = 0; b < size_t{kWidth} * 4; ++b) row[1 + b] = wide[(shift + b) % wide.size()];
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    drain(Z_NO_FLUSH);
  }
  z.avail_in = 0;
  drain(Z_FINISH);
  deflateEnd(&z);
  const std::string end = chunk("IEND", "");
  std::fwrite(end.data(), 1, end.size(), f);
  if (std::fclose(f) != 0) throw std::runtime_error("can't write " + out.string());
}

}  // namespace bench_gang
