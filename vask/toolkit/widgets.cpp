// [SECTION] Index: label, button, separator, selectable, combo box, ImGui items (text edit).
#include "vask/toolkit/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vask/base/utf8.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/internal/field_galley.hpp"
#include "vask/toolkit/internal/field_undo.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_toolkit {

namespace {

const WidgetVisuals& visuals_for(const Ui& ui, const Response& r) {
  const Widgets& w = ui.visuals().widgets;
  if (!r.enabled || !r.sense.interactive()) return w.noninteractive;
  if (r.is_pointer_button_down_on() || r.dragged) return w.active;
  if (r.hovered || r.has_focus) return w.hovered;
  return w.inactive;
}

TextFormat format_of(const Ui& ui, const TextStyle& style, Color color) {
  TextFormat f;
  f.font = ui.style().font(ui.style().override_text_style.value_or(style));
  f.color = color;
  return f;
}

Response text_widget(Ui& ui, std::string_view text, const TextStyle& style, Role role) {
  float wrap_width = std::numeric_limits<float>::infinity();
  size_t max_rows = std::numeric_limits<size_t>::max();
  if (ui.style().wrap || ui.style().truncate_text) wrap_width = std::max(1.0f, ui.available_width());
  if (ui.style().truncate_text) max_rows = 1;
  auto g = ui.ctx().layout_single(text, format_of(ui, style, ui.visuals().text_color()), wrap_width, max_rows);
  Response r = ui.allocate_response(g->size(), Sense::hover());
  Color c = ui.is_enabled() ? ui.visuals().text_color() : ui.visuals().text_color().gamma_multiply(0.5f);
  ui.painter().galley_with_color(r.rect.min, g, c);
  r.widget_info(WidgetInfo::labeled(role, ui.is_enabled(), text));
  return r;
}

}  // namespace

Response label(Ui& ui, std::string_view text) { return text_widget(ui, text, TextStyle::body(), Role::Label); }
Response heading(Ui& ui, std::string_view text) { return text_widget(ui, text, TextStyle::heading(), Role::Heading); }

Response button(Ui& ui, std::string_view text) {
  auto g = ui.ctx().layout_no_wrap(text, ui.style().font(TextStyle::button()),
                                   ui.visuals().text_color());
  Vec2 pad = ui.style().spacing.button_padding;
  Vec2 size{std::max(g->size().x + 2 * pad.x, ui.style().spacing.interact_size.x),
            std::max(g->size().y + 2 * pad.y, ui.style().spacing.interact_size.y)};
  Response r = ui.allocate_response(size, Sense::click_only());
  const WidgetVisuals& v = visuals_for(ui, r);
  Painter p = ui.painter();
  Rect frame = r.rect.expand(v.expansion);
  p.rect(frame, v.corner_radius, v.weak_bg_fill, v.bg_stroke);
  Vec2 at = r.rect.center() - g->size() / 2;
  Color ink = r.enabled ? v.fg_stroke.color : v.fg_stroke.color.gamma_multiply(0.5f);
  p.galley_with_color({std::round(at.x), std::round(at.y)}, g, ink);
  if (r.hovered && r.enabled) ui.ctx().set_cursor(CursorIcon::PointingHand);
  r.widget_info(WidgetInfo::labeled(Role::Button, ui.is_enabled(), text));
  return r;
}

std::string Button::plain_text() const {
  if (const auto* plain = std::get_if<std::string>(&text_)) return *plain;
  std::string out;
  for (const LayoutSection& s : std::get<LayoutJob>(text_).sections) out += s.text;
  return out;
}

Response Button::show(Ui& ui) const {
  const Id id = ui.next_auto_id();
  const std::optional<Response> before = ui.ctx().read_response(id);
  const Widgets& w = ui.visuals().widgets;
  // The state's visuals come from the previous pass, as the widget does not exist yet.
  const WidgetVisuals* v = &w.inactive;
  if (!ui.is_enabled()) v = &w.noninteractive;
  else if (before && (before->is_pointer_button_down_on() || before->has_focus)) v = &w.active;
  else if (before && before->hovered) v = &w.hovered;
  const Color ink = text_color_.value_or(v->fg_stroke.color);
  std::shared_ptr<const Galley> g;
  if (const auto* plain = std::get_if<std::string>(&text_)) {
    g = ui.ctx().layout_single(*plain, format_of(ui, TextStyle::button(), ink), std::numeric_limits<float>::infinity(),
                               std::numeric_limits<size_t>::max());
  } else {
    LayoutJob job = std::get<LayoutJob>(text_);
    for (LayoutSection& s : job.sections) s.format.color = ink;
    g = ui.ctx().layout(std::move(job));
  }
  Vec2 pad = ui.style().spacing.button_padding;
  if (small_) pad.y = 0;
  Vec2 size = g->size() + pad * 2;
  if (!small_) size.y = std::max(size.y, ui.style().spacing.interact_size.y);
  size = {std::max(size.x, min_size_.x), std::max(size.y, min_size_.y)};
  Response r = ui.allocate_response(size, Sense::click_only());
  const WidgetVisuals& now = visuals_for(ui, r);
  Painter p = ui.painter();
  if (frame_) {
    p.rect(r.rect.expand(now.expansion), radius_.value_or(now.corner_radius), fill_.value_or(now.weak_bg_fill),
           stroke_.value_or(now.bg_stroke));
  }
  Vec2 at = r.rect.center() - g->size() / 2;
  p.galley({std::round(at.x), std::round(at.y)}, g);
  if (const auto* plain = std::get_if<std::string>(&text_))
    r.widget_info(WidgetInfo::labeled(Role::Button, ui.is_enabled(), *plain));
  else
    r.widget_info(WidgetInfo::labeled(Role::Button, ui.is_enabled(), plain_text()));
  return r;
}

void separator(Ui& ui) {
  Rect r = ui.allocate_space({ui.available_width(), 6});
  ui.painter().line_segment({r.min.x, r.center().y}, {r.max.x, r.center().y},
                            ui.visuals().widgets.noninteractive.bg_stroke);
}

bool focused_press(Ui& ui, const Response& r, Key key, Modifiers mods) {
  if (!r.has_focus || !r.enabled || !ui.is_enabled()) return false;
  return ui.ctx().input_mut().consume_key(mods, key);
}

Response selectable(Ui& ui, bool selected, std::string_view text) {
  auto g = ui.ctx().layout_no_wrap(text, ui.style().font(TextStyle::button()), ui.visuals().text_color());
  const Vec2 pad = ui.style().spacing.button_padding;
  const Vec2 size{std::max(g->size().x + 2 * pad.x, ui.available_width()),
                  std::max(g->size().y + 2 * pad.y, ui.style().spacing.interact_size.y)};
  Response r = ui.allocate_response(size, Sense::click_only());
  const WidgetVisuals& v = visuals_for(ui, r);
  Painter p = ui.painter();
  if (selected) {
    p.rect_filled(r.rect, v.corner_radius, ui.visuals().selection.bg_fill);
  } else if (r.hovered && r.enabled) {
    p.rect_filled(r.rect, v.corner_radius, v.weak_bg_fill);
  }
  Color ink = selected ? ui.visuals().selection.stroke.color : v.fg_stroke.color;
  if (!r.enabled) ink = ink.gamma_multiply(0.5f);
  p.galley_with_color({std::round(r.rect.min.x + pad.x), std::round(r.rect.center().y - g->size().y / 2)}, g, ink);
  WidgetInfo info = WidgetInfo::labeled(Role::ListBoxOption, ui.is_enabled(), text);
  info.selected = selected;
  r.widget_info(info);
  return r;
}

// [SECTION] Combo box

namespace {

void paint_down_arrow(Ui& ui, const Rect& icon, const WidgetVisuals& v, bool) {
  const Rect r = Rect::from_center_size(icon.center(), {icon.width() * 0.5f, icon.height() * 0.3f});
  ui.painter().closed_path({r.min, {r.max.x, r.min.y}, {r.center().x, r.max.y}}, v.fg_stroke.color, Stroke{});
}

// A primary click (by the pointer, or asked for by the accessibility layer) on any widget
// of the layer in this pass, the list's rows and its body alike.
bool clicked_in_layer(Context& ctx, LayerId layer) {
  const Context::Impl& m = ctx.impl();
  auto in_layer = [&](Id id) {
    return std::any_of(m.widgets.begin(), m.widgets.end(), [&](const WidgetRect& w) { return w.id == id && w.layer == layer; });
  };
  return std::any_of(m.clicks.begin(), m.clicks.end(),
                     [&](const auto& c) { return c.button == PointerButton::Primary && in_layer(c.id); }) ||
         std::any_of(m.fake_clicks.begin(), m.fake_clicks.end(), in_layer);
}

}  // namespace

bool ComboBox::is_open(const Context& ctx, Id id) { return is_popup_open(ctx, id.with("popup")); }

float ComboBox::height(const Ui& ui) {
  const Spacing& sp = ui.style().spacing;
  const float row = ui.ctx().row_height(ui.style().font(TextStyle::body()));
  return std::max(sp.interact_size.y, row + 2 * sp.button_padding.y);
}

ComboBox::Shown ComboBox::show(Ui& ui, FunctionRef<void(Ui&)> contents) const {
  Context& ctx = ui.ctx();
  const Spacing& sp = ui.style().spacing;
  const FontId font = ui.style().font(TextStyle::body());
  const float h = height(ui);
  const float w = std::max(0.0f, width_.value_or(std::max(sp.combo_width, 40.0f)));
  Rect rect = ui.allocate_space({w, h});
  rect = Rect::from_min_size(rect.min, {w, h});
  Shown out{ui.interact(rect, id_, Sense::click_only())};
  Response& r = out.response;
  const Id popup = popup_id();
  // From the keyboard, Space, Enter or Alt+Down opens the list of a focused box.
  const bool keyed = !is_popup_open(ctx, popup) &&
                     (focused_press(ui, r, Key::Space) || focused_press(ui, r, Key::Enter) ||
                      focused_press(ui, r, Key::ArrowDown, Modifiers::alt_only()));
  if (r.clicked() || keyed) {
    if (is_popup_open(ctx, popup)) {
      close_popup(ctx);
    } else {
      open_popup(ctx, popup);
    }
  }
  const bool open = is_popup_open(ctx, popup);

  const Widgets& wv = ui.visuals().widgets;
  const WidgetVisuals& v = open ? wv.open : visuals_for(ui, r);
  Painter p = ui.painter();
  p.rect(rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke);
  const float side = std::max(0.0f, std::min(h - 2 * sp.button_padding.y, rect.width()));
  const Rect icon = Rect::from_min_size({rect.max.x - sp.button_padding.x - side, rect.center().y - side / 2}, {side, side});
  const Rect text_room(rect.min, {std::max(rect.min.x, icon.min.x - sp.button_padding.x), rect.max.y});
  Color ink = r.enabled ? v.fg_stroke.color : v.fg_stroke.color.gamma_multiply(0.5f);
  // A text too long for the box ends in "…" at its edge, cut where it overflows and not at
  // the last blank before it (a job name after "Job " would be lost whole).
  LayoutJob settings;
  settings.wrap_width = std::max(1.0f, text_room.width() - sp.button_padding.x);
  settings.max_rows = 1;
  settings.break_anywhere = true;
  const SectionView section{selected_, {font, ink}};
  auto g = ctx.layout_sections({&section, 1}, settings);
  out.elided = g->elided;
  p.with_clip_rect(text_room.intersect(p.clip_rect()))
      .galley_with_color({std::round(rect.min.x + sp.button_padding.x), std::round(rect.center().y - g->size().y / 2)}, g, ink);
  if (icon_) {
    icon_(ui, icon, v, open);
  } else {
    paint_down_arrow(ui, icon, v, open);
  }
  if (!label_.empty()) {
    auto lg = ctx.layout_no_wrap(label_, font, ui.visuals().text_color());
    const Rect lr = Rect::from_min_size({rect.max.x + sp.item_spacing.x, rect.center().y - lg->size().y / 2}, lg->size());
    p.galley(lr.min, lg);
    ui.expand_to_include(lr);
  }
  if (r.hovered && r.enabled) ctx.set_cursor(CursorIcon::PointingHand);

  if (open) {
    out.open = popup_below(r, popup, [&](Ui& list) {
      list.set_a11y_node(WidgetInfo::labeled(Role::ListBox, true, label_));
      ScrollArea(popup.with("scroll")).max_height(list_height_).shrink_to_content(true).show(list, contents);
      if (close_on_click_ && clicked_in_layer(ctx, list.layer())) close_popup(ctx);
    }, w);
  }
  WidgetInfo info = WidgetInfo::labeled(Role::ComboBox, ui.is_enabled(), label_);
  info.value = selected_;
  info.expanded = out.open;
  r.widget_info(info);
  return out;
}

// [SECTION] ImGui items
//
// ImGui gives the pointer to the first item that claims it; our rule is the later widget on
// top. So an ImGui item is registered in our hit test like any widget, and ImGui is shown
// the pointer over it only when our hit test says the item is hovered.

namespace {

class ImGuiItemScope {
 public:
  ImGuiItemScope(Ui& ui, const Response& r) : ui_(ui) {
    Context::Impl& m = ui.ctx().impl();
    char name[40];
    std::snprintf(name, sizeof name, "##vask_layer_%016llx",
                  static_cast<unsigned long long>(ui.layer().id.value()));
    Rect screen = ui.ctx().screen_rect();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(screen.width(), screen.height()));
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    m.note_imgui_list(ImGui::GetWindowDrawList(), ui.layer());
    ImGuiContext& g = *GImGui;
    saved_hovered_ = g.HoveredWindow;
    saved_root_ = g.HoveredWindowUnderMovingWindow;
    ImGuiWindow* self = ImGui::GetCurrentWindow();
    bool ours = r.hovered && r.enabled;
    g.HoveredWindow = ours ? self : nullptr;
    g.HoveredWindowUnderMovingWindow = ours ? self : nullptr;
    Rect clip = ui.clip_rect().intersect(screen);
    ImGui::PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), false);
    ImGui::SetCursorScreenPos(ImVec2(r.rect.min.x, r.rect.min.y));
    if (!r.enabled) ImGui::BeginDisabled();
    enabled_ = r.enabled;
  }
  ~ImGuiItemScope() {
    if (!enabled_) ImGui::EndDisabled();
    ImGui::PopClipRect();
    ImGuiContext& g = *GImGui;
    g.HoveredWindow = saved_hovered_;
    g.HoveredWindowUnderMovingWindow = saved_root_;
    ImGui::End();
  }

 private:
  Ui& ui_;
  ImGuiWindow* saved_hovered_ = nullptr;
  ImGuiWindow* saved_root_ = nullptr;
  bool enabled_ = true;
};

void apply_imgui_style(const Ui& ui) {
  ImGuiStyle& s = ImGui::GetStyle();
  const Visuals& v = ui.visuals();
  s.FramePadding = ImVec2(ui.style().spacing.button_padding.x, ui.style().spacing.button_padding.y);
  s.FrameRounding = v.widgets.inactive.corner_radius.nw;
  s.PopupRounding = v.menu_corner_radius.nw;
  s.Colors[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.text_color()));
  s.Colors[ImGuiCol_TextDisabled] = v.weak_text_color
                                         ? ImGui::ColorConvertU32ToFloat4(to_imgui_color(*v.weak_text_color))
                                         : ImVec4(0.5f, 0.5f, 0.5f, 1.0f);  // ImGui's own
  s.Colors[ImGuiCol_FrameBg] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.extreme_bg_color));
  s.Colors[ImGuiCol_FrameBgHovered] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.extreme_bg_color));
  s.Colors[ImGuiCol_FrameBgActive] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.extreme_bg_color));
  s.Colors[ImGuiCol_PopupBg] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.window_fill));
  s.Colors[ImGuiCol_Border] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.window_stroke.color));
  s.Colors[ImGuiCol_Button] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.widgets.inactive.weak_bg_fill));
  s.Colors[ImGuiCol_ButtonHovered] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.widgets.hovered.weak_bg_fill));
  s.Colors[ImGuiCol_ButtonActive] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.widgets.active.weak_bg_fill));
  s.Colors[ImGuiCol_Header] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.selection.bg_fill));
  s.Colors[ImGuiCol_HeaderHovered] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.widgets.hovered.bg_fill));
  s.Colors[ImGuiCol_HeaderActive] = ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.widgets.active.bg_fill));
  s.Colors[ImGuiCol_TextSelectedBg] =
      ImGui::ColorConvertU32ToFloat4(to_imgui_color(v.text_selection_fill.value_or(v.selection.bg_fill)));
}

// ImGui's items inside draw in `font`: its loaded chain's first face, or the nearest loaded size
// scaled until that one is loaded (the next pass).
class ImGuiFontScope {
 public:
  ImGuiFontScope(Context& ctx, const FontId& font) {
    float scale = 1;
    const std::vector<ImFont*>& chain = ctx.impl().font_chain(font, &scale);
    if (chain.empty()) return;
    font_ = chain.front();
    saved_scale_ = font_->Scale;
    font_->Scale = saved_scale_ * scale;
    ImGui::PushFont(font_);
  }
  ~ImGuiFontScope() {
    if (!font_) return;
    ImGui::PopFont();
    font_->Scale = saved_scale_;
  }
  ImGuiFontScope(const ImGuiFontScope&) = delete;
  ImGuiFontScope& operator=(const ImGuiFontScope&) = delete;

 private:
  ImFont* font_ = nullptr;
  float saved_scale_ = 1;
};

// Our focus follows ImGui's active text item, and our focus requests move ImGui's.
void sync_focus(Context& ctx, Id id, bool active_before, bool active_after) {
  Context::Impl& m = ctx.impl();
  if (active_after && m.focused != id) {
    if (m.focused) m.focus_lost = *m.focused;
    m.focus_gained = id;
    m.focused = id;
  } else if (active_before && !active_after && m.focused == id) {
    m.focus_lost = id;
    m.focused.reset();
  }
}


// The kit's memory of a field's selection, in characters, beside ImGui's (in bytes, and only
// while the field is active).
struct EditMemory {
  std::optional<TextSelection> selection;
  std::optional<TextSelection> pending;  // applied when ImGui next runs the field active
  float scroll = 0;  // of a field drawn from its galley, by where the characters are drawn
};
struct EditCall {
  std::string* text;  // in stand-ins, as ImGui edits it
  EditMemory* mem;
  size_t max_chars;
  std::string* insert;  // the frame's text the field inserts itself
};

// Keeps the first max_chars characters of the field's buffer.
void keep_chars(ImGuiInputTextCallbackData* d, size_t max_chars) {
  std::string_view buf(d->Buf, static_cast<size_t>(d->BufTextLen));
  if (vask_base::utf8_chars(buf) > max_chars) {
    const int keep = static_cast<int>(vask_base::utf8_byte_of_char(buf, max_chars));
    d->DeleteChars(keep, d->BufTextLen - keep);
  }
}

Id edit_memory_key(Id field) { return field.with("vask_toolkit_text_edit"); }

EditMemory* edit_memory(Context& ctx, Id field) {
  if (auto* m = ctx.temp_mut<EditMemory>(edit_memory_key(field))) return m;
  ctx.insert_temp(edit_memory_key(field), EditMemory{});
  return ctx.temp_mut<EditMemory>(edit_memory_key(field));
}

using vask_base::utf8_byte_of_char;
using vask_base::utf8_char_of_byte;
using vask_base::utf8_chars;

// The character boundary nearest to `x` points from the text's start, in the current font.
size_t char_at_x(std::string_view s, float x) {
  ImFont* font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  size_t chars = 0, i = 0;
  float left = 0;
  while (i < s.size()) {
    size_t next = utf8_byte_of_char(s.substr(i), 1) + i;
    float right = font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + next).x;
    if (x < (left + right) / 2) break;
    left = right;
    i = next;
    ++chars;
  }
  return chars;
}

// Text ImGui can't draw (right-to-left runs, joining and reordering scripts) is drawn from
// its galley over the field, with the caret and selection where its characters stand.
bool needs_galley(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0xCC) {  // below U+0300
      i += c < 0x80 ? 1 : 2;
      continue;
    }
    return true;  // rare enough to ask the layout
  }
  return false;
}

// The character boundary nearest to `x` (galley coordinates) among the glyphs' edges.
size_t boundary_at_x(const Galley& g, float x) {
  size_t best = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (const Row& row : g.rows)
    for (const Glyph& gl : row.glyphs) {
      if (gl.continues) continue;
      const float l = gl.pos.x, r = gl.pos.x + gl.advance;
      const size_t before = gl.index, after = gl.index + 1;
      for (auto [edge, at] : {std::pair{l, gl.rtl ? after : before}, std::pair{r, gl.rtl ? before : after}})
        if (std::abs(edge - x) < best_d) {
          best_d = std::abs(edge - x);
          best = at;
        }
    }
  return best;
}

struct GalleyField {
  std::shared_ptr<const Galley> galley;
  ImU32 text = 0, selection = 0;
};

void draw_field_galley(const GalleyField& f, Vec2 origin, const Rect& clip, std::optional<TextSelection> sel,
                       float row_h) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  if (sel && !sel->collapsed()) {
    const size_t a = std::min(sel->primary, sel->secondary), b = std::max(sel->primary, sel->secondary);
    for (const Row& row : f.galley->rows)
      for (const Glyph& gl : row.glyphs)
        if (!gl.continues && gl.index >= a && gl.index < b)
          dl->AddRectFilled(ImVec2(origin.x + gl.pos.x, origin.y + gl.pos.y),
                            ImVec2(origin.x + gl.pos.x + gl.advance, origin.y + gl.pos.y + row_h), f.selection);
  }
  for (const Row& row : f.galley->rows)
    for (const Glyph& gl : row.glyphs) {
      if (!gl.quad.is_positive()) continue;
      const Rect q = gl.quad.translate(origin);
      dl->PrimReserve(6, 4);
      dl->PrimRectUV(ImVec2(q.min.x, q.min.y), ImVec2(q.max.x, q.max.y), ImVec2(gl.uv.min.x, gl.uv.min.y),
                     ImVec2(gl.uv.max.x, gl.uv.max.y), f.text);
    }
  if (sel) {
    const float x = std::round(origin.x + field_galley::caret_x(*f.galley, sel->primary));
    dl->AddRectFilled(ImVec2(x, origin.y), ImVec2(x + 1, origin.y + row_h), f.text);
  }
  dl->PopClipRect();
}

}  // namespace

std::optional<TextSelection> text_edit_selection(const Context& ctx, Id field) {
  auto m = ctx.temp<EditMemory>(edit_memory_key(field));
  return m ? m->selection : std::nullopt;
}

void set_text_edit_selection(Context& ctx, Id field, TextSelection selection) {
  EditMemory* m = edit_memory(ctx, field);
  m->pending = selection;
  m->selection = selection;
}

// `text` laid out on one row of `width`, ending in "…" where it doesn't fit.
std::shared_ptr<const Galley> one_row(Context& ctx, std::string_view text, const FontId& font, float width) {
  LayoutJob settings;
  settings.wrap_width = std::max(1.0f, width);
  settings.max_rows = 1;
  settings.break_anywhere = true;
  const SectionView section{text, {font, Color::white()}};
  return ctx.layout_sections({&section, 1}, settings);
}

// `text` cut to one row of `width` ending in "…", or nothing when it fits.
std::shared_ptr<const Galley> elided_row(Context& ctx, std::string_view text, const FontId& font, float width) {
  auto g = one_row(ctx, text, font, width);
  return g->elided ? g : nullptr;
}

Response text_edit_singleline(Ui& ui, std::string& text, std::string_view hint, std::optional<Id> id,
                              std::string_view label, size_t max_chars) {
  Id wid = id ? *id : ui.take_auto_id();
  const Spacing& sp = ui.style().spacing;
  const Vec2 bp = sp.button_padding;
  const Margin pad = sp.text_edit_margin.value_or(Margin{bp.x, bp.x, bp.y, bp.y});
  const FontId font = ui.style().font(TextStyle::body());
  float h = std::max(sp.interact_size.y, ui.ctx().row_height(font) + pad.top + pad.bottom);
  float w = std::min(sp.text_edit_width, std::max(sp.interact_size.x, ui.available_width()));
  Rect rect = ui.allocate_space({w, h});
  Response r = ui.interact(rect, wid, Sense::click_and_drag());
  // A field that keeps our focus while it was not shown (a palette closed and opened again) has
  // lost ImGui's: it takes the keyboard back as if it had just gained focus.
  const auto& shown_before = ui.ctx().impl().prev_text_fields;
  const bool back_with_focus = ui.ctx().focused() == wid &&
                               std::find(shown_before.begin(), shown_before.end(), wid) == shown_before.end();
  ui.ctx().note_text_field(wid);
  if (auto v = ui.ctx().a11y_set_value(wid)) {
    text = *v;
    r.mark_changed();
  }
  if (utf8_chars(text) > max_chars) {
    text.resize(utf8_byte_of_char(text, max_chars));
    r.mark_changed();
  }
  apply_imgui_style(ui);
  // ImGui draws the field's text from its font: the characters it shows join the atlas.
  ui.ctx().impl().want_text(font, text);
  ui.ctx().impl().want_text(font, hint);
  bool hint_elided = false, value_elided = false;
  {
    ImGuiItemScope scope(ui, r);
    ImGuiFontScope font_scope(ui.ctx(), font);
    char label[32];
    std::snprintf(label, sizeof label, "##t%016llx", static_cast<unsigned long long>(wid.value()));
    ImGuiID imgui_id = ImGui::GetID(label);
    // Per-side margins: the frame is ours over the whole rect. ImGui's item starts at its left
    // edge (a press in the left margin still places the cursor) and, as ImGui clips and
    // scrolls the text at the item's right edge, ends as much short of the rect's right edge
    // as the right margin exceeds the left. The text row is centred between top and bottom.
    const bool per_side = sp.text_edit_margin.has_value();
    ImVec2 item_size(0, 0);
    if (per_side) {
      ImGuiStyle& s = ImGui::GetStyle();
      const float row = ImGui::GetFontSize();
      s.FramePadding = ImVec2(pad.left, pad.top + (rect.height() - pad.top - pad.bottom - row) / 2);
      item_size = ImVec2(std::max(rect.width() - std::max(pad.right - pad.left, 0.0f), 1.0f), rect.height());
      ImGui::RenderFrame(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y),
                         ImGui::GetColorU32(ImGuiCol_FrameBg), true, s.FrameRounding);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
      ImGui::PushClipRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y), true);
    }
    bool active_before = ImGui::GetActiveID() == imgui_id;
    // Our focus moved on (Tab, a request), or the field is disabled now: ImGui's goes too.
    if (active_before && (r.lost_focus || !r.enabled)) {
      ImGui::ClearActiveID();
      active_before = false;
    }
    if ((r.gained_focus || back_with_focus) && !active_before && r.enabled) {
      ImGui::SetKeyboardFocusHere();
      ui.ctx().request_repaint();  // ImGui makes the field active in the next frame
    }
    ImGui::SetNextItemWidth(rect.width());
    EditMemory* mem = edit_memory(ui.ctx(), wid);
    // Drawn from its galley: ImGui's own text, caret and selection are hidden, and a press
    // or drag places the caret by where the characters stand.
    GalleyField shown;
    if (needs_galley(text)) {
      ImGuiStyle& s = ImGui::GetStyle();
      shown.text = ImGui::GetColorU32(ImGuiCol_Text);
      shown.selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
      shown.galley = ui.ctx().layout_no_wrap(text, font, Color::white());
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
      ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
      const float scroll = active_before ? mem->scroll : 0;
      if (active_before && !ui.ctx().impl().prev_menu_keys_kept)  // an open menu's arrows
        if (auto moved = field_galley::take_arrows(ui.ctx(), *shown.galley, mem->pending ? mem->pending : mem->selection))
          mem->pending = moved;
      const auto pointer = ui.ctx().input().pointer();
      const bool press = r.hovered && ui.ctx().input().button_pressed(PointerButton::Primary);
      if (pointer && (press || (active_before && r.is_pointer_button_down_on() &&
                                ui.ctx().input().button_down(PointerButton::Primary)))) {
        const size_t at = boundary_at_x(*shown.galley, pointer->x - rect.min.x - s.FramePadding.x + scroll);
        const size_t anchor = !press && mem->selection ? mem->selection->secondary : at;
        mem->pending = TextSelection{at, anchor};
      }
    }
    // A value too long for a field nobody edits ends in "…" (whole in its description); the
    // whole text comes back as the field takes the keyboard.
    const auto cut = active_before || r.gained_focus || back_with_focus
                         ? nullptr
                         : elided_row(ui.ctx(), text, font, w - pad.left - pad.right);
    if (cut) {
      if (!shown.galley) {
        shown.text = ImGui::GetColorU32(ImGuiCol_Text);
        shown.selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
      }
      shown.galley = cut;
    }
    if (active_before && r.hovered && ui.ctx().input().button_pressed(PointerButton::Secondary)) {
      // ImGui moves the cursor on a primary press only; a secondary one moves it too.
      if (ImGuiInputTextState* st = ImGui::GetInputTextState(imgui_id)) {
        float x = ui.ctx().input().pointer().value_or(rect.min).x - rect.min.x -
                  ImGui::GetStyle().FramePadding.x + st->ScrollX;
        size_t at = char_at_x(text, x);
        mem->pending = TextSelection{at, at};
      }
    }
    // ImGui edits the string itself, growing it as needed (a long paste is never cut).
    auto callback = [](ImGuiInputTextCallbackData* d) -> int {
      auto* c = static_cast<EditCall*>(d->UserData);
      if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        c->text->resize(static_cast<size_t>(d->BufTextLen));
        d->Buf = c->text->data();
      } else if (d->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        // Typing or pasting past the limit keeps the first max_chars characters.
        const size_t had = utf8_chars(std::string_view(d->Buf, static_cast<size_t>(d->BufTextLen)));
        keep_chars(d, c->max_chars);
        const size_t kept = utf8_chars(std::string_view(d->Buf, static_cast<size_t>(d->BufTextLen)));
        field_undo::cut_at_end(static_cast<int>(kept), static_cast<int>(had - kept));
      } else if (d->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        std::string_view buf(d->Buf, static_cast<size_t>(d->BufTextLen));
        if (c->mem->pending) {
          d->CursorPos = static_cast<int>(utf8_byte_of_char(buf, c->mem->pending->primary));
          d->SelectionStart = static_cast<int>(utf8_byte_of_char(buf, c->mem->pending->secondary));
          d->SelectionEnd = d->CursorPos;
          c->mem->pending.reset();
        }
        if (!c->insert->empty()) {  // replaces the selection, as typing does
          // Without a selection ImGui's ends may lie anywhere: the cursor is the place.
          const bool any = d->SelectionStart != d->SelectionEnd;
          const int a = any ? std::min(d->SelectionStart, d->SelectionEnd) : d->CursorPos;
          const std::string before(buf.substr(static_cast<size_t>(a)));
          if (any) d->DeleteChars(a, std::max(d->SelectionStart, d->SelectionEnd) - a);
          d->CursorPos = a;
          d->InsertChars(a, c->insert->data(), c->insert->data() + c->insert->size());
          d->SelectionStart = d->SelectionEnd = d->CursorPos;
          c->insert->clear();
          if (c->max_chars != std::numeric_limits<size_t>::max()) keep_chars(d, c->max_chars);
          d->CursorPos = std::min(d->CursorPos, d->BufTextLen);
          d->SelectionStart = d->SelectionEnd = d->CursorPos;
          buf = std::string_view(d->Buf, static_cast<size_t>(d->BufTextLen));
          field_undo::record_tail(static_cast<int>(utf8_char_of_byte(buf, static_cast<size_t>(a))), before,
                                  buf.substr(std::min(buf.size(), static_cast<size_t>(a))));
        }
        size_t cursor = utf8_char_of_byte(buf, static_cast<size_t>(d->CursorPos));
        size_t a = utf8_char_of_byte(buf, static_cast<size_t>(d->SelectionStart));
        size_t b = utf8_char_of_byte(buf, static_cast<size_t>(d->SelectionEnd));
        // The anchored end is whichever end the cursor is not at.
        c->mem->selection = TextSelection{cursor, a == b ? cursor : (a == cursor ? b : a)};
      }
      return 0;
    };
    EditProxies& proxies = ui.ctx().impl().edit_proxies;
    std::string edited = proxies.encode(text);
    EditCall call{&edited, mem, max_chars, &ui.ctx().impl().insert_text};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
    if (max_chars != std::numeric_limits<size_t>::max()) flags |= ImGuiInputTextFlags_CallbackEdit;
    // A hint too long for the box ends in "…" (the whole hint is the box's description).
    std::string hint_text(hint);
    std::shared_ptr<const Galley> hint_galley;
    if (!hint.empty()) {
      const auto g = one_row(ui.ctx(), hint_text, font, w - pad.left - pad.right);
      if (g->elided) {
        hint_text = g->text();
        hint_elided = true;
      }
      if (needs_galley(hint)) hint_galley = g;  // drawn as labels are, not by ImGui
    }
    // ImGui drops the characters of the frame that makes the field active: they stay queued,
    // and the context gives them again next frame.
    // Held in a std::vector: ImVector's copy passes a null pointer to memcpy when empty.
    std::vector<ImWchar> queued;
    if (!active_before) {
      const ImVector<ImWchar>& q = ImGui::GetIO().InputQueueCharacters;
      queued.assign(q.begin(), q.end());
    }
    const std::string to_insert = active_before ? std::string() : ui.ctx().impl().insert_text;
    ImGui::InputTextEx(label, hint.empty() || hint_galley ? nullptr : hint_text.c_str(), edited.data(),
                       static_cast<int>(edited.capacity() + 1), item_size, flags, callback, &call);
    edited.resize(std::strlen(edited.c_str()));
    if (!active_before && ImGui::IsItemActive() && edited == proxies.encode(text)) {
      ImVector<ImWchar>& q = ImGui::GetIO().InputQueueCharacters;
      q.resize(0);
      for (const ImWchar c : queued) q.push_back(c);
      ui.ctx().impl().insert_text = to_insert;
    }
    if (std::string now = proxies.decode(edited); now != text) {
      text = std::move(now);
      r.mark_changed();
    }
    bool active_after = ImGui::IsItemActive();
    value_elided = cut && !active_after;
    if (shown.galley) {
      ImGui::PopStyleColor(2);
      const ImGuiStyle& s = ImGui::GetStyle();
      const Rect clip({rect.min.x + s.FramePadding.x * 0.5f, rect.min.y}, {rect.max.x - s.FramePadding.x * 0.5f, rect.max.y});
      // The field's text as it now is (an edit this frame laid out again).
      if (shown.galley->job.sections.empty() || shown.galley->job.sections[0].text != text ||
          (cut && active_after))
        shown.galley = ui.ctx().layout_no_wrap(text, font, Color::white());
      // ImGui scrolls by logical widths; the field keeps the caret in view where it is drawn.
      const float view = (per_side ? item_size.x : rect.width()) - 2 * s.FramePadding.x;
      mem->scroll = active_after && mem->selection
                        ? field_galley::keep_caret_visible(mem->scroll,
                                                           field_galley::caret_x(*shown.galley, mem->selection->primary),
                                                           shown.galley->size().x, view)
                        : 0;
      const Vec2 origin{rect.min.x + s.FramePadding.x - mem->scroll, rect.min.y + s.FramePadding.y};
      draw_field_galley(shown, origin, clip, active_after ? mem->selection : std::nullopt, ImGui::GetFontSize());
    }
    if (hint_galley && text.empty()) {
      const ImGuiStyle& s = ImGui::GetStyle();
      const Rect clip({rect.min.x + s.FramePadding.x * 0.5f, rect.min.y}, {rect.max.x - s.FramePadding.x * 0.5f, rect.max.y});
      draw_field_galley({hint_galley, ImGui::GetColorU32(ImGuiCol_TextDisabled)},
                        {rect.min.x + s.FramePadding.x, rect.min.y + s.FramePadding.y}, clip, std::nullopt, 0);
    }
    if (per_side) {
      ImGui::PopClipRect();
      ImGui::PopStyleColor();
    }
    sync_focus(ui.ctx(), wid, active_before, active_after);
    r.has_focus = ui.ctx().focused() == wid;
    if (r.hovered && r.enabled) ui.ctx().set_cursor(CursorIcon::Text);
  }
  WidgetInfo info = WidgetInfo::labeled(Role::TextInput, ui.is_enabled(), label.empty() ? hint : label);
  info.value = text;
  if (hint_elided) info.description = hint;
  if (value_elided) info.description = text;
  r.widget_info(info);
  if (value_elided) return r.on_hover_text(text);
  if (hint_elided && text.empty()) return r.on_hover_text(std::string(hint));
  return r;
}

Response combo(Ui& ui, Id id, std::string_view label_text, size_t& selected, const std::vector<std::string>& choices) {
  const size_t before = selected;
  Response r = ComboBox(id)
                   .label(std::string(label_text))
                   .selected_text(selected < choices.size() ? choices[selected] : std::string())
                   .show(ui, [&](Ui& list) {
                     for (size_t i = 0; i < choices.size(); ++i)
                       if (selectable(list, i == selected, choices[i]).clicked()) selected = i;
                   })
                   .response;
  if (selected != before) r.mark_changed();
  return r;
}

}  // namespace vask_toolkit
