// The Appearance page's theme picker: one theme or a day and night pair, filtered cards in
// the theme browser.
#include <algorithm>
#include <cmath>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/prefs_pages/appearance.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_browser.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
namespace tp = vask_ui::theme_picker;
using tk::Rect;
using tk::Ui;
using tk::Vec2;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

namespace {

// Both `theme_browser` and the `reveal_selected` calls take this name, so a reveal reaches the
// right browser only while they agree.
constexpr std::string_view kBrowser = "vask_prefs_themes";
// This flag decides which of the keys below a picked card is written to: `kTheme` when off, `kDay`
// or `kNight` when on.
constexpr std::string_view kFollow = "appearance.follow_system";
constexpr std::string_view kTheme = "appearance.theme";
constexpr std::string_view kDay = "appearance.theme_day";
constexpr std::string_view kNight = "appearance.theme_night";

// The key hangs off the scope's own id, so `picker_state` finds what `theme_picker` stored only
// when given a `Ui` with the same id.
tk::Id state_id(const Ui& ui) { return ui.id().with("vask_theme_picker"); }

// The result points into the caller's span and must not outlive it. It is null when no theme has
// the id, and the first match wins among duplicates.
const tp::ThemeChoice* find(std::span<const tp::ThemeChoice> themes, std::string_view id) {
  for (const auto& t : themes)
    if (t.id == id) return &t;
  return nullptr;
}

// A second click on the filter in force clears it.
std::optional<uint8_t> toggled(std::optional<uint8_t> filter, size_t clicked) {
  const auto v = static_cast<uint8_t>(clicked);
  // With filter 1 in force, a click on 1 gives no filter and a click on 0 gives 0. An empty filter
  // never equals `v`, so the first click always sets one.
  return filter == v ? std::nullopt : std::optional<uint8_t>(v);
}

// Lays `fn` out centred in the scope, by the width it took last frame.
void centred(Ui& ui, tk::Id id, const std::function<void(Ui&)>& fn) {
  tk::Context& ctx = ui.ctx();
  // Nothing is stored on the first frame, so the content starts at the midpoint. In a 400 wide
  // scope, content 100 wide starts at 200, then at 150 once its width is known.
  const float before = ctx.temp<float>(id).value_or(0);
  const float x = ui.cursor().x + std::max((ui.available_width() - before) / 2, 0.0f);
  auto line = ui.child(Rect({x, ui.cursor().y}, ui.max_rect().max), tk::Direction::TopDown, id);
  fn(line);
  const Rect used = line.min_rect();
  const float width = used.is_positive() ? used.width() : 0;
  // The half-point tolerance keeps tiny differences in measured width from requesting repaints
  // without end.
  if (std::abs(width - before) > 0.5f) {
    ctx.insert_temp(id, width);
    ctx.request_repaint();
  }
  // Claims the height the child used in the parent, so that what follows starts below it. An empty
  // child claims nothing.
  if (used.is_positive()) ui.allocate_space({ui.available_width(), used.max.y - ui.cursor().y});
}

void mode_row(Ui& ui, prefs::Cx& cx, bool follow) {
  ui.horizontal([&](Ui& row) {
    const tp::ThemeSegment mode[] = {{std::nullopt, "One theme", tp::PickerGlyph::Monitor},
                                     {std::nullopt, "Follow system", tp::PickerGlyph::HalfCircle}};
    if (auto clicked = tp::theme_segments(row, "mode", mode, follow ? 1 : 0, false)) {
      cx.set(kFollow, *clicked == 1);
      tp::reveal_selected(ui, kBrowser);
    }
    // This leaves only the lambda, after the mode segments are drawn.
    if (!cx.host.allow_theme_import) return;
    const Tokens t = Tokens::current();
    const auto& s = t.space;
    const std::string_view text = "Import theme file\u2026";
    // Text width plus the button's spacing, worked out before drawing so the gap below can push
    // the button to the right edge. The gap stops at zero in a narrow row.
    const float width = metrics::label_width(row, text) + s[7] + s[3] + 2 * s[5];
    row.add_space(std::max(row.available_width() - width, 0.0f));
    const tk::Response r = tp::theme_import_button(row, text);
    container::backing_on_hover_text(r, "Add a vask-theme/1 file of your own.");
    // The click only records an action in `cx`; no file is read here.
    if (r.clicked()) cx.action = prefs::PageAction::ImportTheme;
  });
}

void slots_row(Ui& ui, prefs::Cx& cx, PickerState& st) {
  const Tokens t = Tokens::current();
  const float gap = t.space[5];
  // Two slots and one gap fill the row: 410 available with a gap of 10 gives 200 each. The row's
  // item spacing must be this same gap for the sum to hold.
  const float width = (ui.available_width() - gap) / 2;
  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = gap;
    for (uint8_t slot : {uint8_t{0}, uint8_t{1}}) {
      const bool night = slot == 1;
      const SlotShows shows = slot_shows(cx.host.themes, prefs::stored_text(cx.values, night ? kNight : kDay));
      const tp::ThemeSlot look{shows.sample, night ? "Night" : "Day", shows.name, st.slot == slot ? "Pick" : "Change",
                               width,        st.slot == slot,         night};
      const tk::Response r = tp::theme_slot(row, look);
      registry::publish_both(night ? "prefs:theme_slot:night" : "prefs:theme_slot:day", r.rect);
      // A click on the slot already being picked for changes nothing. A switch takes effect in
      // this frame, since `theme_picker` chooses its target key after this row.
      if (r.clicked() && st.slot != slot) {
        st.slot = slot;
        tp::reveal_selected(ui, kBrowser);
      }
    }
  });
}

// The counts cover all the host's themes, not the filtered ones, so they stay put as filters
// change. Each theme counts once in each pair.
void filter_row(Ui& ui, prefs::Cx& cx, PickerState& st) {
  uint64_t light = 0, dark = 0, standard = 0, high = 0;
  for (const auto& theme : cx.host.themes) {
    ++(theme.dark ? dark : light);
    ++(theme.high_contrast ? high : standard);
  }
  const Tokens t = Tokens::current();
  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = t.space[4];
    const tp::ThemeSegment tone[] = {{light, "Light", tp::PickerGlyph::Sun}, {dark, "Dark", tp::PickerGlyph::Moon}};
    if (auto clicked = tp::theme_segments(row, "tone", tone, st.tone, false)) {
      // Segment order is the filter's meaning: 0 is light and 1 is dark, as `filtered` tests it.
      // The contrast pair follows the same rule, with 1 for high.
      st.tone = toggled(st.tone, *clicked);
      tp::reveal_selected(ui, kBrowser);
    }
    const tp::ThemeSegment contrast[] = {{standard, "Standard", tp::PickerGlyph::None},
                                         {high, "High contrast", tp::PickerGlyph::HalfCircle}};
    if (auto clicked = tp::theme_segments(row, "contrast", contrast, st.contrast, false)) {
      st.contrast = toggled(st.contrast, *clicked);
      tp::reveal_selected(ui, kBrowser);
    }
    const tp::ThemeSegment view[] = {{std::nullopt, "Carousel", tp::PickerGlyph::Carousel},
                                     {std::nullopt, "Grid", tp::PickerGlyph::Grid}};
    float width = 0;
    // Measured with the same `true` flag that `theme_segments` gets below, so the reserved width
    // matches the segments drawn.
    for (const auto& seg : view) width += tp::segment_width(row, seg, true);
    row.add_space(std::max(row.available_width() - width, 0.0f));
    // Unlike the filters, a view can't be cleared: a click on the current one stores the same
    // value again.
    if (auto clicked = tp::theme_segments(row, "view", view, st.view, true)) st.view = static_cast<uint8_t>(*clicked);
  });
}

void empty_box(Ui& ui, PickerState& st) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  const float width = std::max(ui.available_width(), 0.0f);
  const Rect box = ui.allocate_space({width, tp::card_height(5 * s[9])});
  ui.painter().rect(box, tk::CornerRadius::same(t.radius_md), to_toolkit(t.dialog_footer),
                    container::one_point(t, t.border));
  auto inside = ui.child(box, tk::Direction::TopDown, ui.id().with("vask_theme_picker", "empty"));
  inside.add_space(s[9]);
  // Each centred line needs its own id, because its last width is stored under it.
  centred(inside, inside.id().with("note"), [&](Ui& line) { dim(line, "No theme matches these filters."); });
  centred(inside, inside.id().with("action"), [&](Ui& line) {
    if (actions::text_button(line, "Show every theme", true).clicked()) {
      // The list for this frame is already computed as empty, so the cards come back on the next
      // one. The view and the slot are kept.
      st.tone.reset();
      st.contrast.reset();
    }
  });
}

}  // namespace

PickerState picker_state(const Ui& ui) { return ui.ctx().temp<PickerState>(state_id(ui)).value_or(PickerState{}); }

std::string provenance(const tp::ThemeChoice& theme) {
  std::string out = theme.imported ? "Imported file" : "Built in";
  if (theme.high_contrast) out += " \u00b7 High contrast";
  return out;
}

// An id that matches no theme still gets a usable slot: the id itself as the name, with the
// current theme's colours as the sample.
SlotShows slot_shows(std::span<const tp::ThemeChoice> themes, std::string_view id) {
  if (const tp::ThemeChoice* theme = find(themes, id)) return {theme->sample, theme->name};
  return {tp::SampleColours::of(Tokens::current()), std::string(id)};
}

// Returns indexes into `themes`, in their original order. An unset filter lets everything through,
// and two set filters must both match. For light standard, dark high and dark standard themes,
// tone 1 with contrast 0 gives {2}.
std::vector<size_t> filtered(std::span<const tp::ThemeChoice> themes, std::optional<uint8_t> tone,
                             std::optional<uint8_t> contrast) {
  std::vector<size_t> out;
  for (size_t i = 0; i < themes.size(); ++i) {
    if (tone && themes[i].dark != (*tone == 1)) continue;
    if (contrast && themes[i].high_contrast != (*contrast == 1)) continue;
    out.push_back(i);
  }
  return out;
}

void theme_picker(Ui& ui, prefs::Cx& cx) {
  // This is a working copy that the rows below change in place; the changes last only because it
  // is stored again at the end.
  PickerState st = picker_state(ui);
  mode_row(ui, cx, cx.values.boolean(kFollow));
  // Read again: a click on the mode row shows its effect in this frame.
  const bool follow = cx.values.boolean(kFollow);
  if (follow) {
    dim(ui, "A day theme and a night theme, following the system's light and dark mode. Pick a slot, then a theme.");
    slots_row(ui, cx, st);
  }
  filter_row(ui, cx, st);

  const std::span<const tp::ThemeChoice> themes = cx.host.themes;
  const std::vector<size_t> shown = filtered(themes, st.tone, st.contrast);
  const std::string_view target = follow ? (st.slot == 1 ? kNight : kDay) : kTheme;
  const std::string current = prefs::stored_text(cx.values, target);
  std::optional<size_t> selected;
  // `selected` is a position in `shown`, not in `themes`: if `shown` is {2, 5} and theme 5 is
  // current, it is 1. It stays empty when the filters hide the current theme.
  for (size_t k = 0; k < shown.size() && !selected; ++k)
    if (themes[shown[k]].id == current) selected = k;

  std::optional<std::string> picked;
  if (shown.empty()) {
    empty_box(ui, st);
  } else {
    const std::string day = follow ? prefs::stored_text(cx.values, kDay) : std::string();
    const std::string night = follow ? prefs::stored_text(cx.values, kNight) : std::string();
    const std::string single = follow ? std::string() : prefs::stored_text(cx.values, kTheme);
    const auto view = st.view == 1 ? tp::BrowserView::Grid : tp::BrowserView::Carousel;
    // `k` counts visible cards, so it has to go through `shown` to reach the theme.
    tp::theme_browser(ui, kBrowser, shown.size(), view, selected, {}, [&](Ui& cell, size_t k, float width) {
      const tp::ThemeChoice& theme = themes[shown[k]];
      const std::string from = provenance(theme);
      tp::ThemeCard card{theme.sample, theme.name, from, false, theme.dark, theme.high_contrast, false, false};
      if (follow) {
        card.day = theme.id == day;
        card.night = theme.id == night;
        // One theme may fill both slots and then carries both marks. Either slot marks a card as
        // selected here, while the browser's `selected` follows only the slot being picked.
        card.selected = card.day || card.night;
      } else {
        card.selected = theme.id == single;
      }
      const tk::Response r = tp::theme_card(cell, card, width);
      // Cards wholly outside the clip area aren't published, so the registry gets no position for
      // them from this pass.
      if (r.rect.intersects(cell.clip_rect())) registry::publish_both("prefs:theme:" + theme.id, r.rect);
      if (r.clicked()) picked = theme.id;
    });
  }
  // The write waits until the browser has drawn its cards, and goes to the key chosen before
  // drawing.
  if (picked) cx.set(target, *picked);
  // Must come after every row and `empty_box`, since any of them may have changed `st`.
  ui.ctx().insert_temp(state_id(ui), st);
}

}  // namespace vask_ui::prefs_pages
