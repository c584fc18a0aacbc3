/*
 * Turns the cutter files of the data home and the user's folder into validated configurations.
 * Where both folders have a file for an id, the user's table is merged over the shipped one before
 * validation, so a user's file may hold just the keys it changes. Library::load goes through every
 * id and turns failures into problems, while load_cutter_in handles one id and lets the error out.
 * Both go through load_merged for a merged pair, so they agree on the result.
 */
#include "core/cutter/library/library.hpp"

#include <set>
#include <system_error>

#include "core/packs/overrides.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/toml.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::library {

namespace fs = std::filesystem;
using vask_base::Error;
using vask_base::Node;

namespace {

// Messages are UTF-8 text: a file name that isn't shows U+FFFD for each ill-formed sequence.
std::string shown(const fs::path& path) { return vask_product::text::utf8_lossy(path.native()); }

// Reading and parsing get separate contexts, so the message tells an unreadable file from a
// malformed one.
Node read_table(const fs::path& path) {
  const std::string text =
      vask_base::with_context(fmt::format("reading {}", shown(path)), [&] { return read_text(path); });
  return vask_base::with_context(fmt::format("parsing {}", shown(path)), [&] { return vask_base::parse_toml(text); });
}

// A missing path or a failed look counts as no file, so callers simply fall back to the other
// folder.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Stems aren't checked against the id rule here. A file such as "My Cutter.toml" is kept, so that
// loading it fails and shows up as a problem instead of vanishing.
std::map<std::string, fs::path> by_stem(const fs::path& folder) {
  std::map<std::string, fs::path> out;
  for (auto& p : toml_files(folder)) out.insert_or_assign(packs::file_stem(p), p);
  return out;
}

}  // namespace

Node merged_table(const fs::path& shipped, const fs::path& over) {
  Node base = read_table(shipped);
  Node overlay = read_table(over);
  // The user's values keep their place in the user's file.
  vask_base::tag_file(overlay, 1);
  // The overlay goes in second so that its values win: a shipped overcut_mm stays when the user's
  // file sets just a name.
  packs::merge(base, overlay);
  return base;
}

config::CutterConfig load_merged(std::string_view id, const fs::path& shipped, const fs::path& over) {
  const Node table = merged_table(shipped, over);
  // The order must match the tags in merged_table: the shipped file is index 0, the overlay index
  // 1.
  const vask_base::SourceFile files[] = {{"cutter", shown(shipped), ""}, {"cutter", shown(over), ""}};
  return vask_base::with_context(fmt::format("{} over {}", shown(over), shown(shipped)),
                                 [&] { return config::CutterConfig::from_table(id, table, files); });
}

config::CutterConfig load_cutter_in(std::string_view id, const std::optional<fs::path>& data_home,
                                    const std::optional<fs::path>& user_folder) {
  // Must come before the id is put into a path, so that "../x" is refused without touching the
  // disk.
  check_cutter_id(id);
  const std::string file = std::string(id) + ".toml";
  std::optional<fs::path> shipped, user;
  // A folder named like a cutter file is passed over, as if nothing were there.
  if (data_home && regular_file(*data_home / "cutters" / file)) shipped = *data_home / "cutters" / file;
  if (user_folder && regular_file(*user_folder / "cutters" / file)) user = *user_folder / "cutters" / file;
  if (shipped && user) return load_merged(id, *shipped, *user);
  if (shipped) return config::CutterConfig::load(*shipped);
  if (user) return config::CutterConfig::load(*user);
  throw Error::format("There's no cutter \"{}\": it isn't in Tavelon's cutters folder or yours.", id);
}

Library Library::load(const std::optional<fs::path>& data_home, const std::optional<fs::path>& user_folder) {
  std::map<std::string, fs::path> shipped, user;
  std::map<std::string, CutterPack> pack_map;
  if (data_home) {
    shipped = by_stem(*data_home / "cutters");
    // A later manifest replaces an earlier one of the same id. Examples are listed last, so an
    // example wins over a real pack with its id.
    for (auto& pack : list_cutter_packs_in(*data_home)) pack_map.insert_or_assign(pack.id, std::move(pack));
  }
  if (user_folder) user = by_stem(*user_folder / "cutters");

  // The union in byte order also fixes the order in which cutter problems are reported.
  std::set<std::string> ids;
  for (const auto& [id, _] : shipped) ids.insert(id);
  for (const auto& [id, _] : user) ids.insert(id);

  Library lib;
  for (const auto& id : ids) {
    const auto s = shipped.find(id);
    const auto u = user.find(id);
    const bool has_s = s != shipped.end(), has_u = u != user.end();
    try {
      // The configuration loads before anything is stored, so a cutter that throws leaves no
      // entry.
      Entry entry{has_s && has_u ? load_merged(id, s->second, u->second)
                                 : config::CutterConfig::load(has_s ? s->second : u->second),
                  {}, std::nullopt};
      if (has_s && has_u) entry.source.value = Source::Merged{s->second, u->second};
      else if (has_s) entry.source.value = Source::Shipped{s->second};
      else entry.source.value = Source::User{u->second};
      // A cutter found only in the user's folder gets no pack, even when a manifest has its id.
      if (has_s)
        if (const auto p = pack_map.find(id); p != pack_map.end()) entry.pack = p->second;
      lib.cutters.emplace(id, std::move(entry));
    } catch (const std::exception& e) {
      // The user's path is given whenever there is a user's file; the message carries the detail.
      lib.problems.emplace_back(has_u ? u->second : s->second, e.what());
    }
  }

  // Pack problems follow the cutter problems. A pack that names the wrong file is reported here
  // but stays attached to its cutter.
  if (data_home)
    for (const auto& [id, pack] : pack_map)
      if (pack.cutter != id + ".toml" || !shipped.contains(id)) {
        // The path names the manifest by its id, unless the id would lead out of the folder.
        const fs::path folder = *data_home / "cutters" / "packs";
        // The length 2 is needed because the text holds a NUL, where a plain C string would end.
        // An id of "../up" is reported under the packs folder itself.
        const bool one_name = id.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
        lib.problems.emplace_back(one_name ? folder / (id + ".toml") : folder,
                                  fmt::format("pack {} names {}, which isn't cutters/{}.toml", id, pack.cutter, id));
      }
  return lib;
}

// Goes through loaded cutters, so a pack whose cutter failed or isn't shipped has no version here.
std::map<std::string, std::string> Library::pack_versions() const {
  std::map<std::string, std::string> out;
  for (const auto& [_, entry] : cutters)
    if (entry.pack) out.insert_or_assign(entry.pack->id, entry.pack->version);
  return out;
}

}  // namespace corvel_core::cutter::library
