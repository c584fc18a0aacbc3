/*
 * Runs the media sections in a headless window and checks both what they show and what they write
 * into the preset. The window tests build a Rig for one list of channels, find controls by their
 * accessible label, act on them, and then read the preset, the accessibility tree or the painted
 * texts. The tree is a snapshot of the last frame, so a test that writes to the preset directly
 * has to call frame() before it looks again. The changed flag gathers over frames and stays set
 * until a test clears it. The last test calls the two text helpers alone, with no window.
 */
#include "gui/settings/media.hpp"

#include <gtest/gtest.h>

#include <set>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::settings {
namespace {

namespace tk = vask_toolkit;
using corvel_core::config::ChannelDef;
using corvel_core::config::InkKind;
using corvel_core::config::MediaPreset;

ChannelDef ch(std::string name, InkKind ink) { return ChannelDef{std::move(name), ink, std::nullopt, std::nullopt, 0}; }
// The result of make is dereferenced unchecked, so the name has to be one that SpotName accepts.
ChannelDef spot(std::string name) { return ch(name, InkKind::spot(*corvel_core::config::SpotName::make(name))); }

std::vector<ChannelDef> cmyk() {
  return {ch("C", InkKind::Cyan), ch("M", InkKind::Magenta), ch("Y", InkKind::Yellow), ch("K", InkKind::Black)};
}
// Appends to its own copy of the base list. The order is kept, and the limit rows are expected in
// that same order.
std::vector<ChannelDef> with(std::vector<ChannelDef> base, std::vector<ChannelDef> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}
std::vector<ChannelDef> white_orange() { return with(cmyk(), {ch("W", InkKind::White), ch("Or", InkKind::Orange)}); }

// The sections over one preset and printer in a headless window, driven as a person would.
struct Rig {
  // Edited in place by the sections. Tests also write to it directly to set up a state that no
  // click would reach.
  MediaPreset media;
  std::vector<ChannelDef> channels;
  // Passed afresh on each frame, so a test can set or swap it after the rig is built.
  ProfilePicker pick;
  bool changed = false;
  // Replaced whole by frame(), which leaves pointers from an earlier node() call dangling. Copy
  // what is needed before the next frame or click.
  tk::TreeUpdate tree;
  tk::testing::Harness h;

  explicit Rig(std::vector<ChannelDef> chs, float width = 480) : channels(std::move(chs)), h({width, 1400}) {
    // Set before the first frame, so a density typed by a test is a real change from 100 %.
    media.white.density = 1;
    // The label lookups need the tree and the elision test needs the painted texts, so both are
    // switched on before the first frame runs.
    h.ctx().enable_a11y();
    h.ctx().record_painted_texts();
    // media_sections stands left of the ||, so it still draws once changed is true; the other way
    // round the window would go blank after the first edit. The callback holds this, so a Rig must
    // not be copied or moved.
    h.set_ui([this](tk::Ui& ui) { changed = media_sections(ui, media, channels, pick) || changed; });
    frame();
  }
  void frame() {
    // Handles left by an earlier frame or another rig are dropped first, so open() finds only
    // positions drawn in this one.
    vask_ui::registry::clear_handles();
    tree = h.run().tree();
  }
  // Gives the first match in the tree's order, or null. The role picks out the control when a
  // label is on more than one node.
  const tk::Node* node(std::string_view label, std::optional<tk::Role> role = {}) const {
    for (const auto& [id, n] : tree.nodes)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
  bool shown(std::string_view label) const { return node(label) != nullptr; }
  // A missing node fails the test without stopping it. The point returned then lies outside the
  // window, so the click that follows lands on no control.
  tk::Vec2 centre(std::string_view label, std::optional<tk::Role> role = {}) const {
    const tk::Node* n = node(label, role);
    EXPECT_TRUE(n && n->bounds) << label;
    return n && n->bounds ? n->bounds->center() : tk::Vec2{-100, -100};
  }
  // The first frame may change the preset after some rows are already drawn; the second shows the
  // result, such as a row that has just appeared.
  void click(tk::Vec2 at) {
    h.click_at(at);
    frame();
    frame();
  }
  // The handle is registered under the section's title. ASSERT leaves only this helper when it
  // isn't found, and the calling test goes on.
  void open(std::string_view title) {
    const auto at = vask_ui::registry::latest_handle("dialog:section:" + std::string(title));
    ASSERT_TRUE(at) << title;
    click(*at);
  }
  // One Backspace has to empty the field, so this relies on the click having selected its whole
  // text. Enter commits the new value.
  void type_in(std::string_view label, const std::string& text) {
    click(centre(label, tk::Role::SpinButton));
    h.key(tk::Key::Backspace);
    h.type(text);
    h.key(tk::Key::Enter);
    frame();
    frame();
  }
  // The press gets a frame of its own before the pointer moves, so the slider sees a drag and not
  // a jump. A negative dx lowers the value.
  void drag(std::string_view label, float dx) {
    const tk::Vec2 c = centre(label, tk::Role::Slider);
    h.move_to(c);
    h.press(c);
    frame();
    h.move_to({c.x + dx, c.y});
    frame();
    h.release({c.x + dx, c.y});
    frame();
    frame();
  }
};

TEST(MediaSections, TheSectionsAndLimitRowsFollowThePrintersChannels) {
  struct Case {
    const char* name;
    std::vector<ChannelDef> channels;
    std::vector<std::string> shown, hidden;
  };
  // Hidden rows tell closed sections from absent ones: with white and orange, Ink limits and
  // Screening show their titles, but "Total (TAC)" and "Serpentine" stay out until they are
  // opened. The last case holds inks outside the CMYK four that still don't call for the extended
  // section.
  const Case cases[] = {
      {"CMYK + white + orange", white_orange(),
       {"White underbase", "Colour", "Extended inks", "Ink limits", "Screening", "Density"},
       {"Total (TAC)", "Serpentine"}},
      {"plain CMYK", cmyk(), {"Colour", "Ink limits", "Screening"}, {"White underbase", "Extended inks", "Density"}},
      {"light inks, varnish, fluorescent yellow and a spot",
       with(cmyk(), {ch("Lc", InkKind::LightCyan), ch("Lm", InkKind::LightMagenta), ch("V", InkKind::Varnish),
                     ch("FY", InkKind::FluorescentYellow), spot("Gold")}),
       {"Colour"},
       {"Extended inks", "White underbase"}},
  };
  for (const Case& c : cases) {
    Rig rig(c.channels);
    for (const auto& s : c.shown) EXPECT_TRUE(rig.shown(s)) << c.name << ": " << s;
    for (const auto& s : c.hidden) EXPECT_FALSE(rig.shown(s)) << c.name << ": " << s;
    // Drawing alone must not report a change, or opening the inspector would mark the sheet as
    // edited.
    EXPECT_FALSE(rig.changed) << c.name;
  }

  // The closed limits: one row per non-white channel by name, one white row for the first white.
  struct Limits {
    const char* name;
    std::vector<ChannelDef> channels;
    std::vector<std::string> rows;  // slider names, in order
  };
  const Limits limits[] = {
      {"plain CMYK", cmyk(), {"C", "M", "Y", "K"}},
      {"extra inks by name", with(cmyk(), {ch("Lc", InkKind::LightCyan), ch("V", InkKind::Varnish), spot("Gold")}),
       {"C", "M", "Y", "K", "Lc", "V", "Gold"}},
      {"two whites", with(cmyk(), {ch("W1", InkKind::White), ch("W2", InkKind::White)}), {"C", "M", "Y", "K", "W1"}},
  };
  for (const Limits& l : limits) {
    Rig rig(l.channels);
    rig.open("Ink limits");
    EXPECT_TRUE(rig.shown("Total (TAC)")) << l.name;
    std::vector<std::pair<float, std::string>> sliders;
    // Takes in all sliders that have bounds, not just those of the limits, so a slider in another
    // open section would break the comparison.
    for (const auto& [id, n] : rig.tree.nodes)
      if (n.role == tk::Role::Slider && n.bounds) sliders.push_back({n.bounds->min.y, n.label});
    // The tree's order need not be the order on screen. The pairs sort by top edge first, which
    // gives the rows from top to bottom.
    std::sort(sliders.begin(), sliders.end());
    std::vector<std::string> names;
    for (const auto& s : sliders) names.push_back(s.second);
    EXPECT_EQ(names, l.rows) << l.name;
    EXPECT_FALSE(rig.changed) << l.name;
  }
}

// The fields show percent and the preset holds fractions: 35 typed is stored as 0.35.
TEST(MediaSections, PercentFieldsStoreFractionsWithinTheirMaximum) {
  Rig rig(white_orange());
  rig.type_in("Density", "35");
  EXPECT_FLOAT_EQ(rig.media.white.density, 0.35f);
  EXPECT_TRUE(rig.changed);

  // Black below shows only with knock-out on, and stops at 60 %.
  EXPECT_FALSE(rig.shown("Black below"));
  rig.click(rig.centre("Knock out black (dark garments)", tk::Role::CheckBox));
  ASSERT_TRUE(rig.media.white.black_knockout);
  // 95 is above this field's maximum, so it is cut to 60 and stored as 60 / 100 = 0.6 rather than
  // refused.
  rig.type_in("Black below", "95");
  EXPECT_FLOAT_EQ(rig.media.white.black_knockout_lightness, 0.6f);

  // Turning it off hides the rows and keeps their values.
  rig.click(rig.centre("Knock out black (dark garments)", tk::Role::CheckBox));
  EXPECT_FALSE(rig.shown("Black below"));
  EXPECT_FLOAT_EQ(rig.media.white.black_knockout_lightness, 0.6f);
}

// Follows the list through three clicks: G(45) becomes G(45), Or(60), then Or(60) alone, then
// Or(60), G(60). Entries are in the order of ticking, not in channel order.
TEST(MediaSections, TickingAnExtendedInkAppendsAFreshEntryAndClearingRemovesIt) {
  Rig rig(with(white_orange(), {ch("G", InkKind::Green)}));
  // The ink rows show only under this method. It is set behind the sections' back, hence the
  // frame() below.
  rig.media.separation.method = corvel_core::config::SeparationMethod::CmykExtended;
  corvel_core::config::ExtendedInk green;
  green.channel = "G";
  green.width = 45;
  green.strength = 0.5f;
  rig.media.separation.inks = {green};
  rig.frame();
  EXPECT_TRUE(rig.shown("Tune hue and pair amounts from the hue-sectors chart (calibration)."));

  rig.click(rig.centre("Use Or ink", tk::Role::CheckBox));
  ASSERT_EQ(rig.media.separation.inks.size(), 2u);
  // A reference into the vector, good only until the next click, which erases an entry and shifts
  // the rest.
  const auto& added = rig.media.separation.inks[1];
  EXPECT_EQ(added.channel, "Or");
  EXPECT_EQ(added.width, 60);
  EXPECT_FLOAT_EQ(added.strength, 1.0f);
  EXPECT_FALSE(added.hue);
  EXPECT_TRUE(added.replaces.empty() && added.equivalent.empty());

  rig.click(rig.centre("Use G ink", tk::Role::CheckBox));
  ASSERT_EQ(rig.media.separation.inks.size(), 1u);
  EXPECT_EQ(rig.media.separation.inks[0].channel, "Or");
  rig.click(rig.centre("Use G ink", tk::Role::CheckBox));
  ASSERT_EQ(rig.media.separation.inks.size(), 2u);
  EXPECT_EQ(rig.media.separation.inks[1].channel, "G") << "ticked again: appended last";
  EXPECT_EQ(rig.media.separation.inks[1].width, 60) << "the old width is gone";

  // With plain CMYK separation no ink rows show and the list stays.
  rig.media.separation.method = corvel_core::config::SeparationMethod::Cmyk;
  rig.frame();
  EXPECT_FALSE(rig.shown("Use Or ink"));
  // Changing the method hides the rows but must not throw away the inks already tuned.
  EXPECT_EQ(rig.media.separation.inks.size(), 2u);
}

TEST(MediaSections, ASpotLimitGetsItsMapEntryOnlyWhenMoved) {
  Rig rig(with(cmyk(), {spot("Gold")}));
  rig.open("Ink limits");
  EXPECT_TRUE(rig.media.ink_limits.channel_percent.empty()) << "showing the row adds nothing";
  EXPECT_FALSE(rig.changed);
  rig.drag("Gold", -60);
  ASSERT_TRUE(rig.media.ink_limits.channel_percent.contains("Gold"));
  // This map holds percent, not fractions. The exact figure depends on the slider's width, so the
  // test asks only for less than full.
  EXPECT_LT(rig.media.ink_limits.channel_percent.at("Gold"), 100);
  EXPECT_TRUE(rig.changed);
}

TEST(MediaSections, AValueOfNoChoiceShowsAQuestionMark) {
  Rig rig(cmyk());
  // No entry of the drop-down equals this value, so combo passes on no current index instead of
  // falling back to the first choice.
  rig.media.color.intent = static_cast<corvel_core::config::Intent>(9);
  rig.frame();
  const tk::Node* intent = rig.node("Intent", tk::Role::ComboBox);
  ASSERT_TRUE(intent);
  EXPECT_EQ(intent->value.value_or(""), "?");
}

TEST(MediaSections, TheOutputProfileButtonAndItsReset) {
  Rig rig(cmyk());
  EXPECT_TRUE(rig.shown("Output profile, Built-in (uncalibrated)"));
  EXPECT_FALSE(rig.shown("Use the built-in model"));
  // Answers within the frame of the click, where a real dialog would call the continuation later.
  rig.pick = [](std::function<void(std::string)> chosen) { chosen("/some/where/film.icc"); };
  rig.click(rig.centre("Output profile, Built-in (uncalibrated)"));
  EXPECT_EQ(rig.media.color.output_profile, "/some/where/film.icc");
  EXPECT_TRUE(rig.changed);
  EXPECT_TRUE(rig.shown("Output profile, film.icc"));

  // Cleared by hand, as the flag is still set from the pick above.
  rig.changed = false;
  rig.click(rig.centre("Use the built-in model"));
  // The reset stores the word "builtin", not an empty path; the two give different button texts.
  EXPECT_EQ(rig.media.color.output_profile, "builtin");
  EXPECT_TRUE(rig.changed);
  EXPECT_TRUE(rig.shown("Output profile, Built-in (uncalibrated)"));

  // A cancelled dialog changes nothing.
  rig.changed = false;
  // Cancelling means that the continuation isn't called at all.
  rig.pick = [](std::function<void(std::string)>) {};
  rig.click(rig.centre("Output profile, Built-in (uncalibrated)"));
  EXPECT_EQ(rig.media.color.output_profile, "builtin");
  EXPECT_FALSE(rig.changed);
}

TEST(MediaSections, ALongProfileNameIsCutToOneLineBesideItsReset) {
  Rig rig(cmyk());
  const tk::Node* builtin = rig.node("Output profile, Built-in (uncalibrated)");
  ASSERT_TRUE(builtin && builtin->bounds);
  // Copied out now, because the frames below replace the tree that builtin points into.
  const float one_line = builtin->bounds->height();
  const std::string name = "a-rather-long-output-profile-for-the-matte-dtf-film-on-printer-two-2026.icc";
  rig.media.color.output_profile = "/profiles/" + name;
  rig.frame();
  rig.frame();
  // The label still carries the whole name although the painted text is cut, so the lookup works
  // with the full string.
  const tk::Node* button = rig.node("Output profile, " + name);
  const tk::Node* reset = rig.node("Use the built-in model");
  ASSERT_TRUE(button && button->bounds && reset && reset->bounds);
  EXPECT_FLOAT_EQ(button->bounds->height(), one_line);
  // Both on the row's line, the reset whole and inside the window.
  EXPECT_LE(button->bounds->max.x, reset->bounds->min.x);
  EXPECT_NEAR(button->bounds->center().y, reset->bounds->center().y, 1);
  EXPECT_FLOAT_EQ(reset->bounds->width(), 28);
  EXPECT_LE(reset->bounds->max.x, 480);
}

// Too narrow for the built-in model's whole name, the button keeps its state word rather
// than "Built-in…"; the whole name is on hover.
TEST(MediaSections, TheBuiltInProfileKeepsItsStateWordWhenShortened) {
  for (const float width : {480.0f, 300.0f}) {
    SCOPED_TRACE(width);
    Rig rig(cmyk(), width);
    const std::string_view expect = width > 400 ? "Built-in (uncalibrated)" : "Uncalibrated";
    EXPECT_TRUE(rig.shown("Output profile, " + std::string(expect)));
    bool painted = false;
    for (const auto& t : rig.h.ctx().painted_texts()) {
      // An elided match counts as not painted, and so does a text that was not drawn at all.
      if (t.text == expect) painted = !t.elided;
      EXPECT_EQ(t.text.find("Built-in\u2026"), std::string::npos) << t.text;
    }
    EXPECT_TRUE(painted) << expect;
  }
}

// The choke's two fields stand side by side where the field column holds both, else one under
// the other; never past the column's end (the inspector at its least width is 270 points).
TEST(MediaSections, TheChokesFieldsStayInsideTheFieldColumn) {
  for (const float width : {480.0f, 256.0f}) {
    SCOPED_TRACE(width);
    Rig rig(white_orange(), width);
    // The Print drop-down's right edge stands for the end of the field column.
    const tk::Node* column = rig.node("Print", tk::Role::ComboBox);
    const tk::Node* x = rig.node("Choke x", tk::Role::SpinButton);
    const tk::Node* y = rig.node("Choke y", tk::Role::SpinButton);
    ASSERT_TRUE(column && column->bounds && x && x->bounds && y && y->bounds);
    EXPECT_LE(x->bounds->max.x, column->bounds->max.x + 0.5f);
    EXPECT_LE(y->bounds->max.x, column->bounds->max.x + 0.5f);
    if (width > 400) EXPECT_NEAR(x->bounds->center().y, y->bounds->center().y, 0.5f);  // one line
    else EXPECT_GE(y->bounds->min.y, x->bounds->max.y);                                  // one under the other
  }
}

TEST(MediaSections, ShortNames) {
  // A trailing slash is ignored and a backslash separates too. Where the last part is no plain
  // name, as in "a/.." or "/", the whole text comes back.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/", "b"}, {"/x/y/film.icc", "film.icc"}, {"film.icc", "film.icc"}, {"a/..", "a/.."},
      {"..", ".."},  {"/", "/"},                     {"", ""},                 {"C:\\p\\x.icm", "x.icm"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(short_name(in), out) << in;
  EXPECT_EQ(profile_text("builtin"), "Built-in (uncalibrated)");
  EXPECT_EQ(profile_text(""), "");
}

}  // namespace
}  // namespace corvel_gui::settings
