/*
 * Checks how extended inks take their share out of process CMYK, and which separation tables are
 * refused. The helpers build one ten-channel printer, a media preset around a list of rules, and
 * single rules that the tests then edit. Separator::make turns the two configs into substitutes,
 * and split runs on pixels whose results are given to four decimals. The substitutes work on the
 * same pixel in list order, so a later ink finds what the earlier ones left, while its hue weight
 * comes from the pixel as it came in.
 */
#include "core/separate/separate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel_core::separate {
namespace {

using config::ExtendedInk;
using config::InkKind;

config::PrinterConfig printer() {
  config::PrinterConfig p;
  // The quotes in the name must come out escaped in the messages.
  p.name = "Test \"X\"";
  // The position here is the channel index a substitute carries, from 0 for C to 9 for Gold, and
  // the "is not a channel" message lists the names in this order.
  const std::pair<const char*, InkKind> chans[] = {
      {"C", InkKind::Cyan},      {"M", InkKind::Magenta},     {"Y", InkKind::Yellow},
      {"K", InkKind::Black},     {"W", InkKind::White},       {"Red", InkKind::Red},
      {"Orange", InkKind::Orange}, {"Green", InkKind::Green}, {"Lc", InkKind::LightCyan},
      {"Gold", InkKind::spot(*config::SpotName::make("gold"))}};
  for (const auto& [name, ink] : chans) {
    config::ChannelDef d;
    d.name = name;
    d.ink = ink;
    p.channels.push_back(d);
  }
  return p;
}

config::MediaPreset media(std::vector<ExtendedInk> inks,
                          config::SeparationMethod method = config::SeparationMethod::CmykExtended) {
  config::MediaPreset m;
  m.name = "m";
  m.separation.method = method;
  m.separation.inks = std::move(inks);
  return m;
}

ExtendedInk ink(std::string channel) { return ExtendedInk(std::move(channel)); }

TEST(Separator, SplitsByHueSector) {
  const Separator sep = Separator::make(printer(), media({ink("Red"), ink("Orange"), ink("Green")}));
  ASSERT_EQ(sep.size(), 3u);
  EXPECT_EQ(sep.names(), (std::vector<std::string>{"Red", "Orange", "Green"}));
  EXPECT_EQ(sep.substitutes()[2].channel, 7u);
  // In the third case hue 120 lies 15 degrees off green's 135, half of its band, so green gets
  // 0.5. That removes 0.5 cyan and, at 0.8 per unit, 0.4 yellow.
  struct Case {
    std::array<float, 4> in, out;
    std::array<float, 3> amounts;
  };
  // The fourth pixel has hue 60 * (0.9 - 0.6) / (0.9 - 0.2) = 25.7. Red, centred on 0, weighs 1 -
  // 25.7 / 30 = 0.143 and takes 0.143 * 0.6 = 0.0857, leaving magenta 0.5143 and yellow 0.8143.
  // Orange, 4.3 degrees away, weighs 0.857 and takes 0.857 * 0.8143 = 0.698, at 0.55 magenta and 1
  // yellow per unit. Grey has no hue and cyan lies outside the three bands, so both pass
  // unchanged.
  const Case cases[] = {
      {{0, 1, 1, 0}, {0, 0, 0, 0}, {1, 0, 0}},
      {{0, 0.5f, 1, 0}, {0, 0, 0.0909f, 0}, {0, 0.9091f, 0}},
      {{1, 0, 1, 0}, {0.5f, 0, 0.6f, 0}, {0, 0, 0.5f}},
      {{0.2f, 0.6f, 0.9f, 0.1f}, {0.2f, 0.1304f, 0.1163f, 0.1f}, {0.0857f, 0.6980f, 0}},
      {{0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0}},
      {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<float, 4> px = c.in;
    // An ink that takes nothing must still write its 0; a slot that was skipped would show the -1.
    std::array<float, 4> amounts{-1, -1, -1, -7};  // the fourth is past the separator
    sep.split(px, amounts);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.out[i], 0.00005) << c.in[0] << c.in[1] << c.in[2] << " ink " << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(amounts[i], c.amounts[i], 0.00005) << c.in[0] << c.in[1] << c.in[2];
    EXPECT_EQ(amounts[3], -7);
  }
  // A shorter output writes only what fits, but every substitute still takes its share.
  std::array<float, 4> px{0, 1, 1, 0};
  std::array<float, 1> one{-1};
  sep.split(px, one);
  EXPECT_EQ(one[0], 1);
  // Green is substitute 2, so none of these three lengths reaches its slot.
  for (size_t room : {0u, 1u, 2u}) {
    std::array<float, 4> green{1, 0, 1, 0};
    std::array<float, 3> amounts{-1, -1, -1};
    sep.split(green, std::span<float>(amounts.data(), room));
    EXPECT_NEAR(green[0], 0.5f, 0.00005) << room;
    EXPECT_NEAR(green[2], 0.6f, 0.00005) << room;
    EXPECT_EQ(amounts[2], -1) << room;
  }
}

TEST(Separator, BuildRules) {
  // method "cmyk" ignores whatever is listed, even broken rules
  EXPECT_TRUE(Separator::make(printer(), media({ink("W"), ink("Nope")}, config::SeparationMethod::Cmyk)).empty());

  ExtendedInk neg = ink("Red");
  // A negative hue wraps round the circle, -30 to 330, and width 0 is raised to the smallest
  // half_width, 1.
  neg.hue = -30;
  neg.width = 0;
  ExtendedInk wide = ink("Orange");
  // Values above the range are cut to its upper end, here to half_width 180 and strength 1, not
  // refused.
  wide.width = 720;
  wide.strength = 3;
  ExtendedInk own = ink("Green");
  // Without `equivalent` each named ink counts 1.0, and naming the inks leaves green's default hue
  // in place.
  own.replaces = {InkKind::Cyan, InkKind::Magenta};
  ExtendedInk four = ink("Lc");
  four.replaces = {InkKind::Cyan};
  // 4 is the last value allowed; Messages has 4.5 refused.
  four.equivalent = {4};
  const Separator sep = Separator::make(printer(), media({neg, wide, own, four}));
  const auto& s = sep.substitutes();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].hue, 330.0f);
  EXPECT_EQ(s[0].half_width, 1.0f);
  EXPECT_EQ(s[1].half_width, 180.0f);
  EXPECT_EQ(s[1].strength, 1.0f);
  EXPECT_EQ(s[2].replaces, (std::vector<Replaced>{{0, 1.0f}, {1, 1.0f}}));  // not the green default
  EXPECT_EQ(s[2].hue, 135.0f);
  EXPECT_EQ(s[3].replaces, (std::vector<Replaced>{{0, 4.0f}}));
  EXPECT_FALSE(s[3].hue.has_value());
}

TEST(Separator, InkWithoutHueTakesGreyAndHuedInkDoesNot) {
  ExtendedInk lc = ink("Lc");
  lc.replaces = {InkKind::Cyan};
  const Separator sep = Separator::make(printer(), media({ink("Red"), lc}));
  EXPECT_EQ(sep.substitutes()[1].replaces, (std::vector<Replaced>{{0, 1.0f}}));
  // Equal C, M and Y give no hue, so red stays at 0, while the ink without a band takes the full
  // 0.5 cyan.
  std::array<float, 4> px{0.5f, 0.5f, 0.5f, 0.2f};
  std::array<float, 2> out{};
  sep.split(px, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_EQ(px, (std::array<float, 4>{0, 0.5f, 0.5f, 0.2f}));
}

TEST(Separator, Messages) {
  auto with = [](std::string ch, auto edit) {
    ExtendedInk e = ink(std::move(ch));
    edit(e);
    return e;
  };
  // Seventeen rules: a faulty one is named before the count is refused.
  std::vector<ExtendedInk> seventeen;
  // The repeats break the listed-twice rule, so this list has two faults and shows which one is
  // reported.
  for (int i = 0; i < 17; ++i) seventeen.push_back(ink("Red"));
  std::vector<ExtendedInk> seventeen_missing{ink("Pink")};
  for (int i = 0; i < 16; ++i) seventeen_missing.push_back(ink("Red"));
  struct Case {
    std::vector<ExtendedInk> inks;
    std::string message;
  };
  // Where only `equivalent` is edited, red keeps its two default inks. One value is therefore too
  // few, and 0.0 and 4.5 fall outside the range, whose lower end is excluded.
  const std::vector<Case> cases{
      {{ink("Pink")},
       "separation ink \"Pink\" is not a channel of printer \"Test \\\"X\\\"\" (channels: C, M, Y, K, W, Red, Orange, "
       "Green, Lc, Gold)"},
      {{ink("Red"), ink("Orange"), ink("Red")}, "separation ink \"Red\" is listed twice"},
      {{ink("W")}, "separation ink \"W\" is white, a process ink; list only extended inks"},
      {{ink("Lc")}, "separation ink \"Lc\" (light-cyan) has no default; set `replaces` and `equivalent`"},
      {{ink("Gold")}, "separation ink \"Gold\" (spot:gold) has no default; set `replaces` and `equivalent`"},
      {{with("Red",
             [](ExtendedInk& e) {
               e.replaces = {InkKind::Cyan, InkKind::Magenta, InkKind::Yellow};
             })},
       "separation ink \"Red\": `replaces` needs one or two process inks"},
      {{with("Red", [](ExtendedInk& e) { e.equivalent = {1.0f, 0.0f}; })},
       "separation ink \"Red\": `equivalent` needs one value in 0..4 per replaced ink"},
      {{with("Red", [](ExtendedInk& e) { e.equivalent = {4.5f, 1.0f}; })},
       "separation ink \"Red\": `equivalent` needs one value in 0..4 per replaced ink"},
      {{with("Red", [](ExtendedInk& e) { e.equivalent = {1.0f}; })},
       "separation ink \"Red\": `equivalent` needs one value in 0..4 per replaced ink"},
      {{with("Red", [](ExtendedInk& e) { e.replaces = {InkKind::Magenta, InkKind::White}; })},
       "separation ink \"Red\": it can only replace cyan, magenta, yellow or black, not white"},
      {seventeen, "separation ink \"Red\" is listed twice"},
      {seventeen_missing,
       "separation ink \"Pink\" is not a channel of printer \"Test \\\"X\\\"\" (channels: C, M, Y, K, W, Red, Orange, "
       "Green, Lc, Gold)"},
  };
  for (const Case& c : cases) {
    try {
      (void)Separator::make(printer(), media(c.inks));
      // Without this a rule set that builds by mistake would pass unnoticed.
      ADD_FAILURE() << "built: " << c.message;
    } catch (const config::SeparationError& e) {
      EXPECT_EQ(e.display(), c.message);
    }
  }
  // Sixteen is the most, and allowed.
  config::PrinterConfig big = printer();
  std::vector<ExtendedInk> sixteen;
  // Repeats are judged by channel name, not by ink kind, so sixteen different channels of red are
  // fine.
  for (int i = 0; i < 16; ++i) {
    config::ChannelDef d;
    d.name = "R" + std::to_string(i);
    d.ink = InkKind::Red;
    big.channels.push_back(d);
    sixteen.push_back(ink(d.name));
  }
  EXPECT_EQ(Separator::make(big, media(sixteen)).size(), 16u);
  // Seventeen rules that all hold are more than a pixel has room for.
  config::ChannelDef extra;
  extra.name = "R16";
  extra.ink = InkKind::Red;
  big.channels.push_back(extra);
  // The list now holds seventeen rules. R16 is a channel of the printer too, so that the count is
  // the sole fault.
  sixteen.push_back(ink(extra.name));
  try {
    (void)Separator::make(big, media(sixteen));
    ADD_FAILURE() << "built with seventeen inks";
  } catch (const config::SeparationError& e) {
    EXPECT_EQ(e.display(), "separation lists 17 extended inks; at most 16 are supported");
  }
}

}  // namespace
}  // namespace corvel_core::separate
