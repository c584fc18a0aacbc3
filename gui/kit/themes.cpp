/*
 * Adjusts theme tokens and hands that adjustment, as a function, to one shared theme list that
 * lives until the program ends.
 */
#include "gui/kit/themes.hpp"

namespace corvel_gui::kit {

vask_theme::Tokens tune(vask_theme::Tokens tokens) {
  tokens.chosen = vask_theme::Chosen::neutral(tokens);
  tokens.size[15] = kControlHeight;  // the height of interactive controls
  return tokens;
}

const vask_ui::look::Themes& themes() {
  static const vask_ui::look::Themes THEMES("tavelon", "tavelon-process-light", "tavelon-process-dark", tune);
  return THEMES;
}

}  // namespace corvel_gui::kit
