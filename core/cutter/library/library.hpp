// core/cutter/library/library.hpp: the cutters this installation knows.
//
//   Source         where a cutter's description came from: shipped, the user's, or the
//                  user's merged over the shipped one
//   Entry          one loaded cutter: its configuration, source and pack manifest
//   Library        the cutters that loaded, by id, and the problems met
//     load         <data home>/cutters and <user folder>/cutters; never fails: each bad file
//                  is a problem with its whole error chain on one line
//     pack_versions  pack id to version, for the packs whose cutter loaded
//   load_cutter_in one cutter by id, the user's file merged over the shipped one
//   load_merged    a file merged over a shipped file, validated under an id
//
// Only reads; a Library is a snapshot of the folders when it was loaded.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/cutter/config/config.hpp"
#include "core/cutter/library/files.hpp"

namespace corvel_core::cutter::library {

struct Source {
  struct Shipped {
    std::filesystem::path path;
    bool operator==(const Shipped&) const = default;
  };
  struct User {
    std::filesystem::path path;
    bool operator==(const User&) const = default;
  };
  struct Merged {
    std::filesystem::path shipped;
    std::filesystem::path user;
    bool operator==(const Merged&) const = default;
  };
  std::variant<Shipped, User, Merged> value;
  bool operator==(const Source&) const = default;
};

struct Entry {
  config::CutterConfig config;
  Source source;
  std::optional<CutterPack> pack;  // the manifest of the cutter's id, for a shipped cutter
};

struct Library {
  std::map<std::string, Entry> cutters;  // by id, byte order
  std::vector<std::pair<std::filesystem::path, std::string>> problems;

  static Library load(const std::optional<std::filesystem::path>& data_home,
                      const std::optional<std::filesystem::path>& user_folder);
  std::map<std::string, std::string> pack_versions() const;
};

// Errors: "\"{id}\" can't be a cutter's id"; "There's no cutter "{id}": it isn't in Tavelon's
// cutters folder or yours."; those of load_merged and CutterConfig::load.
config::CutterConfig load_cutter_in(std::string_view id, const std::optional<std::filesystem::path>& data_home,
                                    const std::optional<std::filesystem::path>& user_folder);

// Errors: "reading P" / "parsing P" over the cause; "{user} over {shipped}" over a merged table
// that doesn't validate.
config::CutterConfig load_merged(std::string_view id, const std::filesystem::path& shipped,
                                 const std::filesystem::path& over);

// The merged table of two description files (what load_merged validates), as a TOML table node.
vask_base::Node merged_table(const std::filesystem::path& shipped, const std::filesystem::path& over);

}  // namespace corvel_core::cutter::library
