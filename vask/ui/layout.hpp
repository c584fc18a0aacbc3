// vask/ui/layout.hpp: the form look, form scopes and form rows.
//
//   form_look         restyles a scope's toolkit widgets for a form: text sizes, padding, the
//                     control height, hint ink, outlines and fills that do not change on hover
//   form_styled       the form look for the contents of a child scope named and labelled by a
//                     label; the caller's style comes back afterwards
//   settings_form     a fixed-width label column ("vask_fixed_label_width")
//   scope_inner       a dense form ("vask_dense_form", optionally "vask_grow_label_column"):
//                     tight spacing, the form look, text truncated instead of wrapped
//   with_row_label_tooltip, named_control   the row tooltip and the form label of a control
//                     outside a row
//   sized_row, row, value_row   a label in the label column and a control beside it, on one
//                     centre line; every row publishes "dialog:row:", "dialog:label:",
//                     "dialog:control:" + its handle ("vask_form_handle", else the label)
//   centred_in        a row's control moved down so that its middle sits on the row's centre
//                     line (by the height it took last pass)
//   caption_in        one small line under a row, aligned with its control column
//   label             the innermost form label, empty outside rows
//   publish           a form control's last step: the theme's bevel, the key-sink note of a
//                     focused text field, the accessibility description, publish_geometry
//   paint_sunken_bevel  the theme's sunken bevel just inside a field's edge, if it has one
//   publish_geometry  "dialog:widget:" + name (rectangle) and, when some of it is visible,
//                     "dialog:" + name (handle)
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/metrics.hpp"

namespace vask_ui::layout {

inline constexpr std::string_view kFormLabel = "vask_form_label";
inline constexpr std::string_view kFormHandle = "vask_form_handle";
inline constexpr std::string_view kRowLabelTooltip = "vask_row_label_tooltip";

void form_look(vask_toolkit::Ui& ui, const vask_theme::Tokens& tokens);

std::string label(const vask_toolkit::Ui& ui);
// The name a row or a control publishes under: the handle tag, else `fallback`.
std::string handle_or(const vask_toolkit::Ui& ui, std::string_view fallback);

template <typename F>
auto form_styled(vask_toolkit::Ui& ui, std::string_view label, F&& contents) {
  // The look goes on the child scope alone: the caller's style is never copied nor changed.
  return ui.id_scope(ui.make_id(label), [&](vask_toolkit::Ui& inner) {
    form_look(inner, vask_theme::Tokens::current());
    inner.set_tag(std::string(kFormLabel), std::string(label));
    return contents(inner);
  });
}

// Not finite or negative widths become 0.
float sane_width(float w);
// A length rounded to a 32nd of a point, the step the kit's spaces and rows keep to.
float round32(float v);

template <typename F>
auto settings_form(vask_toolkit::Ui& ui, float label_width, F&& contents) {
  return ui.scope([&](vask_toolkit::Ui& inner) {
    metrics::set_fixed_label_width(inner, sane_width(label_width));
    return contents(inner);
  });
}

void prepare_dense(vask_toolkit::Ui& inner, std::optional<vask_toolkit::Id> grow);

template <typename F>
auto scope_inner(vask_toolkit::Ui& ui, std::optional<vask_toolkit::Id> grow, F&& contents) {
  return ui.scope([&](vask_toolkit::Ui& inner) {
    prepare_dense(inner, grow);
    return contents(inner);
  });
}

template <typename F>
auto with_row_label_tooltip(vask_toolkit::Ui& ui, std::string_view tooltip, F&& contents) {
  return ui.scope([&](vask_toolkit::Ui& inner) {
    inner.set_tag(std::string(kRowLabelTooltip), std::string(tooltip));
    return contents(inner);
  });
}

template <typename F>
auto named_control(vask_toolkit::Ui& ui, std::string_view name, F&& contents) {
  return ui.id_scope(ui.make_id(name), [&](vask_toolkit::Ui& inner) {
    inner.set_tag(std::string(kFormLabel), std::string(name));
    return contents(inner);
  });
}

// One row's rectangles, in points.
struct RowGeometry {
  vask_toolkit::Rect row, label, control;
  float column = 0, gap = 0;
};

// The width a row may take: the scope's available width, made sane.
float row_width(const vask_toolkit::Ui& ui);
// The rectangles of a row allocated at `row` for `label`; measures the label.
RowGeometry row_geometry(vask_toolkit::Ui& ui, std::string_view label, const vask_toolkit::Rect& row);
// Draws the label and opens the control area (clipped to it, text fields as wide as it).
vask_toolkit::Ui open_row(vask_toolkit::Ui& ui, std::string_view label, const RowGeometry& g);
void publish_row(const vask_toolkit::Ui& ui, std::string_view label, const RowGeometry& g);

// The height the control under `key` took last pass, if it was measured.
std::optional<float> remembered_height(const vask_toolkit::Ui& ui, vask_toolkit::Id key);
// Keeps `height` for the next pass: a first height draws one more frame, a change of more
// than half a point lays this frame out again.
void remember_height(vask_toolkit::Ui& ui, vask_toolkit::Id key, float height);

inline vask_toolkit::Id centred_key(const vask_toolkit::Ui& ui) { return ui.make_id("vask_centred_height"); }

// Runs `contents` in `area`, a scope nothing was drawn in yet, from a cursor put so that the
// middle of what the contents draw lies on `centre_y` (never above the area's top): a form
// row's label and control share one centre line, whatever the control's height. The height
// is last pass's, kept under `key`.
template <typename F>
auto centred_in(vask_toolkit::Ui& area, vask_toolkit::Id key, float centre_y, F&& contents) {
  const vask_toolkit::Vec2 at = area.cursor();
  if (const std::optional<float> h = remembered_height(area, key))
    area.set_cursor({at.x, std::fmax(at.y, std::round(centre_y - *h / 2))});
  struct Measure {
    vask_toolkit::Ui& area;
    vask_toolkit::Id key;
    ~Measure() {
      const vask_toolkit::Rect used = area.min_rect();
      remember_height(area, key, used.min.y <= used.max.y ? used.height() : 0);
    }
  } measure{area, key};
  return contents(area);
}

template <typename F>
auto sized_row_body(vask_toolkit::Ui& ui, std::string_view label, const vask_toolkit::Rect& row, F&& contents) {
  const RowGeometry g = row_geometry(ui, label, row);
  vask_toolkit::Ui control = open_row(ui, label, g);
  struct Publish {
    const vask_toolkit::Ui& ui;
    std::string_view label;
    const RowGeometry& g;
    ~Publish() { publish_row(ui, label, g); }
  } publish{ui, label, g};
  // The control on the row's centre line, as its label is. Until it was measured it is taken
  // as high as the scope's controls (most are): only another height lays the frame out again.
  const vask_toolkit::Id key = centred_key(control);
  if (!remembered_height(control, key)) control.ctx().insert_temp(key, control.style().spacing.interact_size.y);
  return centred_in(control, key, g.row.center().y, std::forward<F>(contents));
}

vask_toolkit::Rect allocate_row(vask_toolkit::Ui& ui, float height);

template <typename F>
auto sized_row(vask_toolkit::Ui& ui, std::string_view label, float height, F&& contents) {
  const vask_toolkit::Rect r = allocate_row(ui, height);
  return sized_row_body(ui, label, r, std::forward<F>(contents));
}

template <typename F>
auto row(vask_toolkit::Ui& ui, std::string_view label, F&& contents) {
  return sized_row(ui, label, vask_theme::Tokens::current().size[15], std::forward<F>(contents));
}

// max(size[15], the value's laid-out height + space[4]).
float value_row_height(const vask_theme::Tokens& t, float text_height);
vask_toolkit::Response value_row(vask_toolkit::Ui& ui, std::string_view label, std::string_view value);

// A drop-down row over `choices`, and a text row (committed with Return, changed).
vask_toolkit::Response choice_row(vask_toolkit::Ui& ui, std::string_view label, std::string_view salt, size_t& index,
                                  const std::vector<std::string>& choices);
struct TextRow {
  bool committed = false, changed = false;
};
TextRow text_row(vask_toolkit::Ui& ui, std::string_view label, std::string& text, std::string_view hint);

void caption_in(vask_toolkit::Ui& ui, std::string_view label, std::string_view caption, vask_toolkit::Color colour);

void publish(vask_toolkit::Ui& ui, const vask_toolkit::Response& response, vask_toolkit::Role role);
// A theme with a bevel sinks a field into the form, just inside its edge.
void paint_sunken_bevel(const vask_toolkit::Ui& ui, const vask_toolkit::Response& response);
void publish_geometry(const vask_toolkit::Ui& ui, const vask_toolkit::Response& response);

}  // namespace vask_ui::layout
