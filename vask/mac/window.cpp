/*
 * Joins the toolkit's frame loop to the native window, menus and application. Native messages
 * reach a plugin that queues window commands, dropped files and a pending quit, then asks for a
 * repaint; the queues empty at fixed points of the next pass. Key presses go the other way, to the
 * menus before any widget. One attached glue and window are shared by the functions here, and
 * attach_window must run before the calls that need a window. The title-bar code works on plain
 * view rectangles, so it can also run on a copy.
 */
#include "vask/mac/window.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "vask/commands/keys.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/product/text.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_mac::mac {
namespace {

using vask_toolkit::Context;
using vask_toolkit::ViewportCommand;

// The toolkit side of the glue: window commands asked between or during passes go into the
// pass's output, sent documents into the next frame's drops, and the native menu bar into
// every pass's accessibility tree.
class Glue : public vask_toolkit::Plugin {
 public:
  std::string_view debug_name() const override { return "vask_mac"; }

  void input_hook(vask_toolkit::RawInput& raw) override {
    // Moved into the frame and then cleared, so each document is delivered once.
    for (auto& path : drops) raw.dropped_files.push_back(std::move(path));
    drops.clear();
    // Command presses go to the menus first, as the system's menu bar takes them; one an
    // item took reaches no widget.
    std::erase_if(raw.events, [&](const vask_toolkit::Event& e) {
      // The test has a side effect: it runs the matching item's action. Each press must therefore
      // be offered only once. Releases and other events pass through.
      const auto* k = std::get_if<vask_toolkit::event::Key>(&e);
      return k && k->pressed && perform_key_equivalent(k->key, k->modifiers);
    });
    // A quit asked for in the last frame happens now that the frame has returned.
    if (terminate_pending) {
      // Cleared before sending, so a quit asked for again from within the handler stays pending
      // for the next frame.
      terminate_pending = false;
      native::Application::shared().send("terminate:", nullptr);
    }
  }

  // Commands queued by a menu item during input_hook leave with the same pass.
  void on_end_pass(Context& c) override {
    for (auto& command : commands) c.send_command(std::move(command));
    commands.clear();
    publish_a11y(c);
  }

  void perform(std::string_view selector) {
    if (selector == "performClose:") {
      commands.emplace_back(vask_toolkit::command::Close{});
    } else if (selector == "performZoom:") {
      // The host's answer is preferred, as the user may have changed the window by other means.
      // Without one, the last state requested here is toggled.
      const bool now = host.maximized ? host.maximized() : maximized;
      maximized = !now;
      commands.emplace_back(vask_toolkit::command::Maximized{maximized});
    } else if (selector == "performMiniaturize:") {
      commands.emplace_back(vask_toolkit::command::Minimized{true});
    }
    // An idle toolkit may have no pass coming, and the queued command would wait until one ran.
    if (ctx) ctx->request_repaint();
  }

  Context* ctx = nullptr;
  WindowHost host;
  std::vector<ViewportCommand> commands;
  std::vector<std::filesystem::path> drops;
  bool maximized = false;
  bool terminate_pending = false;
};

struct Attached {
  std::shared_ptr<Glue> glue;
  std::shared_ptr<native::Window> window;
};

Attached& attached() {
  static Attached a;
  return a;
}

// The slash is kept as it is, so the path's separators survive in the URL.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// NSURL's fileURLWithPath: an absolute path, percent-encoded.
std::string file_url(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  // If the absolute path can't be worked out, the path is encoded as given.
  const std::string abs = ec ? path : p.string();
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Works byte by byte, so a multi-byte character gives several escapes. The unsigned type keeps
  // bytes above 127 from becoming negative table indexes.
  for (unsigned char c : abs) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits come first: a space, 0x20, becomes %20.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string path_of_url(std::string_view url) {
  if (url.starts_with("file://")) url.remove_prefix(7);
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      const int hi = hex_value(url[i + 1]), lo = hex_value(url[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += url[i];
  }
  return out;
}

// A rectangle in `view`'s own coordinates, in its superview's.
native::ViewRect to_superview(const native::View& view, native::ViewRect r, bool super_flipped) {
  native::ViewRect out = r;
  out.x = view.frame.x + (r.x - view.bounds.x);
  // When both count y in the same direction, an offset is enough. Otherwise the rectangle is
  // measured from the opposite edge: in a flipped view at y 560, 40 high, a rectangle at y 5, 10
  // high, lands at 560 + 40 - 5 - 10 = 585.
  if (view.flipped == super_flipped)
    out.y = view.frame.y + (r.y - view.bounds.y);
  else
    out.y = view.frame.y + view.frame.height - (r.y - view.bounds.y) - r.height;
  return out;
}

void set_frame(native::View& view, const native::ViewRect& frame, uint32_t& changes) {
  // An equal frame isn't counted, so arranging an already arranged bar reports no changes.
  if (view.frame == frame) return;
  view.frame = frame;
  // The size follows the frame but the bounds' origin stays, as to_superview subtracts that
  // origin.
  view.bounds.width = frame.width;
  view.bounds.height = frame.height;
  ++changes;
}

native::Application::Activate kept_activate = nullptr;

// Passes every request on with the flag forced to false. kept_activate must be set before this
// goes into the slot.
void activate_quietly(native::Application& app, bool) { kept_activate(app, false); }

}  // namespace

// May be called again. With the same context the plugin, queues and window stay and only the host
// is replaced; a new context gets new ones. The calling thread becomes the main thread.
void attach_window(Context& ctx, WindowHost host) {
  native::set_main_thread();
  Attached& a = attached();
  native::Application& app = native::Application::shared();
  if (!a.glue || a.glue->ctx != &ctx) {
    std::erase(app.windows, a.window);  // a window of an earlier context is gone
    a.glue = std::make_shared<Glue>();
    a.glue->ctx = &ctx;
    ctx.add_plugin(a.glue);
    a.window = std::make_shared<native::Window>();
    a.window->content_view_class = std::string(kToolkitViewClass);
    // The callbacks hold the glue weakly, so one left over after a detach does nothing and doesn't
    // keep the glue alive.
    a.window->perform = [glue = std::weak_ptr(a.glue)](std::string_view selector) {
      if (auto g = glue.lock()) g->perform(selector);
    };
    app.windows.push_back(a.window);
  }
  a.glue->host = std::move(host);
  // Read from the glue, since the parameter was moved from on the line before.
  native::Pasteboard::general().set_source(a.glue->host.clipboard);
  // Without a runner's own end, the window closes through its close handling, as Quit does.
  app.on_terminate = [glue = std::weak_ptr(a.glue)] {
    if (auto g = glue.lock()) {
      if (g->host.end_loop) g->host.end_loop();
      else g->perform("performClose:");
    }
  };
  app.on_open_documents = [glue = std::weak_ptr(a.glue)](std::vector<std::string> urls) {
    auto g = glue.lock();
    if (!g) return;
    // Runs outside the frame, so paths wait in the queue for the next input_hook.
    for (const auto& url : urls) g->drops.emplace_back(path_of_url(url));
    g->ctx->request_repaint();
  };
  // An existing menu is kept, so attaching again doesn't undo what was built on it.
  if (!app.main_menu) {
    const vask_product::Product* p = product();
    install_app_menu(p ? p->name : std::string());
  }
}

void detach_window() {
  Attached& a = attached();
  native::Application& app = native::Application::shared();
  // Needs the context pointer, so it must precede the reset of the attached state. Detaching with
  // nothing attached is harmless.
  if (a.glue && a.glue->ctx) forget_context(*a.glue->ctx);
  std::erase(app.windows, a.window);
  a = Attached{};
  app.on_terminate = nullptr;
  app.on_open_documents = nullptr;
  native::Pasteboard::general().set_source(nullptr);
}

// Prefers a window whose content view is the toolkit's, so a foreign window listed first isn't
// picked. Off the main thread it returns null, which its callers treat as no window.
std::shared_ptr<native::Window> app_window() {
  if (!native::is_main_thread()) return nullptr;
  const auto& windows = native::Application::shared().windows;
  for (const auto& w : windows)
    if (w->content_view_class.starts_with("VaskToolkit")) return w;
  return windows.empty() ? nullptr : windows.front();
}

std::optional<std::string> close_button() {
  if (!native::is_main_thread()) return "not on the main thread";
  const auto window = app_window();
  if (!window) return "no window";
  window->send("performClose:", nullptr);
  return std::nullopt;
}

namespace {

// The arrangement on the views themselves: what was moved before a missing button was met
// stays moved, as the system's views would.
std::optional<TitleBarLayout> arrange_in_place(native::TitleBarViews& v, uint64_t style_mask, float zoom,
                                               float bar_height, float button_area, uint32_t& frame_changes) {
  // A NaN zoom would pass through std::max unchanged, so it is replaced first. The floor of 0.1
  // also keeps the later divisions away from zero.
  const double scale = std::isnan(zoom) ? 0.1 : std::max(static_cast<double>(zoom), 0.1);
  const bool full_screen = (style_mask & native::kFullScreenMask) != 0;
  // Checked before anything moves. The middle button is left out here, as the position needs only
  // the outer two.
  if (!v.buttons[0] || !v.buttons[2] || !v.title || !v.container || !v.frame_view) return std::nullopt;
  if (!full_screen) {
    native::View& close = *v.buttons[0];
    const double hw = bar_height * scale;
    // The centre line, measured from the top. A bar 40 high gives 20; a bar 10 high with 14-high
    // buttons gives 7, and the container becomes 14 high so the buttons still fit.
    const double half = std::max(hw / 2, close.frame.height / 2);
    native::ViewRect want = v.container->frame;
    want.height = std::max(hw, close.frame.height / 2 + half);
    const native::ViewRect& fb = v.frame_view->bounds;
    // Keeps the container at the top edge: in an unflipped frame view 600 high, a container 40
    // high sits at y 560.
    want.y = v.frame_view->flipped ? fb.y : fb.y + fb.height - want.height;
    set_frame(*v.container, want, frame_changes);
    // Must follow the container's own change, which updates the bounds read here.
    set_frame(*v.title, v.container->bounds, frame_changes);

    const native::View& zoom_button = *v.buttons[2];
    const double cluster = zoom_button.frame.x + zoom_button.frame.width - close.frame.x;
    // Centres the group in the button area. With close at x 7 and zoom ending at 61, the cluster
    // is 54 wide; an area of 80 leaves a margin of 13, and each button moves right by 6. A cluster
    // wider than the area gets margin 0.
    const double margin = std::round(std::max((button_area * scale - cluster) / 2, 0.0));
    const double shift = margin - close.frame.x;
    const native::View& title = *v.title;
    for (auto& b : v.buttons) {
      if (!b) return std::nullopt;  // the close button has moved already
      native::ViewRect f = b->frame;
      f.x += shift;
      // Both cases put the button's middle on the centre line: in a 40-high unflipped title view
      // at y 0, a 14-high button gets y 40 - 20 - 7 = 13.
      f.y = title.flipped ? title.frame.y + half - f.height / 2 : title.frame.y + title.frame.height - half - f.height / 2;
      if (f.x != b->frame.x || f.y != b->frame.y) {
        b->frame = f;
        ++frame_changes;
      }
    }
  }
  // Reached without a middle button only in full screen, where the loop above is skipped and the
  // views are measured as they stand.
  if (!v.buttons[1]) return std::nullopt;
  vask_toolkit::Rect u = vask_toolkit::Rect::nothing();
  for (const auto& b : v.buttons) {
    // Climbs one view at a time, each step using the parent's direction, and ends in window
    // coordinates with y upwards.
    native::ViewRect r = to_superview(*b, b->bounds, v.title->flipped);
    r = to_superview(*v.title, r, v.container->flipped);
    r = to_superview(*v.container, r, v.frame_view->flipped);
    r = to_superview(*v.frame_view, r, false);
    // Turns y upwards into a distance from the window's top: in a window 600 high, a button from
    // 573 to 587 starts 13 below the top. Dividing by the scale then gives the toolkit's points.
    const double top = v.window_height - (r.y + r.height);
    const vask_toolkit::Rect pts({static_cast<float>(r.x / scale), static_cast<float>(top / scale)},
                                 {static_cast<float>((r.x + r.width) / scale), static_cast<float>((top + r.height) / scale)});
    u = u.union_with(pts);
  }
  return TitleBarLayout{bar_height, button_area, u, full_screen};
}

}  // namespace

// Works on its own copy of the views, so a failed arrangement leaves the caller's untouched.
std::optional<TitleBarArranged> arrange_title_bar(native::TitleBarViews views, uint64_t style_mask, float zoom,
                                                  float bar_height, float button_area) {
  TitleBarArranged out;
  const auto layout = arrange_in_place(views, style_mask, zoom, bar_height, button_area, out.frame_changes);
  if (!layout) return std::nullopt;
  out.layout = *layout;
  out.views = std::move(views);
  return out;
}

// Changes the window's own views, so frames moved before a failure stay moved. The change count is
// dropped.
std::optional<TitleBarLayout> unify_title_bar(float zoom, float bar_height, float button_area) {
  const auto window = app_window();
  if (!window || !window->title_bar) return std::nullopt;
  uint32_t changes = 0;
  return arrange_in_place(*window->title_bar, window->style_mask, zoom, bar_height, button_area, changes);
}

void set_appearance(Appearance appearance) {
  if (!native::is_main_thread()) return;
  native::Application& app = native::Application::shared();
  std::optional<vask_toolkit::Theme> theme;
  switch (appearance) {
    case Appearance::System:
      app.appearance.reset();
      break;
    case Appearance::Light:
      app.appearance = "NSAppearanceNameAqua";
      theme = vask_toolkit::Theme::Light;
      break;
    case Appearance::Dark:
      app.appearance = "NSAppearanceNameDarkAqua";
      theme = vask_toolkit::Theme::Dark;
      break;
  }
  // The window takes the application's appearance as the system's.
  if (Context* ctx = attached().glue ? attached().glue->ctx : nullptr) ctx->set_system_theme(theme);
}

bool perform_key_equivalent(vask_toolkit::Key k, const vask_toolkit::Modifiers& m) {
  // Off the Mac the physical Ctrl key arrives as Command already; Control held as well is a
  // further modifier, as it is on the Mac, so Cmd+Ctrl+Q is not Quit's Cmd+Q.
  const auto& menu = native::Application::shared().main_menu;
  // A press without Command never reaches the menus, so plain typing costs no validation.
  if (!menu || !(m.command || m.mac_cmd)) return false;
  const vask_commands::keys::Key* key = vask_commands::keys::key_named(vask_toolkit::key_name(k));
  if (!key) return false;
  // Either Command flag sets the same single bit. Command with Shift gives 0x120000, which the
  // item's mask must equal.
  const uint64_t mask = native::kCommandMask | (m.shift ? native::kShiftMask : 0) | (m.alt ? native::kOptionMask : 0) |
                        (m.ctrl ? native::kControlMask : 0);
  return menu->perform_key_equivalent(key->mac_char, mask);
}

// Needs both a window and a main menu, so it has no effect before attach_window. Afterwards Quit
// takes the same path as the close button; terminate still sends its own message.
void quit_through_close() {
  const auto window = app_window();
  native::Application& app = native::Application::shared();
  if (!window || !app.main_menu) return;
  for (const auto& [menu, item] : menu_items(*app.main_menu))
    if (item->action == "terminate:") {
      item->action = "performClose:";
      item->target = window;
    }
}

DoubleClickAction double_click_action() {
  const auto& defaults = native::UserDefaults::standard();
  // This setting wins when it holds text, and any text other than the two tested means zoom. A
  // flag stored under it is ignored and the older setting is read.
  if (const auto* v = defaults.object("AppleActionOnDoubleClick"))
    if (const auto* text = std::get_if<std::string>(v)) {
      if (*text == "None") return DoubleClickAction::None;
      if (*text == "Minimize") return DoubleClickAction::Minimize;
      return DoubleClickAction::Zoom;
    }
  if (const auto* v = defaults.object("AppleMiniaturizeOnDoubleClick")) {
    bool on = false;
    if (const auto* b = std::get_if<bool>(v)) on = *b;
    // A text reads as NSString's boolValue does: Y, T or a non-zero digit first.
    else if (const auto& t = std::get<std::string>(*v); !t.empty()) on = std::string_view("YyTt123456789").find(t[0]) != std::string_view::npos;
    return on ? DoubleClickAction::Minimize : DoubleClickAction::Zoom;
  }
  return DoubleClickAction::Zoom;
}

void title_bar_double_click() {
  const auto window = app_window();
  if (!window) return;
  switch (double_click_action()) {
    case DoubleClickAction::Zoom:
      window->send("performZoom:", nullptr);
      break;
    case DoubleClickAction::Minimize:
      window->send("performMiniaturize:", nullptr);
      break;
    case DoubleClickAction::None:
      break;
  }
}

// Linux has no idle-sleep activity to hold: the session's own settings apply.
void keep_awake_for_a_script() {}

void open_in_background() {
  if (!native::is_main_thread()) return;
  static std::once_flag once;
  // A second pass would store activate_quietly as the kept function, and it would then call itself
  // without end.
  std::call_once(once, [] {
    native::Application& app = native::Application::shared();
    kept_activate = app.activate_impl;
    app.activate_impl = &activate_quietly;
  });
}

bool activate_on_open() {
  native::Application& app = native::Application::shared();
  app.activate_ignoring_other_apps(true);
  // Reports the flag that was last received by the system's activation: false once
  // open_in_background has wrapped it, and true when nothing was recorded.
  return app.last_activation.value_or(true);
}

std::optional<std::string> send_open_documents(const std::vector<std::string>& paths) {
  if (!native::is_main_thread()) return "not on the main thread";
  native::AppleEvent event;
  event.event_class = native::four_char("aevt");
  event.event_id = native::four_char("odoc");
  // The handler decodes these again with path_of_url, so spaces and non-ASCII names survive the
  // trip. With no window attached there is no handler, and send_event returns its error.
  for (const auto& path : paths) event.file_urls.push_back(file_url(vask_product::text::utf8_lossy(path)));
  return native::Application::shared().send_event(event);
}

std::optional<std::string> clipboard_text() {
  if (!native::is_main_thread()) return std::nullopt;
  return native::Pasteboard::general().string_for_type();
}

void terminate() {
  if (!native::is_main_thread()) return;
  Attached& a = attached();
  // With no glue there is no later frame to wait for, so the message goes at once.
  if (!a.glue) {
    native::Application::shared().send("terminate:", nullptr);
    return;
  }
  // Deferred so that the loop isn't ended from within a running frame; the next input_hook sends
  // the message.
  a.glue->terminate_pending = true;
  if (a.glue->ctx) a.glue->ctx->request_repaint();
}

bool terminate_requested() { return native::Application::shared().terminated; }

}  // namespace vask_mac::mac
