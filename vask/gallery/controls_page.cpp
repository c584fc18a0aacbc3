// The controls page: the form value controls of the kit, each in a labelled row of one dense
// form, so their accessible labels and registry names are the rows'.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vask/gallery/pages.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/slider.hpp"
#include "vask/ui/slider_row.hpp"
#include "vask/ui/swatches.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
using vask_ui::fields::NumberFieldOptions;
using vask_ui::fields::bounded_number_field;

namespace {

// The values the page's controls edit; they outlast a frame because make_controls_page keeps one
// of these in a shared_ptr. The number fields use double, float, uint32_t and int64_t on purpose
// of the same bounded_number_field call, with bounds written in the same type. The gallery tests
// compare the first texts shown with these defaults, so a change to width, copies or strength
// needs the same change there.
struct ControlsPage {
  double width = 210;
  float opacity = 0.75f;
  uint32_t red = 200;
  int64_t copies = 3;
  double bevelled = 12.5;
  double locked = 4;
  double strength = 25;
  double softness = 35;
  // Shown by the colour well as #E65A14: 230 is E6, 90 is 5A and 20 is 14.
  vask_ui::color::Rgb accent{230, 90, 20};
  size_t swatch = 1;
  float done = 0.62f;
  // Checks and choices, one set per tone.
  struct Choices {
    bool mirror = true, nest = false, snap = true;
    // Indices into the lists below: paper 1 is A4, sides 0 is Front and chip 1 is 100 %.
    size_t paper = 1, sides = 0, chip = 1;
    std::string job = "Poster";
  } tones[2];
};

const std::vector<std::string> kPapers = {"A3", "A4", "Letter"};
const std::vector<std::string> kSides = {"Front", "Back", "Both"};
const char* const kScales[] = {"90 %", "100 %", "125 %"};

// Declared ahead of its definition because choices() calls it.
void row(Ui& form, const std::string& label, const std::function<void(Ui&)>& control);

// The checks, drop-downs, text rows and segments in one tone; row labels carry `suffix`.
void choices(Ui& ui, ControlsPage::Choices& c, const std::string& suffix) {
  // make_controls_page sets PANEL_TOKENS before it calls this, so the frame's fill has to be read
  // here, on each call, and not kept from an earlier tone.
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  Frame f;
  f.fill = vask_theme::to_toolkit(t.dialog_bg);
  f.inner_margin = Margin::same(8);
  f.show(ui, [&](Ui& form) {
    // The form look of the panel's own tokens: its controls take the panel's colours.
    vask_ui::layout::prepare_dense(form, {});
    vask_ui::checks::check_row(form, "Mirror" + suffix, "", c.mirror, false);
    // The last argument makes the box show as mixed while nest is false, which is how the page
    // shows that state at the start. Once nest is true the argument is false and the box is a
    // plain checked one.
    vask_ui::checks::check_row(form, "Nest" + suffix, "", c.nest, !c.nest);
    vask_ui::checks::switch_(form, "Snap" + suffix, c.snap);
    // The suffix goes on the id as well as the label, so the two tones' lists stay apart: "paper"
    // and "paper (dark)".
    vask_ui::layout::choice_row(form, "Paper" + suffix, "paper" + suffix, c.paper, kPapers);
    vask_ui::layout::text_row(form, "Job name" + suffix, c.job, "Untitled");
    // The suffix is on the row alone. The segments read Front, Back and Both in either tone, so a
    // search of the tree for "Front" finds two.
    row(form, "Sides" + suffix, [&](Ui& r) { vask_ui::choice::segmented(r, c.sides, kSides, {}); });
    row(form, "Scale" + suffix, [&](Ui& r) {
      r.horizontal([&](Ui& line) {
        // Each chip's id joins the row, tone and index, such as "scale (dark)1", because the chip
        // texts repeat between the tones. A click stores the index in c.chip, which decides the
        // chosen chip.
        for (size_t i = 0; i < std::size(kScales); ++i)
          if (vask_ui::choice::choice_chip(line, std::string("scale") + suffix + std::to_string(i), kScales[i], c.chip == i).clicked())
            c.chip = i;
      });
    });
  });
}

struct Sample {
  const char* name;
  Color colour;
};
// The page's `swatch` value is an index into this list, so its start value 1 picks Green.
constexpr Sample kSwatches[] = {{"Blue", Color::rgb(47, 111, 208)},
                                {"Green", Color::rgb(46, 158, 91)},
                                {"Amber", Color::rgb(201, 138, 0)},
                                {"Red", Color::rgb(214, 69, 69)}};

// The slider and its value box share the range 0 to 100. Two decimals are kept in full, so the
// start value 25 reads "25.00".
vask_ui::slider_row::SliderRow strength_row() {
  vask_ui::slider_row::SliderRow r;
  r.label = "Strength";
  r.help = "How hard it pulls";
  r.slider_range = r.value_range = {0, 100};
  r.step = 1;
  r.decimals = 2;
  r.default_value = 25;
  return r;
}

// Half steps and one decimal with a unit: the start value 35 reads "35.0 %". It differs from
// default_value, so this row starts away from its default.
vask_ui::slider_row::SliderRow softness_row() {
  vask_ui::slider_row::SliderRow r;
  r.label = "Softness";
  r.help = "How far the edge fades";
  r.unit = " %";
  r.slider_range = r.value_range = {0, 100};
  r.step = 0.5;
  r.decimals = 1;
  r.default_value = 50;
  return r;
}

// Empty `decimals` is what the integer fields pass. A given count is an upper limit in the text
// shown: width 210 with two decimals reads "210 mm", not "210.00 mm". The suffix is joined as it
// stands, so it brings its own leading space.
NumberFieldOptions options(std::optional<size_t> decimals, double speed, std::string suffix = {}) {
  NumberFieldOptions o;
  o.decimals = decimals;
  o.speed = speed;
  o.suffix = std::move(suffix);
  return o;
}

// A labelled row of the kit: the label in the form's column in the panel's label ink, the
// control beside it on the same centre line, in a scope that carries the row's label.
void row(Ui& form, const std::string& label, const std::function<void(Ui&)>& control) {
  vask_ui::layout::row(form, label, [&](Ui& area) {
    // The centre is taken from the row's area before the control is laid out, so controls of
    // different heights share one line.
    const float centre = area.max_rect().center().y;
    vask_ui::layout::centred_in(area, vask_ui::layout::centred_key(area), centre, control);
    // layout::row takes a callback with a result; this row has none to pass on, so 0 fills the
    // place.
    return 0;
  });
}

// A look with a bevel, so the sunken field shows.
vask_theme::Tokens bevelled_tokens() {
  // A changed copy: the current tokens stay as they are until the caller puts this one in
  // PANEL_TOKENS.
  vask_theme::Tokens t = vask_theme::Tokens::current();
  // The window test reads the sunken field's inner edges and expects the 120 grey along the top
  // and the white along the bottom, so these levels and that test change together.
  t.borders.bevel = vask_theme::Bevel{1, {255, 255, 255, 255}, {220, 220, 220, 255}, {120, 120, 120, 255},
                                      {40, 40, 40, 255}};
  return t;
}

}  // namespace

// The state is made once per call and shared with the returned function, which runs each frame.
// Two pages made by two calls therefore keep separate values.
PageUi make_controls_page() {
  auto st = std::make_shared<ControlsPage>();
  return [st](Context& ctx) {
    CentralPanel().show(ctx, [&](Ui& page) {
      const Rect all = page.max_rect();
      // The left column takes 58 % of the width and the right one starts 16 points after it: on a
      // page from 0 to 1000 the split is at 580 and the right column begins at 596.
      const float split = all.min.x + all.width() * 0.58f;
      auto right = page.child(Rect({split + 16, all.min.y}, all.max), Direction::TopDown);
      heading(right, "Checks and choices");
      for (int tone = 0; tone < 2; ++tone) {
        // PANEL_TOKENS is shared by the whole program, so the old value is kept and put back after
        // each tone. Without that the left column, drawn later, would come out in the dark tokens.
        // The copy is an optional, so an unset value goes back to unset.
        const std::optional<vask_theme::Tokens> saved = vask_theme::PANEL_TOKENS;
        vask_theme::PANEL_TOKENS = tone == 0 ? vask_theme::Tokens::light() : vask_theme::Tokens::dark();
        choices(right, st->tones[tone], tone == 0 ? "" : " (dark)");
        vask_theme::PANEL_TOKENS = saved;
        right.add_space(8);
      }
      auto left = page.child(Rect(all.min, {split, all.max.y}), Direction::TopDown);
      Ui& ui = left;
      heading(ui, "Number fields");
      ui.scope([&](Ui& form) {
        vask_ui::metrics::mark_dense_form(form);
        row(form, "Width", [&](Ui& c) { bounded_number_field(c, st->width, {0.0, 1000.0}, options(2, 0.5, " mm")); });
        row(form, "Opacity", [&](Ui& c) { bounded_number_field(c, st->opacity, {0.0f, 1.0f}, options(2, 0.01)); });
        row(form, "Red", [&](Ui& c) { bounded_number_field(c, st->red, {0u, 255u}, options({}, 1)); });
        row(form, "Copies", [&](Ui& c) {
          bounded_number_field(c, st->copies, {int64_t{1}, int64_t{9999}}, options({}, 1));
        });
        row(form, "Bevelled", [&](Ui& c) {
          // The swap lies inside the control's callback, around the one field, so the rows after
          // it don't get the bevel.
          const std::optional<vask_theme::Tokens> saved = vask_theme::PANEL_TOKENS;
          vask_theme::PANEL_TOKENS = bevelled_tokens();
          bounded_number_field(c, st->bevelled, {0.0, 100.0}, options(1, 0.1, " pt"));
          vask_theme::PANEL_TOKENS = saved;
        });
        row(form, "Locked", [&](Ui& c) {
          // Disabling comes before the field is added, so that the field is drawn and published as
          // disabled. It acts on this row's own Ui, and the other rows stay live.
          c.disable();
          bounded_number_field(c, st->locked, {0.0, 10.0}, options(1, 0.1));
        });
      });
      heading(ui, "Sliders");
      ui.scope([&](Ui& form) {
        vask_ui::metrics::mark_dense_form(form);
        // Both rows of one kind: one rail, one value box.
        vask_ui::slider_row::slider_row(form, st->strength, strength_row());
        vask_ui::slider_row::slider_row(form, st->softness, softness_row());
      });
      heading(ui, "Colours and progress");
      ui.scope([&](Ui& form) {
        vask_ui::metrics::mark_dense_form(form);
        row(form, "Accent", [&](Ui& c) { vask_ui::color::well(c, st->accent, "Accent", true); });
        row(form, "Swatches", [&](Ui& c) {
          c.horizontal([&](Ui& line) {
            // A click stores the index in st->swatch, and the next frame draws all four swatches
            // from it.
            for (size_t i = 0; i < std::size(kSwatches); ++i)
              if (vask_ui::swatches::swatch(line, kSwatches[i].colour, st->swatch == i, kSwatches[i].name, 18).clicked())
                st->swatch = i;
          });
        });
        row(form, "Status", [&](Ui& c) {
          c.horizontal([&](Ui& line) {
            const vask_theme::Tokens t = vask_theme::Tokens::current();
            vask_ui::swatches::tone_chip(line, "Ready", t.form_success);
            vask_ui::swatches::tone_chip(line, "Warning", t.warning);
            vask_ui::swatches::tone_chip(line, "Failed", t.form_error);
          });
        });
        row(form, "Export", [&](Ui& c) { vask_ui::swatches::progress(c, "Export", st->done); });
      });
    });
  };
}

}  // namespace vask_gallery
