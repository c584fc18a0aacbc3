// gui/testing/packs.hpp: two printer packs in a data home of a test's own.
//
//   "Jet A"  an example pack with every calibration item verified
//   "Jet B"  a pack with P4 and P6 open (P13 comes with any open P item: three in all) and
//            two films
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace corvel_gui::testing {

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string without_marks(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(PENDING_PRINTER\([A-Z0-9]+\))"), "");
}

// The shipped printer without its calibration markers, then with the given tags marked on
// the first line holding each key.
inline std::string printer_marked(const std::vector<std::pair<std::string, std::string>>& marks) {
  std::string text = without_marks(read_text(std::filesystem::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml"));
  for (const auto& [key, tag] : marks) {
    const size_t eol = text.find('\n', text.find(key));
    text.insert(eol, fmt::format("  # PENDING_PRINTER({})", tag));
  }
  return text;
}

inline void write_two_packs(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  const std::string media = without_marks(read_text(fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml"));
  put(home / "media/film-a.toml", media);
  put(home / "media/film-b.toml", media);
  put(home / "printers/jet-a.toml", printer_marked({}));
  put(home / "printers/jet-b.toml", printer_marked({{"xdpi =", "P4"}, {"printable_width_mm =", "P6"}}));
  put(home / "printers/packs/jet-a.toml",
      "id = \"jet-a\"\nmodel = \"Jet A\"\nversion = \"1\"\nprinter = \"jet-a.toml\"\n"
      "media = [\"film-a.toml\"]\nnotes = \"The example pack.\"\nexample = true\n");
  put(home / "printers/packs/jet-b.toml",
      "id = \"jet-b\"\nmodel = \"Jet B\"\nversion = \"1\"\nprinter = \"jet-b.toml\"\n"
      "media = [\"film-a.toml\", \"film-b.toml\"]\nnotes = \"Still to calibrate.\"\n");
}

}  // namespace corvel_gui::testing
