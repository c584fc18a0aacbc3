// gui/views/inspect.hpp: the pieces of the Inspect tab (gui/views/inspect.cpp draws the tab
// itself as App::inspect_view).
//
//   file_size      a file's length in decimal units: "1000 kB", "1.0 MB", "1.00 GB"
//   facts          the facts card's rows: Size, Pixels, Resolution, Passes, Channels, File size
//   facts_card     the file name (the whole path on hover) over the facts grid
//   channel_defs   the channels the list shows: the printer's when it has as many channels
//                  as the file, else ch0, ch1, …
//   channel_label  a definition's row name; white inks get "  white" after it
//   crop_caption   "{channel}, from pixel {x}, line {y}": the printer's name for the channel
//                  number whatever the file's channel count, else "channel {n}"
//   click_request  where a click on the picture lies, as fractions of the file (mirrored back
//                  when the picture is shown as on the garment); none outside the picture
//   crop_marker    the crop's outline over the picture, at least 4 × 4 points
//   channel_row    one row of the channel list: swatch (or the composite's four inks) and name
//   spinner        a turning dot of the given size, asking for the next frame
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/ink.hpp"
#include "core/config/printer.hpp"
#include "core/prn/header.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_toolkit {
class Ui;
}

namespace corvel_gui::views {

inline constexpr uint32_t kCropWidth = 160, kCropLines = 400;

std::string file_size(uint64_t bytes);
std::vector<std::pair<std::string, std::string>> facts(const corvel_core::prn::PrnHeader& header, uint64_t bytes);
void facts_card(vask_toolkit::Ui& ui, const std::filesystem::path& path, const corvel_core::prn::PrnHeader& header,
                vask_toolkit::Color muted);

std::vector<corvel_core::config::ChannelDef> channel_defs(const std::optional<corvel_core::config::PrinterConfig>& printer,
                                                          uint32_t file_channels);
std::string channel_label(const corvel_core::config::ChannelDef& def);
std::string crop_caption(const std::optional<corvel_core::config::PrinterConfig>& printer, size_t channel, uint32_t x0,
                         uint32_t y0);

std::optional<std::pair<float, float>> click_request(const vask_toolkit::Rect& picture, vask_toolkit::Vec2 at,
                                                     bool mirrored);
vask_toolkit::Rect crop_marker(const vask_toolkit::Rect& picture, uint32_t width, uint32_t lines, uint32_t x0,
                               uint32_t y0, bool mirrored);

vask_toolkit::Response channel_row(vask_toolkit::Ui& ui, const std::optional<std::array<uint8_t, 3>>& colour,
                                   std::string_view name, bool selected);

void spinner(vask_toolkit::Ui& ui, float size);

}  // namespace corvel_gui::views
