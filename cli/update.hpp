// cli/update.hpp: `corvel update …` and the installer's `corvel self-update …`.
//
//   Plan          the outcome of one finished check: up to date, an automatic install, or a
//                 release to download by hand (the updater's Decision)
//   plan          runs one check to its end, the held version cleared first; a check that
//                 failed (no connection, a feed that doesn't verify) is an error, never
//                 "up to date"
//   describe      the plan's one sentence
//   plan_json     the plan as `update check --json` prints it (keys in byte order)
//   fetch         the download shared by `update download` and `update apply`
//   data_folder   the update data folder: the user folder, else a private temporary one
//   check, download, apply, rollback, settings, helper_apply   the handlers
//
// Results go to standard output, the download's progress line to standard error. Failures
// are thrown as vask_base::Error with the sentence the person sees.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cli/grammar.hpp"
#include "vask/update/manifest.hpp"
#include "vask/update/updater.hpp"

namespace corvel::update {

using Plan = vask_update::updater::Decision;

Plan plan();
std::string describe(const Plan& plan);
std::string plan_json(const Plan& plan);
std::pair<vask_update::manifest::Manifest, std::filesystem::path> fetch(bool json);
std::filesystem::path data_folder();

void check(bool json);
void download(bool json);
void apply();
void rollback();
void settings(std::optional<bool> auto_check, std::optional<bool> auto_download, std::optional<bool> install_on_quit,
              bool json);
void helper_apply(const SelfUpdateCmd::Apply& args);

}  // namespace corvel::update
