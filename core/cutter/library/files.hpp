// core/cutter/library/files.hpp: the files of the cutter library, before any is loaded.
//
//   is_cutter_id / check_cutter_id   the id rule [A-Za-z0-9_-]+ that every path built from
//                  an id applies first; check_cutter_id throws "\"{id}\" can't be a cutter's id"
//   toml_files     the regular *.toml files of one folder (links followed, subfolders never
//                  entered), sorted by file name; an unlistable folder gives none
//   CutterPack     a cutter pack manifest, cutters/packs/<name>.toml in the data home
//   list_cutter_packs_in  the readable manifests, real packs before examples, then by model
//   pending_cutter_tags   the C<digits> tags of the PENDING_CUTTER(...) markers in a text
//   read_text      a whole cutter file as text (vask_base::read_text: read_file's errors,
//                  and "stream did not contain valid UTF-8" for bytes that aren't)
//
// Nothing here fails but read_text: what can't be listed or read is left out.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/file.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::library {

bool is_cutter_id(std::string_view id);
void check_cutter_id(std::string_view id);

std::vector<std::filesystem::path> toml_files(const std::filesystem::path& folder);

struct CutterPack {
  std::string id;       // the shipped cutter the pack belongs to
  std::string model;    // orders the list of packs
  std::string version;  // reported to the updater
  std::string cutter;   // must be exactly id + ".toml"
  std::string notes;
  bool example = false;  // example packs list after the others

  bool operator==(const CutterPack&) const = default;
};

// <data home>/cutters/packs; a manifest that can't be read or has any key wrong is left out.
// The sort is stable, so equal packs keep their file-name order.
std::vector<CutterPack> list_cutter_packs_in(const std::filesystem::path& data_home);

std::set<std::string> pending_cutter_tags(std::string_view text);

using vask_base::read_text;

}  // namespace corvel_core::cutter::library

template <>
struct vask_base::Record<corvel_core::cutter::library::CutterPack> {
  using T = corvel_core::cutter::library::CutterPack;
  static constexpr std::string_view name = "CutterPack";
  static void fields(auto& f) {
    f.req("id", &T::id);
    f.req("model", &T::model);
    f.req("version", &T::version);
    f.req("cutter", &T::cutter);
    f.opt("notes", &T::notes);
    f.opt("example", &T::example);
    f.deny_unknown();
  }
};
