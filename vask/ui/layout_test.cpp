/*
 * Draws small forms in a simulated window and checks where their parts land, what they paint and
 * what they tell accessibility tools. Many tests build a FormRig, run one or more frames and read
 * positions back from the registry by the names the rows published; others drive the harness
 * themselves. The number of frames matters, because some positions depend on heights or label
 * widths measured earlier. The expected sizes hold for the light theme's tokens, which have to be
 * in force while a form is drawn.
 */
#include "vask/ui/layout.hpp"

#include <gtest/gtest.h>

#include "vask/theme/builtin.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/resolve.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui::layout {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
using vask_ui::testing::latest_rect;
using vask_ui::testing::TokensInForce;

// Runs `fn` each frame in a scope `width` points wide at the screen's top-left.
struct FormRig {
  vask_toolkit::testing::Harness h{{800, 400}};
  std::function<void(Ui&)> fn;
  // The callback refers to the rig by its address, so a rig must not be moved or copied after it
  // is built.
  FormRig(float width, std::function<void(Ui&)> f) : fn(std::move(f)) {
    h.set_ui([this, width](Ui& ui) {
      // Handles from an earlier pass are dropped first, so one found after a run was published by
      // the latest pass.
      registry::clear_handles();
      // The form gets an area of its own because the screen is 800 wide; widths down to 0 can be
      // tried this way.
      auto area = ui.child(Rect({0, 0}, {width, 400}), vask_toolkit::Direction::TopDown);
      fn(area);
    });
  }
  vask_toolkit::testing::FrameResult run() { return h.run(); }
};

bool has_label(const vask_toolkit::TreeUpdate& tree, std::string_view text) {
  for (const auto& [id, node] : tree.nodes)
    if (node.role == Role::Label && node.label == text) return true;
  return false;
}

// Returns the first tooltip, or null. The pointer leads into the tree, which must outlive its use.
const vask_toolkit::Node* tooltip_node(const vask_toolkit::TreeUpdate& tree) {
  for (const auto& [id, node] : tree.nodes)
    if (node.role == Role::Tooltip) return &node;
  return nullptr;
}

// Each case adds up to the row's width: 104 + 10 + 286 = 400 and 70 + 8 + 222 = 300.
TEST(Row, LabelGapAndControlPerWidth) {
  TokensInForce in_force(Tokens::light());
  const struct {
    float width;
    float label, gap, control;
  } cases[] = {{400, 104, 10, 286}, {300, 70, 8, 222}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Rect control_area;
    FormRig rig(c.width, [&](Ui& ui) { row(ui, "Copies", [&](Ui& area) { control_area = area.max_rect(); }); });
    auto frame = rig.run();
    const auto label = latest_rect("dialog:label:Copies"), control = latest_rect("dialog:control:Copies");
    ASSERT_TRUE(label && control);
    EXPECT_EQ(label->width(), c.label);
    EXPECT_EQ(control->min.x, c.label + c.gap);
    EXPECT_EQ(control->width(), c.control);
    EXPECT_EQ(control_area, *control);
    EXPECT_EQ(latest_rect("dialog:row:Copies")->height(), 28);
    EXPECT_EQ(registry::latest_handle("dialog:row:Copies"), latest_rect("dialog:row:Copies")->center());
    EXPECT_TRUE(has_label(frame.tree(), "Copies"));
  }
}

// A control shorter or taller than its row is put on the row's centre line from the second
// frame on, and stays there when its height changes.
TEST(Row, ACentredControlSitsOnTheRowsCentreLine) {
  TokensInForce in_force(Tokens::light());
  float height = 16;
  Rect got, row_rect;
  FormRig rig(400, [&](Ui& ui) {
    row(ui, "Copies", [&](Ui& area) {
      row_rect = area.max_rect();
      // The row has already centred this area under the same key; the inner call repeats it with
      // the same stored height, so the two agree.
      centred_in(area, centred_key(area), area.max_rect().center().y, [&](Ui& a) { got = a.allocate_space({50, height}); });
    });
  });
  // In a row 28 high these heights put the control's top at 6, 4 and 10. The list goes up and then
  // down, so a stale height would show either way.
  for (const float h : {16.0f, 20.0f, 8.0f}) {
    SCOPED_TRACE(h);
    height = h;
    rig.run();
    rig.run();
    EXPECT_EQ(got.height(), h);
    // The top is rounded to a whole point, so the centre may be off by up to half a point.
    EXPECT_NEAR(got.center().y, row_rect.center().y, 0.5);
  }
}

// A row's own control sits on its centre line in the very first frame it is drawn, and the
// second frame leaves it where the first put it; one taller than the row starts at its top.
TEST(Row, ItsControlIsCentredFromTheFirstFrameOn) {
  // A row first assumes that its control is as high as the scope's controls. When the control
  // turns out otherwise, the frame is laid out again with the measured height, so the rectangle
  // left after a single run is already the corrected one.
  TokensInForce in_force(Tokens::light());
  const struct {
    const char* what;
    std::function<Rect(Ui&)> control;
    bool taller;
  } cases[] = {
      {"small button", [](Ui& a) { return actions::button(a, "Small", actions::ButtonKind::Small).rect; }, false},
      {"plain button", [](Ui& a) { return actions::button(a, "Cancel", actions::ButtonKind::Plain).rect; }, false},
      {"16-point box", [](Ui& a) { return a.allocate_space({40, 16}); }, false},
      {"40-point box", [](Ui& a) { return a.allocate_space({40, 40}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rect got, row_rect;
    FormRig rig(400, [&](Ui& ui) {
      row(ui, "Copies", [&](Ui& area) {
        row_rect = area.max_rect();
        got = c.control(area);
      });
    });
    rig.run();
    const Rect first = got;
    rig.run();
    EXPECT_EQ(got, first);
    // A box 40 high would start at 14 - 20 = -6 in a row 28 high; it is held at the row's top
    // instead.
    if (c.taller) {
      EXPECT_EQ(got.min.y, row_rect.min.y);
    } else {
      EXPECT_NEAR(got.center().y, row_rect.center().y, 0.5);
    }
  }
}

// A column of 0 also drops the gap, so the control covers the whole row. The label's rectangle is
// still published, but no label is drawn or described to accessibility tools.
TEST(Row, AFixedFormOfWidthZeroDrawsNoLabel) {
  TokensInForce in_force(Tokens::light());
  FormRig rig(400, [](Ui& ui) { settings_form(ui, 0, [](Ui& form) { row(form, "Copies", [](Ui&) {}); }); });
  auto frame = rig.run();
  EXPECT_EQ(latest_rect("dialog:label:Copies")->width(), 0);
  EXPECT_EQ(*latest_rect("dialog:control:Copies"), *latest_rect("dialog:row:Copies"));
  EXPECT_FALSE(has_label(frame.tree(), "Copies"));
}

// The handle tag changes the published names, while nested scopes still read the label. The tag
// ends with its scope, so the later row is published under its label again.
TEST(Row, HandlesLabelsAndNestedScopes) {
  TokensInForce in_force(Tokens::light());
  std::string outside, deep;
  FormRig rig(400, [&](Ui& ui) {
    outside = label(ui);
    ui.scope([&](Ui& tagged) {
      tagged.set_tag(std::string(kFormHandle), std::string("copies"));
      row(tagged, "Number of copies", [&](Ui& area) {
        // Two plain scopes deep, to show that the tag is inherited and not just read from the
        // row's own area.
        area.scope([&](Ui& a) { a.scope([&](Ui& b) { deep = label(b); }); });
      });
    });
    row(ui, "Paper", [](Ui&) {});
  });
  rig.run();
  EXPECT_EQ(outside, "");
  EXPECT_EQ(deep, "Number of copies");
  for (const char* name : {"dialog:row:copies", "dialog:label:copies", "dialog:control:copies", "dialog:row:Paper"})
    EXPECT_TRUE(latest_rect(name)) << name;
  EXPECT_TRUE(registry::latest_handle("dialog:row:copies"));
  EXPECT_FALSE(latest_rect("dialog:row:Number of copies"));
}

// The label's hover text is the row tooltip when there is one, else the whole label, also
// when the label is shortened to fit its column; one tooltip shows either way.
TEST(Row, ARowTooltipReplacesTheLabelsOwn) {
  TokensInForce in_force(Tokens::light());
  const struct {
    const char* label;
    const char* tip;  // null: no row tooltip
    const char* shown;
  } cases[] = {
      {"Copies", nullptr, "Copies"},
      {"Copies", "How many to print", "How many to print"},
      {"Distance between registration marks", nullptr, "Distance between registration marks"},
      {"Distance between registration marks", "Between the marks", "Between the marks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " / " + (c.tip ? c.tip : "no tip"));
    std::vector<std::string> painted;
    FormRig rig(300, [&](Ui& ui) {
      const auto draw = [&](Ui& s) {
        painted = vask_ui::testing::texts(vask_ui::testing::painted_by(s, [&] { row(s, c.label, [](Ui&) {}); }));
      };
      if (c.tip) {
        with_row_label_tooltip(ui, c.tip, draw);
      } else {
        draw(ui);
      }
    });
    rig.run();
    // Ten points in and half way down a row 28 high, which is over the label's text.
    rig.h.move_to({10, 14});
    rig.run();
    // The pointer rests while the clock moves on, so that a tooltip shown after a delay has time
    // to appear.
    rig.h.advance(1);
    rig.run();
    auto frame = rig.run();
    size_t tips = 0;
    // Tooltips are counted, as tooltip_node would not reveal a second one.
    for (const auto& [id, node] : frame.tree().nodes) tips += node.role == Role::Tooltip;
    EXPECT_EQ(tips, 1u);
    const vask_toolkit::Node* tip = tooltip_node(frame.tree());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->label, c.shown);
    ASSERT_FALSE(painted.empty());
    // "Copies" has 6 letters and fits its column; the longer label has to end in an ellipsis.
    if (std::string_view(c.label).size() > 6) {
      EXPECT_TRUE(painted.front().ends_with("\u2026")) << painted.front();
      EXPECT_LT(painted.front().size(), std::string_view(c.label).size());
    }
  }
}

// A row without room, or without a label, still lays out and publishes its names: zero-wide
// rectangles in the first, the form's minimum column and bare names in the second.
TEST(Row, NoRoomOrNoLabelStillPublishes) {
  // With no width the column, the gap and the control are all 0. With an empty label the column
  // keeps 70 and the gap 8, so the control starts at 78 and gets the other 222 of the 300.
  TokensInForce in_force(Tokens::light());
  const struct {
    float width;
    const char* label;
    float column, control_x, control_w;
  } cases[] = {{0, "Copies", 0, 0, 0}, {300, "", 70, 78, 222}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    FormRig rig(c.width, [&](Ui& ui) { row(ui, c.label, [](Ui&) {}); });
    rig.run();
    const std::string h = c.label;
    const auto r = latest_rect("dialog:row:" + h), l = latest_rect("dialog:label:" + h),
               k = latest_rect("dialog:control:" + h);
    ASSERT_TRUE(r && l && k);
    EXPECT_EQ(r->width(), c.width);
    EXPECT_EQ(r->height(), 28);
    EXPECT_EQ(l->width(), c.column);
    EXPECT_EQ(k->min.x, c.control_x);
    EXPECT_EQ(k->width(), c.control_w);
    EXPECT_EQ(registry::latest_handle("dialog:row:" + h), r->center());
  }
}

TEST(DenseForm, RowsShareTheWidestLabelAndTextIsTruncated) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::Style inside;
  FormRig rig(500, [&](Ui& ui) {
    scope_inner(ui, {}, [&](Ui& form) {
      inside = form.style();
      row(form, "Size", [](Ui&) {});
      row(form, "Distance between marks", [](Ui&) {});
    });
  });
  // The short label is drawn before the long one has been measured, so the shared column can be
  // relied on only from the second frame on.
  rig.run();
  rig.run();
  EXPECT_EQ(latest_rect("dialog:control:Size")->min.x, latest_rect("dialog:control:Distance between marks")->min.x);
  // Wider than the 104 that a plain form 400 wide gives the label "Copies": the column has grown.
  EXPECT_GT(latest_rect("dialog:label:Size")->width(), 104);
  EXPECT_TRUE(inside.truncate_text);
  EXPECT_EQ(inside.spacing.item_spacing, Vec2(4, 5));
  EXPECT_EQ(inside.spacing.interact_size.y, 28);
}

TEST(ValueRow, HeightFollowsTheWrappedValue) {
  const Tokens t = Tokens::light();
  // The padding is 8 and the minimum 28: 45 + 8 = 53, while 15 + 8 = 23 is raised to 28.
  EXPECT_EQ(value_row_height(t, 45), 53);
  EXPECT_EQ(value_row_height(t, 15), 28);
  TokensInForce in_force(t);
  Response short_value, long_value;
  FormRig rig(300, [&](Ui& ui) {
    short_value = value_row(ui, "Size", "A4");
    long_value = value_row(ui, "Path", std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z'));
  });
  rig.run();
  EXPECT_EQ(latest_rect("dialog:row:Size")->height(), 28);
  const float tall = latest_rect("dialog:row:Path")->height();
  EXPECT_GT(tall, 28);
  // The row was sized from a first layout of the value and the response comes from a second; this
  // holds only if both came out equally high.
  EXPECT_EQ(tall, long_value.rect.height() + t.space[4]);
  EXPECT_LE(long_value.rect.width(), latest_rect("dialog:control:Path")->width());
}

// A read-only value can be selected with a click and copied with the copy chord; a click
// elsewhere lets go of it, and the chord then copies nothing.
TEST(ValueRow, AClickSelectsTheValueAndTheCopyChordCopiesIt) {
  TokensInForce in_force(Tokens::light());
  Response value;
  FormRig rig(400, [&](Ui& ui) { value = value_row(ui, "Folder", "/srv/share/prn"); });
  rig.run();
  rig.h.click_at(value.rect.center());
  rig.run();
  EXPECT_TRUE(value.has_focus);
  rig.h.key(vask_toolkit::Key::C, vask_toolkit::Modifiers::cmd());
  EXPECT_EQ(rig.run().clipboard(), std::optional<std::string>("/srv/share/prn"));
  // The form is 400 wide on a screen of 800 by 400, so this point lies outside it.
  rig.h.click_at({790, 390});
  rig.run();
  rig.h.key(vask_toolkit::Key::C, vask_toolkit::Modifiers::cmd());
  EXPECT_FALSE(rig.run().clipboard());
}

// No row is drawn above: the caption works out the column from the label by itself, 104 + 10 =
// 114.
TEST(Caption, AlignsWithTheControlColumn) {
  TokensInForce in_force(Tokens::light());
  FormRig rig(400, [](Ui& ui) { caption_in(ui, "Copies", "Up to 99", vask_toolkit::Color::black()); });
  rig.run();
  const auto r = latest_rect("dialog:caption:Copies");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->min.x, 114);
  EXPECT_EQ(r->height(), 19);
}

TEST(FormLook, WidgetsKeepTheirFillInEveryState) {
  const Tokens t = Tokens::light();
  vask_toolkit::testing::Harness h;
  vask_toolkit::Style inside, after;
  h.set_ui([&](Ui& ui) {
    TokensInForce in_force(t);
    form_styled(ui, "Copies", [&](Ui& inner) {
      inside = inner.style();
      EXPECT_EQ(label(inner), "Copies");
    });
    after = ui.style();
  });
  h.run();
  const auto fill = vask_ui::testing::tk(t.control_fill);
  for (const auto* v : {&inside.visuals.widgets.inactive, &inside.visuals.widgets.hovered,
                        &inside.visuals.widgets.active, &inside.visuals.widgets.open}) {
    EXPECT_EQ(v->bg_fill, fill);
    EXPECT_EQ(v->weak_bg_fill, fill);
    EXPECT_EQ(v->bg_stroke.color, vask_ui::testing::tk(t.control_border));
    EXPECT_EQ(v->expansion, 0);
  }
  EXPECT_EQ(inside.spacing.interact_size.y, 28);
  EXPECT_EQ(inside.spacing.button_padding, Vec2(8, 4));
  EXPECT_EQ(inside.font(vask_toolkit::TextStyle::body()).size, 12.5f);
  EXPECT_NE(after.spacing.interact_size.y, 28);  // the caller's style came back
}

// Selected text in a field keeps the field's ink, so its mark must show that ink and stand
// apart from the field, in every built-in theme: the two-colour ones select in the ink itself.
TEST(FormLook, SelectedTextShowsInEveryTheme) {
  for (const auto& f : vask_theme::builtin::read_builtin(vask_theme::builtin::classic())) {
    const Tokens t = vask_theme::files::resolve_for_tab(f, {});
    vask_toolkit::testing::Harness h;
    vask_toolkit::Style inside;
    h.set_ui([&](Ui& ui) {
      TokensInForce in_force(t);
      form_styled(ui, "Name", [&](Ui& inner) { inside = inner.style(); });
    });
    h.run();
    const vask_toolkit::Color m = inside.visuals.text_selection_fill.value_or(inside.visuals.selection.bg_fill);
    const vask_theme::Color mark = vask_theme::opaque({m.r, m.g, m.b, m.a});
    EXPECT_GE(vask_theme::contrast_ratio(t.form_ink, mark), 3.0) << f.id;
    // The mark has only to be told from the field, not read against it, so 1.1 is enough here
    // where the ink needs 3.
    EXPECT_GE(vask_theme::contrast_ratio(mark, vask_theme::opaque(t.field)), 1.1) << f.id;
  }
}

TEST(Publish, FocusedTextFieldsNoteTheKeySinkWithoutABevel) {
  TokensInForce in_force(Tokens::light());
  std::string text = "A4";
  Response field;
  std::vector<vask_toolkit::ClippedShape> extra;
  FormRig rig(400, [&](Ui& ui) {
    row(ui, "Size", [&](Ui& area) {
      field = vask_toolkit::text_edit_singleline(area, text);
      // Only the shapes painted by publish are kept, not the field's own, so an empty list means
      // that no bevel was added.
      extra = vask_ui::testing::painted_by(area, [&] { publish(area, field, Role::TextInput); });
    });
  });
  rig.run();
  EXPECT_TRUE(extra.empty());
  EXPECT_FALSE(rig.h.ctx().temp<uint64_t>(settings_search::key_sink_key()));
  EXPECT_EQ(registry::latest_handle("dialog:Size"), field.rect.center());
  rig.h.click_at(field.rect.center());
  rig.run();
  rig.run();
  ASSERT_TRUE(field.has_focus);
  // The note holds the number of the pass that wrote it, so equality shows that it was renewed in
  // the latest pass.
  EXPECT_EQ(rig.h.ctx().temp<uint64_t>(settings_search::key_sink_key()), rig.h.ctx().cumulative_pass_nr());
}

// A text input sinks into a bevelled theme whether or not it has the keyboard, its bevel
// one point inside the field's edge; a button's is raised at rest, on the edge itself.
TEST(Publish, TextInputsAreSunkenJustInsideTheirEdge) {
  TokensInForce in_force(vask_ui::testing::with_bevel(Tokens::light()));
  const struct {
    Role role;
    bool pressed;
    float inset;  // of the outer pass's centre line: the shrink plus half the bevel's width
  } cases[] = {{Role::TextInput, true, 1.5f}, {Role::Button, false, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    Response r;
    std::vector<vask_toolkit::ClippedShape> shapes;
    vask_toolkit::testing::Harness h;
    h.set_ui([&](Ui& ui) {
      ui.add_space(20);
      r = ui.allocate_response({120, 28}, vask_toolkit::Sense::click_only());
      shapes = vask_ui::testing::painted_by(ui, [&] { publish(ui, r, c.role); });
    });
    h.run();
    EXPECT_EQ(vask_ui::testing::bevel_pressed(shapes), c.pressed);
    // Larger than any point on the screen, so the first one replaces it; the smallest values are
    // those of the outermost bevel line.
    float left = 1e9f, top = 1e9f;
    for (const auto& p : vask_ui::testing::shapes_of<vask_toolkit::shape::Path>(shapes))
      for (const Vec2 q : p.points) {
        left = std::fmin(left, q.x);
        top = std::fmin(top, q.y);
      }
    EXPECT_NEAR(left, r.rect.min.x + c.inset, 0.01);
    EXPECT_NEAR(top, r.rect.min.y + c.inset, 0.01);
  }
}

TEST(Publish, AButtonShowsThePressedBevelWhileSpaceIsHeldOnIt) {
  TokensInForce in_force(vask_ui::testing::with_bevel(Tokens::light()));
  Response r;
  std::vector<vask_toolkit::ClippedShape> shapes;
  vask_toolkit::testing::Harness h;
  h.set_ui([&](Ui& ui) {
    ui.add_space(20);
    shapes = vask_ui::testing::painted_by(ui, [&] {
      r = vask_toolkit::Button(std::string("Print")).show(ui);
      publish(ui, r, Role::Button);
    });
  });
  h.run();
  EXPECT_EQ(vask_ui::testing::bevel_pressed(shapes), false);
  // Space presses the widget that has the focus, so the focus is given first, with a frame to take
  // effect.
  h.ctx().request_focus(r.id);
  h.run();
  h.push(vask_toolkit::event::Key{vask_toolkit::Key::Space, true, false, {}});
  h.run();
  EXPECT_TRUE(r.has_focus);
  EXPECT_EQ(vask_ui::testing::bevel_pressed(shapes), true);
  h.push(vask_toolkit::event::Key{vask_toolkit::Key::Space, false, false, {}});
  h.run();
  EXPECT_EQ(vask_ui::testing::bevel_pressed(shapes), false);
}

TEST(PublishGeometry, AWidgetScrolledOutKeepsItsRectangleButNoHandle) {
  Response r;
  FormRig rig(400, [&](Ui& ui) {
    named_control(ui, "Gap", [&](Ui& inner) {
      inner.set_clip_rect(Rect({0, 0}, {400, 50}));
      // The clip ends at 50 and the widget starts at 100 or below, so their intersection has no
      // positive height.
      inner.add_space(100);
      r = inner.allocate_response({80, 20}, vask_toolkit::Sense::click_only());
      publish_geometry(inner, r);
    });
  });
  rig.run();
  EXPECT_EQ(latest_rect("dialog:widget:Gap"), r.rect);
  EXPECT_FALSE(registry::latest_handle("dialog:Gap"));
}

}  // namespace
}  // namespace vask_ui::layout
