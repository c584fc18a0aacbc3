// vask/ui/look.hpp: the user's appearance choices and the themes the application offers.
//
//   Look     the "appearance." preference values as one record: the single theme, the day
//            and night themes, the accent position (0..7), following the system, colour vision
//     of     reads them; missing or ill-typed values read as the defaults
//     put    writes them back through the schema, follow_system first; a refused value is
//            dropped (told only to a sink, when one is given) and the others are still written
//     one    a look of three ids and nothing else chosen
//   Themes   every offered theme (the product's pair, "light" and "dark", then the general
//            themes), a picker entry per theme, and the product's day and night tokens
//            resolved once through the application's finishing step
//     tokens the tokens of a theme id at an accent position (the day tokens for an unknown id)
//     pair   the day tokens, the night tokens and the toolkit's appearance preference
//
// An id no theme has falls back to the day tokens, and its appearance is the day theme's, so
// the toolkit's style always matches the colours it is given. Built-in data that does not
// read stops the program: the tables are the program's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/product/prefs.hpp"
#include "vask/theme/files/theme_file.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/style.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::look {

// Receives "<key>: <why>" for each refused write; without one a refused write says nothing.
using Warn = std::function<void(std::string_view message)>;

struct Look {
  std::string theme;
  std::string theme_day;
  std::string theme_night;
  uint8_t accent = 0;
  bool follow_system = false;
  vask_theme::ColorVision color_vision = vask_theme::ColorVision::Off;

  static Look of(const vask_product::prefs::Values& values);
  static Look one(std::string theme, std::string day, std::string night);
  void put(const vask_product::prefs::Schema& schema, vask_product::prefs::Values& values,
           const Warn& warn = {}) const;
  friend bool operator==(const Look&, const Look&) = default;
};

struct Pair {
  vask_theme::Tokens day, night;
  vask_toolkit::ThemePreference mode = vask_toolkit::ThemePreference::Light;
};

class Themes {
 public:
  using Finish = std::function<vask_theme::Tokens(vask_theme::Tokens)>;

  Themes(std::string_view product_key, std::string day_id, std::string night_id, Finish finish);

  vask_theme::Tokens tokens(std::string_view id, uint32_t accent) const;
  Pair pair(const Look& look) const;
  const vask_theme::files::ThemeFile* file(std::string_view id) const;

  std::vector<vask_theme::files::ThemeFile> files;
  std::vector<theme_picker::ThemeChoice> choices;
  vask_theme::Tokens day_tokens, night_tokens;
  std::string day_id, night_id;
  Finish finish;
};

}  // namespace vask_ui::look
