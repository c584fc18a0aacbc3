// [SECTION] Index: colours, construction, frames and passes, ImGui input, interaction,
// responses, memory and store, focus, animation, tooltips, output, accessibility, layers.
#include "vask/toolkit/context.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/atomic.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {

namespace {
constexpr float kDragThreshold = 6;      // points the pointer moves before a press is a drag
constexpr double kDoubleClickTime = 0.3;  // seconds between the clicks of a double click
// A widget drawn for the first time this few frames and seconds before a press came may have
// taken the place of what the person aimed at. (A script's click moves the pointer and waits
// for it to rest first: it presses three frames after it saw the widget at the soonest.)
constexpr uint64_t kFreshFrames = 2;
constexpr double kFreshTime = 0.4;
constexpr std::string_view kStoreFormat = "vask-toolkit-store/1";
constexpr std::string_view kZoomKey = "vask_zoom";
constexpr float kMinZoom = 0.1f, kMaxZoom = 10;
}  // namespace

// [SECTION] Colours

Color Color::from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto mul = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return {mul(r), mul(g), mul(b), a};
}

Color Color::gamma_multiply(float factor) const {
  factor = std::clamp(factor, 0.0f, 1.0f);
  auto m = [factor](uint8_t c) { return static_cast<uint8_t>(std::lround(c * factor)); };
  return {m(r), m(g), m(b), m(a)};
}

// ImGui blends straight alpha (src·α + dst·(1−α)); our colours are premultiplied, so the
// channels are divided by alpha here, and only here. A colour with no alpha adds light
// (premultiplied "additive"); straight alpha cannot say that, so it draws nothing.
ImU32 to_imgui_color(Color c) {
  if (c.a == 0) return 0;
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);  // most colours: nothing to divide
  auto un = [&](uint8_t v) -> ImU32 {
    unsigned s = (static_cast<unsigned>(v) * 255 + c.a / 2) / c.a;
    return s > 255 ? 255 : s;
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

// [SECTION] Construction

Context::Context() : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->atlas = IM_NEW(ImFontAtlas)();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  impl_->imgui = ImGui::CreateContext(impl_->atlas);
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // our store holds what persists; never imgui.ini
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // the GL renderer draws with base vertices
  // ImGui's text fields copy into the frame's output and paste only through Paste events
  // (which the window makes from its shortcut), so a paste never arrives twice.
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* user, const char* text) {
    auto* ctx = static_cast<Context*>(user);
    ctx->copy_text(ctx->impl().edit_proxies.decode(text));
  };
  io.GetClipboardTextFn = [](void*) -> const char* { return ""; };
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
  io.KeyMap[ImGuiKey_Tab] = static_cast<int>(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::ArrowLeft);
  io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::ArrowRight);
  io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::ArrowUp);
  io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::ArrowDown);
  io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
  io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
  io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
  io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
  io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
  io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
  io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
  io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
  io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
  impl_->input.set_key_consumed_hook(
      [](void* user, Key key, const std::string& typed) {
        auto* impl = static_cast<Impl*>(user);
        ImGui::SetCurrentContext(impl->imgui);
        ImGuiIO& io = ImGui::GetIO();
        auto k = static_cast<size_t>(key);
        io.KeysDown[k] = false;
        io.KeysDownDuration[k] = -1;
        io.KeysDownDurationPrev[k] = -1;
        for (auto it = impl->imgui_pending.begin(); it != impl->imgui_pending.end(); ++it) {
          auto* ke = std::get_if<event::Key>(&*it);
          if (ke && ke->key == key && ke->pressed) {
            impl->imgui_pending.erase(it);
            break;
          }
        }
        impl->drop_typed(typed);
      },
      impl_.get());
  impl_->input.set_text_removed_hook([](void* user, const std::string& text, bool paste) {
    auto* impl = static_cast<Impl*>(user);
    ImGui::SetCurrentContext(impl->imgui);
    // Not yet given to ImGui: it leaves the pending list; given: ImGui's queue.
    for (auto it = impl->imgui_pending.begin(); it != impl->imgui_pending.end(); ++it) {
      const auto* t = std::get_if<event::Text>(&*it);
      const auto* p = std::get_if<event::Paste>(&*it);
      if (paste ? p && p->text == text : t && t->text == text) {
        impl->imgui_pending.erase(it);
        return;
      }
    }
    // A paste given this pass waits whole for the active field to insert it.
    if (!paste) {
      impl->drop_typed(text);
    } else if (impl->pasted_in_pass) {
      impl->insert_text.clear();
      impl->pasted_in_pass = false;
    }
  });
  ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  ImGui::DestroyContext(impl_->imgui);
  IM_DELETE(impl_->atlas);
}

// [SECTION] Frames and passes

// The characters leave ImGui's queue, oldest match first.
void Context::Impl::drop_typed(const std::string& typed) {
  ImGuiIO& io = ImGui::GetIO();
  for (unsigned char ch : typed) {
    for (int i = 0; i < io.InputQueueCharacters.Size; ++i) {
      if (io.InputQueueCharacters[i] == ch) {
        io.InputQueueCharacters.erase(io.InputQueueCharacters.Data + i);
        break;
      }
    }
  }
}

FullOutput Context::run(RawInput input, const std::function<void(Context&)>& ui) {
  Impl& m = *impl_;
  m.apply_zoom(input);
  for (auto& p : m.plugins) p->input_hook(input);
  m.hold_after_typing(input);
  m.raw = std::move(input);
  ++m.frame_nr;
  m.evict_galleys();
  FullOutput out;
  out.pixels_per_point = m.raw.pixels_per_point;
  for (m.pass_in_frame = 0;; ++m.pass_in_frame) {
    m.discard = false;
    m.begin_pass(m.pass_in_frame == 0);
    for (auto& p : m.plugins) p->on_begin_pass(*this);
    ui(*this);
    for (auto& p : m.plugins) p->on_end_pass(*this);
    PlatformOutput po = m.end_pass();
    for (auto& p : m.plugins) p->output_hook(po);
    out.platform.append(std::move(po));
    ++out.passes;
    // One re-run at most: a pass that keeps discarding would never show a frame.
    if (!m.discard || m.pass_in_frame >= 1) break;
  }
  m.prev_time = m.raw.time;
  {
    std::lock_guard lock(m.repaint_mu);
    out.repaint_delay = m.repaint_delay;
    m.repaint_delay = std::numeric_limits<double>::infinity();
  }
  return out;
}

// ImGui takes a key's press and release a frame apart, and so a text field's characters, while
// the frame's own event list holds everything that came: a click or a chord read at once
// would act on a field that has only part of what was typed before it. While a field has the
// keyboard, the frame ends before a click or a chord that follows typing, and before Enter,
// Escape or Tab when ImGui won't take all the typing before them this frame or still holds
// typing: they wait, with what follows them, for the next frame.
namespace {
// Whether ImGui reads this key (its key map), as a press or release to give it: letters,
// digits and Space matter to it only as shortcuts, so a typed word's keys are not given one
// a frame (its characters come as text); a shortcut's release reaches it too.
bool imgui_reads(const event::Key& k, bool down_for_imgui) {
  switch (k.key) {
    case Key::ArrowLeft: case Key::ArrowRight: case Key::ArrowUp: case Key::ArrowDown: case Key::PageUp:
    case Key::PageDown: case Key::Home: case Key::End: case Key::Insert: case Key::Delete: case Key::Backspace:
    case Key::Enter: case Key::Escape: case Key::Tab:
      return true;
    case Key::Space: case Key::A: case Key::C: case Key::V: case Key::X: case Key::Y: case Key::Z:
      return k.pressed ? k.modifiers.command : down_for_imgui;
    default:
      return down_for_imgui;
  }
}

bool walks_menus(const event::Key& k) {
  if (k.modifiers.any()) return false;
  switch (k.key) {
    case Key::ArrowLeft: case Key::ArrowRight: case Key::ArrowUp: case Key::ArrowDown: case Key::Home:
    case Key::End: case Key::Enter: case Key::Space: case Key::Escape:
      return true;
    default:
      return false;
  }
}

bool types(const Event& e) {
  if (std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Paste>(e)) return true;
  const auto* k = std::get_if<event::Key>(&e);
  return k && k->pressed && (k->key == Key::Backspace || k->key == Key::Delete);
}
// 2: a pointer press or a chord; 1: Enter, Escape or Tab; 0: neither.
int acts(const Event& e) {
  if (const auto* b = std::get_if<event::PointerButton>(&e)) return b->pressed ? 2 : 0;
  const auto* k = std::get_if<event::Key>(&e);
  if (!k || !k->pressed) return 0;
  if (k->modifiers.command || k->modifiers.ctrl || k->modifiers.alt || k->modifiers.mac_cmd) return 2;
  return k->key == Key::Enter || k->key == Key::Escape || k->key == Key::Tab ? 1 : 0;
}
}  // namespace

void Context::Impl::hold_after_typing(RawInput& raw) {
  if (!held_events.empty()) {
    raw.events.insert(raw.events.begin(), std::make_move_iterator(held_events.begin()),
                      std::make_move_iterator(held_events.end()));
    held_events.clear();
  }
  auto in = [&](const std::vector<Id>& ids) { return std::find(ids.begin(), ids.end(), *focused) != ids.end(); };
  if (!focused || !(in(text_fields) || in(prev_text_fields))) return;
  ImGui::SetCurrentContext(imgui);
  const ImGuiIO& io = ImGui::GetIO();
  std::array<bool, kKeyCount> down{}, changed{};
  for (size_t k = 0; k < kKeyCount; ++k) down[k] = io.KeysDown[k];
  const bool behind = std::any_of(imgui_pending.begin(), imgui_pending.end(), types);
  bool typed = false, split = false;  // split: ImGui stops taking keys before this point
  const event::Key* last_key = nullptr;
  size_t cut = raw.events.size();
  for (size_t i = 0; i < raw.events.size(); ++i) {
    const Event& e = raw.events[i];
    if (const int kind = acts(e); kind && (behind || (typed && (kind == 2 || split)))) {
      cut = i;
      break;
    }
    typed = typed || types(e);
    if (const auto* k = std::get_if<event::Key>(&e)) {
      last_key = k;
      const auto ki = static_cast<size_t>(k->key);
      if (k->key == Key::Tab || !imgui_reads(*k, down[ki])) continue;
      split = split || changed[ki];
      if (down[ki] != k->pressed) changed[ki] = true;
      down[ki] = k->pressed;
    }
  }
  if (cut >= raw.events.size()) return;
  held_events.assign(std::make_move_iterator(raw.events.begin() + static_cast<long>(cut)),
                     std::make_move_iterator(raw.events.end()));
  raw.events.resize(cut);
  // The keys held as the kept part ended, not as the frame's input ended: ImGui drops the
  // characters typed while it thinks Command is down.
  raw.modifiers = last_key ? last_key->modifiers : Modifiers{};
  self->request_repaint();
}

// The runner speaks in points at zoom 1; widgets get points at the zoom.
void Context::Impl::apply_zoom(RawInput& raw) {
  native_ppp = raw.pixels_per_point > 0 ? raw.pixels_per_point : 1;
  if (zoom == 1) return;
  raw.pixels_per_point = native_ppp * zoom;
  raw.screen_size = raw.screen_size / zoom;
  for (Event& e : raw.events) {
    std::visit(
        [this](auto& ev) {
          using T = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<T, event::PointerMoved> || std::is_same_v<T, event::PointerButton> ||
                        std::is_same_v<T, event::Touch>) {
            ev.pos = ev.pos / zoom;
          } else if constexpr (std::is_same_v<T, event::Scroll>) {
            if (ev.unit == ScrollUnit::Point) ev.delta = ev.delta / zoom;
          }
        },
        e);
  }
}

void Context::Impl::begin_pass(bool with_events) {
  ++pass_nr;
  ImGui::SetCurrentContext(imgui);
  input.begin_pass(raw, prev_time, with_events);
  if (pass_in_frame > 0) input.begin_pass(raw, raw.time, false);
  prev_widgets.swap(widgets);
  widgets.clear();
  note_appeared();
  widgets_frame = frame_nr;
  widgets_time = raw.time;
  prev_layers.swap(layers);
  layers.clear();
  prev_responses.swap(responses);
  responses.clear();
  prev_text_fields.swap(text_fields);
  text_fields.clear();
  prev_typed_fields.swap(typed_fields);
  typed_fields.clear();
  prev_arrow_lock = std::exchange(arrow_lock, std::nullopt);
  prev_menu_keys_kept = std::exchange(menu_keys_kept, false);
  clicks.clear();
  if (pass_in_frame == 0) clicked_in_frame = false;
  fake_clicks.clear();
  if (with_events && key_click) fake_clicks.push_back(*std::exchange(key_click, std::nullopt));
  a11y_values.clear();
  a11y_scrolls.clear();
  drag_started = drag_stopped = Id{};
  focus_gained = focus_lost = Id{};
  tooltip_shown = false;
  output = PlatformOutput{};
  tree.reset();
  tree_size = 0;
  tree_index.clear();

  // Focus asked for in the previous pass arrives now.
  if (pending_surrender || pending_focus) {
    std::optional<Id> next = pending_focus;
    if (focused != next) {
      if (focused) focus_lost = *focused;
      if (next) focus_gained = *next;
      focused = next;
    }
    pending_focus.reset();
    pending_surrender = false;
  }

  snapshot();
  text_events_at_begin = text_events();
  if (with_events) {
    process_pointer_events();
    for (const Event& e : input.events()) {
      auto* a = std::get_if<event::A11y>(&e);
      if (!a) continue;
      switch (a->action) {
        case A11yAction::Click: fake_clicks.push_back(a->target); break;
        case A11yAction::Focus:
          if (focused != a->target) {
            if (focused) focus_lost = *focused;
            focus_gained = a->target;
            focused = a->target;
          }
          break;
        case A11yAction::Blur:
          if (focused == a->target) {
            focus_lost = a->target;
            focused.reset();
          }
          break;
        case A11yAction::SetValue: a11y_values[a->target] = a->value; break;
        case A11yAction::ScrollIntoView: a11y_scrolls.push_back(a->target); break;
        default: break;
      }
    }
  }
  for (LayerShapes& l : painted) {
    l.shapes.clear();
    spare_shapes.push_back(std::move(l.shapes));
  }
  painted.clear();
  scrolled_views.clear();
  imgui_list_layer.clear();
  rebuild_fonts_if_needed();
  feed_imgui(with_events);
  ImGui::NewFrame();

  if (a11y_on) {
    tree = recycled_tree();
    tree->roots.clear();
    tree->focus = Id{};
    const Id root = self->a11y_window_root();
    tree->roots.push_back(root);
    Node& n = add_node(root);
    clear_keeping_room(n);
    n.role = Role::Window;
    n.bounds = input.screen_rect();
  }
}

std::shared_ptr<Style> Context::Impl::scope_style(const Style& from) {
  for (const auto& s : scope_styles) {
    if (s.use_count() == 1) {
      *s = from;
      return s;
    }
  }
  scope_styles.push_back(std::make_shared<Style>(from));
  return scope_styles.back();
}

// A tree only the context holds: its last holder let it go (on another thread, maybe, whose
// reads come before our writes through the fence).
std::shared_ptr<TreeUpdate> Context::Impl::recycled_tree() {
  constexpr size_t kKept = 4;  // a caller holding the last frame's output and a plug-in's copy
  for (const auto& t : kept_trees) {
    if (t.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      return t;
    }
  }
  auto t = std::make_shared<TreeUpdate>();
  kept_trees.push_back(t);
  if (kept_trees.size() > kKept) kept_trees.erase(kept_trees.begin());
  return t;
}

Node& Context::Impl::add_node(Id id) {
  const size_t at = tree_size++;
  if (at < tree->nodes.size())
    tree->nodes[at].first = id;
  else
    tree->nodes.emplace_back(id, Node{});
  tree_index[id] = at;
  return tree->nodes[at].second;
}

// Tab gives the keyboard to the next widget that takes focus, Shift+Tab to the one before,
// in the order they were added; while a modal is open only its widgets take part.
void Context::Impl::tab_focus() {
  auto& evs = input.events_mut();
  auto it = std::find_if(evs.begin(), evs.end(), [](const Event& e) {
    auto* k = std::get_if<event::Key>(&e);
    return k && k->key == Key::Tab && k->pressed && !k->modifiers.command && !k->modifiers.ctrl && !k->modifiers.alt;
  });
  if (it == evs.end()) return;
  bool back = std::get<event::Key>(*it).modifiers.shift;
  evs.erase(it);
  // A popup raised over a modal counts as part of it.
  auto modal_of = [&](const LayerId& l) -> std::optional<uint64_t> {
    const LayerRank r = layer_rank(l);
    if (r.order != static_cast<int>(Order::Modal)) return std::nullopt;
    return r.group;
  };
  std::optional<uint64_t> top_modal;
  for (const WidgetRect& w : widgets)
    if (auto m = modal_of(w.layer); m && (!top_modal || *m > *top_modal)) top_modal = m;
  std::vector<Id> order;
  for (const WidgetRect& w : widgets) {
    if (!w.sense.focusable || !w.enabled || !w.rect.is_positive()) continue;
    if (top_modal && modal_of(w.layer) != top_modal) continue;
    if (std::find(order.begin(), order.end(), w.id) == order.end()) order.push_back(w.id);
  }
  if (order.empty()) return;
  auto cur = focused ? std::find(order.begin(), order.end(), *focused) : order.end();
  size_t n = order.size(), next;
  if (cur == order.end()) {
    next = back ? n - 1 : 0;
  } else {
    auto i = static_cast<size_t>(cur - order.begin());
    next = back ? (i + n - 1) % n : (i + 1) % n;
  }
  pending_focus = order[next];
  pending_surrender = false;
  self->request_repaint();
}

// Space or Enter that no widget took this pass operates the focused control as a click does,
// in the next pass (a widget with keys of its own, a menu or a field, took them first).
void Context::Impl::click_by_key() {
  if (!focused) return;
  auto in = [&](const std::vector<Id>& ids) { return std::find(ids.begin(), ids.end(), *focused) != ids.end(); };
  if (in(text_fields) || in(prev_text_fields) || in(typed_fields) || in(prev_typed_fields)) return;
  const auto w = std::find_if(widgets.begin(), widgets.end(), [&](const WidgetRect& r) { return r.id == *focused; });
  if (w == widgets.end() || !w->sense.click || !w->enabled) return;
  if (!input.consume_key(Modifiers::none(), Key::Space) && !input.consume_key(Modifiers::none(), Key::Enter)) return;
  key_click = *focused;
  self->request_repaint();
}

PlatformOutput Context::Impl::end_pass() {
  ImGui::SetCurrentContext(imgui);
  click_by_key();
  tab_focus();
  hold_text_for_coming_field();
  ImGui::Render();
  tessellate_layers();
  if (input.any_button_down() || !input.touches().empty()) self->request_repaint();
  if (a11y_on && tree) {
    tree->nodes.resize(tree_size);  // what a former, longer pass left behind goes
    tree->focus = focused && tree_index.contains(*focused) ? *focused : tree->roots.front();
    output.a11y = std::move(tree);
  }
  return std::move(output);
}

size_t Context::Impl::text_events() const {
  return static_cast<size_t>(std::count_if(input.events().begin(), input.events().end(), [](const Event& e) {
    return std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Paste>(e);
  }));
}

// Typing that comes with the opening of a field (a palette opened and typed into at once)
// reaches it before ImGui made it active, which drops the characters at the end of the frame.
void Context::Impl::hold_text_for_coming_field() {
  ImGuiIO& io = ImGui::GetIO();
  const std::optional<Id> coming = pending_focus ? pending_focus : pending_surrender ? std::nullopt : focused;
  const bool field = coming && std::find(text_fields.begin(), text_fields.end(), *coming) != text_fields.end();
  const bool left = !io.InputQueueCharacters.empty() || !insert_text.empty();
  // Typing the application took from the pass (to send it elsewhere) is its own.
  const bool taken = text_events() < text_events_at_begin;
  if (!left || !field || taken || text_held_frames >= 3) {
    if (!left) text_held_frames = 0;
    return;
  }
  std::string text = edit_proxies.decode(insert_text);
  for (ImWchar c : io.InputQueueCharacters) vask_base::append_utf8(text, c);
  io.InputQueueCharacters.resize(0);
  insert_text.clear();
  if (pasted_in_pass)
    imgui_pending.insert(imgui_pending.begin(), event::Paste{std::move(text)});
  else
    imgui_pending.insert(imgui_pending.begin(), event::Text{std::move(text)});
  ++text_held_frames;
  self->request_repaint();
}

uint64_t Context::frame_nr() const { return impl_->frame_nr; }
uint64_t Context::cumulative_pass_nr() const { return impl_->pass_nr; }
uint32_t Context::pass_in_frame() const { return impl_->pass_in_frame; }
void Context::request_discard(std::string_view) {
  impl_->discard = true;
}
bool Context::will_discard() const { return impl_->discard && impl_->pass_in_frame == 0; }

void Context::request_repaint() { request_repaint_after(0); }

void Context::request_repaint_after(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  std::function<void(double)> cb;
  {
    std::lock_guard lock(impl_->repaint_mu);
    impl_->repaint_delay = std::min(impl_->repaint_delay, seconds);
    cb = impl_->repaint_cb;
  }
  if (cb) cb(seconds);
}

void Context::set_repaint_callback(std::function<void(double)> cb) {
  std::lock_guard lock(impl_->repaint_mu);
  impl_->repaint_cb = std::move(cb);
}

// [SECTION] ImGui input

namespace {
int imgui_button(PointerButton b) {
  switch (b) {
    case PointerButton::Primary: return 0;
    case PointerButton::Secondary: return 1;
    case PointerButton::Middle: return 2;
    case PointerButton::Extra1: return 3;
    case PointerButton::Extra2: return 4;
  }
  return 0;
}
}  // namespace

// ImGui 1.86 samples the buttons once per frame. So that it sees a press and a release that
// came in one frame (and the next press after them), the events are given to it in order
// until a button would change twice; the rest wait for the next frame, which is asked for.
// Text that ImGui types as it is goes to ImGui; text it would lose is inserted by the active
// field, alone in its frame so that the order of what was typed holds. False: next frame.
bool Context::Impl::feed_text(const std::string& text, bool& typed, bool paste) {
  if (!insert_text.empty()) return false;
  // A paste is inserted whole, so one undo step takes it back (ImGui's would be one a character).
  if (!paste && !EditProxies::insert_directly(text)) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    typed = true;
    return true;
  }
  if (typed) return false;
  std::string kept;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = EditProxies::next(text, i);
    if (cp >= 0x20 && cp != 0x7F) vask_base::append_utf8(kept, cp);  // a one-line field takes no controls
  }
  insert_text = edit_proxies.encode(kept);
  typed = true;
  return true;
}

void Context::Impl::feed_imgui(bool with_events) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(std::max(1.0f, raw.screen_size.x), std::max(1.0f, raw.screen_size.y));
  io.DisplayFramebufferScale = ImVec2(raw.pixels_per_point, raw.pixels_per_point);
  io.DeltaTime = std::max(1e-4f, input.dt());
  io.MouseWheel = io.MouseWheelH = 0;
  if (with_events) {
    const event::Key* last_key = nullptr;
    for (const Event& e : input.events()) {
      // Tab moves our focus (see tab_focus); ImGui's own tabbing would fight it.
      if (auto* k = std::get_if<event::Key>(&e); k && k->key == Key::Tab) continue;
      // An open menu's: ImGui's field would move its cursor, revert or let go of the keyboard.
      if (auto* k = std::get_if<event::Key>(&e); k && prev_menu_keys_kept && walks_menus(*k)) continue;
      if (auto* k = std::get_if<event::Key>(&e)) last_key = k;
      // A cut or copy asked for without its key (a menu's, a script's) is the field's own key
      // to ImGui; one that comes with its key press is that press already.
      const bool cut = std::holds_alternative<event::Cut>(e), copy = std::holds_alternative<event::Copy>(e);
      if (cut || copy) {
        const Key key = cut ? Key::X : Key::C;
        if (!(last_key && last_key->key == key && last_key->pressed && last_key->modifiers.command)) {
          imgui_pending.push_back(event::Key{key, true, false, Modifiers::cmd()});
          imgui_pending.push_back(event::Key{key, false, false, Modifiers::cmd()});
        }
        continue;
      }
      if (std::holds_alternative<event::PointerButton>(e) || std::holds_alternative<event::PointerMoved>(e) ||
          std::holds_alternative<event::PointerGone>(e) || std::holds_alternative<event::Key>(e) ||
          std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Scroll>(e) ||
          std::holds_alternative<event::Paste>(e))
        imgui_pending.push_back(e);
    }
  }
  std::array<bool, kPointerButtons> changed{};
  std::array<bool, kKeyCount> key_changed{};
  bool pasted = false, typed = false;
  insert_text.clear();
  size_t used = 0;
  for (; used < imgui_pending.size(); ++used) {
    const Event& e = imgui_pending[used];
    if (auto* k = std::get_if<event::Key>(&e)) {
      // A press and its release in one frame reach ImGui one frame apart, or it sees neither.
      // Redo is Ctrl+Shift+Z as the menus show it; ImGui off the Mac knows only Ctrl+Y.
      const bool redo = k->key == Key::Z && (k->pressed ? k->modifiers.command && k->modifiers.shift : redo_as_y);
      const size_t ki = static_cast<size_t>(redo ? Key::Y : k->key);
      if (!redo && !imgui_reads(*k, io.KeysDown[ki])) {
        // Only its modifiers: characters typed while ImGui thinks Command is down are dropped.
        io.KeyCtrl = k->modifiers.command;
        io.KeyShift = k->modifiers.shift;
        io.KeyAlt = k->modifiers.alt;
        io.KeySuper = k->modifiers.ctrl;
        continue;
      }
      if (key_changed[ki] || !insert_text.empty()) break;
      if (io.KeysDown[ki] != k->pressed) key_changed[ki] = true;
      io.KeysDown[ki] = k->pressed;
      if (redo) redo_as_y = k->pressed;
      io.KeyCtrl = k->modifiers.command;  // ImGui's shortcuts (copy, paste) use the primary key
      io.KeyShift = k->modifiers.shift && !redo;
      io.KeyAlt = k->modifiers.alt;
      io.KeySuper = k->modifiers.ctrl;
    } else if (auto* t = std::get_if<event::Text>(&e)) {
      if (!feed_text(t->text, typed)) break;
    } else if (auto* m = std::get_if<event::PointerMoved>(&e)) {
      if (std::any_of(changed.begin(), changed.end(), [](bool c) { return c; })) break;
      io.MousePos = ImVec2(m->pos.x, m->pos.y);
    } else if (auto* b = std::get_if<event::PointerButton>(&e)) {
      int i = imgui_button(b->button);
      if (changed[i]) break;
      io.MousePos = ImVec2(b->pos.x, b->pos.y);
      if (io.MouseDown[i] != b->pressed) changed[i] = true;
      io.MouseDown[i] = b->pressed;
    } else if (std::holds_alternative<event::PointerGone>(e)) {
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    } else if (auto* s = std::get_if<event::Scroll>(&e)) {
      if (s->modifiers.command) continue;  // a command-wheel zooms; it scrolls nothing
      Vec2 d = input.scroll_points(*s, raw.screen_size.y);
      io.MouseWheel += d.y / 50;
      io.MouseWheelH += d.x / 50;
    } else if (auto* p = std::get_if<event::Paste>(&e)) {
      if (!feed_text(p->text, typed, true)) break;
      pasted = true;
    }
  }
  imgui_pending.erase(imgui_pending.begin(), imgui_pending.begin() + static_cast<long>(used));
  if (!imgui_pending.empty()) self->request_repaint();
  // The frame's modifier state wins when some are held or when it changed since the last
  // frame, so a release that comes only as a state (no key event) reaches ImGui too. Not
  // while events wait: a chord's key given this frame keeps the modifiers it came with (a
  // Ctrl+A whose Ctrl was let go within the frame is still Ctrl+A).
  const Modifiers& mods = raw.modifiers;
  const bool mods_changed = mods != fed_modifiers;
  if (imgui_pending.empty() && (mods.any() || mods_changed)) {
    fed_modifiers = mods;
    io.KeyCtrl = mods.command;
    io.KeyShift = mods.shift && !redo_as_y;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.ctrl;
  }
  // A text field drops typed characters while the command key is held, and the paste
  // shortcut holds it.
  if (pasted) io.KeyCtrl = io.KeySuper = false;
  pasted_in_pass = pasted;
}

// [SECTION] Interaction

uint64_t Context::Impl::layer_key(const LayerId& l) {
  auto key = std::make_pair(static_cast<uint8_t>(l.order), l.id.value());
  auto it = layer_seq.find(key);
  if (it == layer_seq.end()) it = layer_seq.emplace(key, next_layer_seq++).first;
  return it->second;
}

Context::Impl::LayerRank Context::Impl::layer_rank(const LayerId& l) const {
  const auto key = std::make_pair(static_cast<uint8_t>(l.order), l.id.value());
  auto it = layer_seq.find(key);
  const uint64_t seq = it == layer_seq.end() ? 0 : it->second;
  if (auto r = raised_over.find(key); r != raised_over.end()) {
    const LayerRank over = layer_rank(r->second);
    return {over.order, over.group, seq};
  }
  return {static_cast<int>(l.order), seq, 0};
}

// The widget an event at `pos` reaches: in the topmost layer whose area holds the point,
// the last interactive widget submitted there (it is drawn on top).
std::optional<size_t> Context::Impl::hit(Vec2 pos) const {
  std::optional<LayerId> top;
  LayerRank best;
  for (const LayerEntry& l : prev_layers) {
    if (!l.rect.contains(pos)) continue;
    auto r = layer_rank(l.layer);
    if (!top || r > best) {
      top = l.layer;
      best = r;
    }
  }
  if (!top) return std::nullopt;
  for (size_t i = prev_widgets.size(); i-- > 0;) {
    const WidgetRect& w = prev_widgets[i];
    if (w.layer == *top && w.sense.interactive() && w.rect.contains(pos)) return i;
  }
  return std::nullopt;
}

void Context::Impl::snapshot() {
  under_pointer.clear();
  hovered.clear();
  hovered_interactive.reset();
  top_layer.reset();
  auto p = input.pointer();
  if (!p) return;
  LayerRank best;
  for (const LayerEntry& l : prev_layers) {
    if (!l.rect.contains(*p)) continue;
    auto r = layer_rank(l.layer);
    if (!top_layer || r > best) {
      top_layer = l.layer;
      best = r;
    }
  }
  std::optional<size_t> top = hit(*p);
  if (top) hovered_interactive = prev_widgets[*top].id;
  // While a button is held on a widget, that widget alone is hovered (a drag may leave it).
  for (const auto& pr : press) {
    if (pr && pr->dragging) hovered_interactive = pr->id;
  }
  if (hovered_interactive) hovered.push_back(*hovered_interactive);
  if (hovered_interactive != hover_widget) {
    hover_widget = hovered_interactive;
    hover_since = input.time();
    tooltip_hushed.reset();
  }
  if (hovered_interactive && input.any_button_down()) tooltip_hushed = hovered_interactive;
  std::optional<Id> over;
  for (size_t i = 0; i < prev_widgets.size(); ++i) {
    const WidgetRect& w = prev_widgets[i];
    if (!w.rect.contains(*p)) continue;
    under_pointer.push_back(w.id);
    if (!w.sense.interactive() && top_layer && w.layer == *top_layer && (!top || i > *top)) {
      hovered.push_back(w.id);
      if (top) over = w.id;
    }
  }
  if (over != hover_over) {
    hover_over = over;
    hover_over_since = input.time();
  }
}

void Context::Impl::note_appeared() {
  for (const WidgetRect& w : prev_widgets) {
    appeared.try_emplace(w.id, Appeared{widgets_frame, widgets_time, pass_nr}).first->second.seen = pass_nr;
  }
  // What the last pass didn't draw appears anew when it comes back.
  std::erase_if(appeared, [this](const auto& a) { return a.second.seen != pass_nr; });
}

bool Context::Impl::fresh_under_pointer(Id id, double now) const {
  const auto a = appeared.find(id);
  return a != appeared.end() && frame_nr <= a->second.frame + kFreshFrames && now - a->second.time < kFreshTime;
}

void Context::Impl::process_pointer_events() {
  const double now = input.time();
  for (const Event& e : input.events()) {
    if (auto* m = std::get_if<event::PointerMoved>(&e)) {
      for (auto& pr : press) {
        if (pr && !pr->dragging && pr->senses_drag && (m->pos - pr->pos).length() > kDragThreshold) {
          pr->dragging = true;
          drag_started = pr->id;
        }
      }
      continue;
    }
    auto* b = std::get_if<event::PointerButton>(&e);
    if (!b) continue;
    auto bi = static_cast<size_t>(b->button);
    std::optional<size_t> target = hit(b->pos);
    if (b->pressed) {
      if (!target) {
        press[bi].reset();
        if (bi == 0 && focused) {  // a press on nothing takes the keyboard away
          focus_lost = *focused;
          focused.reset();
        }
        continue;
      }
      const WidgetRect& w = prev_widgets[*target];
      // A press hushes the widget's tooltip until the pointer leaves it (it opened a menu, say),
      // also when the release came in the same frame and no button is down at its end.
      if (hovered_interactive == w.id) tooltip_hushed = w.id;
      press[bi] = PressState{w.id, b->pos, now, false, w.sense.click, w.sense.drag, fresh_under_pointer(w.id, now)};
      if (bi == 0 && w.enabled) {
        if (w.sense.focusable && focused != w.id) {
          if (focused) focus_lost = *focused;
          focus_gained = w.id;
          focused = w.id;
        } else if (!w.sense.focusable && focused) {
          focus_lost = *focused;
          focused.reset();
        }
      }
      continue;
    }
    if (!press[bi]) continue;
    PressState pr = *press[bi];
    press[bi].reset();
    if (pr.dragging) {
      drag_stopped = pr.id;
      continue;
    }
    if (!pr.senses_click || (b->pos - pr.pos).length() > kDragThreshold) continue;
    if (!target || prev_widgets[*target].id != pr.id) continue;
    bool dbl = bi == 0 && last_click_id == pr.id && now - last_click_time < kDoubleClickTime &&
               (b->pos - last_click_pos).length() <= kDragThreshold;
    const bool follows = bi == 0 && last_click_time >= 0 && now - last_click_time < kClickFollowSeconds &&
                         (b->pos - last_click_pos).length() <= kDragThreshold;
    clicks.push_back({pr.id, b->button, dbl, follows, pr.fresh});
    clicked_in_frame = true;
    if (bi == 0) {
      last_click_id = dbl ? Id{} : pr.id;
      last_click_time = now;
      last_click_pos = b->pos;
    }
  }
}

Response Context::interact(const Rect& rect, Id id, Sense sense, LayerId layer, bool enabled,
                           const Rect& clip, Id a11y_parent) {
  Impl& m = *impl_;
  Response r;
  r.ctx_ = this;
  r.id = id;
  r.rect = rect;
  r.interact_rect = rect.intersect(clip);
  r.layer = layer;
  r.sense = sense;
  r.enabled = enabled;
  r.a11y_parent = a11y_parent;
  m.widgets.push_back({id, layer, r.interact_rect, sense, enabled});
  r.contains_pointer =
      std::find(m.under_pointer.begin(), m.under_pointer.end(), id) != m.under_pointer.end();
  r.hovered = std::find(m.hovered.begin(), m.hovered.end(), id) != m.hovered.end();
  if (enabled) {
    for (const auto& c : m.clicks) {
      if (c.id != id) continue;
      r.clicks[static_cast<size_t>(c.button)] = true;
      r.double_click = r.double_click || c.double_click;
      if (c.button == PointerButton::Primary) {
        r.follows_click = r.follows_click || c.follows_click;
        r.fresh_click = r.fresh_click || c.fresh;
      }
    }
    if (std::find(m.fake_clicks.begin(), m.fake_clicks.end(), id) != m.fake_clicks.end()) {
      r.fake_primary_click = true;
    }
    for (const auto& pr : m.press) {
      if (!pr || pr->id != id) continue;
      r.pressed_ = true;
      if (pr->dragging && sense.drag) {
        r.dragged = true;
        if (auto p = m.input.pointer()) r.drag_delta = *p - pr->pos;
      }
    }
    r.drag_started = sense.drag && m.drag_started == id;
    r.drag_stopped = sense.drag && m.drag_stopped == id;
    if (r.drag_started) r.dragged = true;
  }
  r.has_focus = m.focused == id;
  r.gained_focus = m.focus_gained == id;
  r.lost_focus = m.focus_lost == id;
  if (r.hovered && enabled && sense.interactive()) {
    if (r.dragged && m.output.cursor == CursorIcon::Default) {}
  }
  m.responses[id] = r;
  return r;
}

std::optional<Response> Context::read_response(Id id) const {
  if (const Response* r = impl_->prev_responses.find(id)) return *r;
  return std::nullopt;
}

const std::vector<Id>& Context::under_pointer() const { return impl_->under_pointer; }
std::optional<Id> Context::hovered_id() const { return impl_->hovered_interactive; }
bool Context::any_click() const { return !impl_->clicks.empty() || impl_->clicked_in_frame; }
bool Context::is_dragging() const {
  return std::any_of(impl_->press.begin(), impl_->press.end(),
                     [](const auto& p) { return p && p->dragging; });
}

std::optional<LayerId> Context::layer_at(Vec2 pos) const {
  std::optional<LayerId> top;
  Impl::LayerRank best;
  for (const LayerEntry& l : impl_->prev_layers) {
    auto r = impl_->layer_rank(l.layer);
    if (l.rect.contains(pos) && (!top || r > best)) {
      top = l.layer;
      best = r;
    }
  }
  return top;
}

bool Context::layer_shown(LayerId layer) const {
  for (const LayerEntry& l : impl_->prev_layers)
    if (l.layer == layer) return true;
  return false;
}

void Context::move_to_top(LayerId layer) {
  impl_->layer_seq[{static_cast<uint8_t>(layer.order), layer.id.value()}] = impl_->next_layer_seq++;
}

Context::BuildingLayer::BuildingLayer(Context& ctx, LayerId layer) : ctx_(ctx) { ctx.impl_->building.push_back(layer); }
Context::BuildingLayer::~BuildingLayer() { ctx_.impl_->building.pop_back(); }

void Context::register_layer(LayerId layer, const Rect& rect) {
  impl_->layer_key(layer);
  if (layer.order == Order::Foreground) {
    const auto key = std::make_pair(static_cast<uint8_t>(layer.order), layer.id.value());
    // The innermost modal being built, or the one the popup being built stands over.
    std::optional<LayerId> over;
    for (auto b = impl_->building.rbegin(); b != impl_->building.rend() && !over; ++b) {
      if (*b == layer) continue;
      if (b->order == Order::Modal) over = *b;
      else if (auto r = impl_->raised_over.find({static_cast<uint8_t>(b->order), b->id.value()}); r != impl_->raised_over.end())
        over = r->second;
    }
    if (over) impl_->raised_over.insert_or_assign(key, *over);
    else impl_->raised_over.erase(key);
  }
  for (LayerEntry& l : impl_->layers) {
    if (l.layer == layer) {
      l.rect = l.rect.union_with(rect);
      return;
    }
  }
  impl_->layers.push_back({layer, rect, nullptr});
}

// [SECTION] Responses

const Response& Response::on_hover_text(std::string_view text) const {
  if (ctx_ && hovered && ctx_->tooltip_may_show(id)) ctx_->show_tooltip_text(id, text);
  return *this;
}

const Response& Response::widget_info(const WidgetInfo& info) const {
  if (!ctx_ || !ctx_->a11y_enabled()) return *this;
  if (Node* slot = ctx_->impl().publish(id, a11y_parent)) describe(*slot, info);
  return *this;
}

const Response& Response::describe_again(const WidgetInfo& info) const {
  if (!ctx_ || !ctx_->a11y_enabled()) return *this;
  Node* slot = ctx_->impl().published(id);
  if (!slot) return widget_info(info);
  std::vector<Id> children = std::move(slot->children);
  describe(*slot, info);
  slot->children = std::move(children);
  return *this;
}

void Response::describe(Node& n, const WidgetInfo& info) const {
  // The value's text goes back into the room it had in the node a former pass left here.
  std::optional<std::string> value = std::move(n.value);
  clear_keeping_room(n);
  n.role = info.role;
  n.label.assign(info.label.view());
  n.description.assign(info.description.view());
  n.disabled = !info.enabled || !enabled;
  n.selected = info.selected;
  if (info.value && !info.is_protected) {
    if (value)
      value->assign(info.value->view());
    else
      value.emplace(info.value->view());
    n.value = std::move(value);
  }
  n.number = info.number;
  n.toggled = info.toggled;
  n.expanded = info.expanded;
  n.labelled_by = info.labelled_by;
  n.bounds = rect;
  if (sense.click) n.actions |= kActionClick;
  if (sense.focusable || sense.click) n.actions |= kActionFocus;
  if (info.role == Role::TextInput || info.role == Role::SearchInput ||
      info.role == Role::PasswordInput || info.role == Role::Slider ||
      info.role == Role::SpinButton)
    n.actions |= kActionSetValue;
}

void Response::request_focus() const {
  if (ctx_) ctx_->request_focus(id);
}
void Response::surrender_focus() const {
  if (ctx_) ctx_->surrender_focus(id);
}

Response Response::operator|(const Response& o) const {
  Response r = *this;
  r.rect = rect.union_with(o.rect);
  r.interact_rect = interact_rect.union_with(o.interact_rect);
  r.contains_pointer |= o.contains_pointer;
  r.hovered |= o.hovered;
  for (size_t i = 0; i < kPointerButtons; ++i) r.clicks[i] |= o.clicks[i];
  r.double_click |= o.double_click;
  r.follows_click |= o.follows_click;
  r.fresh_click |= o.fresh_click;
  r.fake_primary_click |= o.fake_primary_click;
  r.drag_started |= o.drag_started;
  r.dragged |= o.dragged;
  r.drag_stopped |= o.drag_stopped;
  r.has_focus |= o.has_focus;
  r.gained_focus |= o.gained_focus;
  r.lost_focus |= o.lost_focus;
  r.changed |= o.changed;
  r.pressed_ |= o.pressed_;
  return r;
}

// [SECTION] Memory and store

const std::any* Context::temp_slot(Id id) const {
  auto it = impl_->temp.find(id);
  return it == impl_->temp.end() ? nullptr : &it->second;
}
std::any* Context::temp_slot_mut(Id id) {
  auto it = impl_->temp.find(id);
  return it == impl_->temp.end() ? nullptr : &it->second;
}
std::any* Context::temp_slot_insert(Id id) { return &impl_->temp[id]; }
void Context::remove_temp(Id id) { impl_->temp.erase(id); }

std::optional<std::string> Context::persisted(std::string_view key) const {
  auto it = impl_->store.find(key);
  if (it == impl_->store.end()) return std::nullopt;
  return it->second;
}

void Context::set_persisted(std::string_view key, std::string value) {
  auto it = impl_->store.find(key);
  if (it != impl_->store.end() && it->second == value) return;
  impl_->store.insert_or_assign(std::string(key), std::move(value));
  impl_->store_dirty = true;
}

void Context::remove_persisted(std::string_view key) {
  auto it = impl_->store.find(key);
  if (it == impl_->store.end()) return;
  impl_->store.erase(it);
  impl_->store_dirty = true;
}

void Context::set_store_path(const std::filesystem::path& path) {
  impl_->store_path = path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  try {
    std::string text = vask_base::read_file(path);
    auto doc = nlohmann::json::parse(text);
    if (!doc.is_object() || doc.value("format", "") != kStoreFormat || !doc["texts"].is_object())
      throw vask_base::Error("not a toolkit store");
    std::map<std::string, std::string, std::less<>> loaded;
    for (auto& [k, v] : doc["texts"].items()) {
      if (!v.is_string()) throw vask_base::Error("the value of `" + k + "` is no text");
      loaded.emplace(k, v.get<std::string>());
    }
    for (auto& [k, v] : loaded) impl_->store.insert_or_assign(k, v);
  } catch (const std::exception& e) {
    log_warn("ignoring the UI store " + path.string() + ": " + e.what());
  }
  if (auto kept = persisted(kZoomKey)) {
    char* end = nullptr;
    const float z = std::strtof(kept->c_str(), &end);
    if (end && *end == 0 && std::isfinite(z) && z >= kMinZoom && z <= kMaxZoom) impl_->zoom = z;
  }
}

void Context::save_store() {
  if (!impl_->store_dirty || impl_->store_path.empty()) return;
  nlohmann::ordered_json doc;
  doc["format"] = kStoreFormat;
  nlohmann::ordered_json texts = nlohmann::ordered_json::object();
  for (auto& [k, v] : impl_->store) texts[k] = v;
  doc["texts"] = texts;
  vask_product::write_atomic(impl_->store_path, doc.dump(2));
  impl_->store_dirty = false;
}

bool Context::store_dirty() const { return impl_->store_dirty; }

void Context::set_log(std::function<void(std::string_view, std::string_view)> log) {
  impl_->log = std::move(log);
}

void Context::log_warn(std::string_view message) const {
  if (impl_->log) {
    impl_->log("WARN", message);
  } else {
    std::fprintf(stderr, "WARN %.*s\n", static_cast<int>(message.size()), message.data());
  }
}

// [SECTION] Style

const Style& Context::style() const { return *style_ptr(); }
std::shared_ptr<const Style> Context::style_ptr() const {
  return theme() == Theme::Dark ? impl_->dark : impl_->light;
}
void Context::set_style(Style style) { set_style_of(theme(), std::move(style)); }
void Context::set_style_of(Theme theme, Style style) {
  (theme == Theme::Dark ? impl_->dark : impl_->light) = std::make_shared<Style>(std::move(style));
}
const Style& Context::style_of(Theme theme) const {
  return *(theme == Theme::Dark ? impl_->dark : impl_->light);
}
void Context::set_theme(ThemePreference pref) { impl_->pref = pref; }
ThemePreference Context::theme_preference() const { return impl_->pref; }
Theme Context::theme() const {
  switch (impl_->pref) {
    case ThemePreference::Dark: return Theme::Dark;
    case ThemePreference::Light: return Theme::Light;
    case ThemePreference::System: return impl_->system_theme.value_or(system_appearance());
  }
  return Theme::Dark;
}
void Context::set_system_theme(std::optional<Theme> t) { impl_->system_theme = t; }

const InputState& Context::input() const { return impl_->input; }
InputState& Context::input_mut() { return impl_->input; }
Rect Context::screen_rect() const { return impl_->input.screen_rect(); }
float Context::pixels_per_point() const { return impl_->input.pixels_per_point(); }
float Context::zoom_factor() const { return impl_->zoom; }
float Context::native_pixels_per_point() const { return impl_->native_ppp; }
void Context::set_zoom_factor(float zoom) {
  if (!std::isfinite(zoom) || zoom < kMinZoom || zoom > kMaxZoom || zoom == impl_->zoom) return;
  impl_->zoom = zoom;
  set_persisted(kZoomKey, std::to_string(zoom));
  request_repaint();
}

// [SECTION] Focus

void Context::request_focus(Id id) {
  impl_->pending_focus = id;
  impl_->pending_surrender = false;
}
void Context::surrender_focus(Id id) {
  if (impl_->focused == id || impl_->pending_focus == id) {
    impl_->pending_focus.reset();
    impl_->pending_surrender = true;
  }
}
std::optional<Id> Context::focused() const { return impl_->focused; }
bool Context::text_field_has_keyboard() const {
  const Impl& m = *impl_;
  if (!m.focused) return false;
  auto in = [&](const std::vector<Id>& ids) { return std::find(ids.begin(), ids.end(), *m.focused) != ids.end(); };
  return in(m.text_fields) || in(m.prev_text_fields) || in(m.typed_fields) || in(m.prev_typed_fields);
}
void Context::note_text_field(Id id) { impl_->text_fields.push_back(id); }
void Context::note_typed_field(Id id) { impl_->typed_fields.push_back(id); }
void Context::keep_menu_keys_from_text_fields() { impl_->menu_keys_kept = true; }
void Context::lock_focus_arrows(Id id) {
  if (impl_->focused == id) impl_->arrow_lock = id;
}
bool Context::focus_keeps_arrows() const {
  const Impl& m = *impl_;
  return m.focused && (m.arrow_lock == m.focused || m.prev_arrow_lock == m.focused);
}

// [SECTION] Animation

float Context::animate_bool(Id id, bool value) {
  return animate_bool_with_time(id, value, style().animation_time);
}

float Context::animate_bool_with_time(Id id, bool value, float seconds) {
  return animate_value_with_time(id, value ? 1.0f : 0.0f, seconds);
}

float Context::animate_value_with_time(Id id, float target, float seconds) {
  Impl& m = *impl_;
  double now = m.input.time();
  auto it = m.anims.find(id);
  if (it == m.anims.end()) {
    m.anims[id] = AnimState{target, target, target, now, seconds};
    return target;
  }
  AnimState& a = it->second;
  if (a.target != target) {
    a.from = a.value;
    a.target = target;
    a.start = now;
    a.seconds = seconds;
  }
  if (a.seconds <= 0) {
    a.value = a.target;
  } else {
    double t = std::clamp((now - a.start) / a.seconds, 0.0, 1.0);
    a.value = static_cast<float>(a.from + (a.target - a.from) * t);
    if (t < 1) request_repaint();
  }
  if (a.value == a.target) a.from = a.target;
  return a.value;
}

// [SECTION] Tooltips

bool Context::tooltip_may_show(Id id) {
  Impl& m = *impl_;
  if (m.tooltip_shown) return false;
  // The interactive widget the pointer reaches, or the hover-only one drawn over it, each
  // after its own rest.
  double since = m.hover_since;
  if (m.hovered_interactive.value_or(id) != id) {
    if (m.hover_over != id) return false;
    since = m.hover_over_since;
  }
  if (m.input.any_button_down() || m.tooltip_hushed == id) return false;
  const bool still_only = style().tooltips_only_when_still;
  double rested = still_only ? m.input.pointer_still_for() : m.input.time() - since;
  double delay = style().tooltip_delay;
  if (rested < delay) {
    request_repaint_after(delay - rested);
    return false;
  }
  return true;
}

void Context::show_tooltip_text(Id id, std::string_view text) {
  Impl& m = *impl_;
  m.tooltip_shown = true;
  Vec2 p = m.input.pointer().value_or(Vec2{});
  Id tip = id.with("tooltip");
  LayerId layer = LayerId::tooltip();
  const Vec2 size{8 + 7.0f * text.size(), 20};
  Rect r = Rect::from_min_size(inside(screen_rect(), p + Vec2{12, 16}, size, p.y - 4), size);
  show_layer(layer, r, [&](Ui& ui) {
    if (Node* n = a11y_node(tip, {})) {
      n->role = Role::Tooltip;
      n->label.assign(text);
      n->bounds = r;
    }
    const Visuals& v = ui.visuals();
    Painter p = ui.painter();
    p.rect_filled(r, CornerRadius::same(4), v.window_fill);
    p.rect_stroke(r, CornerRadius::same(4), v.window_stroke);
    p.text(r.min + Vec2{4, 3}, {0, 0}, text, ui.style().font(TextStyle::body()), v.text_color());
  });
}

// [SECTION] Output

PlatformOutput& Context::output_mut() { return impl_->output; }
void Context::set_cursor(CursorIcon icon) { impl_->output.cursor = icon; }
void Context::copy_text(std::string text) { impl_->output.copied_text = std::move(text); }
void Context::send_command(ViewportCommand c) { impl_->output.commands.push_back(std::move(c)); }
void Context::open_url(std::string url) { impl_->output.open_urls.push_back(std::move(url)); }

// [SECTION] Accessibility

void Context::enable_a11y(bool on) { impl_->a11y_on = on; }
void Context::record_painted_texts(bool on) {
  impl_->record_texts = on;
  if (!on) impl_->painted_texts.clear();
}
const std::vector<Context::PaintedText>& Context::painted_texts() const { return impl_->painted_texts; }
void Context::note_scrolled_view(const Rect& view) {
  if (impl_->record_texts) impl_->scrolled_views.push_back(view);
}
bool Context::a11y_enabled() const { return impl_->a11y_on; }
Id Context::a11y_window_root() const { return Id::from("vask_window_root"); }

Node& Context::Impl::tree_node(Id id) { return tree->nodes[*tree_index.find(id)].second; }

Node* Context::Impl::published(Id id) {
  if (!a11y_on || !tree || !tree_index.contains(id)) return nullptr;
  return &tree_node(id);
}

Node* Context::Impl::publish(Id id, Id parent) {
  if (!a11y_on || !tree) return nullptr;
  if (tree_index.contains(id)) return nullptr;  // a widget publishes itself once per pass
  const Id p = tree_index.contains(parent) ? parent : self->a11y_window_root();
  tree_node(p).children.push_back(id);
  return &add_node(id);
}

Node* Context::a11y_node(Id id, Id parent) {
  Node* n = impl_->publish(id, parent);
  if (n) clear_keeping_room(*n);
  return n;
}

Node* Context::a11y_root(Id id) {
  Impl& m = *impl_;
  if (!m.a11y_on || !m.tree || m.tree_index.contains(id)) return nullptr;
  m.tree->roots.push_back(id);
  Node& n = m.add_node(id);
  clear_keeping_room(n);
  return &n;
}

std::optional<std::string> Context::a11y_set_value(Id id) const {
  auto it = impl_->a11y_values.find(id);
  if (it == impl_->a11y_values.end()) return std::nullopt;
  return it->second;
}

bool Context::take_scroll_request(Id id) {
  auto& asked = impl_->a11y_scrolls;
  auto it = std::find(asked.begin(), asked.end(), id);
  if (it == asked.end()) return false;
  asked.erase(it);
  return true;
}

void Context::add_plugin(std::shared_ptr<Plugin> plugin) { impl_->plugins.push_back(std::move(plugin)); }
const std::vector<std::shared_ptr<Plugin>>& Context::plugins() const { return impl_->plugins; }

// [SECTION] Layers

void Context::show_layer(LayerId layer, const Rect& rect, FunctionRef<void(Ui&)> fn) {
  register_layer(layer, rect);
  impl_->layer_shapes(layer);
  const BuildingLayer building(*this, layer);
  Ui ui(*this, layer, layer.id, rect);
  fn(ui);
}

void Context::show_root(FunctionRef<void(Ui&)> fn) {
  show_layer(LayerId::background(), screen_rect(), fn);
}

// [SECTION] Textures and screenshots

uint64_t Context::load_texture(std::string name, int width, int height, std::vector<uint8_t> rgba, Filter filter) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    throw vask_base::Error::format("texture `{}`: {} bytes are no {}×{} RGBA image", name, rgba.size(), width, height);
  uint64_t id = impl_->next_texture++;
  impl_->textures[id] = Impl::Texture{std::move(name), width, height, std::move(rgba), false, filter};
  return id;
}

std::optional<Vec2> Context::texture_size(uint64_t id) const {
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end()) return std::nullopt;
  return Vec2{static_cast<float>(it->second.width), static_cast<float>(it->second.height)};
}

ColorImage Context::screenshot() {
  if (!impl_->screenshot_source) throw vask_base::Error("no window draws this UI: there is nothing to take a screenshot of");
  return impl_->screenshot_source();
}

}  // namespace vask_toolkit
