/*
 * Checks ink kinds and channel definitions through their text forms, TOML reading and writing,
 * hashing and preview colours. Most tests walk a table of cases and compare whole strings, so a
 * change to an error's wording or position fails them. Two helpers turn a thrown error into its
 * message for those tables. InkList exists to read a list of inks; its Record specialisation has
 * to stand outside corvel_core::config, which is why the namespaces are closed and opened again
 * around it.
 */
#include "core/config/ink.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "vask/base/number.hpp"

namespace corvel_core::config {
namespace {

using vask_base::Node;

// Returns "no error" when the text parses, so a case that wrongly succeeds shows up as a plain
// string mismatch.
template <class T>
std::string toml_error(std::string_view text) {
  try {
    (void)vask_base::from_toml<T>(text);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// Catches InkError alone; an exception of another type leaves the helper and fails the test that
// called it.
std::string parse_error(std::string_view text) {
  try {
    (void)InkKind::from_str(text);
  } catch (const InkError& e) {
    return e.display();
  }
  return "no error";
}

// Written out by hand and not built from kInkTexts, so renaming or reordering an entry there makes
// the message tests fail.
constexpr const char* kUnknownList =
    "cyan, magenta, yellow, black, white, red, orange, green, blue, violet, light-cyan, light-magenta, varnish, "
    "fluorescent-yellow, fluorescent-pink, fluorescent-orange, fluorescent-green, or spot:<name>";

TEST(InkKind, NamedTextFormsRoundTrip) {
  const char* debug[] = {"Cyan",      "Magenta",      "Yellow",  "Black",           "White",          "Red",
                         "Orange",    "Green",        "Blue",    "Violet",          "LightCyan",      "LightMagenta",
                         "Varnish",   "FluorescentYellow", "FluorescentPink", "FluorescentOrange", "FluorescentGreen"};
  // Stops the test before the loop if the count changes, because debug[] has seventeen entries and
  // is read with the same index.
  ASSERT_EQ(kInkTexts.size(), 17u);
  for (size_t k = 0; k < kInkTexts.size(); ++k) {
    const InkKind ink = InkKind::from_str(kInkTexts[k]);
    // Ties each text's position in the table to the enumerator's number, which from_str relies on
    // for its cast.
    EXPECT_EQ(ink.member(), static_cast<InkKind::Member>(k)) << kInkTexts[k];
    EXPECT_EQ(ink.text(), kInkTexts[k]);
    EXPECT_EQ(ink.debug(), debug[k]);
    EXPECT_FALSE(ink.is_spot());
  }
  // The loop takes its texts from the table under test; these two lines pin literal texts to named
  // members, so a swap of entries involving them is caught.
  EXPECT_EQ(InkKind::from_str("light-cyan"), InkKind::LightCyan);
  EXPECT_EQ(InkKind::from_str("fluorescent-green"), InkKind::FluorescentGreen);
}

TEST(InkKind, SpotNames) {
  struct Case {
    std::string text;
    std::string name;   // the spot name when it parses
    std::string error;  // else the message
  };
  // Exactly the capacity: it parses as it stands, and the case that adds "q" makes 17 bytes and is
  // refused.
  const std::string sixteen = "abcdefghijklmnop";
  const std::string six_three_byte = "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac";  // 6 x U+20AC
  const Case cases[] = {
      {"spot:Gold Foil", "Gold Foil", ""},
      {"spot:a:b", "a:b", ""},  // only the first colon is the prefix
      {"spot:" + sixteen, sixteen, ""},
      {"spot: x ", " x ", ""},  // blanks kept
      {"spot:\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", ""},
      {"spot:", "", "spot ink names must be 1 to 16 bytes, got \"\""},
      {"spot:" + sixteen + "q", "", "spot ink names must be 1 to 16 bytes, got \"abcdefghijklmnopq\""},
      // Six characters but eighteen bytes: the limit counts bytes.
      {"spot:" + six_three_byte, "", "spot ink names must be 1 to 16 bytes, got \"" + six_three_byte + "\""},
      {"spot:" + sixteen + "\"\n", "", "spot ink names must be 1 to 16 bytes, got \"abcdefghijklmnop\\\"\\n\""},
      {"Spot:gold", "", std::string("unknown ink \"Spot:gold\"; one of ") + kUnknownList},
      {"SPOT:gold", "", std::string("unknown ink \"SPOT:gold\"; one of ") + kUnknownList},
  };
  for (const auto& c : cases) {
    // An empty error marks a case that must parse; otherwise the name is left empty and the
    // message is compared.
    if (c.error.empty()) {
      const InkKind ink = InkKind::from_str(c.text);
      EXPECT_TRUE(ink.is_spot()) << c.text;
      EXPECT_EQ(ink.spot_name(), c.name);
      // text() has to put the prefix back, giving the input byte for byte, blanks included.
      EXPECT_EQ(ink.text(), c.text);
    } else {
      EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    }
  }
  EXPECT_EQ(InkKind::from_str("spot:Gold Foil").debug(), "Spot(\"Gold Foil\")");
  // A spot ink named white is not the named white ink.
  EXPECT_NE(InkKind::from_str("spot:white"), InkKind::White);
  EXPECT_EQ(InkKind::from_str("white"), InkKind::White);
}

// Near misses in case, blanks, separators and short forms, and the empty text, must all fail,
// since from_str compares exact bytes.
TEST(InkKind, UnknownInksAreRefusedExactly) {
  for (const char* text : {"Cyan", "CYAN", " cyan", "cyan ", "light_cyan", "lightcyan", "lc", "k", ""})
    EXPECT_EQ(parse_error(text), fmt::format("unknown ink {}; one of {}", vask_base::quoted(text), kUnknownList)) << text;
  // The quote, backslash and tab in the input must appear escaped in the message.
  EXPECT_EQ(parse_error("a\"b\\c\td"),
            std::string("unknown ink \"a\\\"b\\\\c\\td\"; one of ") + kUnknownList);
  try {
    (void)InkKind::from_str("spot:");
    // Reached only when from_str returns without throwing.
    FAIL();
  } catch (const InkError& e) {
    // The kind separates the two failures without looking at the message: a bad name after the
    // prefix here, a text with no known form below.
    EXPECT_EQ(e.kind(), InkError::Kind::SpotName);
  }
  try {
    (void)InkKind::from_str("gold");
    FAIL();
  } catch (const InkError& e) {
    EXPECT_EQ(e.kind(), InkError::Kind::UnknownInk);
  }
}

// Equal values must also hash alike, or the set would accept gold2 as a new element.
TEST(InkKind, ComparesAndHashesByValue) {
  const InkKind gold = InkKind::from_str("spot:gold");
  const InkKind gold2 = InkKind::from_str("spot:gold");
  const InkKind gold_foil = InkKind::from_str("spot:gold foil");
  EXPECT_EQ(gold, gold2);
  EXPECT_NE(gold, gold_foil);
  EXPECT_NE(InkKind(InkKind::Cyan), gold);
  std::unordered_set<InkKind> set{InkKind::Cyan, InkKind::White, gold};
  // insert gives false in second when an equal element is already held.
  EXPECT_FALSE(set.insert(gold2).second);
  EXPECT_FALSE(set.insert(InkKind::White).second);
  EXPECT_TRUE(set.insert(gold_foil).second);
  // The set already holds the named white, and this spot ink differs from it in both member and
  // name, so it goes in.
  EXPECT_TRUE(set.insert(InkKind::from_str("spot:white")).second);
}

struct InkList {
  std::vector<InkKind> inks;
  bool operator==(const InkList&) const = default;
};

}  // namespace
}  // namespace corvel_core::config

// Must come before the first use of from_toml<InkList> below, as a specialisation has to be
// declared before anything would instantiate the general template.
template <>
struct vask_base::Record<corvel_core::config::InkList> {
  static constexpr std::string_view name = "InkList";
  static void fields(Fields<corvel_core::config::InkList>& f) { f.req("inks", &corvel_core::config::InkList::inks); }
};

namespace corvel_core::config {
namespace {

TEST(InkKind, TomlFormsAndLists) {
  const InkList list = vask_base::from_toml<InkList>("inks = [\"magenta\", \"spot:Gold Foil\", \"cyan\"]\n");
  ASSERT_EQ(list.inks.size(), 3u);
  EXPECT_EQ(list.inks[1].spot_name(), "Gold Foil");
  // By default the writer puts each array element on its own line, with a comma after the last one
  // too.
  EXPECT_EQ(vask_base::to_toml(list), "inks = [\n    \"magenta\",\n    \"spot:Gold Foil\",\n    \"cyan\",\n]\n");
  EXPECT_EQ(vask_base::from_toml<InkList>(vask_base::to_toml(list)), list);
  struct Case {
    const char* toml;
    std::string error;
  };
  // The column is that of the value's last character, counted from 1. In the first case the string
  // opens at column 8 and its closing quote is at column 13.
  const Case cases[] = {
      {"inks = \"cyan\"\n", "invalid type: string \"cyan\", expected a sequence at line 1 column 13"},
      {"inks = [1]\n", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"inks = [\"Cyan\"]\n", std::string("unknown ink \"Cyan\"; one of ") + kUnknownList + " at line 1 column 14"},
      {"inks = [\"spot:\"]\n", "spot ink names must be 1 to 16 bytes, got \"\" at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_error<InkList>(c.toml), c.error) << c.toml;
}

TEST(ChannelDef, ReadsAndWrites) {
  struct Case {
    const char* toml;
    std::string error;
  };
  // A missing field is reported just past the end of the line: name = "C" takes ten columns, so
  // the error is at column 11. A wrong array length is reported at the closing bracket.
  const Case cases[] = {
      {"name = \"C\"\n", "missing field `ink` at line 1 column 11"},
      {"ink = \"cyan\"\n", "missing field `name` at line 1 column 13"},
      {"name = \"C\"\nink = \"cyan \"\n", std::string("unknown ink \"cyan \"; one of ") + kUnknownList + " at line 2 column 13"},
      {"name = \"C\"\nink = 3\n", "invalid type: integer `3`, expected a string at line 2 column 7"},
      {"name = \"C\"\nink = \"cyan\"\npreview_rgb = [0, 256, 0]\n", "invalid value: integer `256`, expected u8 at line 3 column 21"},
      {"name = \"C\"\nink = \"cyan\"\npreview_rgb = [0, -1, 0]\n", "invalid value: integer `-1`, expected u8 at line 3 column 20"},
      {"name = \"C\"\nink = \"cyan\"\npreview_rgb = [0, 0]\n", "invalid length 2, expected an array of length 3 at line 3 column 20"},
      {"name = \"C\"\nink = \"cyan\"\nlab = [50, 0]\n", "invalid length 2, expected an array of length 3 at line 3 column 13"},
      {"name = \"C\"\nink = \"cyan\"\nprice_per_ml = \"1\"\n", "invalid type: string \"1\", expected f64 at line 3 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_error<ChannelDef>(c.toml), c.error) << c.toml;

  // Unknown keys are dropped, price defaults to 0 and is always written, as a float.
  const ChannelDef plain = vask_base::from_toml<ChannelDef>("name = \"C\"\nink = \"cyan\"\nnote = \"x\"\n");
  EXPECT_EQ(plain.price_per_ml, 0.0);
  EXPECT_FALSE(plain.preview_rgb);
  EXPECT_FALSE(plain.lab);
  // The two absent optionals leave no key behind, so reading this text again gives them back as
  // absent.
  EXPECT_EQ(vask_base::to_toml(plain), "name = \"C\"\nink = \"cyan\"\nprice_per_ml = 0.0\n");

  // The keys come in the reverse of the Record's order and the price is an integer. Reading must
  // accept both, and writing must restore the declared order and print floats.
  const ChannelDef full = vask_base::from_toml<ChannelDef>(
      "price_per_ml = 2\nlab = [64, 52.5, 78]\npreview_rgb = [1, 2, 3]\nink = \"spot:Gold\"\nname = \"G\"\n");
  EXPECT_EQ(full.price_per_ml, 2.0);
  // Passing false keeps the arrays on one line, unlike the default layout.
  EXPECT_EQ(vask_base::to_toml(full, false),
            "name = \"G\"\nink = \"spot:Gold\"\npreview_rgb = [1, 2, 3]\nlab = [64.0, 52.5, 78.0]\nprice_per_ml = 2.0\n");
  EXPECT_EQ(vask_base::from_toml<ChannelDef>(vask_base::to_toml(full)), full);

  // A channel list as one in-memory value: an array of tables in channel order.
  const Node v = channels_table_value({full, plain});
  // These two must stop the test on failure, since the lines below index into the items.
  ASSERT_TRUE(v.is_array());
  ASSERT_EQ(v.items().size(), 2u);
  // toml_value prints the keys in alphabetical order, ink before name, where to_toml keeps the
  // order of the Record.
  EXPECT_EQ(vask_base::toml_value(v.items()[1]), "{ ink = \"cyan\", name = \"C\", price_per_ml = 0.0 }");
  EXPECT_EQ(vask_base::toml_value(*v.items()[0].find("lab")), "[64.0, 52.5, 78.0]");
  EXPECT_EQ(vask_base::from_node<std::vector<ChannelDef>>(v), (std::vector<ChannelDef>{full, plain}));

  // An entry that is not a table.
  Node bad = Node::array({Node::string("C")});
  try {
    (void)vask_base::from_node<std::vector<ChannelDef>>(bad);
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "invalid type: string \"C\", expected struct ChannelDef");
  }
}

TEST(ChannelDef, PreviewColour) {
  using Rgb = std::array<uint8_t, 3>;
  struct Case {
    const char* ink;
    Rgb rgb;
  };
  // The first five colours are the fixed table itself; the others are what lab_to_srgb gives for
  // the nominal values. Varnish at lightness 97 becomes grey 246, and a spot ink at 50 becomes
  // grey 119.
  const Case by_kind[] = {
      {"cyan", {0, 158, 224}},
      {"magenta", {224, 0, 132}},
      {"yellow", {255, 230, 0}},
      {"black", {30, 30, 30}},
      {"white", {255, 255, 255}},
      {"red", {218, 34, 38}},
      {"orange", {252, 111, 0}},
      {"green", {0, 149, 75}},
      {"blue", {37, 57, 183}},
      {"violet", {112, 35, 164}},
      {"light-cyan", {121, 205, 238}},
      {"light-magenta", {241, 160, 201}},
      {"varnish", {246, 246, 246}},
      {"fluorescent-yellow", {233, 248, 0}},
      {"fluorescent-pink", {255, 36, 157}},
      {"fluorescent-orange", {255, 117, 0}},
      {"fluorescent-green", {117, 243, 8}},
      {"spot:Gold Foil", {119, 119, 119}},
  };
  for (const auto& c : by_kind) {
    // With neither preview_rgb nor lab set, rgb() has to fall back on the ink.
    ChannelDef ch{"x", InkKind::from_str(c.ink), std::nullopt, std::nullopt, 0};
    EXPECT_EQ(ch.rgb(), c.rgb) << c.ink;
  }
  // Cyan's fixed colour is {0, 158, 224}, so grey 119 can only have come from lab.
  ChannelDef ch{"C", InkKind::Cyan, std::nullopt, std::array<float, 3>{50, 0, 0}, 0};
  EXPECT_EQ(ch.rgb(), (Rgb{119, 119, 119}));  // lab before the fixed colour
  ch.preview_rgb = Rgb{1, 2, 3};
  EXPECT_EQ(ch.rgb(), (Rgb{1, 2, 3}));  // preview_rgb before lab
  // White is the last kind without a nominal value, and Orange the second row of the table, which
  // checks the offset from Red.
  EXPECT_FALSE(InkKind(InkKind::White).nominal_lab());
  EXPECT_EQ(InkKind::from_str("spot:x").nominal_lab(), (std::array<float, 3>{50, 0, 0}));
  EXPECT_EQ(InkKind(InkKind::Orange).nominal_lab(), (std::array<float, 3>{64, 52, 78}));
}

}  // namespace
}  // namespace corvel_core::config
