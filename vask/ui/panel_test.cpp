/*
 * Runs the dialog code in a test harness, frame by frame, and checks what comes out. Each test
 * hands a drawing closure to a Rig, which runs it for one frame and again on later runs, so state
 * that needs several frames can settle. Results are read back in three ways: the response or
 * action a closure stores in a local, the rectangles, handles and counts published under names in
 * the registry, and the shapes painted. Input is queued between runs, so a key or click shows its
 * effect in a frame run after it. Colours are compared with the light tokens that TokensInForce
 * puts in force before the first frame.
 */
#include "vask/ui/panel.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::panel {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Response;
using tk::Ui;
using tk::Vec2;
using vask_theme::to_toolkit;
using vask_theme::Tokens;
using vask_ui::testing::latest_rect;
using vask_ui::testing::painted_by;
using vask_ui::testing::shapes_of;
using vask_ui::testing::TokensInForce;

// Searches from the newest entry back, so a name published in several frames gives its latest
// value. An absent name gives nullopt, which equals neither 0 nor 1, so a missing count fails a
// comparison instead of passing as zero.
std::optional<double> latest_count(std::string_view name) {
  return registry::COUNTS.with([&](auto& items) -> std::optional<double> {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (it->name == name) return it->value;
    return std::nullopt;
  });
}

// Owns an 800 by 600 harness and the closure it draws. The harness callback captures `this`, so a
// Rig has to stay where it was built: a copy or a moved one would still draw through the old
// address.
struct Rig {
  tk::testing::Harness h{{800, 600}};
  std::function<void(Ui&)> draw;
  std::vector<tk::ClippedShape> shapes;
  Rig() {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    // `shapes` is replaced on each frame, so a test sees what the last frame painted. Handles are
    // cleared before drawing, so that a lookup between runs finds the ones of the frame just
    // drawn.
    h.set_ui([this](Ui& ui) {
      registry::clear_handles();
      shapes = painted_by(ui, [&] { draw(ui); });
    });
  }
  // Keeps the closure after running it once: a later h.run() draws it again. Whatever it captures
  // by reference must therefore outlive those later runs, not just this call. Until the first call
  // `draw` is empty and can't be run.
  void frame(std::function<void(Ui&)> fn) {
    draw = std::move(fn);
    h.run();
  }
};

// Watches the focus records directly, without a real dialog: the flags `drawn` and `close` decide
// what each frame does, and copies of both records are taken at its end.
TEST(DialogFocus, RemembersAtOpeningAndLeavesAPendingRecord) {
  Rig rig;
  tk::Context& ctx = rig.h.ctx();
  const tk::Id dialog = tk::Id::from("sheet");
  tk::Id a, b;
  bool drawn = false;
  std::optional<focus::Shown> shown;
  std::optional<focus::Pending> pending;
  bool close = false;
  uint64_t closed_at = 0;
  // Two focusable widgets each frame, and the dialog's bookkeeping when it is drawn.
  rig.frame([&](Ui& ui) {
    a = ui.allocate_response({20, 20}, tk::Sense::click_only()).id;
    b = ui.allocate_response({20, 20}, tk::Sense::click_only()).id;
    // Called in each frame the dialog is drawn. Its absence for a frame is what ends one showing,
    // so the next call counts as a new opening.
    if (drawn) focus::note_shown(ui.ctx(), dialog);
    // A one-shot: the flag is reset in the same frame. The frame number is kept so that the expiry
    // can be checked against it exactly.
    if (close) {
      closed_at = ui.ctx().frame_nr();
      focus::give_back(ui.ctx(), dialog, closed_at);
      close = false;
    }
    // Read after the bookkeeping above, so the checks between runs see the records as this frame
    // left them.
    shown = ui.ctx().temp<focus::Shown>(focus::shown_key(dialog));
    pending = ui.ctx().temp<focus::Pending>(focus::pending_key());
  });
  // The first frame had to run before this, since that is where `a` and `b` get their ids.
  ctx.request_focus(a);
  rig.h.run();
  ASSERT_EQ(ctx.focused(), a);
  drawn = true;
  rig.h.run();  // opens with a focused
  // Focus moves on while the dialog stays up. The record must keep `a` through these five frames,
  // because it is taken at the opening and not refreshed.
  ctx.request_focus(b);
  for (int i = 0; i < 5; ++i) rig.h.run();
  ASSERT_EQ(ctx.focused(), b);
  EXPECT_EQ(shown->widget, a);
  // Skipped for a frame, drawn again: it opens anew with b.
  drawn = false;
  rig.h.run();
  drawn = true;
  rig.h.run();
  EXPECT_EQ(shown->widget, b);
  // Closing leaves a record to two frames later; drawing it again in the next frame removes it.
  close = true;
  rig.h.run();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->until, closed_at + 2);
  EXPECT_EQ(pending->widget, b);
  EXPECT_FALSE(shown);
  // `drawn` is still true and `close` is false again, so this frame is the redraw that withdraws
  // the record before its two frames are over.
  rig.h.run();
  EXPECT_FALSE(pending);
}

// Follows the whole path with a real window: focus a field, open the dialog, click OK, and find
// the focus in the field again.
TEST(DialogFocus, KeyboardGoesBackAfterOk) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  bool open = true;
  tk::Id field;
  std::string text;
  uint8_t action = 0;
  auto draw = [&](Ui& ui) {
    // The field is drawn on each frame, before the dialog and under an id of its own, so it's
    // there to take the focus back once the window has gone.
    field = tk::text_edit_singleline(ui, text, "", ui.make_id("field")).id;
    if (!open) return;
    Window w = Window::make(tk::Id::from("dlg"), "", "");
    action = w.show_custom(ui.ctx(), [&](Ui& in) {
      WindowResponse r;
      r.action = footer_with_left(in, {});
      return r;
    }).action;
    // The window is left out from the next frame on; the frame with the click still draws it to
    // its end.
    if (action == kOk) open = false;
  };
  // Draws the field alone first, so that it has an id and can be focused before the dialog opens.
  rig.frame([&](Ui& ui) {
    open = false;
    draw(ui);
  });
  rig.h.ctx().request_focus(field);
  rig.frame([&](Ui& ui) { draw(ui); });
  ASSERT_EQ(rig.h.ctx().focused(), field);
  open = true;
  // `draw` is copied here, but its captures are references, so the copy still reads and writes
  // this test's `open`, `field` and `action`.
  rig.frame(draw);
  rig.h.run();
  rig.h.click_at(*registry::latest_handle("dialog:ok"));
  rig.h.run();
  EXPECT_FALSE(open);
  // Two more frames without the dialog, since the focus is handed back after the closing frame and
  // not in it.
  rig.h.run();
  rig.h.run();
  EXPECT_EQ(rig.h.ctx().focused(), field);
}

TEST(DialogGeometry, SheetTopAndPlacements) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  float top = 0;
  // With no app bar drawn the top is 24. With one whose bottom edge is at 40 it becomes 48, which
  // is 8 below the bar.
  rig.frame([&](Ui& ui) { top = sheet_top(ui.ctx()); });
  EXPECT_FLOAT_EQ(top, 24);
  rig.frame([&](Ui& ui) {
    app_bar::show_in(ui, {}, Rect({0, 0}, {800, 40}));
    top = sheet_top(ui.ctx());
  });
  EXPECT_FLOAT_EQ(top, 48);
  // The bar remembered from an earlier frame does not count.
  rig.frame([&](Ui& ui) { top = sheet_top(ui.ctx()); });
  EXPECT_FLOAT_EQ(top, 24);

  EXPECT_FLOAT_EQ(Window::make(tk::Id::from("w"), "", "").width, 396);
  EXPECT_EQ(Window::make(tk::Id::from("w"), "", "").ok_text, "OK");
  // Covers the two fixed placements; the free one, 2, has its own test. Three frames are run for
  // each and `r` keeps the last answer, so the checks see a settled layout.
  for (uint8_t placement : {0, 1}) {
    WindowResponse r;
    for (int i = 0; i < 3; ++i)
      rig.frame([&](Ui& ui) {
        Window w = Window::make(tk::Id::from("w"), "", "");
        w.placement = placement;
        r = w.show_custom(ui.ctx(), [](Ui& in) {
          in.allocate_space({100, 100});
          return WindowResponse{};
        });
      });
    EXPECT_TRUE(r.shown);
    EXPECT_NEAR(r.rect.center().x, 400, 1);
    // 396 with the frame's outer margins.
    EXPECT_LE(r.rect.width(), 396);
    EXPECT_GE(r.rect.width(), 390);
    // Placement 0 hangs from sheet_top(), which is 24 here because no bar is drawn in these
    // frames.
    if (placement == 0) {
      EXPECT_NEAR(r.rect.min.y, 24, 1);
    }
    // Placement 1 centres the dialog 70 above the middle of the window: 600 / 2 - 70 = 230.
    if (placement == 1) {
      EXPECT_NEAR(r.rect.center().y, 300 - 70, 1);
    }
    EXPECT_TRUE(latest_rect("dialog:window"));
  }
}

// A free dialog puts its pivot (left/top, centre, right/bottom on each axis) at its position;
// a byte beyond right/bottom counts as right/bottom.
TEST(DialogGeometry, AFreeDialogsPivotStandsAtItsPosition) {
  TokensInForce in_force(Tokens::light());
  const struct {
    std::array<uint8_t, 2> pivot;
    Vec2 at;  // where the pivot falls in the dialog, as a fraction of its size
  } cases[] = {{{0, 0}, {0, 0}}, {{1, 1}, {0.5f, 0.5f}}, {{2, 2}, {1, 1}}, {{2, 0}, {1, 0}}, {{0, 1}, {0, 0.5f}},
               {{3, 255}, {1, 1}}, {{7, 1}, {1, 0.5f}}};
  for (const auto& c : cases) {
    Rig rig;
    WindowResponse r;
    for (int i = 0; i < 3; ++i)
      rig.frame([&](Ui& ui) {
        Window w = Window::make(tk::Id::from("w"), "", "");
        w.placement = 2;
        w.width = 200;
        w.pivot = c.pivot;
        w.position = {400, 300};
        r = w.show_custom(ui.ctx(), [](Ui& in) {
          in.allocate_space({100, 100});
          return WindowResponse{};
        });
      });
    // Turns the fraction into a point on the dialog that was drawn. With `at` {1, 0} it is the
    // right end of the top edge, so that corner must be at 400, 300 however wide the frame came
    // out.
    const Vec2 pivot{r.rect.min.x + r.rect.width() * c.at.x, r.rect.min.y + r.rect.height() * c.at.y};
    // The pivot bytes are cast because a uint8_t would be streamed as a character.
    EXPECT_NEAR(pivot.x, 400, 1) << int(c.pivot[0]) << int(c.pivot[1]);
    EXPECT_NEAR(pivot.y, 300, 1) << int(c.pivot[0]) << int(c.pivot[1]);
  }
}

// A dialog wider than the window (or of a width that is no number) is narrowed to it; one
// narrower than its frame's margins and strokes gives its contents no width at all.
TEST(DialogGeometry, WidthIsNarrowedToTheWindowAndNeverBelowNothing) {
  TokensInForce in_force(Tokens::light());
  for (const float width : {2000.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 1.5f, -50.0f}) {
    Rig rig;
    WindowResponse r;
    // Starts at -1, which satisfies neither branch below, so contents that are never drawn can't
    // pass for contents with no width.
    float room = -1;
    for (int i = 0; i < 3; ++i)
      rig.frame([&](Ui& ui) {
        Window w = Window::make(tk::Id::from("w"), "", "");
        w.width = width;
        r = w.show_custom(ui.ctx(), [&](Ui& in) {
          // Read before anything is allocated, so it is the width the dialog hands to its contents
          // and not one they asked for.
          room = in.min_rect().width();
          return WindowResponse{};
        });
      });
    // Written as a negation for the sake of NaN: each ordered comparison with NaN is false, so NaN
    // joins 2000 and infinity here. The widths 1.5 and -50 take the other branch.
    if (!(width <= 800)) {
      EXPECT_LE(r.rect.width(), 800) << width;
      EXPECT_GT(room, 700) << width;
    } else {
      EXPECT_EQ(room, 0) << width;
      EXPECT_LT(r.rect.width(), 60) << width;
    }
  }
}

// A dialog taller than the room under its line, or put past an edge, is shifted into the
// window from the frame it first shows in; one taller than the window keeps its top in it.
TEST(DialogGeometry, ADialogStaysInsideTheWindowAtItsEdges) {
  TokensInForce in_force(Tokens::light());
  struct Case {
    const char* what;
    uint8_t placement;
    Vec2 position;  // of a free one, its top left
    float height;   // of the contents
  };
  // Each case overflows unless it is shifted. The sheet would end at 24 + 585 = 609. The centred
  // one would start at 230 - 260 = -30. The free one at 700, 500 has the default width of 396, and
  // its 100 of contents reach 600 before the frame's own margins are added.
  const Case cases[] = {
      {"a sheet taller than the room below its top", 0, {}, 585},
      {"a centred one taller than the room above the centre", 1, {}, 520},
      {"a free one past the right and bottom edges", 2, {700, 500}, 100},
      {"a free one past the left and top edges", 2, {-80, -40}, 100},
      {"taller than the window", 0, {}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    WindowResponse r;
    // Runs a single frame, unlike the tests above: a shift that needed a remembered size would
    // come too late here.
    rig.frame([&](Ui& ui) {
      Window w = Window::make(tk::Id::from("w"), "", "");
      w.placement = c.placement;
      w.position = c.position;
      r = w.show_custom(ui.ctx(), [&](Ui& in) {
        in.allocate_space({100, c.height});
        return WindowResponse{};
      });
    });
    ASSERT_TRUE(r.shown);
    EXPECT_GE(r.rect.min.x, 0);
    EXPECT_GE(r.rect.min.y, 0);
    EXPECT_LE(r.rect.max.x, 800);
    // The contents of 700 can't fit, so for that case the bottom edge is left unchecked and the
    // top is what has to stay visible.
    if (c.height < 600) {
      EXPECT_LE(r.rect.max.y, 600);
    }
  }
}

TEST(DialogBands, HeaderGeometryAndTitleSize) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  // The header gets a pointer to this flag and changes it itself, so the flag must live as long as
  // the frames that draw the band.
  bool collapsed = false;
  for (bool with_icon : {false, true}) {
    // By value: the frames after the loop run this closure again.
    rig.frame([&collapsed, with_icon](Ui& ui) {
      ui.set_cursor({0, 0});
      header_band(ui, with_icon ? "gear" : "", "Printer", &collapsed, true);
    });
    const Rect band = *latest_rect("dialog:header");
    EXPECT_FLOAT_EQ(band.height(), 40);
    // The close button's centre is 21 from the band's right edge and the collapse button's is
    // another 30 to the left, 51 in all.
    EXPECT_FLOAT_EQ(band.max.x - latest_rect("dialog:close")->center().x, 21);
    EXPECT_FLOAT_EQ(latest_rect("dialog:close")->center().x - latest_rect("dialog:collapse")->center().x, 30);
    float title_size = 0;
    bool dot = false;
    // The title is found by its text and its size read from the laid-out job. If it isn't painted
    // the size stays 0 and the check fails.
    for (const auto& s : shapes_of<tk::shape::Text>(rig.shapes))
      if (s.galley->text() == "Printer") title_size = s.galley->job.sections.at(0).format.font.size;
    // A circle of radius 3 stands in for a missing icon. The two forms differ in title size as
    // well: 14 with an icon, 12.5 with the dot.
    for (const auto& c : shapes_of<tk::shape::Circle>(rig.shapes)) dot = dot || c.radius == 3;
    EXPECT_FLOAT_EQ(title_size, with_icon ? 14 : 12.5f);
    EXPECT_EQ(dot, !with_icon);
  }
  // The title is a label node of its own.
  bool titled = false;
  const auto frame = rig.h.run();  // the range below must not outlive it
  for (const auto& [id, node] : frame.tree().nodes) titled = titled || (node.role == tk::Role::Label && node.label == "Printer");
  EXPECT_TRUE(titled);
  // A click on collapse flips the flag.
  rig.h.click_at(*registry::latest_handle("dialog:collapse"));
  rig.h.run();
  EXPECT_TRUE(collapsed);
}

TEST(DialogBands, FooterCornersAndButtonPadding) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  Rect inner;
  rig.frame([&](Ui& ui) { inner = footer_band(ui); });
  // The checks on rects[0] rely on paint order: the band's background is the first rectangle
  // painted in the frame.
  auto rects = shapes_of<tk::shape::RectShape>(rig.shapes);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].radius, (tk::CornerRadius{0, 0, 9, 9}));
  EXPECT_EQ(rects[0].fill, to_toolkit(t.dialog_footer));
  const Rect band = *latest_rect("dialog:footer");
  EXPECT_FLOAT_EQ(band.height(), 48);
  // The inset of 12 at the sides and 10 above and below leaves 48 - 20 = 28 of height, the least a
  // button may have according to the checks below.
  EXPECT_EQ(inner, Rect({band.min.x + 12, band.min.y + 10}, {band.max.x - 12, band.max.y - 10}));

  rig.frame([&](Ui& ui) {
    action_button(ui, "OK", kOk, true, true, false);
    action_button(ui, "Cancel", kCancel, false, true, false);
  });
  EXPECT_GE(latest_rect("dialog:ok")->width(), 72);
  EXPECT_GE(latest_rect("dialog:ok")->height(), 28);
  // Measures the label in the button's own font, so the expected width is the text plus 24 of
  // padding. "Cancel" shows the padding, while "OK" is checked against the minimum width of 72.
  const float label = rig.h.ctx().layout_no_wrap("Cancel", {12.5f, vask_look::fonts::kProportional}, {})->size().x;
  EXPECT_NEAR(latest_rect("dialog:cancel")->width(), label + 24, 0.5);

  // Primary and danger gives the danger look; danger alone stays plain.
  const struct {
    bool primary, danger;
    vask_theme::Color fill;
  } looks[] = {{true, true, t.form_error}, {true, false, t.form_primary_fill}, {false, true, t.control_fill}};
  for (const auto& l : looks) {
    rig.frame([&](Ui& ui) { action_button(ui, "Erase", kOk, l.primary, true, l.danger); });
    auto fills = shapes_of<tk::shape::RectShape>(rig.shapes);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].fill, to_toolkit(l.fill)) << l.primary << l.danger;
  }
}

// A disabled footer button is drawn dimmed as a whole (fill, outline and text), not only with
// the dim text of a disabled button, and still publishes its name.
TEST(DialogBands, ADisabledActionButtonIsDimmed) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  const struct {
    bool primary;
    vask_theme::Color fill;
  } kinds[] = {{true, t.form_primary_fill}, {false, t.control_fill}};
  for (const auto& k : kinds) {
    rig.frame([&](Ui& ui) { action_button(ui, "OK", kOk, k.primary, false, false); });
    // The first rectangle is the button's fill. It must be the usual colour for its kind at half
    // strength, so a disabled primary button can still be told from a plain one.
    const auto rects = shapes_of<tk::shape::RectShape>(rig.shapes);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].fill, to_toolkit(k.fill).gamma_multiply(0.5f)) << k.primary;
    const auto texts = shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].opacity, 0.5f);
    EXPECT_TRUE(latest_rect("dialog:ok"));

    // The same button enabled, as a control: full colour and opacity 1 show that the dimming comes
    // from the enabled flag.
    rig.frame([&](Ui& ui) { action_button(ui, "OK", kOk, k.primary, true, false); });
    const auto lit = shapes_of<tk::shape::RectShape>(rig.shapes);
    ASSERT_FALSE(lit.empty());
    EXPECT_EQ(lit[0].fill, to_toolkit(k.fill)) << k.primary;
    EXPECT_FLOAT_EQ(shapes_of<tk::shape::Text>(rig.shapes).at(0).opacity, 1.0f);
  }
}

TEST(DialogKeys, ReturnAndEscapeInTheFooter) {
  TokensInForce in_force(Tokens::light());
  // Return counts as OK only when it has no Shift, no field has the focus and there is an OK text.
  // Escape cancels even over a field.
  const struct {
    const char* what;
    tk::Key key;
    tk::Modifiers mods;
    bool field_focused;
    const char* ok_text;
    uint8_t want;
  } cases[] = {
      {"escape", tk::Key::Escape, {}, false, "OK", kCancel},
      {"escape over a field", tk::Key::Escape, {}, true, "OK", kCancel},
      {"return", tk::Key::Enter, {}, false, "OK", kOk},
      {"return in a field", tk::Key::Enter, {}, true, "OK", kNone},
      {"shift return", tk::Key::Enter, {.shift = true}, false, "OK", kNone},
      {"return, no OK", tk::Key::Enter, {}, false, "", kNone},
  };
  for (const auto& c : cases) {
    Rig rig;
    std::string text;
    tk::Id field;
    uint8_t action = 0;
    rig.frame([&](Ui& ui) {
      field = tk::text_edit_singleline(ui, text, "", ui.make_id("f")).id;
      FooterArgs args;
      args.ok_text = c.ok_text;
      action = footer_with_left(ui, args);
    });
    // The field's id is known only after the frame above, and one more frame passes before the key
    // so that the focus is in place.
    if (c.field_focused) rig.h.ctx().request_focus(field);
    rig.h.run();
    rig.h.key(c.key, c.mods);
    // `action` is overwritten by each frame, so it has to be checked straight after the run that
    // delivers the key; another run would replace it.
    rig.h.run();
    EXPECT_EQ(action, c.want) << c.what;
    // The count is published even when there is no OK text, with the value 0, so it can be told
    // apart from a name that was not published.
    EXPECT_EQ(latest_count("dialog:ok:enabled"), std::string_view(c.ok_text).empty() ? 0 : 1) << c.what;
  }
}

TEST(DialogKeys, TabWalksTheFooterAndWraps) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  rig.frame([&](Ui& ui) {
    FooterArgs args;
    args.offer_apply = true;
    footer_with_left(ui, args);
  });
  rig.h.run();
  // Names the focused button by comparing its rectangle with the published ones, which works
  // because the three don't share a rectangle. An empty string means no focus, and "?" means focus
  // on something else.
  auto focused_name = [&]() -> std::string {
    for (const char* n : {"dialog:ok", "dialog:apply", "dialog:cancel"}) {
      const auto f = rig.h.ctx().focused();
      if (!f) return "";
      auto resp = rig.h.ctx().read_response(*f);
      if (resp && resp->rect == *latest_rect(n)) return n;
    }
    return "?";
  };
  // Reading order is left to right: Cancel, Apply, OK.
  std::vector<std::string> seen;
  // Two runs for each press: one delivers Tab, and the next lets the moved focus show in the
  // responses. The fourth press goes from OK back to Cancel.
  for (int i = 0; i < 4; ++i) {
    rig.h.key(tk::Key::Tab);
    rig.h.run();
    rig.h.run();
    seen.push_back(focused_name());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog:cancel", "dialog:apply", "dialog:ok", "dialog:cancel"}));
  // From Cancel, the first in order, Shift+Tab has to wrap backwards to OK.
  rig.h.key(tk::Key::Tab, {.shift = true});
  rig.h.run();
  rig.h.run();
  EXPECT_EQ(focused_name(), "dialog:ok");
}

TEST(DialogKeys, SheetFooterRunsItsButtonsAndTabsThroughThem) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  uint8_t action = 0;
  tk::Id back, next;
  rig.frame([&](Ui& ui) {
    // The row's closure decides the answer and sheet_footer_ui passes it on, so `action` holds
    // what the buttons said in the latest frame.
    action = sheet_footer_ui(ui, [&](Ui& row) {
      uint8_t a = kNone;
      Response b = action_button(row, "Back", kCancel, false, true, false);
      Response n = action_button(row, "Next", kOk, true, true, false);
      back = b.id;
      next = n.id;
      if (b.clicked()) a = kCancel;
      if (n.clicked()) a = kOk;
      return a;
    });
  });
  EXPECT_TRUE(latest_rect("dialog:footer"));
  rig.h.key(tk::Key::Tab);
  rig.h.run();
  rig.h.run();
  EXPECT_EQ(rig.h.ctx().focused(), back);
  rig.h.key(tk::Key::Tab);
  rig.h.run();
  rig.h.run();
  EXPECT_EQ(rig.h.ctx().focused(), next);
  rig.h.click_at(*registry::latest_handle("dialog:ok"));
  rig.h.run();
  EXPECT_EQ(action, kOk);
}

TEST(DialogWindow, EscapeBackdropAndTextlessCancel) {
  TokensInForce in_force(Tokens::light());
  // `closed` and `action` are separate answers: Escape gives kCancel with closed false, while a
  // click on the backdrop gives closed true with kNone. An empty cancel text discards the footer's
  // kCancel unless keep_textless_cancel is set.
  const struct {
    const char* what;
    bool escape;
    bool close_on_backdrop, keep_textless;
    const char* cancel;
    bool closed;
    uint8_t action;
  } cases[] = {
      {"escape is cancel", true, true, true, "Cancel", false, kCancel},
      {"backdrop closes", false, true, true, "Cancel", true, kNone},
      {"backdrop ignored", false, false, true, "Cancel", false, kNone},
      {"textless cancel dropped", true, true, false, "", false, kNone},
      {"textless cancel kept", true, true, true, "", false, kCancel},
  };
  for (const auto& c : cases) {
    Rig rig;
    WindowResponse r;
    rig.frame([&](Ui& ui) {
      Window w = Window::make(tk::Id::from("w"), "", "");
      w.close_on_backdrop = c.close_on_backdrop;
      w.keep_textless_cancel = c.keep_textless;
      w.cancel_text = c.cancel;
      r = w.show_custom(ui.ctx(), [&](Ui& in) {
        WindowResponse out;
        FooterArgs args;
        args.cancel_text = w.cancel_text;
        out.action = footer_with_left(in, args);
        return out;
      });
    });
    rig.h.run();
    // The point 5, 590 is in the bottom left corner, well outside a dialog about 396 wide and
    // centred on x 400, so the click lands on the backdrop.
    if (c.escape)
      rig.h.key(tk::Key::Escape);
    else
      rig.h.click_at({5, 590});
    rig.h.run();
    EXPECT_EQ(r.closed, c.closed) << c.what;
    EXPECT_EQ(r.action, c.action) << c.what;
  }
}

TEST(DialogWindow, BackdropIsTabOnFillDarkAt35Percent) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  std::vector<tk::ClippedShape> modal;
  rig.frame([&](Ui& ui) {
    Window::make(tk::Id::from("w"), "", "").show_custom(ui.ctx(), [](Ui&) { return WindowResponse{}; });
  });
  const tk::Color c = to_toolkit(t.tab_on_fill_dark);
  // Scales all four channels alike, alpha too, because the colour is premultiplied: an alpha of
  // 255 becomes 89.25 and is rounded to 89.
  auto s = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.35)); };
  const tk::Color want = tk::Color::premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
  // Reads the shapes back from the dialog's own modal layer, which is named by the order and the
  // window's id. The fill must cover the whole 800 by 600.
  tk::Painter p(rig.h.ctx(), {tk::Order::Modal, tk::Id::from("w")}, Rect({0, 0}, {800, 600}));
  bool found = false;
  for (const auto& shape : shapes_of<tk::shape::RectShape>(p.shapes_since(0)))
    found = found || (shape.fill == want && shape.rect == Rect({0, 0}, {800, 600}));
  EXPECT_TRUE(found);
}

// Without a modal layer the dialog is a toolkit window: its title stands in a bar at its top,
// over the contents, and the contents' answers come through.
TEST(DialogWindow, ANonModalDialogIsATitledWindow) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  WindowResponse r;
  Rect contents;
  rig.frame([&](Ui& ui) {
    Window w = Window::make(tk::Id::from("w"), "", "Tools");
    w.modal = false;
    r = w.show_custom(ui.ctx(), [&](Ui& in) {
      WindowResponse out;
      // The cursor before the footer is drawn marks where the contents begin, which is what the
      // title's height is compared with at the end.
      contents.min = in.cursor();
      out.action = footer_with_left(in, FooterArgs{});
      contents.max = in.min_rect().max;
      return out;
    });
  });
  rig.h.run();
  rig.h.key(tk::Key::Escape);
  rig.h.run();
  EXPECT_TRUE(r.shown);
  EXPECT_EQ(r.action, kCancel);
  // A non-modal dialog paints in the Middle layer, so the title is looked for there under the same
  // window id.
  tk::Painter p(rig.h.ctx(), {tk::Order::Middle, tk::Id::from("w")}, Rect({0, 0}, {800, 600}));
  std::optional<Vec2> title;
  for (const auto& t : shapes_of<tk::shape::Text>(p.shapes_since(0)))
    if (t.galley->text() == "Tools") title = t.pos;
  ASSERT_TRUE(title);
  EXPECT_TRUE(r.rect.contains(*title));
  EXPECT_LT(title->y, contents.min.y);
}

// Each premultiplied channel times 0.35, rounded: halves go up (90 gives 32, 170 gives 60).
TEST(DialogWindow, BackdropChannelsRoundHalvesUp) {
  Tokens t = Tokens::light();
  t.tab_on_fill_dark = vask_theme::Color{90, 170, 10, 255};
  TokensInForce in_force(t);
  Rig rig;
  rig.frame([&](Ui& ui) {
    Window::make(tk::Id::from("w"), "", "").show_custom(ui.ctx(), [](Ui&) { return WindowResponse{}; });
  });
  // Written out as numbers because 90 * 0.35 in double arithmetic falls just below 31.5 and lround
  // would make it 31. The others are 170 to 59.5 and up to 60, 10 to 3.5 and up to 4, and 255 to
  // 89.25 and down to 89.
  const tk::Color want = tk::Color::premultiplied(32, 60, 4, 89);
  tk::Painter p(rig.h.ctx(), {tk::Order::Modal, tk::Id::from("w")}, Rect({0, 0}, {800, 600}));
  bool found = false;
  for (const auto& shape : shapes_of<tk::shape::RectShape>(p.shapes_since(0)))
    found = found || (shape.fill == want && shape.rect == Rect({0, 0}, {800, 600}));
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vask_ui::panel
