/*
 * Finds candidate cutter files, pack manifests and pending markers, and leaves out what it can't
 * use instead of failing. list_cutter_packs_in builds on toml_files, so manifests reach its stable
 * sort already in file-name order. The functions share no state, and check_cutter_id is the one
 * that turns a refusal into an exception.
 */
#include "core/cutter/library/files.hpp"

#include <algorithm>
#include <system_error>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::cutter::library {

namespace fs = std::filesystem;

bool is_cutter_id(std::string_view id) {
  if (id.empty()) return false;
  // The ranges are spelled out so the locale plays no part. all_of is true for an empty range,
  // hence the check above.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

void check_cutter_id(std::string_view id) {
  if (!is_cutter_id(id)) throw vask_base::Error::format("\"{}\" can't be a cutter's id", id);
}

std::vector<fs::path> toml_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With an error code, a missing folder, or a file given as the folder, ends in an empty list
  // instead of an exception.
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    // path::extension() gives "" for ".toml" and ".part" for ".a.toml.part", as wanted.
    if (p.extension() != ".toml") continue;
    std::error_code type_ec;
    // An error while looking gives false, so a dangling link is skipped and the walk goes on.
    if (!fs::is_regular_file(p, type_ec)) continue;  // follows links; folders never entered
    out.push_back(p);
  }
  // Directory order is unspecified. Comparing native names byte by byte puts "B.toml" before
  // "a.toml".
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

std::vector<CutterPack> list_cutter_packs_in(const fs::path& data_home) {
  std::vector<CutterPack> out;
  for (const auto& path : toml_files(data_home / "cutters" / "packs")) {
    try {
      out.push_back(vask_base::from_toml<CutterPack>(read_text(path)));
    } catch (const std::exception&) {
      // An unreadable manifest is left out without a message.
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const CutterPack& a, const CutterPack& b) {
    // Differing flags decide alone: the entry that isn't an example comes first, whatever its
    // model.
    if (a.example != b.example) return !a.example;
    return a.model < b.model;
  });
  return out;
}

std::set<std::string> pending_cutter_tags(std::string_view text) {
  static constexpr std::string_view kMarker = "PENDING_CUTTER(";
  std::set<std::string> tags;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(kMarker, from);
    if (at == std::string_view::npos) break;
    const size_t start = at + kMarker.size();
    // In "PENDING_CUTTER(PENDING_CUTTER(C4))" the outer tag reads "PENDING_CUTTER(C4" and is
    // refused; the inner marker is then still found and gives C4.
    from = start;  // the next search starts right after this marker, not after its ")"
    const size_t close = text.find(')', start);
    if (close == std::string_view::npos) continue;
    const std::string_view tag = text.substr(start, close - start);
    // The size check demands a digit, since all_of would accept the nothing that follows a lone
    // "C".
    if (tag.size() >= 2 && tag[0] == 'C' &&
        std::all_of(tag.begin() + 1, tag.end(), [](char c) { return c >= '0' && c <= '9'; }))
      tags.emplace(tag);
  }
  return tags;
}

}  // namespace corvel_core::cutter::library
