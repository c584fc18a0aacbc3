/*
 * Reads the printer pack manifests of a data home, resolves the files they name and works out the
 * installed version for each id. PackManifest::load parses and checks one manifest, and
 * every_pack_in collects and sorts those that load. list_packs_in and Installed::current both
 * start from that list but settle a shared id in opposite ways: the first pack is kept for
 * listing, the last version for what is installed.
 */
#include "core/packs/packs.hpp"

#include <algorithm>
#include <system_error>

#include "core/cutter/library/library.hpp"
#include "core/packs/overrides.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/record.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

template <>
struct vask_base::Record<corvel_core::packs::PackManifest> {
  using T = corvel_core::packs::PackManifest;
  static constexpr std::string_view name = "PackManifest";
  // A manifest without one of the four required keys fails to load, and every_pack_in then leaves
  // it out.
  static void fields(Fields<T>& f) {
    f.req("id", &T::id);
    f.req("model", &T::model);
    f.req("version", &T::version);
    f.req("printer", &T::printer);
    f.opt("media", &T::media);
    f.opt("notes", &T::notes);
    f.opt("example", &T::example);
  }
};

namespace corvel_core::packs {
namespace {

namespace fs = std::filesystem;

// A manifest entry must stay inside its folder: relative, and no ".." component.
void check_entry(std::string_view key, const std::string& entry, std::string_view folder) {
  const fs::path p(entry);
  bool inside = !p.has_root_path();
  // Components are compared whole: a..b.toml passes, while x/../y.toml is refused even though it
  // would end up inside.
  for (const auto& part : p) inside = inside && part != "..";
  if (!inside)
    throw vask_base::Error(
        fmt::format("`{}` entry {} must name a file inside the {} folder", key, vask_base::quoted(entry), folder));
}

bool has_toml_extension(const std::string& name) {
  // A dot at position 0 starts no extension, so a file named just .toml is passed over. Case
  // counts: a.TOML is no manifest.
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "toml";
}

}  // namespace

PackManifest PackManifest::load(const fs::path& path) {
  const std::string shown = vask_product::text::utf8_lossy(path.native());  // messages are UTF-8 text
  const std::string text =
      vask_base::with_context(fmt::format("reading pack {}", shown), [&] { return vask_base::read_text(path); });
  return vask_base::with_context(fmt::format("parsing pack {}", shown), [&] {
    PackManifest m = vask_base::from_toml<PackManifest>(text);
    // Checked inside the parsing context, so a refused entry names its manifest and the pack is
    // skipped like one that doesn't parse.
    check_entry("printer", m.printer, "printers");
    for (const auto& entry : m.media) check_entry("media", entry, "media");
    return m;
  });
}

namespace {

// Every manifest that reads, sorted for display; packs sharing an id all stand.
std::vector<Pack> every_pack_in(const fs::path& data_home) {
  std::vector<Pack> packs;
  const fs::path folder = data_home / "printers" / "packs";
  std::error_code ec;
  // With an error code a missing or unreadable folder gives an empty list where the plain
  // constructor would throw.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return packs;
  std::vector<fs::path> files;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = folder / it->path().filename();
    if (has_toml_extension(p.filename().string())) files.push_back(p);
  }
  // Directory order is unspecified. The stable sort below keeps this order for packs that tie.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    PackManifest m;
    try {
      m = PackManifest::load(file);
    } catch (const vask_base::Error&) {
      continue;
    }
    Pack pack;
    // Joining relies on the check in load: an absolute entry on the right of `/` would replace the
    // data home. Whether the files exist is not tested.
    pack.printer_path = data_home / "printers" / m.printer;
    for (const auto& entry : m.media) pack.media_paths.push_back(data_home / "media" / entry);
    // The manifest is moved last because the paths above are built from it.
    pack.manifest = std::move(m);
    packs.push_back(std::move(pack));
  }
  std::stable_sort(packs.begin(), packs.end(), [](const Pack& a, const Pack& b) {
    if (a.manifest.example != b.manifest.example) return !a.manifest.example;
    return a.manifest.model < b.manifest.model;
  });
  return packs;
}

}  // namespace

std::vector<Pack> list_packs_in(const fs::path& data_home) {
  std::vector<Pack> packs = every_pack_in(data_home);
  // A pack is known by its id: the first one in list order stands for it everywhere.
  std::vector<Pack> kept;
  std::map<std::string, size_t> by_id;
  for (auto& pack : packs) {
    // kept.size() is the index the pack gets if its id is new. For ids A, B, A the map holds 0 and
    // 1, and the third pack is logged against kept[0].
    auto [at, fresh] = by_id.emplace(pack.manifest.id, kept.size());
    if (!fresh) {
      vask_product::tavelon().log(fmt::format("printer pack {}: {} left out, {} has the same id",
                                              vask_base::quoted(pack.manifest.id),
                                              vask_product::text::utf8_lossy(pack.printer_path.native()),
                                              vask_product::text::utf8_lossy(kept[at->second].printer_path.native())));
      continue;
    }
    kept.push_back(std::move(pack));
  }
  return kept;
}

std::optional<Pack> pack_for(const fs::path& printer_path) {
  const std::string stem = file_stem(printer_path);
  const auto home = paths::home();
  if (!home) return std::nullopt;
  // Ids are unique in this list, so the first match is the one match.
  for (auto& pack : list_packs_in(*home))
    if (pack.manifest.id == stem) return std::move(pack);
  return std::nullopt;
}

Installed Installed::of(std::vector<Pack> packs, const std::map<std::string, std::string>& cutter_versions) {
  Installed out;
  // Of two manifests with one id, the later in the list wins.
  for (auto& pack : packs) {
    // emplace leaves an existing entry alone, so at->second still holds the earlier version for
    // the log and must be overwritten after it.
    auto [at, fresh] = out.versions.emplace(pack.manifest.id, pack.manifest.version);
    if (fresh) continue;
    vask_product::tavelon().log(fmt::format("printer pack {}: version {} replaces version {}, which comes earlier",
                                            vask_base::quoted(pack.manifest.id), pack.manifest.version, at->second));
    at->second = pack.manifest.version;
  }
  // Comes after the printer packs so that a cutter pack's version overwrites theirs under the same
  // id.
  for (const auto& [id, version] : cutter_versions) {
    out.versions.insert_or_assign(id, version);
    out.cutter_packs.insert(id);
  }
  return out;
}

Installed Installed::of(std::vector<Pack> packs, const cutter::library::Library& cutters) {
  return of(std::move(packs), cutters.pack_versions());
}

Installed Installed::current() {
  std::vector<Pack> packs;
  const auto home = paths::home();
  // Every manifest, so that of two with one id the later one's version is the installed one.
  if (home) packs = every_pack_in(*home);
  // User cutter files play no part: only what is installed counts.
  return of(std::move(packs), cutter::library::Library::load(home, std::nullopt));
}

}  // namespace corvel_core::packs
