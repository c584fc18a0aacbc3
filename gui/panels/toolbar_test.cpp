/*
 * Checks the toolbar's rules, the last-RIP card's colours and bar lengths, and the queue strip's
 * texts by calling plain functions, with no window or application. The expected strings are
 * compared whole, so a change of wording, spacing or rounding in those functions has to be made
 * here too. Inputs sit mostly on the edges: one step either side of a threshold, zero amounts, a
 * missing printer, a missing channel list.
 */
#include <gtest/gtest.h>

#include "gui/panels/toolbar.hpp"

namespace corvel_gui::panels {
namespace {

TEST(Toolbar, CompactBelowTheBandWidth) {
  EXPECT_TRUE(compact(1155));
  EXPECT_TRUE(compact(1155.9f));
  // The limit itself is already full width, because the comparison is strict.
  EXPECT_FALSE(compact(1156));
}

TEST(Toolbar, RipRefusalNamesWhatIsMissing) {
  EXPECT_EQ(rip_refusal(false, 0), "Choose a printer first");
  // With both the printer and the artwork missing, or artwork alone present, the printer is what
  // gets named.
  EXPECT_EQ(rip_refusal(false, 3), "Choose a printer first");
  EXPECT_EQ(rip_refusal(true, 0), "Add artwork to the sheet first");
  EXPECT_EQ(rip_refusal(true, 1), std::nullopt);
}

TEST(Toolbar, FilmReadoutRoundsBothNumbers) {
  // 2.469 is rounded from the full length; multiplying the displayed 1.23 would give $2.46 and
  // fail here.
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
    // A failing row is told apart by its transport and switch; 255 stands for no cutter in that
    // message.
    EXPECT_EQ(a.label, c.label) << int(c.transport.value_or(255)) << c.simulate;
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.takes_file, c.file);
  }
  EXPECT_EQ(cut_action(true, 1).hover, "Cut it in Tavelon's simulator (no cutter): the job is then marked cut");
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
  // The pairs pin the thresholds: on the light track 230, 230, 230 stays but one more in blue
  // turns it into 190 grey, and on the dark track 40, 40, 40 stays but one less in blue gives 15.
  for (const auto& c : cases) EXPECT_EQ(bar_colour(c.ink, c.dark), c.bar) << int(c.ink[0]) << c.dark;
}

TEST(LastRipCard, UnknownChannelIsGreyAndEmptyAmountsGiveEmptyBars) {
  std::vector<corvel_core::config::ChannelDef> channels(1);
  channels[0].name = "W";
  channels[0].preview_rgb = Rgb{250, 250, 250};
  EXPECT_EQ(channel_colour(&channels, "W"), (Rgb{250, 250, 250}));
  EXPECT_EQ(channel_colour(&channels, "K"), (Rgb{128, 128, 128}));
  EXPECT_EQ(channel_colour(nullptr, "W"), (Rgb{128, 128, 128}));
  // Nothing out of nothing must give an empty bar, not the result of dividing by zero.
  EXPECT_EQ(fill_fraction(0, 0), 0);
  EXPECT_DOUBLE_EQ(fill_fraction(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(fill_fraction(4, 4), 1);
}

}  // namespace
}  // namespace corvel_gui::panels

#include "core/layout/layout.hpp"

namespace corvel_gui::panels {
namespace {

TEST(QueueStrip, SheetSummaryCountsPiecesAndFilmUsed) {
  corvel_core::layout::Layout l;
  l.sheet_width_mm = 100;
  l.sheet_length_mm = 200;
  l.items.resize(1);
  l.items[0].width_mm = 50;
  l.items[0].height_mm = 40;
  l.placements.resize(1);
  // One 50 × 40 piece covers 2000 of 20000 square millimetres, which is 10 %.
  EXPECT_EQ(sheet_summary(l), "1 piece, 100 × 200 mm sheet, 10 % of the film used");
  l.placements.resize(2);
  EXPECT_EQ(sheet_summary(l), "2 pieces, 100 × 200 mm sheet, 20 % of the film used");
  // A sheet without length has no area to divide by, so the share is reported as 0 %.
  l.sheet_length_mm = 0;
  EXPECT_EQ(sheet_summary(l), "2 pieces, 100 × 0 mm sheet, 0 % of the film used");
}

TEST(QueueStrip, RipLineRoundsThePercentageDown) {
  EXPECT_EQ(rip_line("Ripping", "dithering", 0.999f), "Ripping  dithering  99 %");
  // An empty message keeps the gaps on both sides of it, hence four spaces in a row.
  EXPECT_EQ(rip_line("Ripping", "", 1), "Ripping    100 %");
}

}  // namespace
}  // namespace corvel_gui::panels
