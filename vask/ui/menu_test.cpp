/*
 * Drives menus through a headless harness and checks what they return, store, place and paint.
 * Most tests build a Rig, which draws one button with its menu each frame; they open it, send keys
 * or pointer events, and read the frame's output, the stored state or the rectangles the rows
 * publish. Painting is checked from a hook that runs right after the menu is drawn and reads the
 * shapes in its layer. The placement tests call the geometry functions directly with fixed screens
 * and sizes.
 */
#include "vask/ui/menu.hpp"

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::menu {
namespace {

using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Sense;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
namespace shape = vask_toolkit::shape;

Item sep() { return Item::action("-", ""); }
Item head(std::string label) { return Item::action("#" + label, std::move(label)); }
// The command doubles as the label, so a test can find the row by either.
Item disabled(std::string cmd) {
  Item it = Item::action(cmd, cmd);
  it.enabled = false;
  return it;
}

// A button at `button` whose menu is shown every frame; what the menu gave back is kept,
// with any choice made in either pass of a frame.
class Rig {
 public:
  // Runs one frame before returning, because menu() and state() need the id that the button
  // receives when it is first drawn.
  explicit Rig(std::vector<Item> items, Rect button = Rect({20, 20}, {100, 44}), Vec2 screen = {800, 600})
      : h_(screen), items_(std::move(items)), button_(button) {
    h_.ctx().set_fonts(vask_look::fonts::definitions());
    // The callback captures `this`, so a Rig must stay where it was built for as long as its
    // harness runs.
    h_.set_ui([this](Ui& ui) {
      registry::clear_handles();
      Response b = ui.interact(button_, Id::from("button"), Sense::click_only());
      // Faked in the first pass only. A frame may take a second pass, and a second click would
      // reach a menu that is already open and close it again.
      if (force_click_ && ui.ctx().pass_in_frame() == 0) b.fake_primary_click = true;
      button_id_ = b.id;
      out_ = context_ ? Menu::context_items_output(b, items_) : Menu::button_items_output(b, items_);
      // out_ is overwritten by each pass, so a choice or a close made in the first one is copied
      // out before the second can lose it.
      if (out_.chosen) chosen_ = out_.chosen;
      if (out_.closed) closed_ = true;
      // Read after the menu has run: it is true only if the menu left the Enter press for widgets
      // drawn later.
      enter_left_ = ui.ctx().input().key_pressed(Key::Enter);
      if (after_) after_(ui);
    });
    h_.run();
  }
  vask_toolkit::testing::Harness& h() { return h_; }
  Context& ctx() { return h_.ctx(); }
  // Derived from the id of the button's last response, as the menu itself derives it.
  Id menu() const { return menu_id(button_id_); }
  std::optional<MenuState> state() { return load(h_.ctx(), menu()); }
  const MenuOutput& out() const { return out_; }
  void use_context_menu() { context_ = true; }
  void after(std::function<void(Ui&)> fn) { after_ = std::move(fn); }

  // Clears the kept choice and close first, so chosen() and closed() speak of the latest frame
  // alone and must be read before another one runs.
  vask_toolkit::testing::FrameResult frame() {
    chosen_.reset();
    closed_ = false;
    return last_ = h_.run();
  }
  // On return the menu's state is stored and its rows have published their rectangles. The pointer
  // still rests on the button, so no row is hovered.
  void open() {
    h_.click_at(button_.center());
    frame();
    frame();
  }
  void key(Key k, vask_toolkit::Modifiers m = {}) {
    h_.key(k, m);
    frame();
  }
  void move_to(Vec2 p) {
    h_.move_to(p);
    frame();
    frame();  // hover follows the previous pass's rectangles
  }
  // Moves first and gives that a frame of its own, so the row is already hovered when the press
  // arrives.
  void click(Vec2 p) {
    h_.move_to(p);
    frame();
    h_.click_at(p);
    frame();
  }
  // A missing name fails the test but yields an empty rectangle, which lets the remaining checks
  // run.
  Rect rect_of(std::string_view name) {
    const std::optional<Rect> found = vask_ui::testing::latest_rect(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(Rect{});
  }
  std::optional<Item> chosen() const { return chosen_; }
  bool closed() const { return closed_; }
  bool enter_left() const { return enter_left_; }
  void force_click(bool on) { force_click_ = on; }
  const vask_toolkit::testing::FrameResult& last() const { return last_; }

 private:
  vask_toolkit::testing::Harness h_;
  std::vector<Item> items_;
  Rect button_;
  Id button_id_;
  MenuOutput out_;
  std::optional<Item> chosen_;
  bool closed_ = false, context_ = false, force_click_ = false, enter_left_ = false;
  std::function<void(Ui&)> after_;
  vask_toolkit::testing::FrameResult last_;
};

// Rows 0..3 cannot be chosen; 4 is the first choosable, 5 a submenu, 8 the last choosable.
std::vector<Item> mixed_rows() {
  return {head("Files"), sep(), disabled("gone"), Item::note("Nothing to say"), Item::action("a", "Alpha"),
          Item::submenu("more", "More", "", {Item::note("inside"), Item::action("x", "Ex"), Item::action("y", "Why")}),
          sep(), disabled("gone2"), Item::action("c", "Charlie"), disabled("gone3")};
}

// Choosable rows are 4, 5 and 8. Three Downs visit 4, 5, 8 and a fourth wraps to 4; Down then Up
// wraps back from 4 to 8; End lands on 8 and Up steps over 6 and 7 to 5.
TEST(MenuKeys, UpAndDownSkipWhatCannotBeChosenAndWrap) {
  const struct {
    std::vector<Key> keys;
    size_t expect;
  } cases[] = {
      {{Key::ArrowDown}, 4},
      {{Key::ArrowUp}, 8},
      {{Key::ArrowDown, Key::ArrowDown, Key::ArrowDown}, 8},
      {{Key::ArrowDown, Key::ArrowDown, Key::ArrowDown, Key::ArrowDown}, 4},
      {{Key::ArrowDown, Key::ArrowUp}, 8},
      {{Key::End, Key::ArrowUp}, 5},
      {{Key::ArrowUp, Key::Home}, 4},
  };
  // A new Rig for each case, so no highlight carries over from the one before.
  for (const auto& c : cases) {
    Rig rig(mixed_rows());
    rig.open();
    for (Key k : c.keys) rig.key(k);
    ASSERT_TRUE(rig.state());
    EXPECT_EQ(rig.state()->highlight.at(0), c.expect) << c.keys.size() << " keys";
    EXPECT_TRUE(rig.state()->keyboard);
  }
}

// A modified arrow, Home or End is left to whoever wants it, but it still puts the menu in
// keyboard mode.
TEST(MenuKeys, AModifiedMoveKeyTurnsOnTheKeyboardWithoutMoving) {
  const vask_toolkit::Modifiers cmd = vask_toolkit::Modifiers::cmd();
  const std::pair<Key, vask_toolkit::Modifiers> cases[] = {
      {Key::ArrowDown, vask_toolkit::Modifiers::shift_only()},
      {Key::ArrowUp, cmd},
      {Key::Home, vask_toolkit::Modifiers::shift_only()},
      {Key::End, cmd},
  };
  for (const auto& [k, mods] : cases) {
    SCOPED_TRACE(vask_toolkit::key_name(k));
    Rig rig(mixed_rows());
    rig.open();
    // Opening by pointer leaves keyboard mode off; without this check, finding it on later would
    // prove nothing.
    ASSERT_FALSE(rig.state()->keyboard);
    rig.key(k, mods);
    ASSERT_TRUE(rig.state());
    EXPECT_TRUE(rig.state()->keyboard);
    EXPECT_FALSE(rig.state()->highlight.at(0));
  }
}

// Two Downs reach row 5, the submenu entry. Enter there opens it instead of choosing it, and both
// closing keys drop one level while the root stays open.
TEST(MenuKeys, SubmenusOpenOnEnterOrRightAndCloseOneLevelAtATime) {
  for (Key opener : {Key::Enter, Key::ArrowRight}) {
    for (Key closer : {Key::ArrowLeft, Key::Escape}) {
      SCOPED_TRACE(::testing::Message() << vask_toolkit::key_name(opener) << " then " << vask_toolkit::key_name(closer));
      Rig rig(mixed_rows());
      rig.open();
      rig.key(Key::ArrowDown);
      rig.key(Key::ArrowDown);
      rig.key(opener);
      ASSERT_EQ(rig.state()->path, std::vector<size_t>{5});
      EXPECT_EQ(rig.state()->highlight.at(1), 1u);  // the note above it is skipped
      EXPECT_FALSE(rig.chosen());
      rig.key(closer);
      ASSERT_TRUE(rig.out().open);
      EXPECT_TRUE(rig.state()->path.empty());
      // The closed level's highlight goes with it, and the root's is still on the entry that had
      // been open.
      EXPECT_EQ(rig.state()->highlight.size(), 1u);
      EXPECT_EQ(rig.state()->highlight.at(0), 5u);
    }
  }
}

TEST(MenuKeys, EscapeOnTheRootClosesAndEnterChoosesTheHighlightedRow) {
  Rig rig(mixed_rows());
  rig.open();
  EXPECT_TRUE(Menu::any_open(rig.ctx()));
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.closed());
  EXPECT_FALSE(Menu::is_open(rig.ctx(), rig.menu()));
  // any_open also counts a menu that the previous frame left open, so it needs one more frame
  // after the close to turn false.
  rig.frame();
  EXPECT_FALSE(Menu::any_open(rig.ctx())) << "a closed menu still holds Escape";

  rig.open();
  // With nothing highlighted, Up starts from the end: row 9 is disabled, so it lands on row 8,
  // "c".
  rig.key(Key::ArrowUp);
  rig.key(Key::Enter);
  ASSERT_TRUE(rig.chosen());
  EXPECT_EQ(rig.chosen()->command, "c");
  EXPECT_TRUE(rig.closed());
}

// The button's click and the Enter press fall in the same frame, as when a focused button is
// activated from the keyboard. The menu must take that press without acting on it.
TEST(MenuKeys, TheEnterThatOpensTheMenuChoosesNothing) {
  Rig rig({Item::action("a", "Alpha")});
  rig.force_click(true);
  rig.h().key(Key::Enter);
  rig.frame();
  rig.force_click(false);
  EXPECT_TRUE(rig.out().open);
  EXPECT_FALSE(rig.chosen());
  EXPECT_FALSE(rig.enter_left()) << "the opening Enter reached a later widget";
  // The next Enter, with a row highlighted, chooses.
  rig.key(Key::ArrowDown);
  rig.key(Key::Enter);
  ASSERT_TRUE(rig.chosen());
  EXPECT_EQ(rig.chosen()->command, "a");
}

TEST(MenuKeys, AtMostSixteenSubmenusOpen) {
  Item chain = Item::action("leaf", "Leaf");
  // Each round wraps the chain in one more parent, giving 20 nested submenus with a single row
  // each.
  for (int i = 0; i < 20; ++i) chain = Item::submenu("sub" + std::to_string(i), "Sub", "", {chain});
  const std::vector<Item> items{chain};
  // Wide enough for 17 levels side by side: at the minimum width each starts 206 points after the
  // last, so the deepest ends near 3520.
  Rig rig(items, Rect({20, 20}, {100, 44}), {4000, 600});
  rig.open();
  rig.key(Key::ArrowDown);
  // Opening a level highlights its first row, so Right alone goes deeper. The last four presses
  // find the limit reached and change nothing.
  for (int i = 0; i < 20; ++i) rig.key(Key::ArrowRight);
  EXPECT_EQ(rig.state()->path.size(), kMaxSubmenus);
  EXPECT_EQ(rig.state()->level_rects.size(), kMaxSubmenus + 1);
  // The same limit holds when levels() is handed an overlong path directly: the root plus 16
  // submenus.
  EXPECT_EQ(levels(items, std::vector<size_t>(30, 0)).size(), kMaxSubmenus + 1);
}

TEST(MenuState, NoStoredStateIsAnEmptyResult) {
  vask_toolkit::testing::Harness h;
  MenuOutput out;
  // Set beforehand so that the check below proves show() returned a fresh result.
  out.open = true;
  h.set_ui([&](Ui& ui) { out = Menu::show(ui.ctx(), Id::from("m"), {}, false, MenuAnchor::at({0, 0})); });
  h.run();
  EXPECT_FALSE(out.open);
  EXPECT_FALSE(out.closed);
  EXPECT_FALSE(out.chosen);
  EXPECT_FALSE(out.rect);
}

std::vector<Item> two_submenus() {
  return {Item::action("plain", "Plain"), Item::submenu("s1", "First", "", {Item::action("x", "Ex")}),
          Item::submenu("s2", "Second", "", {Item::action("y", "Why")}), Item::action("plain2", "Plain two")};
}

// Works with the harness's clock around the 0.3-second close delay: leave and wait it out, leave
// and return in time, then go straight to the other submenu.
TEST(MenuPointer, LeavingASubmenuClosesItAfterTheDelayUnlessThePointerComesBack) {
  Rig rig(two_submenus());
  rig.open();
  rig.move_to(rig.rect_of("menu:s1").center());
  ASSERT_EQ(rig.state()->path, std::vector<size_t>{1});

  // Onto a plain row of the parent: the submenu stays for 0.3 s, asking for one repaint then.
  rig.move_to(rig.rect_of("menu:plain").center());
  ASSERT_EQ(rig.state()->path, std::vector<size_t>{1});
  // While the pointer rests no event brings a new frame, so the menu has to ask for one at the
  // moment the delay runs out.
  EXPECT_GT(rig.last().output.repaint_delay, 0.2);
  EXPECT_LE(rig.last().output.repaint_delay, 0.3);
  rig.h().advance(0.15);
  rig.frame();
  EXPECT_EQ(rig.state()->path, std::vector<size_t>{1});
  // 0.15 and 0.2 make 0.35 seconds, past the delay.
  rig.h().advance(0.2);
  rig.frame();
  EXPECT_TRUE(rig.state()->path.empty());

  // Back on the open row in time: it stays.
  rig.move_to(rig.rect_of("menu:s1").center());
  ASSERT_EQ(rig.state()->path, std::vector<size_t>{1});
  rig.move_to(rig.rect_of("menu:plain").center());
  rig.h().advance(0.1);
  rig.move_to(rig.rect_of("menu:s1").center() + Vec2{3, 0});
  // Far longer than the delay, which shows that returning cancelled it and did not merely postpone
  // it.
  rig.h().advance(1);
  rig.frame();
  EXPECT_EQ(rig.state()->path, std::vector<size_t>{1});

  // Onto the other submenu entry: it opens at once.
  rig.move_to(rig.rect_of("menu:s2").center());
  EXPECT_EQ(rig.state()->path, std::vector<size_t>{2});
}

TEST(MenuPointer, ASecondClickOnTheButtonClosesOnce) {
  Rig rig(two_submenus());
  rig.open();
  ASSERT_TRUE(Menu::is_open(rig.ctx(), rig.menu()));
  // The middle of the button. The press lies outside the levels and is also a click on the opener,
  // so a close followed by a reopen would show in the frames below.
  rig.h().click_at({60, 32});
  rig.frame();
  EXPECT_TRUE(rig.closed());
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_FALSE(Menu::is_open(rig.ctx(), rig.menu()));
}

TEST(MenuPointer, KeepOpenEntriesComeBackWithTheMenuOpenOthersClose) {
  Item stay = Item::action("stay", "Stay");
  stay.keep_open = true;
  Rig rig({stay, Item::action("go", "Go")});
  rig.open();
  // The entry is chosen without closing the menu, so the next click can go to "go" without opening
  // it again.
  rig.click(rig.rect_of("menu:stay").center());
  ASSERT_TRUE(rig.chosen());
  EXPECT_EQ(rig.chosen()->command, "stay");
  EXPECT_TRUE(rig.out().open);
  rig.click(rig.rect_of("menu:go").center());
  ASSERT_TRUE(rig.chosen());
  EXPECT_EQ(rig.chosen()->command, "go");
  EXPECT_TRUE(rig.closed());
}

TEST(MenuPointer, APressOutsideTheLevelsCloses) {
  Rig rig(two_submenus());
  rig.open();
  // The root level spans about (20, 48) to (224, 182), so this point misses both it and the
  // button.
  rig.h().click_at({700, 500});
  rig.frame();
  EXPECT_TRUE(rig.closed());
}

// draw_level reports the hovered item before it looks at the enabled flag, but hands out
// hovered_row and clicks for enabled entries only.
TEST(MenuPointer, ADisabledEntryIsHoveredButNeitherHighlightedNorClicked) {
  Rig rig({Item::action("a", "Alpha"), disabled("off")});
  rig.open();
  const Rect off = rig.rect_of("menu:off");
  rig.move_to(off.center());
  ASSERT_TRUE(rig.out().hovered);
  EXPECT_EQ(rig.out().hovered->command, "off");
  EXPECT_FALSE(rig.state()->highlight.at(0));
  rig.click(off.center());
  EXPECT_FALSE(rig.chosen());
  EXPECT_TRUE(rig.out().open);
}

TEST(MenuGeometry, LevelWidthsAndRowHeights) {
  Rig rig({Item::action("tab:new", "New"), sep(), head("Group"), Item::note("fyi")});
  rig.open();
  const Rect level = rig.rect_of("menu:level:0");
  // The 190-point minimum content plus 14 for the frame.
  EXPECT_FLOAT_EQ(level.width(), 204);
  // Entry, separator, heading and note, then the frame's top and bottom: 109 in all.
  EXPECT_FLOAT_EQ(level.height(), 30 + 11 + 24 + 30 + 14);
  EXPECT_FLOAT_EQ(rig.rect_of("menu:tab:new").height(), 30);
  EXPECT_FLOAT_EQ(rig.rect_of("menu:tab:new").width(), 190);
  ASSERT_TRUE(vask_ui::registry::latest_handle("menu:tab:new"));
  EXPECT_EQ(*vask_ui::registry::latest_handle("menu:tab:new"), rig.rect_of("menu:tab:new").center());
  EXPECT_EQ(rig.out().rect, level);

  const std::vector<Item> wide{Item::action("w", std::string(200, 'W'))};
  EXPECT_FLOAT_EQ(level_size(rig.ctx(), wide, Rect({0, 0}, {800, 600})).x, 375);
  // Here the screen is the limit: 100 less the 14 of the frame.
  EXPECT_FLOAT_EQ(level_size(rig.ctx(), wide, Rect({0, 0}, {100, 600})).x, 86);
}

// A level's shadow, long and soft below it, fades out inside its layer's clip: a clip at the
// level's own margin would end it in a hard edge.
TEST(MenuGeometry, ALevelsShadowFadesOutBeforeItsClip) {
  Rig rig({Item::action("a", "Alpha"), Item::submenu("more", "More", "", {Item::action("x", "Ex")})},
          Rect({200, 100}, {280, 124}));
  rig.open();
  rig.key(Key::ArrowDown);
  rig.key(Key::ArrowDown);
  rig.key(Key::ArrowRight);
  ASSERT_EQ(rig.state()->path.size(), 1u);  // the submenu is open
  // Root and submenu are drawn in layers of their own, so each is checked separately.
  for (size_t level : {0u, 1u}) {
    SCOPED_TRACE(level);
    // This painter draws nothing; it is a way to read the shapes already in the level's layer.
    const vask_toolkit::Painter p(rig.ctx(), {vask_toolkit::Order::Foreground, level_id(rig.menu(), level)},
                                  Rect::everything());
    const auto shapes = p.shapes_since(0);
    // Without this the next check would pass just as well for a level that has no shadow at all.
    ASSERT_FALSE(testing::shapes_of<shape::ShadowShape>(shapes).empty());
    EXPECT_TRUE(testing::cut_shadows(shapes, rig.ctx().screen_rect()).empty());
  }
}

TEST(MenuGeometry, RootPlacementBelowAboveOrPushedUp) {
  const Rect screen({0, 0}, {800, 600});
  const struct {
    Rect button;
    Vec2 size;
    Vec2 expect;
  } cases[] = {
      {Rect({20, 20}, {100, 44}), {204, 100}, {20, 48}},      // below
      {Rect({20, 540}, {100, 564}), {204, 100}, {20, 436}},   // above
      {Rect({20, 300}, {100, 324}), {204, 400}, {20, 200}},   // neither: pushed up
      {Rect({700, 20}, {780, 44}), {204, 100}, {596, 48}},    // kept inside on the right
  };
  // The second case overflows below (568 + 100 > 600) and goes up to 540 - 4 - 100 = 436. The
  // third fits neither way, since above would be -104, and is pushed up to 600 - 400 = 200. In the
  // fourth, x 700 is pulled back to 800 - 204 = 596.
  for (const auto& c : cases) {
    EXPECT_EQ(place_root(MenuAnchor::below(c.button), c.size, screen), c.expect);
  }
  // A point anchor turns the level round on both axes, so its bottom-right corner sits on the
  // point: 700 - 204 and 550 - 100.
  EXPECT_EQ(place_root(MenuAnchor::at({700, 550}), {204, 100}, screen), Vec2(496, 450));
}

TEST(MenuGeometry, SubmenusFlipLeftAndStayLeft) {
  const Rect screen({0, 0}, {800, 600});
  const Vec2 size{204, 60};
  // The side gap is 9 points, so x is 290 + 9; y is 7 above the row, the top of the frame.
  SubmenuPlace fits = place_submenu(Rect({100, 100}, {290, 130}), size, screen, false);
  EXPECT_FALSE(fits.flipped);
  EXPECT_EQ(fits.pos, Vec2(299, 93));
  // On the right it would end at 780 + 9 + 204 = 993, past the screen's 800.
  SubmenuPlace flipped = place_submenu(Rect({590, 100}, {780, 130}), size, screen, false);
  EXPECT_TRUE(flipped.flipped);
  EXPECT_FLOAT_EQ(flipped.pos.x, 590 - 9 - 204);
  // Its child would fit on the right, but keeps going left while there is room.
  SubmenuPlace child = place_submenu(Rect({384, 100}, {574, 130}), size, screen, true);
  EXPECT_TRUE(child.flipped);
  EXPECT_FLOAT_EQ(child.pos.x, 384 - 9 - 204);
}

TEST(MenuGeometry, AContextMenuFromShiftF10DropsFromTheWidgetsBottomLeft) {
  Rig rig({Item::action("a", "Alpha")}, Rect({200, 100}, {300, 130}));
  rig.use_context_menu();
  // The key has no pointer position to go by, so the button is given the focus before it is
  // pressed.
  rig.ctx().request_focus(Id::from("button"));
  rig.frame();
  rig.key(Key::F10, vask_toolkit::Modifiers::shift_only());
  rig.frame();
  ASSERT_TRUE(rig.out().open);
  // Directly at the widget's bottom edge, without the 4-point gap that a menu dropped from a
  // button keeps.
  EXPECT_EQ(rig.out().rect->min, Vec2(200, 130));
}

// Shapes of the root level's layer inside a rectangle.
// The shapes of the row `r` within `within` points of its left edge (the mark box).
std::vector<vask_toolkit::Shape> shapes_in(Context& ctx, Id menu, const Rect& r, float within = 28) {
  // The default of 28 is the mark box's width. Labels start 30 points in, so they are left out
  // unless a wider reach is passed.
  vask_toolkit::Painter p(ctx, {vask_toolkit::Order::Foreground, level_id(menu, 0)}, Rect::everything());
  std::vector<vask_toolkit::Shape> out;
  for (auto& cs : p.shapes_since(0)) {
    Rect b;
    if (auto* c = std::get_if<shape::Circle>(&cs.shape)) b = Rect::from_center_size(c->center, Vec2::splat(c->radius));
    else if (auto* pa = std::get_if<shape::Path>(&cs.shape); pa && !pa->points.empty()) b = Rect(pa->points[0], pa->points[0]);
    else if (auto* t = std::get_if<shape::Text>(&cs.shape)) b = Rect(t->pos, t->pos);
    else continue;
    // The lower bound is exclusive, so a shape on the border between two rows belongs to one of
    // them only.
    if (b.center().y >= r.min.y && b.center().y < r.max.y && b.center().x < r.min.x + within) out.push_back(cs.shape);
  }
  return out;
}

// Covers radio, check and icon entries in their states. Each command is also the label, which lets
// the accessibility nodes be looked up by the same names.
TEST(MenuRows, MarksFollowTheCheckState) {
  auto with = [](std::string cmd, bool radio, Check check, std::string icon = {}) {
    Item it = Item::action(cmd, cmd, std::move(icon));
    it.radio = radio;
    it.check = check;
    return it;
  };
  std::vector<Item> items{with("r_off", true, Check::Unchecked), with("r_on", true, Check::Checked),
                          with("c_off", false, Check::Unchecked), with("c_on", false, Check::Checked),
                          with("icon", false, Check::None, "copy"), with("ic_off", false, Check::Unchecked, "grid"),
                          with("ic_on", false, Check::Checked, "grid")};
  Rig rig(items);
  std::map<std::string, std::vector<vask_toolkit::Shape>> marks, whole;
  // Runs in each pass after the menu is drawn, while its shapes are in the layer, and replaces the
  // previous reading instead of adding to it.
  rig.after([&](Ui& ui) {
    if (!rig.out().open) return;
    for (const auto& it : items) {
      const std::optional<Rect> r = vask_ui::testing::latest_rect("menu:" + it.command);
      if (r) marks[it.command] = shapes_in(ui.ctx(), rig.menu(), *r);
      if (r) whole[it.command] = shapes_in(ui.ctx(), rig.menu(), *r, r->width());
    }
  });
  rig.open();
  const auto primary = vask_theme::to_toolkit(vask_theme::Tokens::current().form_primary);
  auto count = [&](const std::string& cmd, auto pred) {
    int n = 0;
    for (const auto& s : marks[cmd]) n += pred(s);
    return n;
  };
  // An outline with no fill; the dot of a checked radio is a separate, smaller circle, tested
  // next.
  auto ring = [](const vask_toolkit::Shape& s) {
    auto* c = std::get_if<shape::Circle>(&s);
    return c && c->radius == 4 && c->stroke.width == 1 && c->fill.a == 0;
  };
  auto dot = [&](const vask_toolkit::Shape& s) {
    auto* c = std::get_if<shape::Circle>(&s);
    return c && c->radius == 2 && c->fill == primary;
  };
  // The stroke width and colour matter here: a submenu's arrow is also a path of three points, but
  // one point wide and in another ink.
  auto tick = [&](const vask_toolkit::Shape& s) {
    auto* p = std::get_if<shape::Path>(&s);
    return p && p->points.size() == 3 && p->stroke.width == 2 && p->stroke.color == primary;
  };
  auto any = [](const vask_toolkit::Shape&) { return true; };
  EXPECT_EQ(count("r_off", ring), 1);
  EXPECT_EQ(count("r_off", dot), 0);
  EXPECT_EQ(count("r_on", ring), 1);
  EXPECT_EQ(count("r_on", dot), 1);
  // An unchecked check entry draws nothing in its mark box, not even an empty frame.
  EXPECT_EQ(count("c_off", any), 0);
  EXPECT_EQ(count("c_on", tick), 1);
  // At least one, since an icon may be made of several shapes.
  EXPECT_GE(count("icon", any), 1);
  // A check entry with an icon shows the icon in the mark box whether checked or not, and the
  // check in its row when checked.
  auto ticks_in_row = [&](const std::string& cmd) {
    int n = 0;
    for (const auto& s : whole[cmd]) n += tick(s);
    return n;
  };
  EXPECT_GE(count("ic_off", any), 1);
  EXPECT_GE(count("ic_on", any), 1);
  // The tick must be missing from the mark box but present in the whole row, which places it at
  // the end.
  EXPECT_EQ(count("ic_on", tick), 0);
  EXPECT_EQ(ticks_in_row("ic_off"), 0);
  EXPECT_EQ(ticks_in_row("ic_on"), 1);

  // The accessibility tree tells the kinds apart.
  std::map<std::string, const vask_toolkit::Node*> nodes;
  // These pointers lead into the last frame's tree, so no further frame may run while they are in
  // use.
  for (const auto& [id, node] : rig.last().tree().nodes) nodes[node.label] = &node;
  ASSERT_TRUE(nodes["r_on"] && nodes["c_on"] && nodes["icon"]);
  EXPECT_EQ(nodes["r_on"]->role, Role::MenuItemRadio);
  EXPECT_EQ(nodes["r_on"]->selected, true);
  EXPECT_EQ(nodes["c_off"]->role, Role::MenuItemCheckBox);
  EXPECT_EQ(nodes["c_off"]->selected, false);
  EXPECT_EQ(nodes["icon"]->role, Role::MenuItem);
}

// Reads the opacity stored with each label's shape; 0.4 is what entry_row sets for a row that
// isn't live.
TEST(MenuRows, ADisabledRowIsFaded) {
  Rig rig({Item::action("on", "on"), disabled("off")});
  std::map<std::string, float> opacity;
  rig.after([&](Ui& ui) {
    if (!rig.out().open) return;
    vask_toolkit::Painter p(ui.ctx(), {vask_toolkit::Order::Foreground, level_id(rig.menu(), 0)}, Rect::everything());
    for (auto& cs : p.shapes_since(0))
      if (auto* t = std::get_if<shape::Text>(&cs.shape)) opacity[t->galley->text()] = t->opacity;
  });
  rig.open();
  EXPECT_FLOAT_EQ(opacity["on"], 1);
  EXPECT_FLOAT_EQ(opacity["off"], 0.4f);
}

TEST(MenuRows, LongLabelsAreCutAtTheirEnd) {
  const std::string long_text(120, 'W');
  Rig rig({head(long_text), Item::action("long", long_text)});
  std::vector<std::string> texts;
  rig.after([&](Ui& ui) {
    if (!rig.out().open) return;
    // The hook runs again with each pass, and without this the texts would pile up past the two
    // expected.
    texts.clear();
    vask_toolkit::Painter p(ui.ctx(), {vask_toolkit::Order::Foreground, level_id(rig.menu(), 0)}, Rect::everything());
    for (auto& cs : p.shapes_since(0))
      if (auto* t = std::get_if<shape::Text>(&cs.shape)) texts.push_back(t->galley->text());
  });
  rig.open();
  ASSERT_EQ(texts.size(), 2u);
  for (const std::string& t : texts) {
    EXPECT_TRUE(t.starts_with("WWWW")) << t;
    EXPECT_TRUE(t.ends_with("\u2026")) << t;
    // Compared in bytes: the "…" takes three, so the text must have lost more than that to come
    // out shorter.
    EXPECT_LT(t.size(), long_text.size());
  }
  // Such labels would need far more, so the level stops at its outer maximum.
  EXPECT_FLOAT_EQ(rig.rect_of("menu:level:0").width(), 375);
}

// A shortcut ends 8 points before the row's right edge and takes at most half the row's width;
// a danger entry keeps its red text and shortcut while highlighted.
TEST(MenuRows, ShortcutsEndBeforeTheRowsEdgeAndDangerStaysRed) {
  Item danger = Item::action("del", "Delete");
  danger.danger = true;
  danger.shortcut = "D";
  Item long_key = Item::action("lk", "K");
  long_key.shortcut = std::string(80, 'Q');
  Rig rig({danger, long_key});
  // Keyed by the first four bytes, which are the same whether or not a text was cut: "Dele" for
  // the label, "D" for its shortcut, "QQQQ" for the long one.
  std::map<std::string, std::pair<Vec2, std::shared_ptr<const vask_toolkit::Galley>>> texts;
  rig.after([&](Ui& ui) {
    if (!rig.out().open) return;
    vask_toolkit::Painter p(ui.ctx(), {vask_toolkit::Order::Foreground, level_id(rig.menu(), 0)}, Rect::everything());
    for (auto& cs : p.shapes_since(0))
      if (auto* t = std::get_if<shape::Text>(&cs.shape)) texts[t->galley->text().substr(0, 4)] = {t->pos, t->galley};
  });
  rig.open();
  rig.key(Key::ArrowDown);  // highlights the danger entry
  ASSERT_TRUE(rig.state() && rig.state()->highlight.at(0) == 0u);
  const Rect del = rig.rect_of("menu:del"), lk = rig.rect_of("menu:lk");
  // Checked first, because indexing the map with a missing key would insert an empty galley and
  // the lines below would read through it.
  ASSERT_TRUE(texts.contains("QQQQ") && texts.contains("D") && texts.contains("Dele"));
  const auto& [qpos, q] = texts["QQQQ"];
  EXPECT_TRUE(q->text().ends_with("\u2026"));
  EXPECT_LE(q->size().x, lk.width() / 2);
  EXPECT_FLOAT_EQ(qpos.x + q->size().x, lk.max.x - 8);
  EXPECT_FLOAT_EQ(texts["D"].first.x + texts["D"].second->size().x, del.max.x - 8);

  const auto error = vask_theme::to_toolkit(vask_theme::Tokens::current().form_error);
  for (const char* first : {"D", "Dele"}) {
    const auto& g = texts[first].second;
    // Guards the look at the first glyph, whose colour stands for the whole text.
    ASSERT_FALSE(g->rows.empty() || g->rows[0].glyphs.empty()) << first;
    EXPECT_EQ(g->rows[0].glyphs[0].color, error) << first;
  }
}

TEST(MenuLabels, ChordLabels) {
  EXPECT_EQ(chord_label("Ctrl+Shift+Z"), "\u2318\u21e7Z");
  // Symbols stay in the order the text gives; they are replaced in place, not sorted. A key
  // without modifiers passes through unchanged.
  EXPECT_EQ(chord_label("Alt+Ctrl+X"), "\u2325\u2318X");
  EXPECT_EQ(chord_label("F5"), "F5");
}

}  // namespace
}  // namespace vask_ui::menu
