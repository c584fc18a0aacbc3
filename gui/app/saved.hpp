// gui/app/saved.hpp: the record kept between runs under "corvel-gui" in the window's store.
//
//   Saved        every field optional; absent means nothing was saved for it
//   read_saved   the stored text, key by key: a key of the wrong type, out of range or given
//                twice is dropped alone (with a warning); text that isn't a JSON object reads
//                as the empty record
//   write_saved  compact JSON in the record's key order: out_dir, printer, media, backdrop
//                and dark always (null when empty), the rest only when they hold a value; a
//                path that isn't UTF-8 is written as null
//
// The look and navigation entries are read and written by gui/prefs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvel_gui::app {

inline constexpr std::string_view kSavedKey = "corvel-gui";
inline constexpr std::string_view kDarkTheme = "tavelon-process-dark";
inline constexpr std::string_view kLightTheme = "tavelon-process-light";

struct Saved {
  std::optional<std::filesystem::path> out_dir, printer, media;
  std::optional<std::array<uint8_t, 3>> backdrop;
  std::optional<bool> dark;
  std::optional<bool> follow_system;
  std::optional<std::string> theme, theme_day, theme_night;
  std::optional<int64_t> accent;
  std::optional<std::string> color_vision;
  std::optional<std::string> wheel, zoom_direction;
  std::optional<double> zoom_speed;
  std::optional<std::string> shortcut_keys;
  std::optional<bool> system_title_bar;
  friend bool operator==(const Saved&, const Saved&) = default;
};

// Receives "<key>: <why>" for each dropped key; the default writes "WARN ..." to stderr.
using SavedWarn = std::function<void(std::string_view)>;

Saved read_saved(std::string_view text, const SavedWarn& warn = {});
std::string write_saved(const Saved& saved);

}  // namespace corvel_gui::app
