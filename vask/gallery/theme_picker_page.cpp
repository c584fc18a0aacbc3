// The theme picker page: the mode, filter and view switches, the offered themes in the theme
// browser, the day and night slots and the import button, picking as the appearance page does.
#include <memory>
#include <optional>
#include <string>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/look.hpp"
#include "vask/ui/theme_browser.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
namespace tp = vask_ui::theme_picker;

namespace {

// Lets a theme be picked into one of three places: the single theme, the day slot or the night
// slot. These are indexes into the full list of choices, while the browser counts positions in the
// filtered list, so cards() translates between the two. The switches are handled before the cards
// are drawn, so a new mode, filter or view already applies to the cards of the same frame.
struct PickerPage {
  vask_ui::look::Themes themes{"tavelon", "tavelon-process-light", "tavelon-process-dark", {}};
  size_t day = 1, night = 0, single = 1;
  size_t mode = 0;  // 0 one theme, 1 follow the system
  size_t slot = 0;  // the slot the next pick goes to
  std::optional<size_t> tone;
  size_t view = 0;  // 0 carousel, 1 grid
  int imports = 0;
};

// The offered themes in the theme browser, as the appearance page shows them.
void cards(Ui& ui, PickerPage& st) {
  // Maps a position in the browser to an index in choices. Tone 1 keeps the dark themes, tone 0
  // the light ones, and no tone keeps all. If themes 0 and 2 are dark and 1 is light, tone 1 gives
  // {0, 2}, so position 1 means theme 2.
  std::vector<size_t> shown;
  for (size_t i = 0; i < st.themes.choices.size(); ++i)
    if (!st.tone || st.themes.choices[i].dark == (*st.tone == 1)) shown.push_back(i);
  const bool follow = st.mode == 1;
  const size_t target = !follow ? st.single : st.slot == 0 ? st.day : st.night;
  // Stays empty when the filter hides the target theme, as with target 1 and shown {0, 2}.
  std::optional<size_t> selected;
  for (size_t k = 0; k < shown.size(); ++k)
    if (shown[k] == target) selected = k;
  // The pick is only noted while the cards are drawn and stored afterwards, so the cards of one
  // frame agree on what is selected.
  std::optional<size_t> picked;
  const auto view = st.view == 1 ? tp::BrowserView::Grid : tp::BrowserView::Carousel;
  tp::theme_browser(ui, "gallery_themes", shown.size(), view, selected, {}, [&](Ui& cell, size_t k, float width) {
    const size_t i = shown[k];
    const tp::ThemeChoice& c = st.themes.choices[i];
    // When following the system, both the day and the night theme are marked, and the last two
    // flags tell which is which. With one theme those flags are false.
    const tp::ThemeCard card{c.sample,         c.name,
                             "Built in",       follow ? (i == st.day || i == st.night) : i == st.single,
                             c.dark,           c.high_contrast,
                             follow && i == st.day, follow && i == st.night};
    if (tp::theme_card(cell, card, width).clicked()) picked = i;
  });
  if (!picked) return;
  if (!follow) {
    st.single = *picked;
  } else if (st.slot == 0) {
    st.day = *picked;
  } else {
    st.night = *picked;
  }
}

void page(Context& ctx, PickerPage& st) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    ScrollArea(Id::from("theme-picker-page")).show(ui, [&](Ui& ui) {
      heading(ui, "Theme picker");
      ui.horizontal([&](Ui& row) {
        const tp::ThemeSegment mode[] = {{{}, "One theme", tp::PickerGlyph::Monitor},
                                         {{}, "Follow system", tp::PickerGlyph::HalfCircle}};
        if (auto pick = tp::theme_segments(row, "mode", mode, st.mode, false)) st.mode = *pick;
        // Counts cover the full list, not the filtered one, so they stay the same whatever tone is
        // set.
        uint64_t light = 0, dark = 0;
        for (const auto& c : st.themes.choices) (c.dark ? dark : light)++;
        // The order matters: position 0 is Light and 1 is Dark, which is how cards() reads the
        // tone.
        const tp::ThemeSegment tone[] = {{light, "Light", tp::PickerGlyph::Sun}, {dark, "Dark", tp::PickerGlyph::Moon}};
        if (auto pick = tp::theme_segments(row, "tone", tone, st.tone, false))
          st.tone = st.tone == pick ? std::nullopt : pick;
        const tp::ThemeSegment view[] = {{{}, "Carousel", tp::PickerGlyph::Carousel}, {{}, "Grid", tp::PickerGlyph::Grid}};
        if (auto pick = tp::theme_segments(row, "view", view, st.view, true)) st.view = *pick;
        if (tp::theme_import_button(row, "Import theme file\u2026").clicked()) ++st.imports;
      });
      if (st.mode == 1) {
        ui.horizontal([&](Ui& row) {
          // Both indexes are used directly, so choices must hold at least two themes for the
          // starting values 1 and 0.
          const tp::ThemeChoice& d = st.themes.choices[st.day];
          const tp::ThemeChoice& n = st.themes.choices[st.night];
          // A click on a slot changes no theme; it only decides where the next pick goes.
          if (tp::theme_slot(row, {d.sample, "Day", d.name, "Change", 300, st.slot == 0, d.dark}).clicked()) st.slot = 0;
          if (tp::theme_slot(row, {n.sample, "Night", n.name, "Change", 300, st.slot == 1, n.dark}).clicked()) st.slot = 1;
        });
      }
      cards(ui, st);
      if (st.imports > 0) label(ui, "Import asked " + std::to_string(st.imports) + " times");
    });
  });
}

}  // namespace

PageUi make_theme_picker_page() {
  auto st = std::make_shared<PickerPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
