#include "vask/ui/sections.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::sections {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Ui;
using tk::Vec2;
using vask_theme::to_toolkit;
using vask_theme::Tokens;
using vask_ui::testing::latest_rect;
using vask_ui::testing::painted_by;
using vask_ui::testing::shapes_of;
using vask_ui::testing::texts;
using vask_ui::testing::TokensInForce;

// One frame of `fn` in a fresh harness with the kit's fonts; what it painted.
struct Rig {
  tk::testing::Harness h{{600, 400}};
  std::vector<tk::ClippedShape> shapes;
  std::function<void(Ui&)> draw;
  Rig() {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    h.set_ui([this](Ui& ui) {
      registry::clear_handles();
      shapes = painted_by(ui, [&] { draw(ui); });
    });
  }
  // Runs `fn` in this frame and in any later h.run().
  tk::testing::FrameResult frame(std::function<void(Ui&)> fn) {
    draw = std::move(fn);
    return h.run();
  }
};

TEST(SectionPainters, NameAndSummaryNeedRoom) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  const Rect row({0, 0}, {100, 28});
  // Room is row end − 6 − x: 23.9 skips, 24 draws.
  float next = 0;
  rig.frame([&](Ui& ui) { next = paint_name(ui, row, "Paper", "k", 100 - 6 - 23.9f); });
  EXPECT_FLOAT_EQ(next, 100 - 6 - 23.9f + 6);
  EXPECT_TRUE(texts(rig.shapes).empty());
  EXPECT_FALSE(latest_rect("dialog:section:k:name"));
  rig.frame([&](Ui& ui) { next = paint_name(ui, row, "A long name of paper", "k", 70); });
  ASSERT_EQ(texts(rig.shapes).size(), 1u);
  EXPECT_NE(texts(rig.shapes)[0].find("\u2026"), std::string::npos);
  auto r = latest_rect("dialog:section:k:name");
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->min.x, 70);
  EXPECT_LE(r->max.x, 94.01f);
  EXPECT_FLOAT_EQ(next, r->max.x + 12);
  EXPECT_NEAR(r->center().y, 14, 0.01);

  // A summary needs 30: 29.9 returns x unchanged.
  rig.frame([&](Ui& ui) { next = paint_summary(ui, row, "two pages", "k", 100 - 6 - 29.9f); });
  EXPECT_FLOAT_EQ(next, 100 - 6 - 29.9f);
  EXPECT_FALSE(latest_rect("dialog:section:k:summary"));
  rig.frame([&](Ui& ui) { next = paint_summary(ui, row, "two", "k", 100 - 6 - 30); });
  EXPECT_TRUE(latest_rect("dialog:section:k:summary"));
}

TEST(SectionPainters, CaptionUpperCaseAndCountChip) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  float next = 0;
  rig.frame([&](Ui& ui) {
    next = paint_caption_with_count(ui, Rect({0, 0}, {400, 28}), Rect({20, 0}, {400, 28}), "straße", std::nullopt, "s");
  });
  EXPECT_EQ(texts(rig.shapes), std::vector<std::string>{"STRASSE"});
  EXPECT_GT(next, 20 + 12);

  // A row that ends before the caption's next x: the chip is 0 wide at the row's end, still published.
  rig.frame([&](Ui& ui) {
    next = paint_caption_with_count(ui, Rect({0, 0}, {30, 28}), Rect({20, 0}, {400, 28}), "Layers", "3", "s");
  });
  auto chip = latest_rect("dialog:section:s:count");
  ASSERT_TRUE(chip);
  EXPECT_FLOAT_EQ(chip->width(), 0);
  EXPECT_FLOAT_EQ(chip->min.x, 30);
  EXPECT_FLOAT_EQ(chip->height(), 20);
  EXPECT_FLOAT_EQ(next, 30 + 12);

  // With room, the chip has the dialog_footer fill and radius_xl corners.
  rig.frame([&](Ui& ui) {
    paint_caption_with_count(ui, Rect({0, 0}, {400, 28}), Rect({20, 0}, {400, 28}), "Layers", "3", "s");
  });
  auto rects = shapes_of<tk::shape::RectShape>(rig.shapes);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, to_toolkit(t.dialog_footer));
  EXPECT_EQ(rects[0].radius, tk::CornerRadius::same(10));
  EXPECT_GT(latest_rect("dialog:section:s:count")->width(), 12);
}

TEST(SectionPainters, HeadingStatusAndDivider) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  rig.frame([&](Ui& ui) { section_heading(ui, "Große Seite"); });
  EXPECT_EQ(texts(rig.shapes), std::vector<std::string>{"GROSSE SEITE"});
  auto r = latest_rect("dialog:heading:Große Seite");
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->height(), 16);
  bool labelled = false;
  const auto frame = rig.h.run();  // the range below must not outlive it
  for (const auto& [id, node] : frame.tree().nodes)
    if (node.role == tk::Role::Heading && node.label == "Große Seite") labelled = true;
  EXPECT_TRUE(labelled);

  // Tones by value; 7 paints as Success.
  const struct {
    uint8_t tone;
    vask_theme::Color want;
  } cases[] = {{0, t.text_dim}, {1, actions::tone_ink(t, t.warning)}, {2, actions::tone_ink(t, t.error)},
               {3, actions::tone_ink(t, t.form_success)}, {7, actions::tone_ink(t, t.form_success)}};
  for (const auto& c : cases) {
    rig.frame([&](Ui& ui) { status_line(ui, "Ready", c.tone); });
    auto shown = shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].galley->rows.at(0).glyphs.at(0).color, to_toolkit(c.want)) << int(c.tone);
    EXPECT_TRUE(latest_rect("dialog:status:Ready"));
  }

  // A divider with no room is 0 wide and still published.
  rig.frame([&](Ui& ui) {
    ui.set_cursor({ui.max_rect().max.x + 5, 10});
    divider(ui, "end");
  });
  auto d = latest_rect("dialog:divider:end");
  ASSERT_TRUE(d);
  EXPECT_FLOAT_EQ(d->width(), 0);
  EXPECT_FLOAT_EQ(d->height(), 1);
}

// A status line is a toolkit label: it keeps to a narrow scope the way the scope's labels do,
// and fades with a disabled scope.
TEST(SectionPainters, StatusLineFollowsTheScopesLabelRules) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  const std::string text = "The cutter is busy with another job and will take this one next";
  const struct {
    const char* name;
    bool wrap, truncate, enabled;
    size_t rows;  // 0: more than one
  } cases[] = {{"wrapping", true, false, true, 0},
               {"truncating", false, true, true, 1},
               {"disabled", true, false, false, 0}};
  for (const auto& c : cases) {
    rig.frame([&](Ui& ui) {
      Ui narrow = ui.child(Rect({0, 0}, {80, 400}), tk::Direction::TopDown);
      narrow.style_mut().wrap = c.wrap;
      narrow.style_mut().truncate_text = c.truncate;
      if (!c.enabled) narrow.disable();
      status_line(narrow, text, StatusTone::Plain);
    });
    auto shown = shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_EQ(shown.size(), 1u) << c.name;
    const auto& rows = shown[0].galley->rows;
    if (c.rows == 0)
      EXPECT_GT(rows.size(), 1u) << c.name;
    else
      EXPECT_EQ(rows.size(), c.rows) << c.name;
    auto r = latest_rect("dialog:status:" + text);
    ASSERT_TRUE(r) << c.name;
    EXPECT_LE(r->width(), 80) << c.name;
    const auto ink = to_toolkit(t.text_dim);
    EXPECT_EQ(shown[0].override_color.value_or(rows.at(0).glyphs.at(0).color),
              c.enabled ? ink : ink.gamma_multiply(0.5f))
        << c.name;
  }
}

TEST(Disclosure, ChevronShapesAndSharedIds) {
  Rig rig;
  rig.frame([&](Ui& ui) {
    tk::Painter p = ui.painter();
    disclosure::paint_chevron(p, true, tk::Color::rgb(1, 2, 3), 10, 10, 10);
    disclosure::paint_chevron(p, false, tk::Color::rgb(1, 2, 3), 10, 10, 10);
    disclosure::paint_chevron(p, true, tk::Color::premultiplied(0, 0, 0, 0), 10, 10, 10);
  });
  auto paths = shapes_of<tk::shape::Path>(rig.shapes);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].points, (std::vector<Vec2>{{7, 8.5f}, {10, 11.5f}, {13, 8.5f}}));
  EXPECT_EQ(paths[1].points, (std::vector<Vec2>{{8.5f, 7}, {11.5f, 10}, {8.5f, 13}}));
  EXPECT_FALSE(paths[0].closed);
  EXPECT_FLOAT_EQ(paths[0].stroke.width, 1.5f);
  EXPECT_FLOAT_EQ(paths[2].stroke.width, 0);

  TokensInForce in_force(Tokens::light());
  tk::Id a, b;
  rig.frame([&](Ui& ui) {
    a = disclosure::disclosure_button_with_hover(ui, Rect({0, 0}, {26, 26}), true, "More", false).id;
    b = disclosure::disclosure_button_with_hover(ui, Rect({40, 0}, {66, 26}), false, "More", false).id;
  });
  EXPECT_EQ(a, b);
  EXPECT_EQ(registry::latest_handle("disclosure:More"), Vec2(53, 13));
}

// The chevron's strong ink marks the keyboard only while the window has it: a window in the
// background keeps its focus record, but nothing there takes keys.
TEST(Disclosure, TheChevronShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  tk::Id id;
  auto chevron_ink = [&] {
    const auto paths = shapes_of<tk::shape::Path>(rig.shapes);
    return paths.empty() ? tk::Color{} : paths.back().stroke.color;
  };
  auto draw = [&](Ui& ui) {
    id = disclosure::disclosure_button_with_hover(ui, Rect({300, 300}, {326, 326}), false, "More", false).id;
  };
  rig.frame(draw);
  EXPECT_EQ(chevron_ink(), to_toolkit(t.form_dim));
  rig.h.ctx().request_focus(id);
  rig.frame(draw);
  rig.frame(draw);
  EXPECT_EQ(chevron_ink(), to_toolkit(t.form_ink));
  rig.h.set_window_focused(false);
  rig.frame(draw);
  rig.frame(draw);
  EXPECT_EQ(chevron_ink(), to_toolkit(t.form_dim));
}

// A click gives the button the keyboard, so the chevron stays strong after the pointer leaves;
// the button is read out as an expanded or collapsed disclosure triangle.
TEST(Disclosure, AClickTakesTheKeyboardAndTheNodeTellsTheState) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  bool open = false;
  tk::Response r;
  auto draw = [&](Ui& ui) { r = disclosure::disclosure_button_with_hover(ui, Rect({300, 300}, {326, 326}), open, "More", false); };
  rig.frame(draw);
  rig.h.click_at({313, 313});
  rig.h.run();
  EXPECT_TRUE(r.clicked());
  rig.h.move_to({10, 390});
  rig.h.run();
  const auto frame = rig.h.run();
  EXPECT_FALSE(r.hovered);
  EXPECT_TRUE(rig.h.ctx().has_focus(r.id));
  EXPECT_EQ(shapes_of<tk::shape::Path>(rig.shapes).back().stroke.color, to_toolkit(t.form_ink));
  const tk::Node* node = frame.tree().find(r.id);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, tk::Role::DisclosureTriangle);
  EXPECT_EQ(node->label, "More");
  EXPECT_EQ(node->expanded, false);
  open = true;
  EXPECT_EQ(rig.h.run().tree().find(r.id)->expanded, true);
}

TEST(SectionPainters, EmptyStateCentresItsActionsButNeverPastTheLeftEdge) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  std::optional<size_t> got;
  rig.frame([&](Ui& ui) { got = empty_state(ui, "folder", "No jobs", "Jobs you send appear here.", {}, false); });
  EXPECT_FALSE(got);
  // The icon (a glyph of the icon font), the title and the explanation.
  const auto shown = texts(rig.shapes);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
            (std::vector<std::string>{"No jobs", "Jobs you send appear here."}));
  ASSERT_TRUE(latest_rect("empty:No jobs"));

  const std::vector<std::string> actions{"Import", "Create"};
  rig.frame([&](Ui& ui) { got = empty_state(ui, "folder", "No jobs", "", actions, true); });
  const Rect wide = *latest_rect("dialog:button::Create");
  EXPECT_GT(wide.min.x, 200);  // centred in 600
  // Each action has space[8] on either side of its text, as the row's centring counts it.
  const Rect first = *latest_rect("dialog:button:Import");
  EXPECT_NEAR((first.min.x + wide.max.x) / 2, 300, 3);
  for (const auto& text : shapes_of<tk::shape::Text>(rig.shapes)) {
    if (text.galley->text() == "Import") {
      EXPECT_NEAR(text.pos.x - first.min.x, 16, 0.5);
    }
  }
  rig.h.click_at(wide.center());
  rig.h.run();
  EXPECT_EQ(got, 1u);
  // In 60 points the row starts at the scope's left edge.
  rig.frame([&](Ui& ui) {
    ui.vertical([&](Ui& narrow) {
      narrow.set_clip_rect(narrow.clip_rect());
      auto child = narrow.child(Rect({100, 0}, {160, 400}), tk::Direction::TopDown);
      got = empty_state(child, "folder", "No jobs", "", actions, true);
    });
  });
  EXPECT_NEAR(latest_rect("dialog:button:Import")->min.x, 100, 0.01);
}

// Actions pressed through the accessibility tree count as clicks; of two in one frame the
// later one in the list is the answer.
TEST(SectionPainters, EmptyStateAnswersSimulatedClicksWithTheLastIndex) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  const std::vector<std::string> actions{"Import", "Create"};
  std::optional<size_t> got;
  auto frame = rig.frame([&](Ui& ui) { got = empty_state(ui, "folder", "No jobs", "", actions, true); });
  std::map<std::string, tk::Id> buttons;
  for (const auto& [id, node] : frame.tree().nodes)
    if (node.role == tk::Role::Button) buttons[node.label] = id;
  ASSERT_EQ(buttons.size(), 2u);
  const struct {
    std::vector<std::string> pressed;
    std::optional<size_t> want;
  } cases[] = {{{}, std::nullopt}, {{"Import"}, 0}, {{"Create", "Import"}, 1}};
  for (const auto& c : cases) {
    for (const auto& label : c.pressed) rig.h.push(tk::event::A11y{buttons.at(label), tk::A11yAction::Click, ""});
    rig.h.run();
    EXPECT_EQ(got, c.want) << c.pressed.size();
  }
}

// The title is a label: in a narrow block it wraps, or is cut to one row, as the scope's labels
// are, and stays inside the block.
TEST(SectionPainters, EmptyStateTitleFollowsTheScopesLabelRules) {
  TokensInForce in_force(Tokens::light());
  Rig rig;
  struct Case {
    bool wrap, truncate;
    size_t rows;  // 0: one row wider than the block
  } cases[] = {{true, false, 2}, {false, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    rig.frame([&](Ui& ui) {
      auto child = ui.child(Rect({100, 0}, {160, 400}), tk::Direction::TopDown);
      child.style_mut().wrap = c.wrap;
      child.style_mut().truncate_text = c.truncate;
      empty_state(child, "folder", "Nothing to proof yet", "", {}, false);
    });
    const auto shown = shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_GE(shown.size(), 2u);
    const auto& title = *shown[1].galley;
    if (c.rows == 0) {
      EXPECT_EQ(title.rows.size(), 1u);
      EXPECT_GT(title.size().x, 60);
      continue;
    }
    EXPECT_LE(title.size().x, 60.5f) << c.wrap;
    if (c.rows == 1) EXPECT_EQ(title.rows.size(), 1u);
    else EXPECT_GE(title.rows.size(), 2u);
    EXPECT_LE(latest_rect("empty:Nothing to proof yet")->max.x, 160.5f) << c.wrap;
  }
}

// The title and the explanation are read out as heading and label, and fade as labels do.
TEST(SectionPainters, EmptyStateTextsAreReadOutAndFadeWithTheScope) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  Rig rig;
  for (bool enabled : {true, false}) {
    const auto frame = rig.frame([&](Ui& ui) {
      if (!enabled) ui.disable();
      empty_state(ui, "folder", "No jobs", "Jobs you send appear here.", {}, false);
    });
    std::vector<std::pair<tk::Role, std::string>> read;
    for (const auto& [id, node] : frame.tree().nodes) {
      if (node.role == tk::Role::Heading || node.role == tk::Role::Label) read.emplace_back(node.role, node.label);
      if (node.label == "No jobs" || node.label == "Jobs you send appear here.") {
        EXPECT_EQ(node.disabled, !enabled);
      }
    }
    std::sort(read.begin(), read.end());
    auto want = std::vector<std::pair<tk::Role, std::string>>{{tk::Role::Heading, "No jobs"},
                                                              {tk::Role::Label, "Jobs you send appear here."}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read, want) << enabled;

    const auto shown = shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_EQ(shown.size(), 3u);
    auto ink = [&](vask_theme::Color c) { return enabled ? to_toolkit(c) : to_toolkit(c).gamma_multiply(0.5f); };
    EXPECT_EQ(shown[1].galley->rows.at(0).glyphs.at(0).color, ink(t.form_ink)) << enabled;
    EXPECT_EQ(shown[2].galley->rows.at(0).glyphs.at(0).color, ink(t.form_dim)) << enabled;
  }
}

// A section per frame in one harness; the header's rectangle and whether the body ran.
struct SectionRig : Rig {
  bool body_ran = false;
  bool open = false;
  void show(std::function<bool(Ui&, const Body&)> fn) {
    frame([this, fn](Ui& ui) {
      body_ran = false;
      open = fn(ui, [this](Ui&) { body_ran = true; });
    });
  }
  void click(std::string_view name) {
    h.click_at(*registry::latest_handle(name));
  }
};

TEST(Sections, OpenStateFollowsDefaultThenClicksAndIsPersisted) {
  TokensInForce in_force(Tokens::light());
  const std::filesystem::path store =
      std::filesystem::temp_directory_path() / ("vask_sections_" + std::to_string(::getpid()) + ".json");
  for (bool start : {false, true}) {
    std::filesystem::remove(store);
    auto show = [&](Ui& ui, const Body& body) {
      return section_named(ui, {"inspector", "paper"}, "Paper", start, "", body);
    };
    {
      SectionRig rig;
      rig.h.ctx().set_store_path(store);
      rig.show(show);
      EXPECT_EQ(rig.open, start);
      EXPECT_EQ(rig.body_ran, start);
      rig.click("dialog:section:Paper");
      rig.show(show);
      EXPECT_EQ(rig.open, !start);
      rig.show(show);
      EXPECT_EQ(rig.open, !start);
      EXPECT_EQ(rig.body_ran, !start);
      rig.h.ctx().save_store();
    }
    SectionRig again;
    again.h.ctx().set_store_path(store);
    again.show(show);
    EXPECT_EQ(again.open, !start) << start;
  }
  std::filesystem::remove(store);
}

// A focused header takes the hover fill, but only while the window is focused: a window in the
// background keeps the focus record and nothing in it has the keyboard.
TEST(Sections, AFocusedHeaderShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  SectionRig rig;
  auto show = [&](Ui& ui, const Body& body) { return section_named(ui, {"inspector", "paper"}, "Paper", true, "", body); };
  rig.h.move_to({599, 399});
  rig.show(show);
  std::optional<tk::Id> header;
  for (const auto& [id, n] : rig.h.run().tree().nodes)
    if (n.label == "Paper" && n.role != tk::Role::Label) header = id;
  ASSERT_TRUE(header);
  auto filled = [&] {
    for (const auto& s : shapes_of<tk::shape::RectShape>(rig.shapes))
      if (s.fill == to_toolkit(t.hover)) return true;
    return false;
  };
  EXPECT_FALSE(filled());
  rig.h.ctx().request_focus(*header);
  rig.h.run();
  rig.h.run();
  EXPECT_TRUE(filled());
  rig.h.set_window_focused(false);
  rig.h.run();
  rig.h.run();
  EXPECT_TRUE(rig.h.ctx().has_focus(*header));
  EXPECT_FALSE(filled());
}

TEST(Sections, HeaderHeightsSummaryNameAndCount) {
  TokensInForce in_force(Tokens::light());
  SectionRig rig;
  for (auto [density, want] : {std::pair<uint8_t, float>{0, 28}, {1, 24}, {2, 30}, {9, 30}}) {
    rig.show([&, density = density](Ui& ui, const Body& b) { return section_with(ui, {"p", "q"}, "Units", "4", density, true, b); });
    EXPECT_FLOAT_EQ(latest_rect("dialog:section:Units")->height(), want) << int(density);
    EXPECT_TRUE(latest_rect("dialog:section:Units:count"));
  }
  // A closed summary section shows its summary; an empty one shows none; opened, it is gone.
  const struct {
    bool open;
    const char* summary;
    bool shown;
  } cases[] = {{false, "A4, 2 copies", true}, {false, "", false}, {true, "A4, 2 copies", false}};
  for (const auto& c : cases) {
    SectionRig s;
    s.show([&](Ui& ui, const Body& b) { return section_summary(ui, {"i", "p"}, "Paper", c.open, c.summary, b); });
    EXPECT_EQ(latest_rect("dialog:section:Paper:summary").has_value(), c.shown) << c.summary << c.open;
    // The summary is also the header's hover text, which the accessibility node carries.
    std::string description = "-";
    const auto frame = s.h.run();  // the range below must not outlive it
    for (const auto& [id, node] : frame.tree().nodes)
      if (node.role == tk::Role::DisclosureTriangle && node.label == "Paper") description = node.description;
    EXPECT_EQ(description, c.shown ? c.summary : "") << c.summary << c.open;
  }
  // The name of the selection after the caption, and in the header's accessible label.
  SectionRig n;
  n.show([&](Ui& ui, const Body& b) { return section_named(ui, {"i", "s"}, "Shape", true, "Star", b); });
  EXPECT_TRUE(latest_rect("dialog:section:Shape:name"));
  bool labelled = false;
  const auto frame = n.h.run();
  for (const auto& [id, node] : frame.tree().nodes)
    if (node.role == tk::Role::DisclosureTriangle && node.label == "Shape: Star") labelled = node.expanded == true;
  EXPECT_TRUE(labelled);
}

TEST(Sections, CardOutlineFromContainerRoleElseDialogBorder) {
  Tokens t = Tokens::light();
  t.borders.container.reset();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) t.borders.container = vask_theme::BorderRole{2, {10, 20, 30, 255}};
    TokensInForce in_force(t);
    Rig rig;
    bool ran = false;
    tk::Rect body;
    rig.frame([&](Ui& ui) {
      body = card(ui, [&](Ui& inner) {
        ran = true;
        return inner.allocate_space({50, 20});
      });
    });
    EXPECT_TRUE(ran);
    EXPECT_FLOAT_EQ(body.height(), 20);  // what the body returned comes back
    auto rects = shapes_of<tk::shape::RectShape>(rig.shapes);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects[0].fill, to_toolkit(t.card_fill));
    EXPECT_EQ(rects[0].radius, tk::CornerRadius::same(8));
    const tk::Stroke want = pass == 0 ? tk::Stroke{1, to_toolkit(t.dialog_border)}
                                      : tk::Stroke{2, tk::Color::premultiplied(10, 20, 30, 255)};
    EXPECT_FLOAT_EQ(rects[0].stroke.width, want.width);
    EXPECT_EQ(rects[0].stroke.color, want.color);
    EXPECT_FLOAT_EQ(rects[0].rect.height(), 40);
  }
}

// Two sections of one identity are one section drawn twice: a click on either header turns
// their shared state once (each header sees the click), by pointer or by keyboard.
TEST(Sections, TwoSectionsOfOneIdentityShareTheirStateAndAClickTurnsItOnce) {
  TokensInForce in_force(Tokens::light());
  for (bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Space" : "click");
    SectionRig rig;
    bool first = false, second = false;
    auto show = [&](Ui& ui, const Body& body) {
      first = section_summary(ui, {"i", "p"}, "Paper", false, "", body);
      second = section_summary(ui, {"i", "p"}, "Paper again", false, "", body);
      return first;
    };
    rig.show(show);
    std::optional<tk::Id> header;
    for (const auto& [id, n] : rig.h.run().tree().nodes)
      if (n.role == tk::Role::DisclosureTriangle) header = id;  // one widget for both headers
    ASSERT_TRUE(header);
    for (bool want : {true, false}) {
      if (by_key) {
        rig.h.ctx().request_focus(*header);
        rig.h.run();
        rig.h.key(tk::Key::Space);
      } else {
        rig.click("dialog:section:Paper again");
      }
      rig.show(show);
      rig.show(show);
      EXPECT_EQ(first, want);
      EXPECT_EQ(second, want);
    }
  }
}

}  // namespace
}  // namespace vask_ui::sections
