// The window's panels: the app bar, toolbar and queue strip, then the current tab's panels
// with their names, sides and sizes, and what the frame does with the views' answers. The
// views inside them come with the workspaces; until then the panels stand empty.
#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/app/frames.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/json.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
using vask_ui::container::Container;

float artwork_width(float content_width) { return std::clamp(0.2f * content_width, 220.0f, 300.0f); }
float inspector_width(float content_width) { return std::clamp(0.24f * content_width, 280.0f, 340.0f); }

namespace {
// TOML has no null, in a value or anywhere inside one.
bool tomlable(const vask_base::Node& n) {
  if (n.is_null()) return false;
  for (const auto& item : n.items())
    if (!tomlable(item)) return false;
  for (const auto& [key, value] : n.entries())
    if (!tomlable(value)) return false;
  return true;
}
}  // namespace

// The Cut workspace saves this through save_cut_choice_removing and clears its cut_edit on
// success; a failure's text is the problem line and the change stays pending.
CutSettings cut_settings(const CutEdit& edit) {
  CutSettings out;
  vask_base::Node filters = vask_base::Node::table();
  const std::pair<const char*, const std::optional<vask_base::Node>*> choices[] = {
      {"weed_border", &edit.weed_border}, {"weed_lines", &edit.weed_lines}, {"order", &edit.order}};
  for (const auto& [key, value] : choices) {
    if (*value && tomlable(**value)) {
      filters.set(key, **value);
    } else {
      out.remove.push_back(std::string("filters.") + key);
    }
  }
  out.table = vask_base::Node::table();
  out.table.set("filters", std::move(filters));
  if (edit.tiling) out.table.set("tile_mm", vask_base::Node::f64(edit.tile_mm));
  out.table.set("page_gap_mm", vask_base::Node::f64(edit.page_gap_mm));
  return out;
}

namespace frames {

namespace {
// The frame of a surface of `kind`, in the layout published for the frame.
tk::Frame surface(tk::Context& ctx, uint8_t kind, tk::Color fill, tk::Margin margin) {
  tk::Frame f = Container::of(ctx, std::nullopt, kind).frame(ctx, fill);
  f.inner_margin = margin;
  return f;
}
// A fill and nothing else: the canvas, the fold strips and the panels no kind frames.
tk::Frame plain(tk::Color fill, tk::Margin margin) {
  tk::Frame f;
  f.fill = fill;
  f.inner_margin = margin;
  return f;
}
}  // namespace

// The panel's automation name goes on its scope, so scripts and tests find it in the tree.
void named(tk::Ui& ui, std::string_view automation, const std::function<void(tk::Ui&)>& contents) {
  vask_ui::surface::surface_scope(ui, tk::Id::from(automation), [&](tk::Ui& inner) {
    inner.set_a11y_node(tk::WidgetInfo::labeled(tk::Role::Group, true, automation));
    if (contents) contents(inner);
  });
}

tk::Rect band(tk::Context& ctx, std::string_view name, std::string_view automation, bool top, uint8_t kind,
              std::optional<float> height, tk::Color fill, tk::Margin margin,
              const std::function<void(tk::Ui&)>& contents) {
  const Container c = Container::of(ctx, std::nullopt, kind);
  tk::TopBottomPanel p = c.edge(name, top ? 2 : 3).top_bottom_panel(surface(ctx, kind, fill, margin));
  // Without a height the band is as high as its content was last pass (one control at first).
  const tk::Id key = tk::Id::from(name).with("content height");
  const float content = ctx.temp<float>(key).value_or(ctx.style().spacing.interact_size.y);
  p.exact_height(height ? *height : margin.top + content + margin.bottom);
  return p.show(ctx, [&](tk::Ui& ui) {
    named(ui, automation, contents);
    if (height) return;
    const tk::Rect used = ui.min_rect();
    vask_ui::layout::remember_height(ui, key, used.min.y <= used.max.y ? used.height() : 0);
  });
}

void paint_band(tk::Ui& ui, const tk::Rect& band, uint8_t kind, tk::Color fill) {
  const tk::Frame f = surface(ui.ctx(), kind, fill, {});
  tk::Painter p = ui.painter();
  f.paint(p, f.within(band));
}

std::pair<Side, Side> give_way(Side left, Side right, float content, float canvas, SideFloors floors) {
  const float over = left.max + right.max - std::max(content - canvas, 0.0f);
  if (over <= 0) return {left, right};
  const float floor_l = std::min(floors.left, left.min), floor_r = std::min(floors.right, right.min);
  const float give_l = std::max(left.max - floor_l, 0.0f), give_r = std::max(right.max - floor_r, 0.0f);
  const float share = give_l + give_r > 0 ? std::min(over / (give_l + give_r), 1.0f) : 0.0f;
  for (auto [s, give, floor] : {std::tuple{&left, give_l, floor_l}, std::tuple{&right, give_r, floor_r}}) {
    s->max = std::max(s->max - give * share, floor);
    s->min = std::min(s->min, s->max);
    s->width = std::clamp(s->width, s->min, s->max);
  }
  return {left, right};
}

Folds folds(const Side* left, const Side* right, float content, float canvas, SideFloors floors, bool right_first) {
  Folds out;
  if (!left && !right) return out;
  const float floor_l = left ? std::min(floors.left, left->min) : 0;
  const float floor_r = right ? std::min(floors.right, right->min) : 0;
  if (floor_l + floor_r + canvas <= content) return out;
  const bool first_right = right && (right_first || !left);
  (first_right ? out.right : out.left) = true;
  const bool other = first_right ? left != nullptr : right != nullptr;
  if (other && kFoldStrip + (first_right ? floor_l : floor_r) + canvas > content)
    (first_right ? out.left : out.right) = true;
  return out;
}

namespace {
// A person's choice to open a folded panel, for the content width it was made at.
struct FoldChoice {
  float content = 0;
  bool open = false;
};

tk::Id fold_key(const Side& s) { return tk::Id::from(s.name).with("fold"); }

// The strip of a folded panel at the window's edge, its button opening the panel beside it
// or folding it again; whether the panel is open, and the strip.
std::pair<bool, tk::Rect> fold_strip(tk::Context& ctx, const Side& s, bool left, float content, tk::Color fill) {
  const tk::Id key = fold_key(s);
  const auto choice = ctx.temp<FoldChoice>(key);
  bool open = choice && choice->content == content && choice->open;
  if (choice && choice->content != content) ctx.remove_temp(key);
  tk::SidePanel p(left ? tk::Side::Left : tk::Side::Right, tk::Id::from(s.name).with("strip"));
  p.default_width(kFoldStrip).width_range(kFoldStrip, kFoldStrip).resizable(false);
  p.frame(plain(fill, {3, 3, 8, 8}));
  const std::string automation = std::string(s.automation) + "-strip";
  const tk::Rect strip = p.show(ctx, [&](tk::Ui& ui) {
    named(ui, automation, [&](tk::Ui& in) {
      const std::string label = fmt::format("{} {}", open ? "Hide" : "Show", s.title);
      // The chevron points the way the panel goes.
      if (theme::kit_icon_button(in, left != open ? "chevron_right" : "chevron_left", label, label, std::nullopt, 24)
              .clicked()) {
        open = !open;
        ctx.insert_temp(key, FoldChoice{content, open});
        ctx.request_repaint();
      }
    });
  });
  return {open, strip};
}
}  // namespace

Room make_room(tk::Context& ctx, std::optional<Side> left, std::optional<Side> right, float content, float canvas,
               SideFloors floors, bool right_first, tk::Color fill) {
  const Folds f = folds(left ? &*left : nullptr, right ? &*right : nullptr, content, canvas, floors, right_first);
  float room = content;
  for (auto [s, folded, at_left] : {std::tuple{&left, f.left, true}, std::tuple{&right, f.right, false}}) {
    if (!*s) continue;
    if (!folded) {
      ctx.remove_temp(fold_key(**s));  // a choice made while folded ends with the fold
      continue;
    }
    room -= kFoldStrip;
    const auto [open, strip] = fold_strip(ctx, **s, at_left, content, fill);
    if (!open) {
      s->reset();
      continue;
    }
    // Open, it lies over the canvas: the canvas keeps its width and its bar stays whole.
    const float w = std::clamp((*s)->width, (*s)->min, (*s)->max);
    (*s)->overlay = at_left ? tk::Rect({strip.max.x, strip.min.y}, {strip.max.x + w, strip.max.y})
                            : tk::Rect({strip.min.x - w, strip.min.y}, {strip.min.x, strip.max.y});
  }
  const bool beside_l = left && !left->overlay, beside_r = right && !right->overlay;
  const auto [l, r] = give_way(beside_l ? *left : Side{}, beside_r ? *right : Side{}, room, canvas, floors);
  return {beside_l ? std::optional(l) : left, beside_r ? std::optional(r) : right};
}

tk::Rect side(tk::Context& ctx, const Side& s, bool left, tk::Color fill,
              const std::function<void(tk::Ui&)>& contents) {
  if (s.overlay) {
    const tk::Rect r = *s.overlay;
    ctx.show_layer(tk::LayerId{tk::Order::Middle, tk::Id::from(s.name).with("overlay")}, r, [&](tk::Ui& ui) {
      tk::Painter p = ui.painter();
      p.rect_filled(r, {}, fill);
      const float edge = left ? r.max.x : r.min.x;
      p.line_segment({edge, r.min.y}, {edge, r.max.y}, tk::Stroke{1, theme::current().border});
      auto inner = ui.child(tk::Rect({r.min.x + s.margin.left, r.min.y + s.margin.top},
                                     {r.max.x - s.margin.right, r.max.y - s.margin.bottom}),
                            tk::Direction::TopDown, tk::Id::from(s.name).with("content"));  // as beside
      inner.set_clip_rect(r);
      named(inner, s.automation, contents);
    });
    return r;
  }
  tk::SidePanel p = s.kind ? Container::of(ctx, std::nullopt, *s.kind)
                                 .edge(s.name, left ? 0 : 1)
                                 .side_panel(surface(ctx, *s.kind, fill, s.margin))
                           : tk::SidePanel(left ? tk::Side::Left : tk::Side::Right, tk::Id::from(s.name))
                                 .resizable(true)
                                 .frame(plain(fill, s.margin));
  p.default_width(s.width).width_range(s.min, s.max);
  return p.show(ctx, [&](tk::Ui& ui) { named(ui, s.automation, contents); });
}

tk::Rect central(tk::Context& ctx, std::string_view automation, tk::Color fill, tk::Margin margin,
                 const std::function<void(tk::Ui&)>& contents) {
  return tk::CentralPanel().frame(plain(fill, margin)).show(ctx, [&](tk::Ui& ui) {
    named(ui, automation, contents);
  });
}

}  // namespace frames

using frames::band;
using frames::named;
using frames::central;
using frames::side;
using frames::Side;
using frames::kMinCanvas;
using frames::make_room;

void App::workspace_panels(tk::Context& ctx) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  auto c = [](vask_theme::Color x) -> tk::Color { return vask_theme::to_toolkit(x); };
  // Full screen keeps the system's buttons out of the bar: it is 34 points then.
  const float bar = title_bar && !title_bar_full_screen ? std::max(title_bar->first, 34.0f) : 34.0f;
  // Kind 4 for the bands at the window's edges (flat, with the toolkit's separator line),
  // kind 3 for the top band and kind 0 for the inspector: outlined and joined edge to edge.
  band(ctx, "app-bar", "tavelon-app-bar", true, 4, bar, c(t.app_bar), {}, [&](tk::Ui& ui) { app_bar(ui); });
  band(ctx, "top", "tavelon-toolbar", true, 3, 42, c(t.toolbar), {12, 12, 0, 0}, [&](tk::Ui& ui) { toolbar(ui); });
  band(ctx, "strip", "tavelon-strip", false, 4, std::nullopt, c(t.panel), {12, 12, 5, 5},
       [&](tk::Ui& ui) { queue_strip(ui); });
  const float content = ctx.screen_rect().width();
  switch (tab) {
    case Tab::Layout:
    case Tab::Proof: {
      // The inspector folds first: arranging the sheet needs the artwork at hand more than
      // the sheet's and printer's settings.
      const Side artwork{"artwork", "tavelon-artwork", artwork_width(content), 210, 420, tk::Margin::same(12),
                         "the artwork list"};
      const Side inspector{"inspector", "tavelon-inspector", app::inspector_width(content), 270, 460,
                           {14, 10, 10, 10}, "the inspector", 0};
      const frames::Room room = make_room(ctx, tab == Tab::Layout ? std::optional(artwork) : std::nullopt, inspector,
                                          content, kMinCanvas, {210, 270}, true, c(t.panel));
      if (room.left) side(ctx, *room.left, true, c(t.panel), [&](tk::Ui& ui) { artwork_panel(ui); });
      inspector_width =
          room.right ? side(ctx, *room.right, false, c(t.panel), [&](tk::Ui& ui) { inspector_panel(ui); }).width() : 0;
      if (tab == Tab::Proof) {
        proof_view(ctx);
        break;
      }
      std::optional<std::string> picked;
      central(ctx, "tavelon-layout", c(t.viewport_top), {}, [&](tk::Ui& ui) { picked = layout_view(ui); });
      if (picked) act(*picked);
      break;
    }
    case Tab::Cut: {
      // The cut worked out again when its key changed, then the panels; the cutter panel's
      // and the canvas's contents come with the Cut tab's views.
      cut_refresh(ctx);
      CutterPanelOut panel;
      // The cutter panel folds first: the cutter is picked once, the pieces, weeding and
      // stats in the inspector are looked at for every cut.
      const frames::Room room =
          make_room(ctx, Side{"cutter", "tavelon-cutter", 290, 250, 400, tk::Margin::same(12), "the cutter panel"},
                    Side{"cut-inspector", "tavelon-cut-inspector", 300, 260, 440, {14, 10, 10, 10}, "the inspector", 0},
                    content, kMinCanvas, {250, 260}, false, c(t.panel));
      if (room.left) side(ctx, *room.left, true, c(t.panel), [&](tk::Ui& ui) { cutter_panel(ui, panel); });
      act_on_cutter_panel(panel);
      const auto subjects = cut_subjects(queue);
      CutInspectorOut inspector;
      if (room.right)
        side(ctx, *room.right, false, c(t.panel), [&](tk::Ui& ui) { cut_inspector(ui, subjects, inspector); });
      run_cut_command();  // the piece list's
      act_on_cut_inspector(inspector);
      // The cut bar: a band of its own between the two panels, one control high, above the canvas.
      std::optional<std::string> pending;
      const theme::Palette palette = theme::current();
      const auto* config = std::get_if<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(&cutter);
      cut_canvas(ctx, cut, navigation, palette, config && *config ? config->get() : nullptr, pending);
      if (pending) act(*pending);
      break;
    }
    case Tab::Jobs: {
      bool refresh = false;
      central(ctx, "tavelon-jobs", c(t.panel), {20, 20, 14, 14}, [&](tk::Ui& ui) { refresh = jobs_view(ui); });
      if (refresh) act("jobs.refresh");
      break;
    }
    case Tab::Inspect:
      inspect_view(ctx);
      break;
  }
}

void App::act_on_cutter_panel(CutterPanelOut& out) {
  if (out.picked_cutter)
    if (auto why = pick_cutter(*out.picked_cutter)) problem = *why;
  if (out.transport_edit)
    if (auto why = save_transport(*out.transport_edit)) problem = *why;
  if (out.pending_command) {
    cut_command = std::move(out.pending_command);
    run_cut_command();
  }
}

void App::run_cut_command() {
  if (!cut_command) return;
  const auto [id, params] = std::move(*cut_command);
  cut_command.reset();
  vask_base::Node args;
  try {
    args = vask_base::parse_json(params);
  } catch (const std::exception& e) {
    problem = chain(e);
    return;
  }
  act_with(id, args);
}

void App::drag_overlay(tk::Context& ctx) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  ctx.show_layer(tk::LayerId{tk::Order::Foreground, tk::Id::from("tavelon-drop")}, ctx.screen_rect(), [&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    const tk::Rect all = ctx.screen_rect();
    p.rect_filled(all, {}, tk::Color::premultiplied(0, 0, 0, 140));
    const tk::Rect inset = all.shrink(40);
    const tk::Color ink = vask_theme::to_toolkit(t.text);
    p.rect_stroke(inset, tk::CornerRadius::same(16), tk::Stroke{2, ink});
    const tk::Vec2 mid = inset.center();
    vask_look::icons::paint_ink(p, tk::Rect::from_center_size({mid.x, mid.y - 16}, {40, 40}), "add_image", ink);
    p.text({mid.x, mid.y + 28}, {0.5f, 0.5f}, "Drop to add to the sheet", tk::FontId{20, vask_look::fonts::kSemibold}, ink);
    p.text({mid.x, mid.y + 54}, {0.5f, 0.5f}, "Artwork is added, a layout (.dtfjob) opens, a PRN opens in Inspect",
           tk::FontId{13, "Proportional"}, ink);
  });
}

}  // namespace corvel_gui::app
