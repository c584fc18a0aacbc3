// core/packs/packs.hpp: printer packs, printers/packs/*.toml in the data home.
//
//   PackManifest   one manifest: id, model, version, the printer file and its media files
//     load         "reading pack M" / "parsing pack M" over the cause; a printer or media
//                  entry that is absolute or has a ".." component is refused (packs arrive
//                  through updates and must not point outside the printers/ and media/ folders)
//   Pack           a manifest with its files resolved against the data home
//     pending      the pack's open calibration items (pending.hpp)
//   list_packs_in  the packs of a data home, non-example packs first, then by model; broken
//                  manifests left out; of packs sharing an id only the first is kept, and the
//                  others are logged (the installed versions take the last of them)
//   pack_for       the pack whose id is the printer file's stem, in the data home found now
//   Installed      content id to version, printer packs and cutter packs together; current()
//                  lists the data home's printer packs and loads its cutter library (no user
//                  folder) for the cutter pack versions
//
// Nothing is cached: every call reads the folder and the manifests again.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvel_core::cutter::library {
struct Library;  // core/cutter/library/library.hpp
}

namespace corvel_core::packs {

struct Overrides;

struct PackManifest {
  std::string id;
  std::string model;
  std::string version;
  std::string printer;             // relative to the data home's printers/ folder
  std::vector<std::string> media;  // relative to the data home's media/ folder
  std::string notes;
  bool example = false;

  static PackManifest load(const std::filesystem::path& path);

  bool operator==(const PackManifest&) const = default;
};

struct Pack {
  PackManifest manifest;
  std::filesystem::path printer_path;
  std::vector<std::filesystem::path> media_paths;

  // The tags marked in the pack's printer and media files, in display order, without those
  // the overrides have verified.
  std::vector<std::string> pending(const Overrides& overrides) const;

  bool operator==(const Pack&) const = default;
};

// Never fails. Manifests are taken in file-name order, so packs that sort equal (and the
// winner among packs sharing an id) are the same on every machine.
std::vector<Pack> list_packs_in(const std::filesystem::path& data_home);

std::optional<Pack> pack_for(const std::filesystem::path& printer_path);

struct Installed {
  std::map<std::string, std::string> versions;  // content id to version text
  std::set<std::string> cutter_packs;           // the ids in versions that are cutter packs

  // `cutter_versions`: cutter pack id to version, as Library::pack_versions reports them. A
  // pack id given twice takes the later pack's version (list_packs_in and pack_for keep the
  // first); a cutter pack's version stands over a printer pack's under the same id.
  static Installed of(std::vector<Pack> packs, const std::map<std::string, std::string>& cutter_versions);
  static Installed of(std::vector<Pack> packs, const cutter::library::Library& cutters);
  // The packs (every manifest of a shared id) and cutter packs of the data home. Never fails.
  static Installed current();

  bool operator==(const Installed&) const = default;
};

}  // namespace corvel_core::packs
