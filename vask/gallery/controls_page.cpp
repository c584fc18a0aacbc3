// The controls page: the form value controls of the kit, each in a labelled row of one dense
// form, so their accessible labels and registry names are the rows'.
#include <cstdint>
#include <memory>
#include <string>

#include "vask/gallery/pages.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/slider.hpp"
#include "vask/ui/slider_row.hpp"
#include "vask/ui/swatches.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
using vask_ui::fields::NumberFieldOptions;
using vask_ui::fields::bounded_number_field;

namespace {

struct ControlsPage {
  double width = 210;
  float opacity = 0.75f;
  uint32_t red = 200;
  int64_t copies = 3;
  double bevelled = 12.5;
  double locked = 4;
  double strength = 25;
  double softness = 35;
  vask_ui::color::Rgb accent{230, 90, 20};
  size_t swatch = 1;
  float done = 0.62f;
};

struct Sample {
  const char* name;
  Color colour;
};
constexpr Sample kSwatches[] = {{"Blue", Color::rgb(47, 111, 208)},
                                {"Green", Color::rgb(46, 158, 91)},
                                {"Amber", Color::rgb(201, 138, 0)},
                                {"Red", Color::rgb(214, 69, 69)}};

vask_ui::slider::Slider strength_options() {
  vask_ui::slider::Slider o;
  o.step = 1;
  o.show_value = true;
  return o;
}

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

NumberFieldOptions options(std::optional<size_t> decimals, double speed, std::string suffix = {}) {
  NumberFieldOptions o;
  o.decimals = decimals;
  o.speed = speed;
  o.suffix = std::move(suffix);
  return o;
}

// A labelled row: the label in the form's column, the control beside it in a scope that
// carries the row's label.
void row(Ui& form, const std::string& label, const std::function<void(Ui&)>& control) {
  form.horizontal([&](Ui& r) {
    const float available = r.available_width();
    const float column = vask_ui::metrics::label_column(r, label, available);
    const Rect cell = r.allocate_space({column, r.style().spacing.interact_size.y});
    auto g = r.ctx().layout_no_wrap(label, r.style().font(TextStyle::body()), r.visuals().text_color());
    r.painter().galley({cell.min.x, cell.center().y - g->size().y / 2}, g);
    r.add_space(vask_ui::metrics::label_gap(r, available));
    r.scope([&](Ui& inner) {
      inner.set_tag("vask_form_label", label);
      control(inner);
    });
  });
}

// A look with a bevel, so the sunken field shows.
vask_theme::Tokens bevelled_tokens() {
  vask_theme::Tokens t = vask_theme::Tokens::current();
  t.borders.bevel = vask_theme::Bevel{1, {255, 255, 255, 255}, {220, 220, 220, 255}, {120, 120, 120, 255},
                                      {40, 40, 40, 255}};
  return t;
}

}  // namespace

PageUi make_controls_page() {
  auto st = std::make_shared<ControlsPage>();
  return [st](Context& ctx) {
    CentralPanel().show(ctx, [&](Ui& ui) {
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
          const std::optional<vask_theme::Tokens> saved = vask_theme::PANEL_TOKENS;
          vask_theme::PANEL_TOKENS = bevelled_tokens();
          bounded_number_field(c, st->bevelled, {0.0, 100.0}, options(1, 0.1, " pt"));
          vask_theme::PANEL_TOKENS = saved;
        });
        row(form, "Locked", [&](Ui& c) {
          c.disable();
          bounded_number_field(c, st->locked, {0.0, 10.0}, options(1, 0.1));
        });
      });
      heading(ui, "Sliders");
      ui.scope([&](Ui& form) {
        vask_ui::metrics::mark_dense_form(form);
        row(form, "Strength", [&](Ui& c) { vask_ui::slider::slider(c, st->strength, 0.0, 100.0, strength_options()); });
        vask_ui::slider_row::slider_row(form, st->softness, softness_row());
      });
      heading(ui, "Colours and progress");
      ui.scope([&](Ui& form) {
        vask_ui::metrics::mark_dense_form(form);
        row(form, "Accent", [&](Ui& c) { vask_ui::color::well(c, st->accent, "Accent", true); });
        row(form, "Swatches", [&](Ui& c) {
          c.horizontal([&](Ui& line) {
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
