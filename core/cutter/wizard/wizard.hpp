// core/cutter/wizard/wizard.hpp: the cutter setup wizard.
//
//   pending_in      the open tags of a cutter: the PENDING_CUTTER markers of its shipped and
//                   user files, merged and sorted
//   CutterProgress  what the user has verified, and the notes of failed items
//     path_in / load_in / save_in   <user folder>/cutters/<id>.wizard.json; loading never fails
//                   (a missing or malformed file is empty progress); saving writes a
//                   temporary file, flushes it and renames it over the old one
//   steps           the open, unverified items as wizard steps, in the order they are offered:
//                   C3, C5, C4, C6, then C2 or C8 by the mark system, then the rest by number
//   step            one tag's step (guided ones print the "cutter" chart)
//   apply           an answer: a note, or a scale / overcut choice in the user's cutter file,
//                   then the item verified once the cutter still loads
//
// Runs on the caller's thread; the files are read and written without locks.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutter/config/config.hpp"
#include "core/wizard/answers.hpp"
#include "core/wizard/steps.hpp"

namespace corvel_core::cutter::wizard {

// An id outside the cutter-id rule gives no tags.
std::set<std::string> pending_in(std::string_view id, const std::optional<std::filesystem::path>& data_home,
                                 const std::optional<std::filesystem::path>& user_folder);

struct CutterProgress {
  std::set<std::string> verified;
  std::map<std::string, std::string> notes;

  static std::filesystem::path path_in(const std::filesystem::path& folder, std::string_view id);
  static CutterProgress load_in(const std::filesystem::path& user_folder, std::string_view id);
  // Errors: the id rule; "no cutters folder"; the system's error of the write.
  void save_in(const std::filesystem::path& user_folder, std::string_view id) const;

  // The file's text: pretty JSON, "verified" always, "notes" when not empty, no final newline.
  std::string to_json() const;
  // Throws on anything but a valid progress object (keys other than the two are skipped).
  static CutterProgress from_json(std::string_view text);

  bool operator==(const CutterProgress&) const = default;
};

std::vector<corvel_core::wizard::Step> steps(const config::CutterConfig& cutter, const std::set<std::string>& open,
                                             const std::set<std::string>& verified);

corvel_core::wizard::Step step(std::string_view tag, const config::CutterConfig& cutter);

// Errors: "that answer doesn't fit step {}", "{} needs {} numbers", "the square's sides must be
// above 0 mm", "a square of {} × {} mm is too far from 100 mm to correct", those of the user's
// cutter file and of the progress file, and "the cutter's file no longer loads" over the load
// error (the item then stays unverified).
corvel_core::wizard::Applied apply(const corvel_core::wizard::Step& step, const corvel_core::wizard::Answer& answer,
                                   const config::CutterConfig& cutter,
                                   const std::optional<std::filesystem::path>& data_home,
                                   const std::filesystem::path& user_folder);

}  // namespace corvel_core::cutter::wizard
