// vask/toolkit/context.hpp: the UI context, its passes, memory and interaction.
//
//   Context   one UI (wraps one ImGui context, the only global the program has): runs frames
//             of passes, holds temp data by id, the persisted store, focus, animation, the
//             interaction snapshot, repaint requests, plug-ins and the accessibility tree
//   LayerId   a paint and hit-test layer: an order and an id; later orders are on top
//   Sense     what a widget listens to: hover, click, drag, keyboard focus
//   Response  what happened to a widget this pass
//   Plugin    hooks around every pass (input, begin, end, output)
//
// Interaction uses the previous pass's widget rectangles, top layer first, and within a
// layer the later widget wins (it is painted on top). A pass can be discarded once per
// frame: it then runs again at once with the same state but without the events.
// Thread rules: only request_repaint* may be called from other threads.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/function_ref.hpp"
#include "vask/toolkit/input.hpp"
#include "vask/toolkit/output.hpp"
#include "vask/toolkit/style.hpp"

namespace vask_toolkit {

class Context;
class Ui;
class Galley;
struct FontDefinitions;
struct LayoutJob;
struct SectionView;
struct TextFormat;

enum class Order : uint8_t { Background, Middle, Foreground, Modal, Tooltip, Debug };

struct LayerId {
  Order order = Order::Middle;
  Id id;
  static LayerId background() { return {Order::Background, Id::from("background")}; }
  static LayerId tooltip() { return {Order::Tooltip, Id::from("tooltip")}; }
  friend bool operator==(const LayerId&, const LayerId&) = default;
};

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;
  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_only() { return {true, false, true}; }
  static constexpr Sense drag_only() { return {false, true, true}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
  static constexpr Sense focus_only() { return {false, false, true}; }
  bool interactive() const { return click || drag; }
  friend constexpr bool operator==(const Sense&, const Sense&) = default;
};

// A click this soon after another close by may be the second click of a double click aimed at
// what was there before (people's double clicks run slower than ours).
inline constexpr double kClickFollowSeconds = 0.5;

class Response {
 public:
  Id id;
  Rect rect;           // the allocated rectangle
  Rect interact_rect;  // rect clipped to the Ui's clip rectangle
  LayerId layer;
  Sense sense;
  bool enabled = true;
  bool contains_pointer = false;  // under the pointer, even when covered by another widget
  bool hovered = false;           // under the pointer and on top
  std::array<bool, kPointerButtons> clicks{};
  bool double_click = false;
  // The primary click came within kClickFollowSeconds of another primary click close by, on
  // this widget or any other: the second click of a double click, which may have been aimed
  // at what stood here.
  bool follows_click = false;
  // The primary click was pressed within a few frames of this widget first appearing under
  // the pointer, so it may have been aimed at what stood there before.
  bool fresh_click = false;
  bool long_touch = false;
  bool fake_primary_click = false;  // from an accessibility press or a script
  bool drag_started = false, dragged = false, drag_stopped = false;
  Vec2 drag_delta;
  bool has_focus = false, gained_focus = false, lost_focus = false;
  bool changed = false;
  Id a11y_parent;

  bool clicked() const { return clicks[0] || fake_primary_click; }
  bool clicked_by(PointerButton b) const { return clicks[static_cast<size_t>(b)]; }
  bool secondary_clicked() const { return clicked_by(PointerButton::Secondary); }
  bool double_clicked() const { return double_click; }
  // A click that is surely meant for this widget: a script's or an accessibility press, or a
  // real click that neither follows another one closely nor landed on something just drawn.
  bool clicked_deliberately() const {
    return fake_primary_click || (clicks[0] && !follows_click && !fresh_click);
  }
  bool is_pointer_button_down_on() const { return pressed_; }

  void mark_changed() { changed = true; }
  Context& ctx() const { return *ctx_; }
  // Shows `text` in a tooltip by the show rule (rested pointer, one at a time).
  const Response& on_hover_text(std::string_view text) const;
  // Publishes the widget's accessibility description (when accessibility output is on).
  const Response& widget_info(const WidgetInfo& info) const;
  // Replaces the description this pass published for the widget (a toolkit widget describes
  // itself as it is added), keeping its place and children; publishes it when there is none.
  const Response& describe_again(const WidgetInfo& info) const;
  void request_focus() const;
  void surrender_focus() const;
  // The union of two responses, as one widget made of two parts.
  Response operator|(const Response& other) const;

 private:
  friend class Context;
  void describe(Node& node, const WidgetInfo& info) const;
  Context* ctx_ = nullptr;
  bool pressed_ = false;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view debug_name() const = 0;
  virtual void input_hook(RawInput&) {}
  virtual void on_begin_pass(Context&) {}
  virtual void on_end_pass(Context&) {}
  // Called at the end of every pass with that pass's output (a re-run pass too).
  virtual void output_hook(const PlatformOutput&) {}
};

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // One frame: runs `ui` once, or twice when the pass asks to be discarded.
  FullOutput run(RawInput input, const std::function<void(Context&)>& ui);

  // Passes
  uint64_t frame_nr() const;       // frames begun so far, counting the current one
  uint64_t cumulative_pass_nr() const;  // passes begun so far, counting the current one
  uint32_t pass_in_frame() const;  // 0 for the first pass of a frame, 1 for a re-run
  void request_discard(std::string_view reason);
  bool will_discard() const;

  // Repaints; any thread. The smallest delay asked for wins.
  void request_repaint();
  void request_repaint_after(double seconds);
  // Called (on the asking thread) whenever a repaint is asked, so a runner can wake up.
  void set_repaint_callback(std::function<void(double seconds)> cb);

  // Style
  const Style& style() const;
  std::shared_ptr<const Style> style_ptr() const;
  void set_style(Style style);  // the style of the current theme
  void set_style_of(Theme theme, Style style);
  const Style& style_of(Theme theme) const;
  void set_theme(ThemePreference pref);
  ThemePreference theme_preference() const;
  Theme theme() const;  // the preference resolved against the system's appearance
  void set_system_theme(std::optional<Theme> t);  // what the platform reports, if anything

  // Input of the current pass
  const InputState& input() const;
  InputState& input_mut();
  Rect screen_rect() const;
  // Physical pixels per point: the window's own scale times the zoom factor.
  float pixels_per_point() const;
  // The UI zoom: every point becomes `zoom` times the pixels the window gives it. The runner
  // keeps handing in pixels per point, screen size and positions at zoom 1; from the next
  // frame on the context scales them (fonts are rasterised afresh at the new scale). Kept
  // in the store (key "vask_zoom") so a window opens at the zoom it was left at.
  float zoom_factor() const;
  void set_zoom_factor(float zoom);  // ignored unless finite and within 0.1 to 10
  // The window's own pixels per point, without the zoom.
  float native_pixels_per_point() const;

  // Temporary data by id (not persisted). A value of another type than asked reads as nothing.
  template <typename T>
  std::optional<T> temp(Id id) const {
    const std::any* a = temp_slot(id);
    if (const T* v = a ? std::any_cast<T>(a) : nullptr) return *v;
    return std::nullopt;
  }
  template <typename T>
  T* temp_mut(Id id) {
    std::any* a = temp_slot_mut(id);
    return a ? std::any_cast<T>(a) : nullptr;
  }
  template <typename T>
  void insert_temp(Id id, T value) {
    std::any* slot = temp_slot_insert(id);
    // A value of the same type is overwritten where it is: a std::any would put a new one
    // bigger than a pointer on the heap every frame.
    if (T* held = std::any_cast<T>(slot))
      *held = std::move(value);
    else
      *slot = std::move(value);
  }
  void remove_temp(Id id);

  // Persisted data: key-value texts in the store file (see set_store_path).
  std::optional<std::string> persisted(std::string_view key) const;
  void set_persisted(std::string_view key, std::string value);
  void remove_persisted(std::string_view key);
  // Reads the store at `path` (a missing file is an empty store, a corrupt one is ignored
  // with a warning) and saves to it from then on.
  void set_store_path(const std::filesystem::path& path);
  // Writes the store through write_atomic when it changed since the last save. Throws
  // vask_base::Error when the write fails.
  void save_store();
  bool store_dirty() const;
  // Where warnings go (default: standard error as "WARN <message>").
  void set_log(std::function<void(std::string_view level, std::string_view message)> log);
  void log_warn(std::string_view message) const;

  // Focus: a request gives the widget the keyboard from the next pass on.
  void request_focus(Id id);
  void surrender_focus(Id id);
  std::optional<Id> focused() const;
  bool has_focus(Id id) const { return focused() == id; }
  // True while the keyboard belongs to a text field (shown this pass or the last one).
  bool text_field_has_keyboard() const;
  // Called by text fields as they are shown.
  void note_text_field(Id id);
  // Called by a field that takes typed text of its own (a number field) while it has the
  // keyboard: the keys are the field's, as a text field's are.
  void note_typed_field(Id id);
  // The focused widget takes the arrow keys for itself (a slider stepping its value): keys
  // that would act elsewhere leave them to it. Tab and Escape still move the focus on.
  void lock_focus_arrows(Id id);
  bool focus_keeps_arrows() const;
  // A menu open over a text field takes the next pass's plain presses of the keys that walk
  // menus (arrows, Home, End, Enter, Space, Escape): the field neither moves its cursor, nor
  // lets go of the keyboard, nor takes back its typing for them.
  void keep_menu_keys_from_text_fields();

  // Interaction
  Response interact(const Rect& rect, Id id, Sense sense, LayerId layer, bool enabled,
                    const Rect& clip, Id a11y_parent = {});
  // The response of `id` in the previous pass, when it was there.
  std::optional<Response> read_response(Id id) const;
  // Every widget whose rectangle held the pointer in the snapshot, covered ones too.
  const std::vector<Id>& under_pointer() const;
  std::optional<Id> hovered_id() const;
  // Whether the last pass took a pointer click on any widget.
  bool any_click() const;
  std::optional<LayerId> layer_at(Vec2 pos) const;
  // Whether the last pass showed the layer.
  bool layer_shown(LayerId layer) const;
  void move_to_top(LayerId layer);
  // Registers a layer's area for this pass; called by areas, panels and windows.
  void register_layer(LayerId layer, const Rect& rect);
  // While one lives, `layer`'s contents are being built: a popup opened from them while that
  // is a modal stands over the modal.
  class BuildingLayer {
   public:
    BuildingLayer(Context& ctx, LayerId layer);
    ~BuildingLayer();
    BuildingLayer(const BuildingLayer&) = delete;
    BuildingLayer& operator=(const BuildingLayer&) = delete;

   private:
    Context& ctx_;
  };
  bool is_dragging() const;

  // Animation, by the input clock
  float animate_bool(Id id, bool value);
  float animate_bool_with_time(Id id, bool value, float seconds);
  float animate_value_with_time(Id id, float target, float seconds);

  // Tooltips: true when a tooltip for `id` may show this pass (the show rule).
  bool tooltip_may_show(Id id);
  void show_tooltip_text(Id id, std::string_view text);

  // Output of the current pass
  PlatformOutput& output_mut();
  void set_cursor(CursorIcon icon);
  void copy_text(std::string text);
  void send_command(ViewportCommand c);
  void open_url(std::string url);

  // Accessibility output
  void enable_a11y(bool on = true);
  bool a11y_enabled() const;
  // Adds a node under `parent` (the window's root when parent is the zero id) and returns it
  // empty, to be filled in; null when accessibility output is off or `id` has its node this
  // pass already (a widget publishes itself once per pass). Valid until the next node is added.
  Node* a11y_node(Id id, Id parent);
  // Adds another root (a menu bar's stand-in, say) to this pass's tree, as a11y_node does.
  Node* a11y_root(Id id);
  Id a11y_window_root() const;
  // A value set through the accessibility layer for `id` this pass.
  std::optional<std::string> a11y_set_value(Id id) const;
  // Whether `id` was asked through the accessibility layer to come into view this pass; the
  // request is taken, so it is answered once.
  bool take_scroll_request(Id id);

  // Text painted by the last finished pass, for layout checks: each galley's box on screen,
  // the clip it was drawn in and whether its text was cut to an ellipsis. Off by default
  // (recording copies every text of the frame).
  struct PaintedText {
    LayerId layer;
    Rect rect;  // the galley's box (rotated text: its bounding box)
    Rect clip;  // the clip it was drawn in, within the screen
    bool elided = false;
    // Cut at the top or foot of a scroll area whose bar shows there is more to scroll to.
    bool scrolled = false;
    std::string text;
  };
  void record_painted_texts(bool on = true);
  // A scroll area's view (its content's clip) whose content runs past it, for the above.
  void note_scrolled_view(const Rect& view);
  const std::vector<PaintedText>& painted_texts() const;

  // Plug-ins, called in the order added
  void add_plugin(std::shared_ptr<Plugin> plugin);
  template <typename P>
  std::shared_ptr<P> plugin() const {
    for (auto& p : plugins())
      if (auto q = std::dynamic_pointer_cast<P>(p)) return q;
    return nullptr;
  }

  // Fonts and text layout (text.hpp). The families are replaced as a whole; the atlas is
  // rebuilt before the next pass.
  void set_fonts(FontDefinitions defs);
  const FontDefinitions& fonts() const;
  // Laid-out galleys are kept while they are asked for in consecutive frames.
  std::shared_ptr<const Galley> layout(LayoutJob job);
  std::shared_ptr<const Galley> layout_uncached(LayoutJob job);
  std::shared_ptr<const Galley> layout_no_wrap(std::string_view text, const FontId& font, Color color);
  // One section of text: the same galley as layout() of that job, found without building it.
  std::shared_ptr<const Galley> layout_single(std::string_view text, const TextFormat& format, float wrap_width,
                                              size_t max_rows);
  std::shared_ptr<const Galley> layout_single(std::string_view text, const FontId& font, Color color,
                                              float letter_spacing, float wrap_width, size_t max_rows);
  // The galley layout() gives for a job of these sections with the settings of `settings`
  // (wrap width, rows, breaking, overflow, alignment; its own sections are not read), found
  // without building the job.
  std::shared_ptr<const Galley> layout_sections(std::span<const SectionView> sections, const LayoutJob& settings);
  float row_height(const FontId& font);
  // Atlas facts: how often it was built, its pixel size, the seconds the last build took.
  uint64_t font_atlas_generation() const;
  Vec2 font_atlas_size() const;
  double font_atlas_build_seconds() const;
  // Text of this frame asked for glyphs the atlas doesn't hold yet: the next frame has them.
  bool font_glyphs_pending() const;

  // Textures: premultiplied RGBA8 pixels, row by row. The runner uploads them; a Nearest
  // texture keeps each pixel a sharp square when drawn larger or smaller.
  enum class Filter : uint8_t { Linear, Nearest };
  uint64_t load_texture(std::string name, int width, int height, std::vector<uint8_t> rgba,
                        Filter filter = Filter::Linear);
  // A loaded texture's size in pixels.
  std::optional<Vec2> texture_size(uint64_t id) const;

  // The pixels of the last frame the window drew. Throws vask_base::Error when no window
  // draws this context (headless).
  ColorImage screenshot();

  // Runs `ui` on a root Ui covering `rect` in `layer` (areas and panels build on this).
  void show_layer(LayerId layer, const Rect& rect, FunctionRef<void(Ui&)> ui);
  // Runs `ui` on a root Ui covering the whole screen in the background layer.
  void show_root(FunctionRef<void(Ui&)> ui);

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  const std::any* temp_slot(Id id) const;
  std::any* temp_slot_mut(Id id);
  std::any* temp_slot_insert(Id id);
  const std::vector<std::shared_ptr<Plugin>>& plugins() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vask_toolkit
