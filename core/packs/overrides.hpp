// core/packs/overrides.hpp: the user's calibration answers, merged over the shipped files.
//
//   file_stem       a path's file name without its last extension, as text (U+FFFD for bad
//                   UTF-8); "" for the root, "..", or a path with no file name
//   comment_text    a name as it may stand in a TOML comment line: each control character
//                   (tab excepted) as U+FFFD
//   merge           a partial table merged over a full one: tables key by key, any other
//                   value (arrays included) replaced whole
//   set_path        a value stored at a dotted key path, tables made (or put in place of
//                   other values) on the way
//   WizardProgress  the calibration wizard's skipped items and notes
//   Overrides       one printer's answers: verified items, a partial printer table, partial
//                   media tables by media file stem, the wizard's progress
//     path_in / load_in / load       <user folder>/overrides/<printer stem>.toml; a missing
//                   file is the empty record
//     save_in / save                 the whole file written anew, atomically
//     parse / toml  the record from and as TOML text (no header)
//     set_media     one text value in the partial table of a media stem
//     apply_printer / apply_media    the shipped file's table with the partial table merged
//                   over it, read as the record; reading errors and warnings (unknown keys,
//                   clamped values) name the file each value was written in, its line and key
//   load_printer / load_media        the loaders everything else uses: the user folder's
//                   overrides of the printer applied to the shipped file
//
// Partial tables keep their keys in byte order (merge and set_path insert in place), the
// order they are written in. Nothing is cached: every load reads its files again.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "vask/base/node.hpp"

namespace corvel_core::packs {

std::string file_stem(const std::filesystem::path& path);
// A line break would end the comment and the rest of the name would be read as TOML; other
// control characters are refused in comments, and the file would stop every load.
std::string comment_text(std::string_view text);

// Both take table nodes; other nodes are left alone (merge) or replaced by a table (set_path).
void merge(vask_base::Node& base, const vask_base::Node& overlay);
void set_path(vask_base::Node& table, std::string_view dotted_path, vask_base::Node value);

struct WizardProgress {
  std::set<std::string> skipped;
  std::map<std::string, std::string> notes;  // calibration tag to note text

  bool operator==(const WizardProgress&) const = default;
};

struct Overrides {
  std::set<std::string> verified;
  vask_base::Node printer = vask_base::Node::table();
  std::map<std::string, vask_base::Node> media;  // media file stem to partial table
  WizardProgress wizard;
  // The file the record was loaded from, as load_in names it in messages; empty for a record
  // made in memory. Not stored.
  std::string file;

  static std::filesystem::path path_in(const std::filesystem::path& folder, const std::filesystem::path& printer_path);
  // Errors: "reading P" or "parsing P" (P the overrides file) over the cause.
  static Overrides load_in(const std::filesystem::path& folder, const std::filesystem::path& printer_path);
  // The user folder's record; the empty record when there is no user folder.
  static Overrides load(const std::filesystem::path& printer_path);

  // The path written. The file is replaced whole through write_atomic, so a crash leaves the
  // old answers or the new ones, never a broken file that would stop every load.
  std::filesystem::path save_in(const std::filesystem::path& folder, const std::filesystem::path& printer_path) const;
  // Fails with "no user config folder on this system" when there is none.
  std::filesystem::path save(const std::filesystem::path& printer_path) const;

  // The record from / as TOML text, without the file's comment header; parse throws the
  // TOML reader's error.
  static Overrides parse(std::string_view toml_text);
  std::string toml() const;

  void set_media(std::string_view media_stem, std::string_view dotted_path, std::string value);

  // Errors: "reading printer config P", "parsing printer config P", "applying calibration
  // overrides to P" over the cause; validation messages bare.
  config::PrinterConfig apply_printer(const std::filesystem::path& printer_path) const;
  // MediaPreset::load's errors unchanged; "applying calibration overrides to M" over a merged
  // table that does not read.
  config::MediaPreset apply_media(const std::filesystem::path& media_path) const;

  bool operator==(const Overrides& o) const {
    return verified == o.verified && printer == o.printer && media == o.media && wizard == o.wizard;
  }
};

config::PrinterConfig load_printer(const std::filesystem::path& printer_path);
config::MediaPreset load_media(const std::filesystem::path& media_path, const std::filesystem::path& printer_path);

}  // namespace corvel_core::packs
