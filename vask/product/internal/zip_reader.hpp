// vask/product/internal/zip_reader.hpp: reading a written zip back, for tests only
// (header-only, through libzip).
//
//   ZipItem    one entry: name, compression method, time, bytes
//   read_zip   every entry in central-directory order
//   dos_epoch  1980-01-01 00:00 local time, as libzip reports the format's default time
#pragma once

#include <zip.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vask_product::internal {

struct ZipItem {
  std::string name;
  uint16_t method = 0;
  time_t mtime = 0;
  std::string data;
};

inline std::vector<ZipItem> read_zip(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) throw std::runtime_error("zip_open failed: " + std::to_string(err));
  std::vector<ZipItem> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    ZipItem item{st.name, st.comp_method, st.mtime, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_fread(f, item.data.data(), st.size) != static_cast<zip_int64_t>(st.size))
      throw std::runtime_error("zip read failed");
    zip_fclose(f);
    out.push_back(std::move(item));
  }
  zip_discard(z);
  return out;
}

inline time_t dos_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace vask_product::internal
