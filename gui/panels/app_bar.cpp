// The app bar's items (search, settings, the open-calibration and update pills, help and
// the version) and what the application does with the bar's answers.
#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/panels/toolbar.hpp"
#include "vask/commands/keymap.hpp"
#include "vask/mac/window.hpp"
#include "gui/updater/updater.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/ui_text.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
namespace bar = vask_ui::app_bar;

void App::app_bar(tk::Ui& ui) {
  auto chord = [&](std::string_view id) {
    const auto c = keymap.shortcut(id);
    return c ? c->display(!kMacHost) : std::string();
  };
  const std::string search = chord("app.command_search"), settings = chord("app.preferences");
  const auto tip = panels::unverified_tip(pending);
  const auto notice = update_notice();
  const std::string version = vask_product::tavelon().version;
  const std::string named = fmt::format("Tavelon {}", version);
  std::vector<bar::BarItem> end;
  end.push_back(bar::BarItem::icon("search", "search", "Search commands", true, false, search));
  end.push_back(bar::BarItem::icon("settings", "settings", vask_ui::ui_text::tr_by_id("ui.settings"), true, false, settings));
  if (tip) end.push_back(bar::BarItem::pill("unverified", "warning", "Unverified printer", bar::PillTone::Warning, false, *tip));
  if (notice)
    end.push_back(bar::BarItem::pill("update", notice->warning ? "warning" : "update", notice->text,
                                     notice->warning ? bar::PillTone::Warning : bar::PillTone::Primary, false, notice->hover));
  end.push_back(bar::BarItem::separator());
  end.push_back(bar::BarItem::icon("help", "help", "Help and support"));
  // The bar shows the bare version; its tooltip names the product with it.
  end.push_back(bar::BarItem::text("version", version, true, named));

  const vask_commands::menu::MenuBar menus = menu_bar(ui.ctx(), false);
  const auto menu = vask_ui::commands::menu_items(menus.menus, !kMacHost);
  bar::AppBarSpec spec;
  spec.brand = "Tavelon";
  spec.end = end;
  spec.mark = "tavelon";
  spec.menu = menu;
  // With the system's title bar unified its buttons sit at the bar's left end (none at full
  // screen); without one (Linux) the window is undecorated and the bar draws its own.
  using vask_ui::window_chrome::ChromeMode;
  spec.chrome = !title_bar             ? ChromeMode::DrawnButtons
                : title_bar_full_screen ? ChromeMode::NoChrome
                                        : ChromeMode::NativeButtons;
  const bar::BarOutput out = bar::show_in(ui, spec, ui.max_rect());
  if (auto brand = bar::brand_button(ui, "About Tavelon"); brand && brand->clicked()) act("help.about");
  for (const auto& a : out.actions) {
    if (const auto* item = std::get_if<bar::ItemClicked>(&a)) {
      static const std::pair<const char*, const char*> kRuns[] = {{"search", "app.command_search"},
                                                                  {"settings", "app.preferences"},
                                                                  {"unverified", "printer.calibrate"},
                                                                  {"help", "help.about"},
                                                                  {"version", "app.updates"}};
      for (const auto& [id, command] : kRuns)
        if (item->id == id) act(command);
      if (item->id == "update" && notice) {
        switch (notice->click) {
          case UpdateNotice::Click::Restart: restart_to_update(ui.ctx()); break;
          case UpdateNotice::Click::Download:
            // Only while the updater still offers that release.
            if (updater && updater->decision) updater->start_download(updater->decision->release);
            break;
          case UpdateNotice::Click::Link: ui.ctx().output_mut().open_urls.push_back(notice->link); break;
          case UpdateNotice::Click::Updates: updates_open = true; break;
        }
      }
    } else if (const auto* m = std::get_if<bar::MenuCommand>(&a)) {
      if (auto p = menus.pick(m->command)) pick(*p);
    } else if (const auto* c = std::get_if<bar::Chrome>(&a)) {
      if (c->action == vask_ui::window_chrome::WindowAction::TitleBarDoubleClick) vask_mac::mac::title_bar_double_click();
    }
  }
}

}  // namespace corvel_gui::app
