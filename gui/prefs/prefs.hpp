// gui/prefs/prefs.hpp: the application's preference schema and the glue between it, the
// preferences window and the application's state.
//
//   schema, defaults   the framework's shared pages with this product's three pages and four
//                      fields; the default printer, media preset and output folder. Both are
//                      built once per run, on first use
//   Lists, LISTS       the printer and media choices the field hook offers (per thread,
//                      replaced each time the window is drawn)
//   values_of          the values the window edits, made from the application's state
//   custom             the field hook for the product's own controls
//   chosen             a value only when its stored preference differs from the default
//   look_of, store_look   the look in the saved record, each entry left out at its default
//   NavChoice          the canvas navigation choices of the saved record
//   HotPage            what the hot-folder page shows
//   stem, parse_garment, garment_text   small readings the glue shares
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/hotfolder/config.hpp"
#include "gui/app/saved.hpp"
#include "vask/canvas/nav.hpp"
#include "vask/product/prefs.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/look.hpp"

namespace corvel_gui::app {
class App;
}

namespace corvel_gui::prefs {

using vask_product::prefs::Field;
using vask_product::prefs::Schema;
using vask_product::prefs::Value;
using vask_product::prefs::Values;

struct Defaults {
  std::string printer, media, output;
};

const Schema& schema();
const Defaults& defaults();
// The build steps alone, over the listings given (the stems and paths of "printers" and
// "media") and the output folder.
Defaults make_defaults(const std::vector<corvel_core::paths::ConfigEntry>& printers,
                       const std::vector<corvel_core::paths::ConfigEntry>& media, const std::filesystem::path& output);
Schema make_schema(const Defaults& defaults);

struct Lists {
  std::vector<std::pair<std::string, std::string>> printers, media;  // (label, path text)
};
Lists& LISTS();

Values values_of(const app::App& app, double zoom);

bool custom(vask_toolkit::Ui& ui, const Field& field, Values& values);
// The output folder the hook's "Choose…" button asked for this frame (its start folder);
// taken once by the application, which asks the folder picker.
std::optional<std::filesystem::path> take_folder_request();

std::optional<std::string> chosen(const Values& values, std::string_view key, const std::string& value);
std::optional<bool> chosen(const Values& values, std::string_view key, bool value);
std::optional<double> chosen(const Values& values, std::string_view key, double value);

vask_ui::look::Look look_of(const app::Saved& saved);
void store_look(app::Saved& saved, const vask_ui::look::Look& look, bool system_dark);

struct NavChoice {
  std::optional<double> zoom_speed;
  std::optional<std::string> wheel, zoom_direction;

  static NavChoice of(const app::Saved& saved);
  void store(app::Saved& saved) const;
  vask_canvas::nav::Navigation navigation() const;
  friend bool operator==(const NavChoice&, const NavChoice&) = default;
};

struct HotPage {
  std::optional<std::filesystem::path> path;
  std::variant<corvel_core::hotfolder::HotFolderConfig, std::string> config;

  static HotPage read();
};

std::string stem(const std::filesystem::path& path);
// "#rrggbb" in either case: exactly seven characters.
std::optional<std::array<uint8_t, 3>> parse_garment(std::string_view text);
std::string garment_text(const std::array<uint8_t, 3>& rgb);

}  // namespace corvel_gui::prefs
