#include "vask/gallery/pages.hpp"

#include <algorithm>
#include <cctype>

#include "vask/gallery/demo.hpp"
#include "vask/look/install.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/registry.hpp"

namespace vask_gallery {

using namespace vask_toolkit;

const std::vector<PageEntry>& page_table() {
  static const std::vector<PageEntry> table = {
      {"Toolkit", &make_toolkit_page},
      {"Forms", &make_forms_page},
      {"Controls", &make_controls_page},
      {"Theme picker", &make_theme_picker_page},
      {"Commands", &make_commands_page},
      {"Menus", &make_menu_page},
      {"App bar", &make_app_bar_page},
      {"Preferences", &make_prefs_page},
      {"Scripts", &make_scripts_page},
  };
  return table;
}

Id demo_key() { return Id::from("gallery demo"); }

Gallery::Gallery() : demo_(std::make_shared<Demo>()) {
  for (const PageEntry& p : page_table()) pages_.push_back(p.make());
}

bool Gallery::select(std::string_view name) {
  const auto& table = page_table();
  for (size_t i = 0; i < table.size(); ++i) {
    std::string_view n = table[i].name;
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      current_ = i;
      return true;
    }
  }
  return false;
}

std::string_view Gallery::current() const { return page_table()[current_].name; }

void Gallery::ui(Context& ctx) {
  // The toolkit's style and the kit's tokens follow one theme pair, so a page never paints the
  // day tokens on the night style.
  if (!pair_applied_) {
    // The product's fonts, so icons drawn from the icon font show.
    vask_look::install_product(ctx, vask_product::tavelon());
    vask_theme::apply_pair(ctx, vask_theme::Tokens::dark(), vask_theme::Tokens::light());
    // Day or night as the desktop says (VASK_APPEARANCE), not the toolkit's own default.
    ctx.set_theme(ThemePreference::System);
    pair_applied_ = true;
  }
  vask_theme::sync_pair(ctx, vask_theme::Tokens::dark(), vask_theme::Tokens::light());
  // The names the pages publish are this frame's.
  vask_ui::registry::clear_handles();
  demo_->begin_frame(ctx.frame_nr());
  for (const auto& path : ctx.input().dropped_files()) demo_->state.dropped.push_back(path.filename().string());
  ctx.insert_temp(demo_key(), demo_.get());
  TopBottomPanel(TopBottom::Top, Id::from("gallery-pages")).exact_height(30).show(ctx, [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      heading(row, "Gallery");
      const auto& table = page_table();
      for (size_t i = 0; i < table.size(); ++i) {
        std::string text = i == current_ ? "[" + std::string(table[i].name) + "]" : std::string(table[i].name);
        if (button(row, text).clicked()) current_ = i;
      }
    });
  });
  pages_[current_](ctx);
}

}  // namespace vask_gallery
