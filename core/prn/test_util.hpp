// core/prn/test_util.hpp: small helpers shared by the PRN, view and screen tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/prn/header.hpp"

namespace corvel_core::prn::testing {

// A folder of its own under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvel-prn-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// SHA-256 of a file by the system's sha256sum, an implementation apart from the writer's.
inline std::string sha256sum(const std::filesystem::path& p) {
  std::string cmd = "sha256sum '" + p.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return {};
  char buf[65] = {};
  size_t n = fread(buf, 1, 64, f);
  pclose(f);
  return std::string(buf, n);
}

// A header filled by the writer's rules.
inline PrnHeader header_for(uint32_t width, uint32_t lines, uint32_t channels, uint32_t xdpi = 720,
                            uint32_t ydpi = 720) {
  PrnHeader h;
  h.magic = {'A', 'B', 'C', 'D'};
  h.xdpi = xdpi;
  h.ydpi = ydpi;
  h.bytes_per_row = row_bytes_for(width);
  h.lines = lines;
  h.width = width;
  h.width_m = static_cast<float>(static_cast<double>(width) / xdpi * 0.0254);
  h.channels = channels;
  h.bpp = 2;
  h.passes = 1;
  return h;
}

}  // namespace corvel_core::prn::testing
