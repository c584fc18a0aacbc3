#include <gtest/gtest.h>

#include "gui/panels/toolbar.hpp"

namespace corvel_gui::panels {
namespace {

TEST(Toolbar, CompactBelowTheBandWidth) {
  EXPECT_TRUE(compact(1155));
  EXPECT_TRUE(compact(1155.9f));
  EXPECT_FALSE(compact(1156));
}

TEST(Toolbar, RipRefusalNamesWhatIsMissing) {
  EXPECT_EQ(rip_refusal(false, 0), "Choose a printer first");
  EXPECT_EQ(rip_refusal(false, 3), "Choose a printer first");
  EXPECT_EQ(rip_refusal(true, 0), "Add artwork to the sheet first");
  EXPECT_EQ(rip_refusal(true, 1), std::nullopt);
}

TEST(Toolbar, FilmReadoutRoundsBothNumbers) {
  EXPECT_EQ(film_readout(1234.5, 2), "1.23 m  $2.47");
  EXPECT_EQ(film_readout(0, 5), "0.00 m  $0.00");
}

TEST(Toolbar, UnverifiedTipCountsAndNamesOpenItems) {
  EXPECT_EQ(unverified_tip({}), std::nullopt);
  EXPECT_EQ(unverified_tip({"P2"}), "1 calibration item still open for this printer and film (P2). Click to calibrate.");
  EXPECT_EQ(unverified_tip({"P1", "P3"}),
            "2 calibration items still open for this printer and film (P1, P3). Click to calibrate.");
}

TEST(Toolbar, CutActionFollowsTheTransport) {
  struct Case {
    bool simulate;
    std::optional<uint8_t> transport;
    const char* label;
    const char* command;
    bool file;
  } cases[] = {
      {false, 0, "Write cut file", "cut.write", true},  {false, 1, "Write cut file", "cut.write", true},
      {false, 2, "Send cut", "cut.send", false},        {false, 3, "Send cut", "cut.send", false},
      {false, 4, "Send cut", "cut.send", false},        {false, 5, "Simulate cut", "cut.send", false},
      {false, std::nullopt, "Send cut", "cut.send", false},
      {true, 1, "Simulate cut", "cut.send", false},     {true, std::nullopt, "Simulate cut", "cut.send", false},
  };
  for (const auto& c : cases) {
    const CutAction a = cut_action(c.simulate, c.transport);
    EXPECT_EQ(a.label, c.label) << int(c.transport.value_or(255)) << c.simulate;
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.takes_file, c.file);
  }
  EXPECT_EQ(cut_action(true, 1).hover, "Cut it in Tavelon's simulator (no cutter): the job log is not changed");
}

}  // namespace
}  // namespace corvel_gui::panels

#include "gui/panels/last_rip.hpp"

namespace corvel_gui::panels {
namespace {

TEST(LastRipCard, BarColoursStayVisibleOnTheirTrack) {
  struct Case {
    Rgb ink;
    bool dark;
    Rgb bar;
  } cases[] = {
      {{255, 255, 255}, false, {190, 190, 190}}, {{255, 255, 255}, true, {255, 255, 255}},
      {{0, 0, 0}, true, {15, 15, 15}},           {{0, 0, 0}, false, {0, 0, 0}},
      {{230, 230, 231}, false, {190, 190, 190}}, {{230, 230, 230}, false, {230, 230, 230}},
      {{40, 40, 39}, true, {15, 15, 15}},        {{40, 40, 40}, true, {40, 40, 40}},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_colour(c.ink, c.dark), c.bar) << int(c.ink[0]) << c.dark;
}

TEST(LastRipCard, UnknownChannelIsGreyAndEmptyAmountsGiveEmptyBars) {
  std::vector<corvel_core::config::ChannelDef> channels(1);
  channels[0].name = "W";
  channels[0].preview_rgb = Rgb{250, 250, 250};
  EXPECT_EQ(channel_colour(&channels, "W"), (Rgb{250, 250, 250}));
  EXPECT_EQ(channel_colour(&channels, "K"), (Rgb{128, 128, 128}));
  EXPECT_EQ(channel_colour(nullptr, "W"), (Rgb{128, 128, 128}));
  EXPECT_EQ(fill_fraction(0, 0), 0);
  EXPECT_DOUBLE_EQ(fill_fraction(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(fill_fraction(4, 4), 1);
}

}  // namespace
}  // namespace corvel_gui::panels
