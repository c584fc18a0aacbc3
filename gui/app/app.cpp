#include "gui/app/app.hpp"

#include "gui/kit/icons.hpp"
#include "gui/kit/themes.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"

namespace corvel_gui::app {

App::App(vask_toolkit::Context& ctx, std::optional<std::filesystem::path> screenshot, Hooks hooks)
    : screenshot_(std::move(screenshot)), hooks_(std::move(hooks)) {
  vask_look::icons::install(ctx, kit::ICONS);
}

void App::frame_ui(vask_toolkit::Context& ctx) {
  const vask_theme::Tokens& tokens = kit::themes().day_tokens;
  ctx.show_root([&](vask_toolkit::Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    const vask_toolkit::Rect screen = ctx.screen_rect();
    p.rect_filled(screen, vask_toolkit::CornerRadius{}, vask_theme::to_toolkit(tokens.viewport_top));
    vask_look::icons::paint_ink(p, vask_toolkit::Rect::from_center_size(screen.center(), {kMarkSide, kMarkSide}), "tavelon",
                                vask_theme::to_toolkit(tokens.icon));
  });

  // Links leave through our opener only.
  std::vector<std::string> links = std::move(ctx.output_mut().open_urls);
  ctx.output_mut().open_urls.clear();
  if (!links.empty() && hooks_.open_links) hooks_.open_links(links);

  if (ctx.pass_in_frame() == 0) ++frames_;
  if (screenshot_ && !shot_taken_) {
    if (frames_ >= kScreenshotFrames) {
      shot_taken_ = true;
      if (hooks_.screenshot) hooks_.screenshot(ctx);
    } else {
      ctx.request_repaint();
    }
  }
}

}  // namespace corvel_gui::app
