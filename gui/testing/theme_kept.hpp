// gui/testing/theme_kept.hpp: the theme state of the test's thread put back when the object
// goes. An App leaves its appearance, tokens, colour vision, day and night pair and the
// application's appearance behind it; a painter test that only flips DARK would otherwise
// draw with whatever tokens the test before it left.
//
//   ThemeKept         saves the state, puts it back when destroyed
//   ThemeKept::look   the program's own night or day look in force, as a frame puts it
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "gui/kit/themes.hpp"
#include "gui/theme/theme.hpp"
#include "vask/mac/native.hpp"
#include "vask/theme/tokens.hpp"

namespace corvel_gui {

class ThemeKept {
 public:
  ThemeKept()
      : dark_(vask_theme::DARK),
        vision_(vask_theme::VISION),
        custom_(vask_theme::CUSTOM),
        panel_(vask_theme::PANEL_TOKENS),
        pair_(theme::PAIR),
        appearance_(vask_mac::native::Application::shared().appearance) {}
  ~ThemeKept() {
    vask_theme::DARK = dark_;
    vask_theme::VISION = vision_;
    vask_theme::set_custom(std::move(custom_));
    vask_theme::PANEL_TOKENS = std::move(panel_);
    theme::PAIR = std::move(pair_);
    vask_mac::native::Application::shared().appearance = std::move(appearance_);
  }
  ThemeKept(const ThemeKept&) = delete;
  ThemeKept& operator=(const ThemeKept&) = delete;

  static void look(bool dark) {
    const auto& themes = kit::themes();
    vask_theme::DARK = dark;
    vask_theme::VISION = vask_theme::ColorVision::Off;
    vask_theme::set_custom(vask_theme::Custom{dark ? themes.night_tokens : themes.day_tokens, dark});
    vask_theme::PANEL_TOKENS.reset();
  }

 private:
  bool dark_;
  vask_theme::ColorVision vision_;
  std::optional<vask_theme::Custom> custom_;
  std::optional<vask_theme::Tokens> panel_;
  std::optional<std::pair<vask_theme::Tokens, vask_theme::Tokens>> pair_;
  std::optional<std::string> appearance_;
};

}  // namespace corvel_gui
