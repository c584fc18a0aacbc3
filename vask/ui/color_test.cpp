/*
 * Drives the colour model, the picker and the well through a headless toolkit harness and checks
 * bytes, kept HSV, painted shapes and the accessibility tree. The plain functions are tested by
 * tables of cases; the widgets run inside two rigs, each of which redraws its widget on a harness
 * run and records what that pass produced. Tests find parts by the names they publish in the
 * registry or by label and role in the tree, send pointer and key events there, then run a frame
 * before reading results. Some effects show only one frame later, so the number of frames run
 * between an event and its check matters.
 */
#include "vask/ui/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/registry.hpp"

namespace {

using namespace vask_toolkit;
using vask_ui::color::Hsv;
using vask_ui::color::Rgb;
namespace color = vask_ui::color;
namespace registry = vask_ui::registry;

TEST(ColourHex, ReadsSixDigitsAfterAnyHashesAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<Rgb> want;
  };
  const Case cases[] = {
      {" #ff8800 ", Rgb{255, 136, 0}}, {"ff8800", Rgb{255, 136, 0}}, {"##FF8800", Rgb{255, 136, 0}},
      {"\t#0a7fC3\n", Rgb{10, 127, 195}}, {"#fff", std::nullopt}, {"#ff880", std::nullopt},
      {"#ff8800aa", std::nullopt}, {"#gg0000", std::nullopt}, {"#ff 8800", std::nullopt},
      {"", std::nullopt}, {"#", std::nullopt}, {"#ff88-0", std::nullopt},
      {"\u00A0#ff8800\u3000", Rgb{255, 136, 0}}, {"#ff\u00A08800", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(color::parse_hex(c.text), c.want) << '"' << c.text << '"';
  // Single-digit nibbles keep their zero and letters are upper case: 10 gives 0A, 127 gives 7F and
  // 195 is 12 * 16 + 3, so C3.
  EXPECT_EQ(color::hex_text({10, 127, 195}), "#0A7FC3");
  EXPECT_EQ(color::hex_text({0, 0, 0}), "#000000");
}

TEST(ColourModel, HueAndSaturationOnLinearLightValueOnTheSrgbCurve) {
  struct Case {
    Rgb rgb;
    Hsv want;
  };
  // Orange: green decodes to 0.2158 of red, so the hue is 0.2158 / 6, not the 0.0837 that
  // the encoded bytes would give. A grey's value is its own encoded level.
  const Case cases[] = {
      {{255, 0, 0}, {0, 1, 1}},
      {{255, 128, 0}, {0.2158605f / 6, 1, 1}},
      {{0, 0, 255}, {4.0f / 6, 1, 1}},
      {{128, 128, 128}, {0, 0, 128 / 255.0f}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  // Blue is the largest channel in the third case, so its hue is (0 - 0) / 1 + 4, divided by 6.
  // Black and the grey have no spread between channels and keep the default hue 0.
  for (const Case& c : cases) {
    const Hsv got = color::hsv_of(c.rgb);
    EXPECT_NEAR(got.h, c.want.h, 1e-4) << color::hex_text(c.rgb);
    EXPECT_NEAR(got.s, c.want.s, 1e-4) << color::hex_text(c.rgb);
    EXPECT_NEAR(got.v, c.want.v, 1e-4) << color::hex_text(c.rgb);
  }
  // Every byte triple of a coarse grid survives the round trip.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 51) {
        // The steps 17, 15 and 51 all divide 255, so both ends of every channel are in the grid:
        // 16 * 18 * 6 = 1728 triples. The picker relies on this round trip, since it trusts its
        // kept triple only while that maps back onto the same bytes.
        const Rgb c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        ASSERT_EQ(color::rgb_of(color::hsv_of(c)), c) << color::hex_text(c);
      }
  // The hue wraps: 1.25 and -0.75 are the hue at 0.25.
  EXPECT_EQ(color::rgb_of({1.25f, 1, 1}), color::rgb_of({0.25f, 1, 1}));
  // Subtracting the floor wraps negative hues as well: -0.75 - (-1) = 0.25. Truncation toward zero
  // would leave -0.75.
  EXPECT_EQ(color::rgb_of({-0.75f, 1, 1}), color::rgb_of({0.25f, 1, 1}));
}

TEST(ColourArrows, EachKeyCountsOncePerFrameAndOppositesCancel) {
  vask_toolkit::testing::Harness h;
  Vec2 got;
  h.set_ui([&](Ui& ui) { got = color::arrows(ui.ctx()); });
  h.key(Key::ArrowRight);
  h.key(Key::ArrowRight);
  h.key(Key::ArrowUp);
  h.run();
  // Two presses of Right within one frame still give 1, because key_pressed answers yes or no; Up
  // gives 0 - 1 = -1.
  EXPECT_EQ(got, Vec2(1, -1));
  h.key(Key::ArrowLeft);
  h.key(Key::ArrowRight);
  h.push(event::Key{Key::ArrowDown, true, true, {}});  // a repeat is a press
  h.run();
  EXPECT_EQ(got, Vec2(0, 1));
  // With no new events the direction falls back to zero, so a press acts in one frame only.
  h.run();
  EXPECT_EQ(got, Vec2(0, 0));
}

// Returns the rectangle published under a name, or nothing. When several entries share the name
// the last in the list wins. The rectangle is copied out, so it stays usable after the registry is
// cleared for the next pass.
std::optional<Rect> rect_named(std::string_view name) {
  return registry::RECTS.with([&](auto& items) -> std::optional<Rect> {
    std::optional<Rect> out;
    for (const auto& e : items)
      if (e.name == name) out = e.rect;
    return out;
  });
}

// The pointer returned points into the tree passed in. Once a rig's frame() has replaced its tree,
// the node must be looked up again.
const Node* node_labelled(const TreeUpdate& tree, std::string_view label, Role role) {
  for (const auto& [id, n] : tree.nodes)
    if (n.label == label && n.role == role) return &n;
  return nullptr;
}

// Ctrl+A held across a frame, as the text editor reads held keys.
void select_all(vask_toolkit::testing::Harness& h) {
  h.set_modifiers(Modifiers::cmd());
  h.push(event::Key{Key::A, true, false, Modifiers::cmd()});
  h.run();
  // The key is released and the modifiers are cleared in frames of their own, so that text typed
  // next arrives as plain characters and replaces the selection.
  h.push(event::Key{Key::A, false, false, Modifiers::cmd()});
  h.run();
  h.set_modifiers({});
  h.run();
}

// The picker on its own, in the screen's root scope.
struct PickerRig {
  vask_toolkit::testing::Harness h{{400, 400}};
  Rgb rgb;
  // What the latest pass returned; each pass overwrites it, so it speaks for the last frame run
  // and not for the whole test.
  bool changed = false;
  Id id = Id::from("picker under test");
  Id hex_id;  // of the picker's hex field, which keeps its text under it while focused
  // Only the shapes the picker itself added in the latest pass, in painting order.
  std::vector<ClippedShape> shapes;
  TreeUpdate tree;

  explicit PickerRig(Rgb start) : rgb(start) {
    // The closure holds this, so a rig has to stay where it was built: a copy or a move would
    // leave the harness drawing into the old object.
    h.set_ui([this](Ui& ui) {
      // Emptying the registry at the start of a pass makes a name found afterwards mean that the
      // part was shown in that pass.
      registry::clear_handles();
      hex_id = color::hex_field_id(ui, "picker");
      Painter p = ui.painter();
      // Counting the shapes before the picker runs lets shapes_since cut off whatever was painted
      // earlier.
      const size_t before = p.shape_count();
      changed = color::colour_picker(ui, id, rgb);
      shapes = p.shapes_since(before);
    });
    // One frame is run here so that the accessors below, which dereference without a check, have
    // published rectangles and a kept triple to read.
    frame();
  }
  void frame() {
    auto r = h.run();
    tree = r.tree();
  }
  Rect square() const { return *rect_named("colour:square"); }
  Rect hue() const { return *rect_named("colour:hue"); }
  Rect hex() const { return *rect_named("colour:picker:hex"); }
  // The picker stores this triple at the end of each pass, including passes without an edit, under
  // the same salted id.
  Hsv kept() { return *h.ctx().temp<Hsv>(id.with("hsv")); }
  void click(Vec2 at) {
    h.click_at(at);
    frame();
  }
  // All the keys land in one frame, so opposite arrows cancel and a repeated key counts once.
  // Several steps in one direction need several calls.
  void keys(std::initializer_list<Key> ks) {
    for (Key k : ks) h.key(k);
    frame();
  }
  // Focuses the field at `r`, selects its text and types `text` over it.
  void type_over(Rect r, const std::string& text) {
    h.click_at(r.center());
    // Lets the click settle before Ctrl+A is sent, so the shortcut reaches a field that already
    // has the focus.
    h.run_until_still();
    select_all(h);
    h.type(text);
    frame();
  }
};

TEST(ColourPicker, SquareAndBarSizesMeshesAndMarkers) {
  PickerRig rig({255, 0, 0});
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // The square is as wide as the picker's content, and its height is 0.66 of that: 240 * 0.66 =
  // 158.4.
  EXPECT_FLOAT_EQ(rig.square().width(), 240);
  EXPECT_FLOAT_EQ(rig.square().height(), 158.4f);
  EXPECT_FLOAT_EQ(rig.hue().width(), 240);
  EXPECT_FLOAT_EQ(rig.hue().height(), 14);
  std::vector<size_t> meshes;
  std::vector<std::pair<float, Stroke>> rings;
  for (const ClippedShape& cs : rig.shapes) {
    if (const auto* m = std::get_if<shape::MeshShape>(&cs.shape)) meshes.push_back(m->mesh->vertices.size());
    if (const auto* c = std::get_if<shape::Circle>(&cs.shape)) rings.push_back({c->radius, c->stroke});
  }
  // A grid of 24 by 24 cells has 25 by 25 corners, and the bar's 72 steps have 73 corners on each
  // of two rows. The square's mesh comes first.
  EXPECT_EQ(meshes, (std::vector<size_t>{25 * 25, 73 + 73}));
  const vask_theme::Color dark = t.fixed[9], light = t.fixed[8];
  // The dark ring is faded by scaling all four premultiplied channels by 0.42. Scaling alpha alone
  // would leave the colour too strong for its coverage.
  const Color outer = Color::premultiplied(static_cast<uint8_t>(std::lround(dark.r * 0.42)),
                                           static_cast<uint8_t>(std::lround(dark.g * 0.42)),
                                           static_cast<uint8_t>(std::lround(dark.b * 0.42)),
                                           static_cast<uint8_t>(std::lround(dark.a * 0.42)));
  const Color inner = Color::premultiplied(light.r, light.g, light.b, light.a);
  ASSERT_EQ(rings.size(), 4u);
  // Each marker is a wide dark ring with a thin light one of the same radius over it, so it shows
  // on pale and on deep colours. Radius 6 belongs to the square, 5 to the bar.
  const std::pair<float, Stroke> want[] = {{6, {3, outer}}, {6, {1.5f, inner}}, {5, {3, outer}}, {5, {1.5f, inner}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rings[i].first, want[i].first) << i;
    EXPECT_EQ(rings[i].second.width, want[i].second.width) << i;
    EXPECT_EQ(rings[i].second.color, want[i].second.color) << i;
  }
  // The square's top-right vertex is the hue at full strength; its bottom row black.
  const auto& sq = *std::get<shape::MeshShape>(rig.shapes[0].shape).mesh;
  // Vertices run row by row from the top left, 25 to a row. Index 24 ends the top row, at
  // saturation 1 and brightness 1; index 0 has saturation 0, hence white; 24 * 25 + 7 lies in the
  // bottom row, where brightness is 0.
  EXPECT_EQ(sq.vertices[24].color, Color::rgb(255, 0, 0));
  EXPECT_EQ(sq.vertices[0].color, Color::white());
  EXPECT_EQ(sq.vertices[24 * 25 + 7].color, Color::black());
  // Each of the 24 * 24 cells is two triangles of three indices, 3456 in all.
  EXPECT_EQ(sq.indices.size(), 24u * 24 * 6);
}

// A focused part is painted mesh, outline, marker, then the focus ring over them: a marker at
// the edge stays under the ring.
TEST(ColourPicker, TheFocusRingComesAfterTheMarker) {
  PickerRig rig({255, 0, 0});
  for (const Rect part : {rig.square(), rig.hue()}) {
    // Clicking one point inside the right edge does two things at once: it focuses the part and
    // puts its marker at the edge, where marker and ring meet.
    rig.click({part.max.x - 1, part.center().y});
    std::vector<std::string> order;
    bool in_part = false;
    for (const ClippedShape& cs : rig.shapes) {
      if (const auto* m = std::get_if<shape::MeshShape>(&cs.shape)) {
        // Both meshes start with the vertex at their rectangle's top-left corner, which tells the
        // square's mesh from the bar's.
        in_part = m->mesh->vertices.front().pos == part.min;
        if (in_part) order.push_back("mesh");
      } else if (!in_part || order.size() == 5) {
        // No further mesh follows the bar to end its run, so the list stops at five entries;
        // otherwise the rectangles of the fields below would be counted too.
        continue;
      } else if (const auto* r = std::get_if<shape::RectShape>(&cs.shape)) {
        // The outline's stroke is 1 wide and the focus ring's is 2, which is enough to tell the
        // two rectangles apart.
        order.push_back(r->stroke.width == 2 ? "ring" : "outline");
      } else if (std::holds_alternative<shape::Circle>(cs.shape)) {
        order.push_back("marker");
      }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"mesh", "outline", "marker", "marker", "ring"}));
  }
}

TEST(ColourPicker, AGreyKeepsTheHueChosenOnTheBar) {
  PickerRig rig({200, 40, 40});
  const Rect bar = rig.hue(), sq = rig.square();
  rig.click({bar.min.x + bar.width() / 3, bar.center().y});  // green
  EXPECT_NEAR(rig.kept().h, 1.0f / 3, 0.01);
  const float hue = rig.kept().h;
  // The left edge gives saturation 0. The bytes of a grey carry no hue, so hsv_of alone would fall
  // back to 0, which is red; the kept triple still maps onto these bytes and supplies the green.
  rig.click({sq.min.x, sq.min.y + sq.height() / 2});  // no saturation: a grey
  EXPECT_EQ(rig.rgb[0], rig.rgb[1]);
  EXPECT_EQ(rig.rgb[1], rig.rgb[2]);
  EXPECT_EQ(rig.kept().h, hue);
  rig.click({sq.max.x - 1, sq.min.y + sq.height() / 2});  // saturated again
  EXPECT_NEAR(color::hsv_of(rig.rgb).h, hue, 0.01);
  // Green above red shows that the kept hue was used. Red would lead if the hue had been worked
  // out from the grey.
  EXPECT_GT(rig.rgb[1], rig.rgb[0]);
}

TEST(ColourPicker, TypingAGreyInTheHexFieldKeepsTheHueMarker) {
  PickerRig rig({30, 90, 220});
  const float hue = rig.kept().h;
  rig.type_over(rig.hex(), "#808080");
  EXPECT_EQ(rig.rgb, (Rgb{128, 128, 128}));
  // Typed bytes go through hsv_of, which gives a grey hue 0; the picker then puts the former hue
  // back because the saturation is 0. The value is carried over unchanged, hence the exact
  // comparison.
  EXPECT_EQ(rig.kept().h, hue);
  EXPECT_EQ(rig.kept().s, 0);
}

TEST(ColourPicker, ArrowsStepTheFocusedSquareAndWrapTheHue) {
  PickerRig rig({255, 0, 0});
  const Rect sq = rig.square();
  rig.click({sq.min.x + sq.width() * 0.9f, sq.min.y + sq.height() / 2});
  ASSERT_TRUE(rig.h.ctx().focused().has_value());
  // The focused square keeps the arrows: no chord or focus move takes them.
  EXPECT_TRUE(rig.h.ctx().focus_keeps_arrows());
  const Hsv start = rig.kept();
  // Opposite arrows in one frame add up to no step, so the triple must be exactly the same and not
  // merely close.
  rig.keys({Key::ArrowLeft, Key::ArrowRight});
  EXPECT_EQ(rig.kept().s, start.s);
  rig.keys({Key::ArrowRight});
  EXPECT_NEAR(rig.kept().s, start.s + 0.02f, 1e-5);
  // One press per frame, since presses of one key within a frame count once. From about 0.92 ten
  // steps of 0.02 would pass 1, so the clamp has to hold it there.
  for (int i = 0; i < 10; ++i) rig.keys({Key::ArrowRight});
  EXPECT_EQ(rig.kept().s, 1);
  rig.keys({Key::ArrowUp});
  EXPECT_NEAR(rig.kept().v, start.v + 0.02f, 1e-5);

  const Rect bar = rig.hue();
  rig.click({bar.min.x, bar.center().y});
  EXPECT_EQ(rig.kept().h, 0);
  EXPECT_TRUE(rig.h.ctx().focus_keeps_arrows());
  // A step is 1/120 of the bar. From 0 it goes to -1/120, and taking off the floor brings it round
  // to 119/120, where saturation would have been clamped.
  rig.keys({Key::ArrowLeft});
  EXPECT_NEAR(rig.kept().h, 119.0f / 120, 1e-6);
  EXPECT_TRUE(rig.changed);
}

// A click that isn't the pointer's (Space or Enter on the focused part, an accessibility
// press) has no point: the colour stays whatever the pointer lies over.
TEST(ColourPicker, AClickFromTheKeyboardOrTheTreeLeavesTheColour) {
  const struct {
    const char* part;
    const char* how;
  } cases[] = {{"Saturation and brightness", "space"}, {"Saturation and brightness", "enter"},
               {"Saturation and brightness", "tree"},  {"Hue", "space"},
               {"Hue", "tree"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " by " + c.how);
    PickerRig rig({200, 40, 40});
    Id id;
    for (const auto& [nid, n] : rig.tree.nodes)
      if (n.label == c.part && n.role == Role::Slider) id = nid;
    const Node* part = rig.tree.find(id);
    ASSERT_TRUE(part && part->bounds);
    // The click focuses the part and sets a colour, so the state to compare is read after it.
    rig.click(part->bounds->center());
    const Rgb before = rig.rgb;
    const Hsv kept = rig.kept();
    // If the pointer's position were used, a point beyond the right and bottom edges would clamp
    // to saturation 1 and brightness 0, turning the colour black; on the bar it would move the hue
    // to the far end.
    rig.h.move_to({395, 395});  // far off the picker
    rig.frame();
    const std::string how = c.how;
    if (how == "tree") {
      rig.h.push(event::A11y{id, A11yAction::Click, {}});
      rig.frame();
    } else {
      rig.keys({how == "space" ? Key::Space : Key::Enter});
    }
    rig.frame();
    EXPECT_EQ(rig.rgb, before);
    EXPECT_EQ(rig.kept(), kept);
  }
}

// The square's and the bar's focus rings mark the keyboard only while the window is focused: a
// window in the background keeps the focus record and nothing in it has the keyboard.
TEST(ColourPicker, TheFocusRingsOnlyWhileTheWindowIsFocused) {
  PickerRig rig({255, 0, 0});
  const vask_theme::Color p = vask_theme::Tokens::current().form_primary;
  const Color primary = Color::premultiplied(p.r, p.g, p.b, p.a);
  const struct {
    const char* name;
    Rect rect;
  } cases[] = {{"square", rig.square()}, {"hue bar", rig.hue()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ring is recognised by its rectangle, 4 points larger on each side than the part,
    // together with its width and colour, so the outline and the other fields' borders don't
    // match.
    auto ringed = [&] {
      for (const auto& cs : rig.shapes)
        if (const auto* s = std::get_if<shape::RectShape>(&cs.shape);
            s && s->rect == c.rect.expand(2 + 2) && s->stroke.width == 2 && s->stroke.color == primary)
          return true;
      return false;
    };
    // Set again for each case, because the one before leaves the window unfocused.
    rig.h.set_window_focused(true);
    rig.click(c.rect.center());
    rig.frame();
    EXPECT_TRUE(ringed());
    rig.h.set_window_focused(false);
    rig.frame();
    rig.frame();
    // The part still has the focus record, so the missing ring can only come from the window's
    // state.
    EXPECT_TRUE(rig.h.ctx().focused().has_value());
    EXPECT_FALSE(ringed());
  }
}

// The focused square and hue bar keep the arrows: a chord bound to an arrow key doesn't see
// them; with the keyboard elsewhere it does.
TEST(ColourPicker, TheFocusedSquareAndHueBarKeepTheArrowsFromChords) {
  const struct {
    const char* where;
    bool kept;
  } cases[] = {{"square", true}, {"hue", true}, {"outside", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    PickerRig rig({200, 40, 40});
    const std::string where = c.where;
    const Vec2 at = where == "square" ? rig.square().center()
                    : where == "hue"  ? rig.hue().center()
                                      : Vec2{395, 395};
    rig.click(at);
    std::vector<vask_commands::keys::Chord> chords;
    // Replaces the rig's own pass so that the chords are read after the picker in the same frame,
    // once the focused part has claimed the arrows. From here on the rig's shapes and changed flag
    // are no longer updated.
    rig.h.set_ui([&](Ui& ui) {
      (void)color::colour_picker(ui, rig.id, rig.rgb);
      chords = vask_ui::commands::pressed_chords(ui.ctx(), false);
    });
    rig.keys({Key::ArrowLeft, Key::ArrowDown});
    EXPECT_EQ(rig.h.ctx().focus_keeps_arrows(), c.kept);
    EXPECT_EQ(chords.empty(), c.kept) << chords.size();
  }
}

TEST(ColourPicker, AChannelAbove255Stores255) {
  PickerRig rig({10, 20, 30});
  const Node* red = node_labelled(rig.tree, "Red", Role::SpinButton);
  ASSERT_TRUE(red && red->bounds);
  // Copied out because the next frame replaces the tree that the node lives in.
  const Rect at = *red->bounds;
  rig.click(at.center());
  rig.h.key(Key::Backspace);
  rig.h.type("300");
  rig.h.key(Key::Enter);
  rig.frame();
  rig.frame();
  // Green and blue stay exactly 20 and 30: a typed channel is written straight into the bytes, and
  // HSV is worked out from them afterwards.
  EXPECT_EQ(rig.rgb, (Rgb{255, 20, 30}));
}

// Each channel's letter is a label of its own, 4 points before its field and centred on the
// field's height, so the tree shows it as the page does.
TEST(ColourPicker, EachChannelIsALetterLabelBeforeItsNamedField) {
  PickerRig rig({10, 20, 30});
  const struct {
    const char *letter, *field, *value;
  } cases[] = {{"R", "Red", "10"}, {"G", "Green", "20"}, {"B", "Blue", "30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    const Node* letter = node_labelled(rig.tree, c.letter, Role::Label);
    const Node* field = node_labelled(rig.tree, c.field, Role::SpinButton);
    ASSERT_TRUE(letter && letter->bounds && field && field->bounds);
    EXPECT_EQ(field->value, c.value);
    EXPECT_FLOAT_EQ(field->bounds->min.x - letter->bounds->max.x, 4);
    EXPECT_FLOAT_EQ(letter->bounds->center().y, field->bounds->center().y);
  }
}

TEST(ColourPicker, AnUnreadableCodeChangesNothingAndGivesWayOnBlur) {
  PickerRig rig({10, 20, 30});
  const Rect hex = rig.hex();
  rig.type_over(hex, "#12zz56");
  // The two z characters make parse_hex return nothing, so the colour is left alone while the text
  // stays in the editor for correction.
  EXPECT_EQ(rig.rgb, (Rgb{10, 20, 30}));
  EXPECT_FALSE(rig.changed);
  const Node* field = node_labelled(rig.tree, "Hex colour", Role::TextInput);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value, "#12zz56");
  EXPECT_EQ(rig.h.ctx().temp<std::string>(rig.hex_id), "#12zz56") << "kept under the field's id";
  rig.click({390, 390});
  // The frame that loses the focus still reads the kept text before dropping it. Only the next one
  // falls back to the colour's own code, here 0A, 14 and 1E for 10, 20 and 30.
  rig.frame();
  field = node_labelled(rig.tree, "Hex colour", Role::TextInput);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value, "#0A141E");
  EXPECT_FALSE(rig.h.ctx().temp<std::string>(rig.hex_id));
}

// A well in a form row, and what it returned each frame.
struct WellRig {
  vask_toolkit::testing::Harness h{{500, 500}};
  Rgb rgb{10, 127, 195};
  Response last;
  TreeUpdate tree;
  // Whether the popover was drawn in the latest pass. A picker closed by Escape or an outside
  // press has already been drawn in that pass, so this turns false one frame later.
  bool popup = false;
  bool escape_after = false;  // an Escape press left for what reads keys after the well
  std::optional<std::string> copied;

  WellRig() {
    h.set_ui([this](Ui& ui) {
      registry::clear_handles();
      ui.add_space(20);
      last = color::well(ui, rgb, "Accent", true);
      popup = rect_named("kit:popup").has_value();
      // Read after the well has run in the same pass, so an Escape the well consumed no longer
      // shows here.
      escape_after = ui.ctx().input().key_pressed(Key::Escape);
    });
    frame();
  }
  void frame() {
    auto r = h.run();
    tree = r.tree();
    // Frames without a copy leave the earlier text in place, so a test may run more frames before
    // checking it.
    if (r.clipboard()) copied = r.clipboard();
  }
  void click(Vec2 at) {
    h.click_at(at);
    frame();
  }
  const Node* node() const { return tree.find(last.id); }
};

TEST(ColourWell, SwatchOpensAndClosesThePopover) {
  WellRig rig;
  EXPECT_FLOAT_EQ(rig.last.rect.width(), 34);
  EXPECT_FLOAT_EQ(rig.last.rect.height(), 28);
  ASSERT_TRUE(rig.node());
  EXPECT_EQ(rig.node()->role, Role::ColorWell);
  EXPECT_EQ(rig.node()->label, "Accent");
  EXPECT_EQ(rig.node()->value, "#0A7FC3");
  EXPECT_EQ(registry::latest_handle("colour:Accent"), rig.last.rect.center());
  EXPECT_TRUE(rect_named("colour:Accent:hex").has_value());
  EXPECT_FALSE(rig.popup);

  const Vec2 swatch = rig.last.rect.center();
  rig.click(swatch);
  rig.frame();
  EXPECT_TRUE(rig.popup);
  ASSERT_TRUE(rect_named("colour:square"));
  EXPECT_TRUE(rect_named("colour:picker:hex"));
  // The swatch closes the popover by its own click. If an earlier frame took the press on it as
  // one outside and closed the popover, this click would open it again.
  rig.click(swatch);
  EXPECT_FALSE(rig.popup);

  rig.click(swatch);
  rig.frame();
  const Rect body = *rect_named("kit:popup");
  rig.click({body.min.x + 3, body.max.y - 3});  // inside, on the frame's margin
  rig.frame();
  EXPECT_TRUE(rig.popup);
  rig.h.key(Key::Escape);
  rig.frame();
  EXPECT_FALSE(rig.escape_after) << "the picker's Escape reaches no dialog around it";
  // The well handles Escape after drawing the popover, so one more frame is needed before it is
  // gone. A click on the swatch is handled before the drawing and needs no such frame.
  rig.frame();
  EXPECT_FALSE(rig.popup);
  rig.h.key(Key::Escape);
  rig.frame();
  EXPECT_TRUE(rig.escape_after) << "with the picker closed, Escape is left for others";

  rig.click(swatch);
  rig.frame();
  rig.click({490, 490});  // outside
  rig.frame();
  EXPECT_FALSE(rig.popup);

  // From the keyboard: Space on the focused swatch opens it, Enter closes it again.
  rig.h.ctx().request_focus(rig.last.id);
  rig.frame();
  rig.h.key(Key::Space);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.popup);
  rig.h.key(Key::Enter);
  rig.frame();
  EXPECT_FALSE(rig.popup);
}

// Two wells of one name on screen at once (the preferences' garment over the proof's) share
// one popup: it shows at the well that opened it, not at both.
TEST(ColourWell, TwoWellsOfOneNameShowTheirPickerOnlyAtTheOneClicked) {
  vask_toolkit::testing::Harness h{{600, 800}};
  Rgb behind{10, 20, 30}, front{200, 100, 50};
  Response first, second;
  size_t popups = 0, squares = 0;
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    ui.add_space(20);
    first = color::well(ui, behind, "Garment", false);
    ui.add_space(300);
    second = color::well(ui, front, "Garment", false);
    // Reset in each pass, so the counts describe the latest pass alone.
    popups = squares = 0;
    registry::RECTS.with([&](auto& items) {
      for (const auto& e : items) {
        popups += e.name == "kit:popup";
        squares += e.name == "colour:square";
      }
    });
  });
  h.run();
  auto click = [&](const Response& well) {
    h.move_to(well.rect.center());
    h.run();
    h.click_at(well.rect.center());
    h.run();
    h.run();
  };
  // The second well goes first, so when the first one opens, the shared opener entry still names
  // the other well and has to be overwritten.
  for (const bool front_one : {true, false}) {
    SCOPED_TRACE(front_one ? "second" : "first");
    // A reference, so the second click uses the rectangle from the latest pass.
    const Response& well = front_one ? second : first;
    click(well);
    EXPECT_EQ(popups, 1u);
    EXPECT_EQ(squares, 1u);
    const std::optional<Rect> body = rect_named("kit:popup");
    ASSERT_TRUE(body);
    EXPECT_GE(body->min.y, well.rect.max.y) << "below the well clicked";
    // The wells are 300 points apart, so a limit of 20 is enough to tie the popover to the one
    // clicked.
    EXPECT_LT(body->min.y, well.rect.max.y + 20);
    click(well);
    EXPECT_EQ(popups, 0u) << "the well that opened it closes it";
  }
  EXPECT_EQ(behind, (Rgb{10, 20, 30}));
  EXPECT_EQ(front, (Rgb{200, 100, 50}));
}

// The picker's hex field keeps its text menu: the menu lies outside the popup's body, and a
// press on one of its rows acts on the field instead of closing the picker.
TEST(ColourWell, TheHexFieldsTextMenuWorksInsideThePicker) {
  WellRig rig;
  rig.click(rig.last.rect.center());
  rig.frame();
  const Vec2 hex = rect_named("colour:picker:hex")->center();
  rig.click(hex);
  rig.h.run_until_still();
  // The selection covers the whole code: copying then yields all of it, and pasting replaces it
  // instead of inserting into it.
  select_all(rig.h);
  auto choose = [&](std::string_view row) {
    rig.h.move_to(hex);
    rig.frame();
    rig.h.press(hex, PointerButton::Secondary);
    rig.frame();
    rig.h.release(hex, PointerButton::Secondary);
    rig.frame();
    rig.frame();
    const std::optional<Rect> at = rect_named("menu:" + std::string(row));
    ASSERT_TRUE(at) << row;
    // Guards the point of the test: a row lying inside the body would not show that a press
    // outside it can belong to the menu. A failed assertion here leaves only this lambda, not the
    // test.
    ASSERT_FALSE(rect_named("kit:popup")->contains(at->center())) << "the row lies outside the body";
    rig.h.move_to(at->center());
    rig.frame();
    rig.click(at->center());
    rig.frame();
    EXPECT_TRUE(rig.popup) << row;
    EXPECT_FALSE(rect_named("menu:text_copy")) << row;
  };
  choose("text_copy");
  EXPECT_EQ(rig.copied, "#0A7FC3");
  choose("text_paste");
  // The pasted text reaches the field as an event of its own, which the test supplies after
  // choosing the row.
  rig.h.push(event::Paste{"#ff8800"});
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.rgb, (Rgb{255, 136, 0}));
  // With the menu gone, a press outside closes the picker again.
  rig.click({490, 490});
  rig.frame();
  EXPECT_FALSE(rig.popup);
}

TEST(ColourWell, TheFocusOutlineOnlyWhileTheWindowHasTheKeyboard) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  vask_toolkit::testing::Harness h{{500, 500}};
  Rgb rgb{10, 127, 195};
  Response last;
  std::vector<Color> outlines;
  size_t rings = 0;  // outside the swatch
  h.set_ui([&](Ui& ui) {
    ui.add_space(20);
    const Painter p = ui.painter();
    const size_t first = p.shape_count();
    last = color::well(ui, rgb, "Accent", false);
    outlines.clear();
    rings = 0;
    for (const auto& cs : p.shapes_since(first))
      if (const auto* r = std::get_if<shape::RectShape>(&cs.shape); r && r->stroke.width > 0) {
        // The border uses the swatch's own rectangle, while the focus ring's is 2 points larger on
        // each side. The filled swatch has no stroke width to count and is skipped above.
        if (r->rect.width() <= last.rect.width())
          outlines.push_back(r->stroke.color);
        else
          ++rings;
      }
  });
  h.run();
  // Asked for once: the focus has to outlast the window losing and regaining the keyboard, as the
  // third case checks.
  h.ctx().request_focus(last.id);
  struct Case {
    bool window;
    vask_theme::Color want;
  };
  // The expected colours hold for a theme without a control border of its own, since such a border
  // would replace the stroke in all three cases.
  for (const Case& c : {Case{true, t.form_primary}, Case{false, t.control_border}, Case{true, t.form_primary}}) {
    h.set_window_focused(c.window);
    h.run();
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0], Color::premultiplied(c.want.r, c.want.g, c.want.b, c.want.a)) << "window " << c.window;
    EXPECT_EQ(rings, c.window ? 1u : 0u) << "window " << c.window;
  }
}

TEST(ColourWell, ChangedOnlyOnTheFrameOfTheEditWithTheNewCodeAsHoverText) {
  WellRig rig;
  const Rect hex = *rect_named("colour:Accent:hex");
  rig.h.click_at(hex.center());
  rig.h.run_until_still();
  select_all(rig.h);
  rig.frame();
  EXPECT_FALSE(rig.last.changed);
  rig.h.type("#ff8800");
  rig.frame();
  EXPECT_EQ(rig.rgb, (Rgb{255, 136, 0}));
  EXPECT_TRUE(rig.last.changed);
  ASSERT_TRUE(rig.node());
  // The hover text is made after the hex field has run, so it carries the new code in the very
  // frame of the edit.
  EXPECT_EQ(rig.node()->description, "#FF8800");
  rig.frame();
  EXPECT_FALSE(rig.last.changed);
  // An edit of the colour from elsewhere is no change of the well's.
  rig.rgb = {1, 2, 3};
  // The hex field is still focused and keeps "#ff8800" as its text. It is parsed only in a frame
  // where the text changed, so it doesn't overwrite the colour set here.
  rig.frame();
  EXPECT_FALSE(rig.last.changed);
}

}  // namespace
