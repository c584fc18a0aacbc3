// gui/app/rules.hpp: small fixed rules the application state applies while it works.
//
//   split_for_renest  a sheet's items in order: those with copies (nested) and those without
//   renested          the sheet nested again: only items with copies go to the nester, the
//                     rest follow unplaced; none when no item has copies. The nester's error
//                     passes through; could_not_nest words it for the error notice
//   too_many_copies   why a sheet can't hold these items' copies, in the layout's own words;
//                     none when it can. Edits that add copies ask it first and are refused
//   cmyk_pixel, cmyk_thumbnail  CMYK+alpha artwork as RGBA thumbnail pixels
//   open_items        the calibration items of the printer (and media) files still open:
//                     pending ones less those the user's overrides verified
//   pack_entries      the pack updates of a check, each named "Cutter pack" or "Printer pack"
//   pack_line         one entry as the update notice shows it
//   media_presets     the shipped media presets and those in the user folder's media folder,
//                     sorted by stem; user_media_folder is that folder
//   same_path         two paths name the same file part by part: a "." part and an empty one
//                     (a doubled or trailing separator) name no step and are passed over
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/layout/layout.hpp"
#include "core/packs/packs.hpp"
#include "core/paths/paths.hpp"
#include "vask/update/legacy.hpp"

namespace corvel_gui::app {

struct RenestSplit {
  std::vector<corvel_core::layout::JobItem> nested, idle;
};
RenestSplit split_for_renest(const std::vector<corvel_core::layout::JobItem>& items);

using Nester = std::function<corvel_core::layout::Layout(std::vector<corvel_core::layout::JobItem>)>;
std::optional<corvel_core::layout::Layout> renested(const corvel_core::layout::Layout& sheet, const Nester& nest);
std::string could_not_nest(const std::exception& e);
std::optional<std::string> too_many_copies(std::span<const corvel_core::layout::JobItem> items);

std::array<uint8_t, 4> cmyk_pixel(std::span<const uint8_t, 5> cmyka);
// Five bytes a pixel in, four out; a trailing partial pixel is dropped.
std::vector<uint8_t> cmyk_thumbnail(std::span<const uint8_t> cmyka);

// Nothing without a printer; the media file is optional, so is the user folder.
std::vector<std::string> open_items(const std::optional<std::filesystem::path>& printer,
                                    const std::optional<std::filesystem::path>& media,
                                    const std::optional<std::filesystem::path>& user_folder);

struct PackEntry {
  std::string kind, id, installed, offered;
  friend bool operator==(const PackEntry&, const PackEntry&) = default;
};
std::vector<PackEntry> pack_entries(const std::vector<vask_update::legacy::PackUpdate>& updates,
                                    const corvel_core::packs::Installed& installed);
std::string pack_line(const PackEntry& entry);

std::optional<std::filesystem::path> user_media_folder(const std::optional<std::filesystem::path>& user_folder);
std::vector<corvel_core::paths::ConfigEntry> media_presets(const std::optional<std::filesystem::path>& user_folder);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace corvel_gui::app
