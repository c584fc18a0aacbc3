// core/cutter/library/owner.hpp: the user's choices for a cutter, kept in the user folder.
//
//   owner_file     <user folder>/cutters/<id>.toml (the id rule applied first)
//   save_owner_choice_removing   drop the given dotted keys from the user's table, merge the
//                  choices over it, check that the cutter still loads with the result, and
//                  only then put the new file in place with one rename
//
// The file is written as ".<id>.toml.part" beside the target, flushed to the device, checked,
// and renamed; a refused choice removes the temporary file and leaves the user file as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"

namespace corvel_core::cutter::library {

// Throws "\"{id}\" can't be a cutter's id" for an id outside [A-Za-z0-9_-]+.
std::filesystem::path owner_file(const std::filesystem::path& user_folder, std::string_view id);

// `choices` is a TOML table; `remove` are dotted keys ("filters.weed_border"). Errors: the id
// rule; "reading P" / "parsing P" over the cause; "cutter {id} wouldn't load with that" over
// the load error; the system's error for the folder, the temporary file and the rename.
std::filesystem::path save_owner_choice_removing(const std::optional<std::filesystem::path>& data_home,
                                                 const std::filesystem::path& user_folder, std::string_view id,
                                                 const vask_base::Node& choices,
                                                 const std::vector<std::string>& remove);

}  // namespace corvel_core::cutter::library
