// The Layout tab's views: the canvas bar and the sheet canvas, the artwork panel with its
// cards and drop zone, and the inspector's Selected, Sheet and Printer output sections.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gui/app/app.hpp"
#include "gui/app/frames.hpp"
#include "gui/panels/display.hpp"
#include "gui/panels/rows.hpp"
#include "gui/settings/media.hpp"
#include "vask/product/text.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/json.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
using corvel_core::layout::JobItem;
using corvel_core::layout::Placement;
using vask_base::Node;
using vask_ui::fields::NumberFieldOptions;

namespace {

struct Garment {
  const char* name;
  std::array<uint8_t, 3> rgb;
  const char* command;
};
constexpr Garment kGarments[] = {{"Black", {0x19, 0x19, 0x19}, "view.backdrop.black"},
                                 {"White", {0xF5, 0xF5, 0xF5}, "view.backdrop.white"},
                                 {"Heather grey", {0x96, 0x98, 0x9C}, "view.backdrop.heather_grey"},
                                 {"Navy", {0x19, 0x23, 0x46}, "view.backdrop.navy"}};

uint32_t bgr(const std::array<uint8_t, 3>& c) { return c[0] | (c[1] << 8) | (c[2] << 16); }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s;
}

NumberFieldOptions opts(size_t decimals, std::string prefix, std::string suffix, double speed) {
  return settings::number_options(decimals, std::move(prefix), std::move(suffix), speed);
}

// A size's two fields, shown with one precision: "80.0 mm × 60.0 mm", never "80 mm × 60.0 mm".
NumberFieldOptions size_opts(panels::Size size) {
  NumberFieldOptions o = opts(1, "", " mm", 0.5);
  o.least_decimals = panels::size_decimals(size);
  return o;
}

using Piece = std::function<void(tk::Ui&)>;

// Pieces left to right with `gap` between them, a piece that would run past the room starting
// a new line: each is placed by the width it took last pass (unknown at first, so one line and
// a repaint), so a narrow panel wraps a row instead of cutting it at its edge. A line may run
// `reach` points past the room (into a scroll bar's, where rows reached before).
void flow(tk::Ui& ui, std::string_view key, float gap, const std::vector<Piece>& pieces, float reach = 0) {
  const tk::Id id = ui.id().with("flow").with(key);
  const std::vector<float> before = ui.ctx().temp<std::vector<float>>(id).value_or(std::vector<float>{});
  std::vector<float> widths(pieces.size(), 0);
  const float room = ui.available_width() + reach;
  ui.vertical([&](tk::Ui& lines) {
    size_t i = 0;
    while (i < pieces.size()) {
      lines.horizontal([&](tk::Ui& row) {
        row.spacing_mut().item_spacing.x = gap;
        float used = 0;
        for (; i < pieces.size(); ++i) {
          const float w = i < before.size() ? before[i] : 0;
          if (used > 0 && used + gap + w > room) break;
          const float x = row.cursor().x;
          pieces[i](row);
          widths[i] = std::max(row.min_rect().max.x - x, 0.0f);
          used += (used > 0 ? gap : 0) + widths[i];
        }
      });
    }
  });
  if (widths != before) {
    ui.ctx().insert_temp(id, widths);
    ui.ctx().request_repaint();
  }
}

// The inspector's rows keep a scroll bar's width free at their end; a row reaching into it
// still shows whole.
float inspector_reach(const tk::Ui& ui) { return ui.style().spacing.scroll_bar_width; }

constexpr float kThumb = 56;

// A card's column beside the thumbnail narrower than this (the panel near its least width)
// has the turn button under the thumbnail.
bool narrow_card(float column) { return column < 150; }

// The artwork list's cards as last laid out: each one's height with its spacing, at a width.
struct ArtworkCards {
  float width = -1;
  std::vector<float> heights;  // 0: not yet laid out
};

bool turn_button(tk::Ui& ui, const JobItem& item) {
  const std::string turn = "Nesting may turn " + item.id + " 90°";
  return theme::kit_icon_button(ui, "rotate_right", turn, turn, item.allow_rotate).clicked();
}

void section(tk::Ui& ui, std::string_view key, std::string_view title, bool open, const std::function<void(tk::Ui&)>& rows,
             std::optional<std::string_view> named = {}) {
  ui.add_space(2);
  if (named) {
    theme::section_named(ui, key, title, open, *named, rows);
  } else {
    theme::section(ui, key, title, open, "", rows);
  }
}

// A one-line text in a colour of its own.
// A vertical rule between groups of the bar.
void bar_separator(tk::Ui& ui) {
  const tk::Response r = ui.allocate_response({1, 20}, tk::Sense::hover());
  ui.painter().line_segment({r.rect.center().x, r.rect.min.y}, {r.rect.center().x, r.rect.max.y},
                            tk::Stroke{1, theme::current().border});
}

void ink_label(tk::Ui& ui, std::string_view text, const tk::FontId& font, tk::Color colour) {
  auto galley = ui.ctx().layout_no_wrap(text, font, colour);
  const tk::Response r = ui.allocate_response(galley->size(), tk::Sense::hover());
  ui.painter().galley({r.rect.min.x, r.rect.center().y - galley->size().y / 2}, galley);
}

// A card's word that its file can't be read: a plain sentence wrapped to the card, the
// reader's own chain of reasons on hover.
void unreadable_note(tk::Ui& ui, const std::string& id, const std::string& why) {
  const theme::Palette p = theme::current();
  ui.horizontal([&](tk::Ui& row) {
    row.spacing_mut().item_spacing.x = 4;
    tk::Painter painter = row.painter();
    vask_look::icons::paint_ink(painter, row.allocate_space({14, 14}), "warning", p.error_ink);
    tk::LayoutJob job = tk::LayoutJob::single("This file can't be read.",
                                              tk::TextFormat{tk::FontId{12, "Proportional"}, p.error_ink});
    job.wrap_width = std::max(row.available_width(), 40.0f);
    auto galley = row.ctx().layout(std::move(job));
    tk::Response r = row.allocate_response(galley->size(), tk::Sense::hover());
    r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, id + " can't be read: " + why));
    row.painter().galley(r.rect.min, galley);
    r.on_hover_text(why);
  });
}

}  // namespace

std::optional<std::string> App::layout_view(tk::Ui& ui) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  std::optional<std::string> picked;
  auto ask = [&](bool clicked, std::string_view id) {
    if (clicked) picked = std::string(id);
  };
  // A canvas narrower than the full bar (the smallest windows) gets the compact bar: tighter
  // spacing and margins, smaller buttons and dots, "Nest now" as its icon, so the garment dots
  // and the colour well at its end stay on the canvas. Narrower still, the view group (grid,
  // film and garments) takes a second row. The widths are the ones measured when last drawn.
  const tk::Id full_key = tk::Id::from("tavelon-canvas-bar").with("full width");
  const tk::Id groups_key = tk::Id::from("tavelon-canvas-bar").with("compact groups");
  const float full = ui.ctx().temp<float>(full_key).value_or(0);
  const auto groups = ui.ctx().temp<std::pair<float, float>>(groups_key).value_or(std::pair{0.0f, 0.0f});
  const float width = ui.max_rect().width();
  const bool compact = full > width - 20;
  // On one row a separator stands between the groups, 2 points either side.
  const bool rows = compact && groups.first > 0 && groups.first + 5 + groups.second > width - 12;
  // The canvas bar: a band above the canvas.
  const tk::Rect band(ui.cursor(), {ui.max_rect().max.x, ui.cursor().y + (rows ? 72 : 36)});
  frames::paint_band(ui, band, 3, vask_theme::to_toolkit(t.toolbar));
  const float margin = compact ? 6 : 10, side = compact ? 24 : 28, dot = compact ? 20 : 24;
  auto bar = ui.child(tk::Rect(band.min + tk::Vec2{margin, 4}, band.max - tk::Vec2{margin, 4}), tk::Direction::LeftToRight,
                      tk::Id::from("tavelon-canvas-bar"));
  bar.set_a11y_node(tk::WidgetInfo::labeled(tk::Role::Toolbar, true, "tavelon-canvas-bar"));
  bar.spacing_mut().item_spacing.x = compact ? 2 : 4;
  {
    tk::Ui& b = bar;
    b.scope([&](tk::Ui& s) {
      s.set_enabled(!history.undo.empty());
      ask(theme::kit_icon_button(s, "undo", "Undo" + key_hint("edit.undo"), "", std::nullopt, side).clicked(), "edit.undo");
    });
    b.scope([&](tk::Ui& s) {
      s.set_enabled(!history.redo.empty());
      ask(theme::kit_icon_button(s, "redo", "Redo" + key_hint("edit.redo"), "", std::nullopt, side).clicked(), "edit.redo");
    });
    bar_separator(b);
    if (compact) {
      ask(theme::kit_icon_button(b, "squares_four", "Nest now", "Pack every copy onto the film", std::nullopt, side).clicked(),
          "sheet.nest");
    } else {
      ask(theme::button(b, "Nest now", "squares_four").on_hover_text("Pack every copy onto the film").clicked(),
          "sheet.nest");
    }
    ask(theme::kit_icon_button(b, "refresh", "Auto-nest: re-pack whenever sizes or copies change", "", auto_nest, side).clicked(),
        "sheet.auto_nest");
    ask(theme::kit_icon_button(b, "rotate_right", "Nesting may rotate pieces 90°", "", allow_rotate, side).clicked(),
        "sheet.allow_rotate");
    ask(theme::toggle_button(b, "Shapes", shapes)
            .on_hover_text("Nest by shape: round and irregular pieces tuck into each other's gaps (never longer than "
                           "nesting by rectangle)")
            .clicked(),
        "sheet.shapes");
    bar_separator(b);
    ask(theme::kit_icon_button(b, "zoom_out", "Zoom out  (−)", "", std::nullopt, side).clicked(), "view.zoom_out");
    {
      // The zoom readout: a ghost button in its box, named by what it does, reading the zoom.
      const std::string shown = panels::real_size(canvas.camera.scale);
      const tk::Rect box = b.allocate_space({compact ? 40.0f : 52.0f, 26});
      const tk::Response r = theme::ghost_button_in(b, box, shown);
      tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, r.enabled, "Real size");
      info.value = shown;
      r.describe_again(info);
      ask(r.on_hover_text("Real size  (1)").clicked(), "view.actual_size");
    }
    ask(theme::kit_icon_button(b, "zoom_in", "Zoom in  (+)", "", std::nullopt, side).clicked(), "view.zoom_in");
    ask(theme::kit_icon_button(b, "fit", "Fit the film width  (0)", "", std::nullopt, side).clicked(), "view.fit");
    const float first = b.min_rect().width();
    // Made either way (a child Ui lives in this scope); used only when the bar takes two rows.
    tk::Ui second = b.child(tk::Rect({b.max_rect().min.x, b.max_rect().max.y - 28}, b.max_rect().max),
                            tk::Direction::LeftToRight, b.make_id("view group"));
    if (rows) {
      second.spacing_mut().item_spacing.x = 2;
    } else {
      bar_separator(b);
    }
    tk::Ui& v = rows ? second : b;
    const float view_from = v.cursor().x;
    ask(theme::kit_icon_button(v, "grid", "10 mm grid", "", canvas.grid, side).clicked(), "view.grid");
    ask(theme::kit_icon_button(v, "stack", "Show the film (transparent)", "", !canvas.backdrop, side).clicked(),
        "view.backdrop.film");
    bool table_colour = false;
    for (const Garment& g : kGarments) {
      const bool chosen = canvas.backdrop == g.rgb;
      table_colour = table_colour || chosen;
      ask(panels::garment_dot(v, bgr(g.rgb), chosen, fmt::format("Preview on a {} garment", lower(g.name)), dot).clicked(),
          g.command);
    }
    std::array<uint8_t, 3> custom = garment;
    tk::Response well = theme::colour_well(v, "Preview on any garment colour", custom);
    if (well.clicked() || custom != garment) {
      garment = custom;
      canvas.backdrop = custom;
    }
    if (canvas.backdrop && !table_colour && *canvas.backdrop == garment)
      v.painter().rect_stroke(well.rect.expand(3), tk::CornerRadius::same(5), tk::Stroke{1.5f, vask_theme::to_toolkit(t.accent)});
    if (!compact && b.min_rect().width() != full) {
      ui.ctx().insert_temp(full_key, b.min_rect().width());
      ui.ctx().request_repaint();
    }
    const std::pair measured{first, v.min_rect().max.x - view_from};
    if (compact &&
        (std::abs(measured.first - groups.first) > 0.5f || std::abs(measured.second - groups.second) > 0.5f)) {
      ui.ctx().insert_temp(groups_key, measured);
      ui.ctx().request_repaint();
    }
  }
  ui.allocate_rect(band, tk::Sense::hover());

  // The canvas below, with the marks only when a printer and a cutter are loaded.
  std::optional<canvas::MarkContext> marks;
  const auto* cutter_config = std::get_if<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(&cutter);
  if (printer && cutter_config && *cutter_config) {
    canvas::MarkContext m;
    m.cutter = **cutter_config;
    m.ink = m.cutter.caps.mark_ink.for_kind(media.kind ? std::optional<std::string_view>(*media.kind) : std::nullopt);
    m.mirror = printer->output.mirror;
    marks = std::move(m);
  }
  // The navigation settings the viewers and the preferences use, not the raw choice again.
  const double label = layout.marks.label ? layout.marks.label_height_mm : 0;
  if (canvas::show(ui, canvas, layout, thumbs, marks, navigation, label, &unreadable)) auto_nest = false;
  return picked;
}

void App::drop_zone(tk::Ui& ui) {
  const theme::Palette p = theme::current();
  tk::Response r = ui.allocate_response({ui.available_width(), 170}, tk::Sense::click_only());
  theme::name(r, tk::Role::Button, "Add artwork…", std::nullopt);
  tk::Painter painter = ui.painter();
  const tk::Rect box = r.rect.shrink(1);
  if (r.hovered) painter.rect_filled(box, tk::CornerRadius::same(10), p.accent_soft);
  const std::vector<tk::Vec2> edge{box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}, box.min};
  painter.dashed_line(edge, tk::Stroke{1.5f, r.hovered ? p.accent : p.border}, 6, 4);
  const tk::Vec2 c = box.center();
  // Inks that read on the panel, or on the hover fill over it.
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const panels::DropZoneInks ink = panels::drop_zone_inks(t, r.hovered);
  const tk::Color title = vask_theme::to_toolkit(ink.title), lines = vask_theme::to_toolkit(ink.lines);
  vask_look::icons::paint_ink(painter, tk::Rect::from_center_size({c.x, c.y - 30}, {28, 28}), "add_image", lines);
  painter.text({c.x, c.y + 6}, {0.5f, 0.5f}, "Drop artwork or click to add", tk::FontId{12.5f, vask_look::fonts::kSemibold}, title);
  painter.text({c.x, c.y + 28}, {0.5f, 0.5f}, "PNG, JPEG, WebP, TIFF, SVG, PDF", tk::FontId{11, "Proportional"}, lines);
  painter.text({c.x, c.y + 46}, {0.5f, 0.5f}, "or a saved layout (.dtfjob)", tk::FontId{11, "Proportional"}, lines);
  if (r.clicked()) act("file.add_artwork");
}

// The square at the start of a card: checkerboard, the thumbnail fitted in, a click selects.
tk::Response App::thumb_box(tk::Ui& ui, size_t index) {
  const JobItem& item = layout.items[index];
  tk::Response r = ui.allocate_response({56, 56}, tk::Sense::click_only());
  tk::Painter painter = ui.painter();
  theme::paint_checker(painter, r.rect, tk::Color::premultiplied(238, 238, 238, 255),
                       tk::Color::premultiplied(214, 214, 214, 255), 6);
  const std::string key = thumb_key(item, layout.marks.cut);
  if (unreadable.contains(key)) {
    // No picture to show: the box says the file is the trouble, not the thumbnail.
    const theme::Palette p = theme::current();
    painter.rect_filled(r.rect, {}, p.panel);
    painter.rect_stroke(r.rect.shrink(0.75f), {}, tk::Stroke{1.5f, p.error_ink});
    vask_look::icons::paint_ink(painter, tk::Rect::from_center_size(r.rect.center(), {24, 24}), "warning",
                                p.error_ink);
  } else if (auto it = thumbs.find(key); it != thumbs.end()) {
    if (auto size = thumb_sizes.find(it->second); size != thumb_sizes.end()) {
      const tk::Vec2 drawn = panels::thumb_fit(56, size->second.x, size->second.y);
      painter.image(it->second, tk::Rect::from_center_size(r.rect.center(), drawn), tk::Rect({0, 0}, {1, 1}),
                    tk::Color::premultiplied(255, 255, 255, 255));
    }
  }
  // The card's one keyboard stop: its focus is ringed, as a button's is.
  if (r.has_focus && vask_toolkit::window_focused(ui.ctx()))
    painter.rect_stroke(r.rect.expand(1.0f), tk::CornerRadius::same(3), tk::Stroke{2.0f, theme::current().accent});
  theme::name(r, tk::Role::Button, "Select " + item.id, std::nullopt);
  return r;
}

void App::artwork_panel(tk::Ui& ui) {
  const theme::Palette p = theme::current();
  std::optional<std::pair<std::string, size_t>> asked;
  ui.horizontal([&](tk::Ui& row) {
    ink_label(row, "Artwork", tk::FontId{15, vask_look::fonts::kSemibold}, p.text);
    if (!layout.items.empty())
      vask_ui::swatches::tone_chip(row, std::to_string(layout.items.size()), vask_theme::Tokens::current().form_dim);
    // Right-aligned: add, open, save from the left.
    const float w = 3 * 28 + 2 * row.style().spacing.item_spacing.x;
    auto r = row.child(tk::Rect({row.max_rect().max.x - w, row.cursor().y}, {row.max_rect().max.x, row.cursor().y + 28}),
                       tk::Direction::LeftToRight, row.make_id("header-buttons"));
    const bool add = theme::kit_icon_button(r, "plus", "Add artwork…" + key_hint("file.add_artwork"), "", std::nullopt).clicked();
    const bool open = theme::kit_icon_button(r, "folder_open", "Open a saved layout…", "", std::nullopt).clicked();
    const bool save = theme::kit_icon_button(r, "save", "Save layout…" + key_hint("file.save_layout"), "", std::nullopt).clicked();
    row.expand_to_include(r.min_rect());
    if (add) act("file.add_artwork");
    if (open) act("file.open_layout");
    if (save) act("file.save_layout");
  });
  ui.add_space(4);
  ui.horizontal([&](tk::Ui& row) {
    // The hint on the box's middle line, as a row's label stands beside its control.
    const vask_theme::Tokens t = vask_theme::Tokens::current();
    auto galley = row.ctx().layout_no_wrap("Job name", tk::FontId{t.size[3], "Proportional"},
                                           vask_theme::to_toolkit(t.form_dim));
    const tk::Response hint =
        row.allocate_response({galley->size().x, row.style().spacing.interact_size.y}, tk::Sense::hover());
    hint.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, "Job name"));
    row.painter().galley({hint.rect.min.x, std::round(hint.rect.center().y - galley->size().y / 2)}, galley);
    theme::text_box(row, "Job name", layout.name, "", std::nullopt);
  });
  theme::checkbox(ui, "Trim empty edges of new artwork", trim)
      .on_hover_text("Cut transparent (or plain-colour) borders off files as they are added, so they nest tighter");
  ui.add_space(6);
  if (layout.items.empty()) {
    drop_zone(ui);
    canvas.highlight.reset();
    return;
  }
  const std::optional<size_t> sel = canvas.selected(layout);
  std::optional<size_t> under;
  bool edited = false;
  const float room = std::max(ui.available_size().y - ui.style().spacing.item_spacing.y, 0.0f);
  tk::ScrollArea(tk::Id::from("tavelon-artwork-list")).max_height(room).show(ui, [&](tk::Ui& list) {
    // Cards more than a screen from view take the room they took when last laid out; the
    // rest are laid out (and measured) anew. A new width measures every card again.
    const tk::Id known_id = tk::Id::from("tavelon-artwork-card-heights");
    ArtworkCards known = list.ctx().temp<ArtworkCards>(known_id).value_or(ArtworkCards{});
    const float width = list.available_width();
    if (known.width != width) known = ArtworkCards{width, {}};
    known.heights.resize(layout.items.size(), 0);
    const tk::Rect view = list.clip_rect();
    const float margin = std::max(view.height(), 200.0f);
    const float gap = list.style().spacing.item_spacing.y;
    for (size_t i = 0; i < layout.items.size(); ++i) {
      const float top = list.cursor().y;
      const float known_height = known.heights[i];
      if (known_height > gap && (top + known_height < view.min.y - margin || top > view.max.y + margin)) {
        list.allocate_space({width, known_height - gap});
        continue;
      }
      list.id_scope(tk::Id::from("artwork").with(i), [&](tk::Ui& at) {
        const bool mine = sel && layout.placements[*sel].item == i;
        const tk::Rect card = theme::card_frame(at, mine, [&](tk::Ui& c) {
          c.horizontal([&](tk::Ui& row) {
            if (narrow_card(row.available_width() - kThumb - row.style().spacing.item_spacing.x)) {
              // No room for the turn button at the copies row's end: it sits under the thumbnail.
              row.vertical([&](tk::Ui& cell) {
                cell.spacing_mut().item_spacing.y = 4;
                if (thumb_box(cell, i).clicked()) asked = {"artwork.select", i};
                cell.horizontal([&](tk::Ui& under) {
                  under.add_space((kThumb - under.style().spacing.interact_size.y) / 2);
                  if (turn_button(under, layout.items[i])) asked = {"artwork.allow_rotate", i};
                });
              });
            } else if (thumb_box(row, i).clicked()) {
              asked = {"artwork.select", i};
            }
            row.vertical([&](tk::Ui& col) {
              col.spacing_mut().item_spacing.y = 4;
              edited = artwork_rows(col, i, asked) || edited;
            });
          });
        });
        // Only where the card shows: one scrolled up lies behind the rows above the list, and a
        // popup or sheet may lie over it.
        const auto pointer = at.ctx().input().pointer();
        if (pointer && card.intersect(at.clip_rect()).contains(*pointer) && at.ctx().layer_at(*pointer) == at.layer())
          under = i;
        at.add_space(6);
      });
      known.heights[i] = list.cursor().y - top;
    }
    list.ctx().insert_temp(known_id, std::move(known));
  });
  canvas.highlight = under;
  if (edited) {
    if (auto_nest) {
      renest();
    } else {
      place_unplaced();
    }
  }
  if (asked) {
    Node params = Node::table();
    params.set("item", Node::integer(static_cast<int64_t>(asked->second)));
    act_with(asked->first, params);
  }
}

bool App::artwork_rows(tk::Ui& col, size_t i, std::optional<std::pair<std::string, size_t>>& asked) {
  JobItem& item = layout.items[i];
  const theme::Palette p = theme::current();
  bool edited = false;
  col.horizontal([&](tk::Ui& row) {
    // Clicked like the thumbnail but no keyboard stop of its own: the thumbnail is the card's.
    const tk::Response name =
        row.allocate_response({std::max(row.available_width() - 32, 0.0f), 20}, tk::Sense{true, false, false});
    // A long name ends in "…" before the delete button; the hover gives it whole with its file.
    vask_ui::text::paint_text_aligned_elided(row, name.rect, item.id, tk::FontId{12.5f, vask_look::fonts::kSemibold},
                                             p.text, false, false);
    if (name.on_hover_text(item.id + "\n" + item.source.string()).clicked()) asked = {"artwork.select", i};
    if (theme::kit_icon_button(row, "delete", "Remove " + item.id + " from the sheet", "Remove from the sheet", std::nullopt)
            .clicked())
      asked = {"artwork.remove", i};
  });
  if (auto bad = unreadable.find(thumb_key(item, layout.marks.cut)); bad != unreadable.end())
    unreadable_note(col, item.id, bad->second);
  const bool narrow = narrow_card(col.available_width());
  {
    double w = item.width_mm, h = item.height_mm;
    bool wc = false, hc = false;
    const NumberFieldOptions side = size_opts({w, h});
    flow(col, "size", 4,
         {{[&](tk::Ui& row) {
            wc = theme::number(row, item.id + " width", w, {panels::kMinWidth, panels::kMaxWidth}, side)
                     .on_hover_text("Width")
                     .changed;
          }},
          // The "×" goes with the height, so a wrapped height still reads "× 60.0 mm".
          {[&](tk::Ui& row) {
            ink_label(row, "×", tk::FontId{12.5f, "Proportional"}, p.faint);
            hc = theme::number(row, item.id + " height", h, {panels::kMinHeight, panels::kMaxHeight}, side)
                     .on_hover_text("Height")
                     .changed;
          }}});
    if (wc || hc) {
      const panels::Size next = panels::resize({item.width_mm, item.height_mm}, wc ? std::optional(w) : std::nullopt,
                                               hc ? std::optional(h) : std::nullopt, lock_aspect);
      item.width_mm = next.width;
      item.height_mm = next.height;
      edited = true;
    }
  }
  col.horizontal([&](tk::Ui& row) {
    row.spacing_mut().item_spacing.x = 2;
    if (theme::kit_icon_button(row, "minus", "One copy fewer of " + item.id, "One copy fewer", std::nullopt).clicked())
      asked = {"artwork.fewer", i};
    uint32_t copies = item.copies;
    if (theme::number(row, item.id + " copies", copies, {0u, 999u}, opts(0, "", " ×", 1)).on_hover_text("Copies").changed) {
      if (auto why = copies_refused(i, copies)) {
        problem = std::move(why);  // the count stays as it was
      } else {
        item.copies = copies;
        edited = true;
      }
    }
    if (theme::kit_icon_button(row, "plus", "One more copy of " + item.id, "One more copy", std::nullopt).clicked())
      asked = {"artwork.more", i};
    if (narrow) return;  // under the thumbnail
    row.add_space(6);
    if (turn_button(row, item)) asked = {"artwork.allow_rotate", i};
  });
  return edited;
}

void App::inspector_panel(tk::Ui& ui) {
  std::optional<std::string> asked;
  // Room kept at the foot for the last RIP's card, at the height it took last frame.
  const float reserve =
      last_rip ? ui.ctx().temp<float>(tk::Id::from("tavelon-last-rip-height")).value_or(0) + 8 : 0;
  const float room = std::max(ui.available_size().y - reserve - ui.style().spacing.item_spacing.y, 0.0f);
  // The view ends above a control or text its foot would cut (the card or the strip below
  // hides the rest): where last pass drew them in the content, scrolled as now, so a new room
  // (the card's) is met in this pass.
  const tk::Id drawn_key = tk::Id::from("tavelon-inspector-drawn");
  tk::ScrollArea area(tk::Id::from("tavelon-inspector-scroll"));
  const float top = ui.cursor().y;
  std::vector<tk::Rect> drawn = ui.ctx().temp<std::vector<tk::Rect>>(drawn_key).value_or(std::vector<tk::Rect>{});
  for (tk::Rect& r : drawn) r = r.translate({0, top - area.offset(ui.ctx())});
  const float view = panels::whole_height(drawn, top, room);
  const tk::Painter painter = ui.painter();
  const size_t first = painter.shape_count();
  const size_t first_named = vask_ui::registry::RECTS.with([](const auto& items) { return items.size(); });
  area.max_height(view).show(ui, [&](tk::Ui& body) {
    if (tab == Tab::Layout) {
      selection_section(body);
      sheet_section(body);
    }
    if (output_section(body)) {
      engine_stale = true;
      changed_at = std::chrono::steady_clock::now();
    }
    body.add_space(8);
    body.horizontal([&](tk::Ui& row) {
      theme::muted_after(row, media.name, [&](tk::Ui& at) { theme::strong_label(at, "Media"); });
    });
    if (media_settings(body)) {
      engine_stale = true;
      changed_at = std::chrono::steady_clock::now();
    }
    body.add_space(8);
    body.horizontal([&](tk::Ui& row) {
      if (theme::button(row, "Save preset as…", "save").on_hover_text("Keep these media settings as a new preset").clicked())
        asked = "media.save_preset";
      const char* reload = "Reload the preset from disk (drops unsaved edits)";
      if (theme::kit_icon_button(row, "refresh", reload, reload, std::nullopt).clicked()) asked = "media.reload";
    });
  });
  drawn.clear();
  for (const tk::ClippedShape& c : painter.shapes_since(first)) {
    if (const auto* r = std::get_if<tk::shape::RectShape>(&c.shape)) drawn.push_back(r->rect);
    if (const auto* t = std::get_if<tk::shape::Text>(&c.shape); t && t->galley) drawn.push_back(t->galley->rect.translate(t->pos));
  }
  vask_ui::registry::RECTS.with([&](const auto& items) {
    for (size_t i = first_named; i < items.size(); ++i)
      if (items[i].name.starts_with("dialog:widget:")) drawn.push_back(items[i].rect);
  });
  const float whole = panels::whole_height(drawn, top, room);
  for (tk::Rect& r : drawn) r = r.translate({0, area.offset(ui.ctx()) - top});
  ui.ctx().insert_temp(drawn_key, std::move(drawn));
  // The content moved (a section opened, say): the next frame meets it. Not a re-run of
  // this one, which would run what this frame's input asked for again.
  if (std::fabs(whole - view) > 0.5f) ui.ctx().request_repaint();
  last_rip_at_foot(ui, "tavelon-last-rip-height", reserve);
  if (asked) act(*asked);
}

bool App::media_settings(tk::Ui& ui) {
  const std::vector<corvel_core::config::ChannelDef> none;
  // A profile chosen later on the dialog sheet marks the engine stale itself.
  auto pick = [this](std::function<void(std::string)> chosen) {
    kit::FileQuestion q;
    q.title = "Choose an ICC output profile";
    q.filters = {{"ICC profile", {"icc", "icm"}}};
    dialogs.ask(std::move(q), scripted(), [this, chosen](const std::filesystem::path& path) {
      chosen(vask_product::text::utf8_lossy(path.native()));
      engine_stale = true;
      changed_at = std::chrono::steady_clock::now();
    });
  };
  return settings::media_sections(ui, media, printer ? printer->channels : none, pick);
}

void App::selection_section(tk::Ui& ui) {
  const std::optional<size_t> sel = canvas.selected(layout);
  if (!sel) return;
  Placement& pl = layout.placements[*sel];
  JobItem& item = layout.items[pl.item];
  const theme::Palette p = theme::current();
  bool moved = false, resized = false;
  std::optional<std::string> asked;
  section(ui, "selection", "Selected", true, [&](tk::Ui& body) {
    theme::row(body, "Position", [&](tk::Ui& c) {
      const double across = canvas::on_sheet(layout, pl).first;
      flow(c, "position", 4,
           {{[&](tk::Ui& row) {
              moved = theme::number(row, "Position x", pl.x_mm, {0, panels::position_x_max(layout.sheet_width_mm, across)},
                                    opts(1, "x ", " mm", 0.5)).changed || moved;
            }},
            {[&](tk::Ui& row) {
              moved = theme::number(row, "Position y", pl.y_mm, {0, 100000}, opts(1, "y ", " mm", 0.5)).changed || moved;
            }}},
           inspector_reach(c));
      return 0;
    });
    theme::row(body, "Size, all copies", [&](tk::Ui& c) {
      double w = item.width_mm, h = item.height_mm;
      bool wc = false, hc = false;
      const NumberFieldOptions side = size_opts({w, h});
      const char* lock = lock_aspect ? "Proportions locked" : "Proportions free (artwork will stretch)";
      flow(c, "size", 4,
           {{[&](tk::Ui& row) {
              wc = theme::number(row, "Width, all copies", w, {panels::kMinWidth, panels::kMaxWidth}, side).changed;
              ink_label(row, "×", tk::FontId{12.5f, "Proportional"}, p.faint);
            }},
            {[&](tk::Ui& row) {
              hc = theme::number(row, "Height, all copies", h, {panels::kMinHeight, panels::kMaxHeight}, side).changed;
            }},
            {[&](tk::Ui& row) {
              if (theme::kit_icon_button(row, lock_aspect ? "lock" : "unlock", lock, lock, lock_aspect).clicked())
                asked = "piece.lock_aspect";
            }}},
           inspector_reach(c));
      if (wc || hc) {
        const panels::Size next = panels::resize({item.width_mm, item.height_mm}, wc ? std::optional(w) : std::nullopt,
                                                 hc ? std::optional(h) : std::nullopt, lock_aspect);
        item.width_mm = next.width;
        item.height_mm = next.height;
        resized = true;
      }
      return 0;
    });
    theme::row(body, "Arrange", [&](tk::Ui& c) {
      const std::pair<const char*, std::pair<const char*, const char*>> buttons[] = {
          {"rotate_right", {"Rotate 90°  (R)", "piece.rotate"}},
          {"copy", {"Duplicate  (D)", "piece.duplicate"}},
          {"align_left", {"Align to the left edge", "piece.align.left"}},
          {"align_center_horizontal", {"Centre across the film", "piece.align.centre"}},
          {"align_right", {"Align to the right edge", "piece.align.right"}},
          {"fit_width", {"Fit to the printable width", "piece.fit_width"}},
          {"delete", {"Remove this copy  (Delete)", "piece.delete"}}};
      std::vector<Piece> pieces;
      for (const auto& [icon, text] : buttons)
        pieces.push_back({[&, icon, text](tk::Ui& row) {
          if (theme::kit_icon_button(row, icon, text.first, text.first, std::nullopt).clicked()) asked = text.second;
        }});
      flow(c, "arrange", 0, pieces, inspector_reach(c));
      return 0;
    });
    theme::hint(body, "Drag on the film to move, drag the round handle to resize.");
  }, item.id);
  if (moved) {
    auto_nest = false;
    layout.fit_length();
  }
  if (resized) {
    if (auto_nest) {
      renest();
    } else {
      layout.fit_length();
    }
  }
  if (asked) act(*asked);
}

void App::sheet_section(tk::Ui& ui) {
  bool changed = false;
  section(ui, "sheet", "Sheet", true, [&](tk::Ui& body) {
    theme::row(body, "Printable width", [&](tk::Ui& c) {
      tk::label(c, fmt::format("{:.0f} mm", layout.sheet_width_mm)).on_hover_text("From the printer config ([roll] printable_width_mm)");
      return 0;
    });
    theme::row(body, "Gap", [&](tk::Ui& c) {
      changed = theme::number(c, "Gap", layout.gap_mm, {0, 50}, opts(1, "", " mm", 0.2))
                    .on_hover_text("Space between pieces when nesting").changed || changed;
      return 0;
    });
    theme::row(body, "Margins", [&](tk::Ui& c) {
      // Side by side when both fields fit the column, else one under the other.
      auto fields = [&](tk::Ui& row) {
        row.spacing_mut().item_spacing.x = 4;
        changed = theme::number(row, "Lead margin", layout.margin_top_mm, {0, 200}, opts(0, "lead ", " mm", 0.5))
                      .on_hover_text("Blank film before the first piece").changed || changed;
        changed = theme::number(row, "Tail margin", layout.margin_bottom_mm, {0, 200}, opts(0, "tail ", " mm", 0.5))
                      .on_hover_text("Blank film after the last piece").changed || changed;
      };
      if (vask_ui::fits_steadily(c, "margins side by side", 160, c.available_width())) {
        c.horizontal(fields);
      } else {
        c.vertical(fields);
      }
      return 0;
    });
    {
      // The two marks' checks side by side when they fit beside the label column.
      const tk::FontId body_font = body.style().font(tk::TextStyle::body());
      const float needed = body.ctx().layout_no_wrap("Crop marks", body_font, {})->size().x +
                           body.ctx().layout_no_wrap("Job label", body_font, {})->size().x + 2 * (15 + 8) + 8;
      auto checks = [&](tk::Ui& row) {
        changed = theme::checkbox(row, "Crop marks", layout.marks.crop_marks).changed || changed;
        changed = theme::checkbox(row, "Job label", layout.marks.label)
                      .on_hover_text("A strip with the job name, date and piece count").changed || changed;
      };
      const bool beside = vask_ui::fits_steadily(body, "marks side by side", needed,
                                                 body.available_width() - theme::kRowLabelWidth -
                                                     body.style().spacing.item_spacing.x);
      body.horizontal([&](tk::Ui& row) {
        theme::to_field_column(row);
        if (beside) {
          checks(row);
        } else {
          row.vertical(checks);
        }
      });
    }
    body.horizontal([&](tk::Ui& row) {
      theme::to_field_column(row);
      // The offset field under the check when both don't fit beside each other.
      std::vector<Piece> pieces = {{[&](tk::Ui& r) {
        changed = theme::checkbox(r, "Contour cut", layout.marks.cut)
                      .on_hover_text("Print registration marks for the cutter and write a cut file (.plt and .cut.svg) next to the PRN")
                      .changed || changed;
      }}};
      if (layout.marks.cut)
        pieces.push_back({[&](tk::Ui& r) {
          changed = theme::number(r, "Cut offset", layout.marks.cut_offset_mm, {0, 10}, opts(1, "offset ", " mm", 0.1))
                        .on_hover_text("How far outside each piece's outline the cut runs").changed || changed;
        }});
      flow(row, "contour cut", row.style().spacing.item_spacing.x, pieces, inspector_reach(row));
    });
  });
  if (changed) marks_changed();
}

bool App::output_section(tk::Ui& ui) {
  bool changed = false;
  section(ui, "output", "Printer output", tab == Tab::Proof, [&](tk::Ui& body) {
    if (!printer) {
      theme::hint(body, "Choose a printer in the toolbar.");
      return;
    }
    theme::row(body, "Inks", [&](tk::Ui& c) {
      c.horizontal([&](tk::Ui& row) {
        row.spacing_mut().item_spacing.x = 3;
        std::string names;
        for (size_t i = 0; i < printer->channels.size(); ++i) {
          const auto& ch = printer->channels[i];
          const auto rgb = ch.rgb();
          theme::swatch(row, tk::Color::premultiplied(rgb[0], rgb[1], rgb[2], 255), 12, 18).on_hover_text(ch.name);
          // By position, not by what is joined so far: a channel without a name keeps its space.
          names += (i ? " " : "") + ch.name;
        }
        row.add_space(4);
        theme::job_label(row, tk::LayoutJob::single(names, {row.style().font(tk::TextStyle::body()), theme::current().muted}));
      });
      return 0;
    });
    theme::row(body, "Resolution", [&](tk::Ui& c) {
      tk::label(c, fmt::format("{} × {} dpi, {} passes", printer->prn.xdpi, printer->prn.ydpi, printer->prn.passes));
      return 0;
    });
    bool white = false;
    for (const auto& ch : printer->channels) white = white || ch.ink == corvel_core::config::InkKind::White;
    body.horizontal([&](tk::Ui& row) {
      theme::to_field_column(row);
      changed = theme::checkbox_icon(row, "Mirror in file", "flip_horizontal", printer->output.mirror)
                    .on_hover_text(white ? "DTF film is printed reversed. Turn off only if PrintExp mirrors for you."
                                         : "Usually off for right-reading media like vinyl.")
                    .changed;
    });
  });
  return changed;
}

}  // namespace corvel_gui::app
