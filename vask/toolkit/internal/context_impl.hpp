// vask/toolkit/internal/context_impl.hpp: the context's state. Only toolkit sources see it.
#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/internal/edit_proxies.hpp"
#include "vask/toolkit/internal/faces.hpp"
#include "vask/toolkit/internal/id_map.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_toolkit {

namespace faces {
class Faces;
}

struct WidgetRect {
  Id id;
  LayerId layer;
  Rect rect;  // the interact rectangle: allocated rect within the clip
  Sense sense;
  bool enabled = true;
};

struct LayerEntry {
  LayerId layer;
  Rect rect;
  ImDrawList* draw_list = nullptr;
};

struct PressState {
  Id id;
  Vec2 pos;
  double time = 0;
  bool dragging = false;
  bool senses_click = false, senses_drag = false;
  bool fresh = false;  // the widget had only just appeared under the pointer
};

struct AnimState {
  float value = 0, from = 0, target = 0;
  double start = 0;
  float seconds = 0;
};

struct Context::Impl {
  Context* self = nullptr;
  ImGuiContext* imgui = nullptr;
  ImFontAtlas* atlas = nullptr;  // owned by the context

  // Passes
  uint64_t frame_nr = 0, pass_nr = 0;
  uint32_t pass_in_frame = 0;
  bool discard = false;
  double prev_time = 0;
  RawInput raw;
  InputState input;

  // Repaints (any thread)
  std::mutex repaint_mu;
  double repaint_delay = std::numeric_limits<double>::infinity();
  std::function<void(double)> repaint_cb;

  // Style
  std::shared_ptr<const Style> dark = std::make_shared<Style>(Style::dark());
  std::shared_ptr<const Style> light = std::make_shared<Style>(Style::light());
  ThemePreference pref = ThemePreference::Dark;
  std::optional<Theme> system_theme;
  // The styles scopes changed for themselves (Ui::style_mut), kept for the next scope that
  // changes its own once no scope holds them: a copy then reuses the text styles' room.
  std::vector<std::shared_ptr<Style>> scope_styles;
  std::shared_ptr<Style> scope_style(const Style& from);

  // Memory
  std::unordered_map<Id, std::any> temp;
  std::map<std::string, std::string, std::less<>> store;
  std::filesystem::path store_path;
  bool store_dirty = false;
  std::function<void(std::string_view, std::string_view)> log;

  // Text fields: the stand-ins for what ImGui can't hold, and this frame's text that the active
  // field inserts itself (in stand-ins), which no field keeps past the frame.
  EditProxies edit_proxies;
  std::string insert_text;
  // Text no field took while a field was on its way to the keyboard (our focus or ImGui's
  // arrives a frame late): it is given again next frame, for a few frames at most.
  bool pasted_in_pass = false;
  size_t text_events_at_begin = 0;  // the pass's typing and pastes, before widgets took any
  int text_held_frames = 0;
  void hold_text_for_coming_field();
  size_t text_events() const;

  // Focus
  std::optional<Id> focused, pending_focus;
  std::vector<Id> text_fields, prev_text_fields;  // the text edits of this and the last pass
  std::vector<Id> typed_fields, prev_typed_fields;  // number fields being typed into, likewise
  std::optional<Id> arrow_lock, prev_arrow_lock;   // the widget keeping the arrows, this and the last pass
  bool menu_keys_kept = false, prev_menu_keys_kept = false;  // menu keys withheld from ImGui's fields
  bool pending_surrender = false;
  Id focus_gained, focus_lost;

  // Interaction
  std::vector<WidgetRect> widgets, prev_widgets;
  std::vector<LayerEntry> layers, prev_layers;
  internal::IdMap<Response> responses, prev_responses;
  std::map<std::pair<uint8_t, uint64_t>, uint64_t> layer_seq;
  uint64_t next_layer_seq = 1;
  // The layers whose contents are being built, outermost first.
  std::vector<LayerId> building;
  // Foreground layers (popups, menus) opened from a modal's contents: the modal's layer. They
  // stand over that modal, which would otherwise cover them and take their clicks.
  std::map<std::pair<uint8_t, uint64_t>, LayerId> raised_over;
  std::vector<Id> under_pointer;
  std::vector<Id> hovered;  // the interactive widget on top plus hover-only ones on top
  std::optional<Id> hovered_interactive;
  std::optional<LayerId> top_layer;
  std::array<std::optional<PressState>, kPointerButtons> press;
  struct ClickRec {
    Id id;
    PointerButton button;
    bool double_click;
    bool follows_click = false;  // soon after a primary click on anything, close by
    bool fresh = false;
  };
  std::vector<ClickRec> clicks;
  bool clicked_in_frame = false;  // by any pass of the frame: a re-run pass has no events
  Id drag_started, drag_stopped;
  Id last_click_id;
  double last_click_time = -1;
  Vec2 last_click_pos;
  // When each widget of the last pass was first drawn, in an unbroken run of passes; and the
  // frame and time of the pass that drew `widgets`.
  struct Appeared {
    uint64_t frame = 0;
    double time = 0;
    uint64_t seen = 0;  // the pass that last found it drawn
  };
  std::unordered_map<Id, Appeared> appeared;  // kept in place: a steady frame allocates nothing
  uint64_t widgets_frame = 0;
  double widgets_time = 0;
  void note_appeared();
  bool fresh_under_pointer(Id id, double now) const;
  std::vector<Id> fake_clicks;
  std::unordered_map<Id, std::string> a11y_values;
  std::vector<Id> a11y_scrolls;  // widgets asked to come into view

  // Animation
  std::unordered_map<Id, AnimState> anims;

  // Tooltips
  bool tooltip_shown = false;
  std::optional<Id> hover_widget;  // the interactive widget under the pointer, and since when
  double hover_since = 0;
  // A hover-only widget drawn over that interactive one (a label on a dialog's body): the
  // topmost, and since when.
  std::optional<Id> hover_over;
  double hover_over_since = 0;
  // Pressed while hovered: its tooltip stays away (it opened a menu, say) until the pointer leaves.
  std::optional<Id> tooltip_hushed;

  // Output
  PlatformOutput output;

  // Accessibility: the pass builds its tree in one of the trees handed out before that nobody
  // holds any more; its nodes past `tree_size` are a former pass's, kept for their room.
  bool a11y_on = false;
  std::shared_ptr<TreeUpdate> tree;  // null when the pass builds none
  size_t tree_size = 0;
  std::vector<std::shared_ptr<TreeUpdate>> kept_trees;
  internal::IdMap<size_t> tree_index;
  std::shared_ptr<TreeUpdate> recycled_tree();
  // The next node of the tree for `id`, as a former pass left it (the caller sets every field).
  Node& add_node(Id id);
  // The node of `id` under `parent`, as add_node gives it; null when none is published.
  Node* publish(Id id, Id parent);
  Node* published(Id id);  // this pass's node for id, or none

  std::vector<std::shared_ptr<Plugin>> plugins;

  // Painting: the pass's shapes per layer, tessellated at the end of the pass into
  // draw lists that go out in layer order.
  struct LayerShapes {
    LayerId layer;
    std::vector<ClippedShape> shapes;
  };
  std::vector<LayerShapes> painted;
  bool record_texts = false;
  std::vector<Context::PaintedText> painted_texts;
  std::vector<Rect> scrolled_views;  // this pass's, while texts are recorded
  // Last pass's emptied shape lists, kept with their room so that a busy canvas does not
  // grow its list again from nothing every frame.
  std::vector<std::vector<ClippedShape>> spare_shapes;
  std::vector<std::unique_ptr<ImDrawList>> own_lists;
  // The layer of each ImGui window's draw list this pass (a few text fields, at most).
  std::vector<std::pair<const ImDrawList*, LayerId>> imgui_list_layer;
  void note_imgui_list(const ImDrawList* list, const LayerId& layer);
  const LayerId* imgui_list_layer_of(const ImDrawList* list) const;
  // Scratch of tessellate_layers, kept with its room.
  std::vector<ImDrawList*> imgui_lists;
  std::vector<char> imgui_list_used;
  ImVector<ImDrawList*> final_lists;
  ImDrawData final_draw_data;
  LayerShapes& layer_shapes(const LayerId& layer);
  void tessellate_layers();

  // Zoom
  float zoom = 1;
  float native_ppp = 1;
  void apply_zoom(RawInput& raw);

  // Fonts
  FontDefinitions font_defs = FontDefinitions::defaults();
  bool fonts_dirty = true;
  float atlas_ppp = 0;
  uint64_t atlas_generation = 0;
  double atlas_seconds = 0;
  // The atlas's pixels as built, and those the last finished pass's draw data was made
  // against: a picture taken inside a pass draws the frame before, which may predate a rebuild.
  struct AtlasPixels {
    uint64_t generation = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  };
  std::shared_ptr<const AtlasPixels> atlas_pixels, drawn_atlas;
  // Text in every script. The atlas holds a base set of characters and those text asked
  // for since, from the family's faces or, where none has one, from a system face; glyphs
  // drawn by index (shaped text, characters past U+FFFF, the box of a character no face
  // has) sit in rectangles of the atlas's own.
  std::shared_ptr<faces::Faces> faces;
  // Each font as its faces open it, by its name in the definitions: a compressed font
  // unpacked, the face of its weight found, once while the definitions stand.
  struct LoadedFont {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> owned;
    int font_no = 0;
    bool bold = false;
  };
  std::map<std::string, LoadedFont> loaded_fonts;
  std::map<std::string, std::vector<uint32_t>> family_faces;  // face ids, in the family's order
  std::vector<uint32_t> fallback_faces;  // after every family's own, in the order found
  std::set<uint32_t> wanted, looked_up;
  std::vector<ImWchar> glyph_ranges, fallback_ranges;
  std::map<std::string, std::vector<ImWchar>> preload_ranges;  // by family: glyph_ranges and its preload
  struct OwnKey {
    uint32_t face = 0;  // kBoxFace: the box
    int pixels = 0;
    uint32_t glyph = 0;
    auto operator<=>(const OwnKey&) const = default;
  };
  static constexpr uint32_t kBoxFace = 0xFFFFFFFF;
  struct OwnGlyph {
    Rect uv = Rect::nothing();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels from the pen on the baseline, y down
  };
  std::map<OwnKey, OwnGlyph> own_glyphs;
  std::set<OwnKey> own_wanted;
  // The glyphs the atlas holds, drawn once: a rebuild draws only those it lacked. Each chain
  // leaves ImGui one character of its first face, for the font's metrics (metric_ranges).
  struct DrawnGlyph {
    faces::Bitmap bitmap;
    uint64_t generation = 0;  // the last atlas that held it
  };
  std::map<OwnKey, DrawnGlyph> drawn_glyphs;
  uint64_t glyphs_drawn = 0;  // by every build so far
  std::vector<std::array<ImWchar, 3>> metric_ranges;
  // Asks the next atlas for a character (a glyph) and a frame drawn with it.
  void want(uint32_t cp);
  const OwnGlyph* own_glyph(const OwnKey& key);  // null until an atlas has it
  // The characters of text ImGui draws itself (the text fields) asked for.
  void want_text(const FontId& font, std::string_view text);
  std::map<std::pair<std::string, float>, std::vector<ImFont*>> font_chains;  // (family, size)
  std::set<std::pair<std::string, float>> font_sizes;                          // wanted
  void rebuild_fonts_if_needed();
  struct CachedGalley {
    std::shared_ptr<const Galley> galley;
    uint64_t frame = 0;  // the last frame that asked for it
  };
  std::unordered_map<uint64_t, CachedGalley> galleys;
  void evict_galleys();
  // The chain for `font` and the scale from its loaded size to the asked one.
  const std::vector<ImFont*>& font_chain(const FontId& font, float* scale);

  // Textures
  struct Texture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool uploaded = false;
    Context::Filter filter = Context::Filter::Linear;
  };
  std::map<uint64_t, Texture> textures;
  uint64_t next_texture = 2;

  // Set by the window that draws this context.
  std::function<ColorImage()> screenshot_source;
  const ImDrawData& draw_data() const { return final_draw_data; }

  // Input events ImGui has not been given yet (see feed_imgui).
  std::vector<Event> imgui_pending;
  std::optional<Id> key_click;  // the focused control Space or Enter clicks in the next pass
  void click_by_key();
  // Input held back for the next frame: what came after typing the field has not taken yet.
  std::vector<Event> held_events;
  void hold_after_typing(RawInput& raw);
  void drop_typed(const std::string& typed);
  Modifiers fed_modifiers;  // the frame modifiers ImGui was given last

  void begin_pass(bool with_events);
  void tab_focus();
  PlatformOutput end_pass();
  void feed_imgui(bool with_events);
  bool feed_text(const std::string& text, bool& typed, bool paste = false);
  bool redo_as_y = false;  // Ctrl+Shift+Z is held down as ImGui's redo key (Ctrl+Y)
  void snapshot();
  void process_pointer_events();
  std::optional<size_t> hit(Vec2 pos) const;
  uint64_t layer_key(const LayerId& l);
  // Layers stack by order, then by when they were last put on top; a raised popup stands
  // just over its modal, its own place among that modal's popups.
  struct LayerRank {
    int order = -1;
    uint64_t group = 0, seq = 0;
    auto operator<=>(const LayerRank&) const = default;
  };
  LayerRank layer_rank(const LayerId& l) const;
  Node& tree_node(Id id);
};

// The current context's ImGui state is made current by Context::run; toolkit code that
// draws through ImGui runs inside a pass.
ImU32 to_imgui_color(Color c);

}  // namespace vask_toolkit
