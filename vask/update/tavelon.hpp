// vask/update/tavelon.hpp: the update configuration that both Tavelon programs install.
#pragma once

#include <filesystem>
#include <optional>

#include "vask/update/config.hpp"

namespace vask_update {

// Tavelon's record: the download site, the feeds and their keys from "update.toml" in the data
// home, with the user folder's "update.toml" over it (config_file.hpp); the older feed's address
// overridden by CORVEL_UPDATE_FEED, installer "corvel". Built by the first call, from the data
// home that call names, and never changed. A configuration that can't be read leaves no feed
// and no key, with its error as the record's `problem`, which every update check reports.
const Config& tavelon(const std::optional<std::filesystem::path>& data_home);

}  // namespace vask_update
