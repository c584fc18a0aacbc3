/*
 * Pins down how key chords are read from text, written back, shown per platform, checked against
 * system shortcuts and ordered, and what the key table behind them holds. Most tests loop over a
 * table of cases and name the case in the failure message, so one bad row doesn't hide the others.
 * Two helpers feed them: one yields the stored text or the parse error, the other a Chord to call
 * methods on. The tests share no state, so their order doesn't matter.
 */
#include "vask/commands/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vask_commands::keys {
namespace {

// The stored text of a parsed chord, or the parse error.
std::string parsed(std::string_view text) {
  // The result holds either a Chord or the error as a string, so good and bad inputs can share one
  // table of expected texts.
  const auto p = Chord::parse(text);
  if (const auto* c = std::get_if<Chord>(&p)) return c->text();
  return std::get<std::string>(p);
}

// Parses a text the test takes to be valid. A bad one is recorded as a failure and a default Chord
// takes its place, so the calling loop goes on to its next case instead of reading an empty
// result.
Chord chord(std::string_view text) {
  const auto c = parse_chord(text);
  EXPECT_TRUE(c) << text;
  return c.value_or(Chord{});
}

// Whatever the input's order, case or symbols, the stored text has one form: modifiers in the
// order Cmd, Ctrl, Alt, Shift, each once, then the key's table name.
TEST(Keys, ParsesChordTexts) {
  struct Case {
    std::string text, want;
  };
  // Pluses split the words, but a last plus can be the key: "Cmd++" is Cmd and Plus, while "Cmd+"
  // has no key. In "Cmd++K" the second plus only leaves an empty word, which is ignored. Two names
  // of one modifier set the same flag, so "Ctrl+Alt+Option+Delete" keeps a single Alt. Symbols may
  // run straight into the key; in "Cmd+⌘xx" the symbol is taken off first, so the error names just
  // "xx".
  const Case cases[] = {
      {"cmd+shift+z", "Cmd+Shift+Z"},
      {"Shift+Cmd+Z", "Cmd+Shift+Z"},
      {"\u2318\u21E7Z", "Cmd+Shift+Z"},
      {"Cmd + Shift + Z", "Cmd+Shift+Z"},
      {"  Ctrl+Alt+Option+Delete ", "Ctrl+Alt+Delete"},
      {"\u2303\u2325+F1", "Ctrl+Alt+F1"},
      {"primary+meta+k", "Cmd+K"},
      {"+", "Plus"},
      {"Cmd++", "Cmd+Plus"},
      {"Cmd++K", "Cmd+K"},
      {"esc", "Escape"},
      {"ESCAPE", "Escape"},
      {"Return", "Enter"},
      {"f12", "F12"},
      {"F20", "F20"},
      {"Digit7", "7"},
      {"num0", "0"},
      {"\u2212", "Minus"},
      {"Cmd+Equal", "Cmd+Equals"},
      {"Cmd+[", "Cmd+OpenBracket"},
      {"Cmd+", R"("Cmd+" isn't a key: it has no key)"},
      {"\u2318", R"("⌘" isn't a key: it has no key)"},
      {"   ", R"("   " isn't a key: it's empty)"},
      {"Hyper+K", R"("Hyper+K" isn't a key: "Hyper" isn't a modifier)"},
      {"Cmd+PgUp", R"("Cmd+PgUp" isn't a key: there's no key called "PgUp")"},
      {"Cmd+F21", R"("Cmd+F21" isn't a key: there's no key called "F21")"},
      {"Cmd+\u2318x", "Cmd+X"},
      {"Cmd+\u2318xx", R"("Cmd+⌘xx" isn't a key: there's no key called "xx")"},
      {std::string(63, ' ') + "Cmd+K", "Cmd+K"},  // only the trimmed length counts
      {"Cmd+" + std::string(60, ' '), "\"Cmd+" + std::string(60, ' ') + "\" isn't a key: it has no key"},
      // Unicode white space is trimmed as blanks are, and the message keeps the text as given.
      {"\u00A0+", "Plus"},
      {"Cmd+\u3000K", "Cmd+K"},
      {"Cmd+\u00A0", "\"Cmd+\u00A0\" isn't a key: it has no key"},
      // The modifier part is read before the key part.
      {"Cmd+K+", R"("Cmd+K+" isn't a key: "K" isn't a modifier)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;

  // 64 bytes parse, 65 don't.
  const std::string sixty_four = "Cmd+" + std::string(59, ' ') + "K";
  // 4 bytes of "Cmd+", 59 blanks and "K" make 64. The test stops here if that sum is off, since
  // the next two checks would no longer sit on either side of the limit.
  ASSERT_EQ(sixty_four.size(), 64u);
  EXPECT_EQ(parsed(sixty_four), "Cmd+K");
  // The blanks lie inside the text, so trimming can't shorten it, unlike the 63 leading blanks in
  // the table above.
  EXPECT_EQ(parsed(sixty_four + "K"), "\"" + sixty_four + "K\" isn't a key: it's too long");
}

// One set of flags is carried through the whole test, so each step builds on the one before: words
// add flags and don't clear earlier ones.
TEST(Keys, AddModifiers) {
  Modifiers m;
  // An empty word succeeds and changes nothing, in line with "Cmd++K" parsing as Cmd+K.
  EXPECT_TRUE(add_modifiers(m, ""));
  EXPECT_EQ(m, Modifiers{});
  EXPECT_TRUE(add_modifiers(m, "OPT"));
  // The four flags stand in the order cmd, ctrl, alt, shift.
  EXPECT_EQ(m, (Modifiers{false, false, true, false}));
  EXPECT_FALSE(add_modifiers(m, "\u2318x"));  // a word that is not all symbols sets nothing
  EXPECT_EQ(m, (Modifiers{false, false, true, false}));
  EXPECT_TRUE(add_modifiers(m, "\u2303\u21E7"));
  // Ctrl and Shift come from the two symbols; Alt is still set from "OPT".
  EXPECT_EQ(m, (Modifiers{false, true, true, true}));
}

// The boolean argument picks the platform: false gives the Mac form, true the other one. The Mac
// forms put the modifiers in the order Control, Option, Shift, Command, unlike the stored text,
// which starts with Cmd. Elsewhere Cmd is shown as Ctrl, so a chord with both, such as
// Cmd+Ctrl+Alt+Shift+PageUp, shows Ctrl once.
TEST(Keys, TextForms) {
  struct Case {
    std::string chord, mac_display, mac_words, other_display;
  };
  const Case cases[] = {
      {"Cmd+Shift+Z", "\u21E7\u2318Z", "Shift-Command-Z", "Ctrl+Shift+Z"},
      {"Cmd+Backspace", "\u2318Delete", "Command-Delete", "Ctrl+Backspace"},
      {"Delete", "Forward Delete", "Forward Delete", "Del"},
      {"Cmd+Ctrl+Alt+Shift+PageUp", "\u2303\u2325\u21E7\u2318Page Up", "Control-Option-Shift-Command-Page Up",
       "Ctrl+Alt+Shift+PgUp"},
      {"Ctrl+Space", "\u2303Space", "Control-Space", "Ctrl+Space"},
      {"Alt+Escape", "\u2325Esc", "Option-Esc", "Alt+Esc"},
  };
  for (const auto& c : cases) {
    const Chord k = chord(c.chord);
    // The table's chords are already in stored form, so parsing and writing them must return the
    // same text.
    EXPECT_EQ(k.text(), c.chord);
    EXPECT_EQ(k.display(false), c.mac_display) << c.chord;
    EXPECT_EQ(k.words(false), c.mac_words) << c.chord;
    EXPECT_EQ(k.display(true), c.other_display) << c.chord;
    // Off the Mac both forms read the same, which is why one expected column serves two checks.
    EXPECT_EQ(k.words(true), c.other_display) << c.chord;
  }
}

TEST(Keys, MacProblemsReservedAndKeyEquivalents) {
  const std::string shift_digit =
      ": Shift changes a digit or punctuation key from one keyboard layout to the next; use a letter";
  struct Case {
    std::string chord;
    std::optional<std::string> problem;
  };
  // The modifiers must match exactly: Cmd+H and Cmd+Alt+H have their own reasons, Cmd+Shift+H has
  // none. The layout rule needs Cmd as well as Shift, so Shift+2 passes. Cmd+Shift+3 would break
  // that rule too, but the screenshot reason wins.
  const Case cases[] = {
      {"Cmd+Shift+2", "Shift-Command-2" + shift_digit},
      {"Cmd+Shift+Comma", "Shift-Command-," + shift_digit},
      {"Cmd+Shift+K", std::nullopt},
      {"Shift+2", std::nullopt},
      {"Cmd+H", "Command-H hides the app"},
      {"Cmd+Shift+3", "Shift-Command-3 takes a screenshot"},
      {"Cmd+Ctrl+Space", "Control-Command-Space opens the character viewer"},
      {"Cmd+Alt+H", "Option-Command-H hides the other apps"},
      {"Cmd+Shift+H", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(chord(c.chord).mac_problem(), c.problem) << c.chord;

  struct Reservation {
    std::string chord;
    bool non_mac;
    std::optional<std::string_view> reason;
  };
  // Off the Mac, Cmd counts as Ctrl, so Cmd+Alt+Delete and Ctrl+Alt+Delete are both held back, and
  // Cmd+Escape is Ctrl+Escape. The flag matters both ways: Cmd+Alt+Delete is free on a Mac, Cmd+H
  // is free elsewhere.
  const Reservation reservations[] = {
      {"Cmd+Alt+Delete", true, "is the system's"},
      {"Ctrl+Alt+Delete", true, "is the system's"},
      {"Cmd+Ctrl+Alt+Delete", true, "is the system's"},
      {"Cmd+Alt+Delete", false, std::nullopt},
      {"Cmd+Escape", true, "opens the Start menu"},
      {"Alt+F4", true, "closes the window"},
      {"Cmd+Alt+F4", true, std::nullopt},
      {"Cmd+H", true, std::nullopt},
      {"Cmd+M", false, "minimizes the window"},
      {"Cmd+Shift+M", false, std::nullopt},
  };
  for (const auto& r : reservations) {
    const auto got = reserved(chord(r.chord), r.non_mac);
    // A hit is reduced to its reason, so that a free chord compares as an empty optional and
    // nothing absent is read.
    EXPECT_EQ(got ? std::optional(got->reason) : std::nullopt, r.reason) << r.chord << " " << r.non_mac;
  }

  // The character stays lower case and Shift travels as a flag of its own. For F1 the character is
  // the mac_char of its key table row.
  EXPECT_EQ(chord("Cmd+Shift+Z").key_equivalent(), (KeyEquivalent{"z", true, false, false}));
  EXPECT_EQ(chord("Cmd+Ctrl+F1").key_equivalent(), (KeyEquivalent{"\uF704", false, false, true}));
  // No equivalent without Cmd, nor for the two chords below, which mac_problem objects to.
  EXPECT_EQ(chord("Shift+Z").key_equivalent(), std::nullopt);
  EXPECT_EQ(chord("Cmd+H").key_equivalent(), std::nullopt);
  EXPECT_EQ(chord("Cmd+Shift+2").key_equivalent(), std::nullopt);
}

// Plain and shifted typing keys, Alt combinations and editing keys reach the field; function keys
// don't. Ctrl or Cmd alone doesn't decide it: Cmd+Left and Ctrl+Delete are expected to reach the
// field, Cmd+Enter and Ctrl+Tab are not. Insert is refused, in line with its Function kind in the
// key table.
TEST(Keys, ReachesField) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Shift+Backspace", true}, {"Shift+A", true},  {"A", true},       {"Alt+7", true},
      {"Cmd+A", false},          {"Ctrl+Space", false}, {"F5", false},  {"Insert", false},
      {"Enter", true},           {"Cmd+Enter", false}, {"Cmd+Left", true}, {"Ctrl+Delete", true},
      {"Escape", true},          {"Ctrl+Tab", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(chord(text).reaches_field(), want) << text;
}

TEST(Keys, KeyTableRowByRow) {
  const auto keys = key_list();
  // 26 letters, 10 digits, 13 punctuation keys, 15 from Space to Down and 20 function keys make
  // 84. A wrong size ends the test here, because the rows below index up to 83.
  ASSERT_EQ(keys.size(), 84u);
  struct Row {
    size_t at;
    std::string_view name, mac_char, mac_word, plain_word;
    std::vector<std::string_view> aliases;
    KeyKind kind;
  };
  // Letters, digits and function keys are sampled at both ends of their runs; rows 36 to 63 are
  // listed one by one. Inserting a key shifts every later index.
  const Row rows[] = {
      {0, "A", "a", "A", "A", {}, KeyKind::Letter},
      {25, "Z", "z", "Z", "Z", {}, KeyKind::Letter},
      {26, "0", "0", "0", "0", {"Num0", "Digit0"}, KeyKind::Digit},
      {35, "9", "9", "9", "9", {"Num9", "Digit9"}, KeyKind::Digit},
      {36, "Comma", ",", ",", ",", {","}, KeyKind::Punctuation},
      {37, "Period", ".", ".", ".", {"."}, KeyKind::Punctuation},
      {38, "Minus", "-", "-", "-", {"-", "\u2212"}, KeyKind::Punctuation},
      {39, "Plus", "+", "+", "+", {"+"}, KeyKind::Punctuation},
      {40, "Equals", "=", "=", "=", {"=", "Equal"}, KeyKind::Punctuation},
      {41, "Semicolon", ";", ";", ";", {";"}, KeyKind::Punctuation},
      {42, "Colon", ":", ":", ":", {":"}, KeyKind::Punctuation},
      {43, "Slash", "/", "/", "/", {"/"}, KeyKind::Punctuation},
      {44, "Backslash", "\\", "\\", "\\", {"\\"}, KeyKind::Punctuation},
      {45, "OpenBracket", "[", "[", "[", {"[", "BracketLeft"}, KeyKind::Punctuation},
      {46, "CloseBracket", "]", "]", "]", {"]", "BracketRight"}, KeyKind::Punctuation},
      {47, "Backtick", "`", "`", "`", {"`", "Grave"}, KeyKind::Punctuation},
      {48, "Quote", "'", "'", "'", {"'"}, KeyKind::Punctuation},
      {49, "Space", " ", "Space", "Space", {" "}, KeyKind::Space},
      {50, "Escape", "\x1b", "Esc", "Esc", {"Esc"}, KeyKind::Editing},
      {51, "Tab", "\t", "Tab", "Tab", {}, KeyKind::Editing},
      {52, "Backspace", "\b", "Delete", "Backspace", {}, KeyKind::Editing},
      {53, "Enter", "\r", "Return", "Enter", {"Return"}, KeyKind::Editing},
      {54, "Delete", "\uF728", "Forward Delete", "Del", {"Del"}, KeyKind::Editing},
      {55, "Insert", "\uF727", "Insert", "Ins", {"Ins"}, KeyKind::Function},
      {56, "Home", "\uF729", "Home", "Home", {}, KeyKind::Editing},
      {57, "End", "\uF72B", "End", "End", {}, KeyKind::Editing},
      {58, "PageUp", "\uF72C", "Page Up", "PgUp", {}, KeyKind::Editing},
      {59, "PageDown", "\uF72D", "Page Down", "PgDn", {}, KeyKind::Editing},
      {60, "Left", "\uF702", "Left", "Left", {"ArrowLeft"}, KeyKind::Editing},
      {61, "Right", "\uF703", "Right", "Right", {"ArrowRight"}, KeyKind::Editing},
      {62, "Up", "\uF700", "Up", "Up", {"ArrowUp"}, KeyKind::Editing},
      {63, "Down", "\uF701", "Down", "Down", {"ArrowDown"}, KeyKind::Editing},
      {64, "F1", "\uF704", "F1", "F1", {}, KeyKind::Function},
      {83, "F20", "\uF717", "F20", "F20", {}, KeyKind::Function},
  };
  for (const auto& r : rows) {
    const Key& k = keys[r.at];
    EXPECT_EQ(k.name, r.name) << r.at;
    EXPECT_EQ(k.mac_char, r.mac_char) << r.name;
    EXPECT_EQ(k.mac_word, r.mac_word) << r.name;
    EXPECT_EQ(k.plain_word, r.plain_word) << r.name;
    // Copied into a vector so that the number and order of the aliases are compared, not just
    // their presence.
    EXPECT_EQ(std::vector<std::string_view>(k.aliases.begin(), k.aliases.end()), r.aliases) << r.name;
    EXPECT_EQ(k.kind, r.kind) << r.name;
    // Compares addresses: the lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(key_named(r.name), &k) << r.name;
  }
  EXPECT_EQ(key_named(" "), &keys[49]);
  // Lookup by name trims the text and ignores case.
  EXPECT_EQ(key_named(" tab "), &keys[51]);
  EXPECT_EQ(key_named(""), nullptr);
  EXPECT_EQ(key_named(" \t"), nullptr);  // only blanks name Space; other white space is trimmed away
  EXPECT_EQ(key_named("\u3000"), nullptr);
  // "PgUp" is the word shown for PageUp off the Mac, but not an alias, so a displayed word isn't
  // always readable as a name.
  EXPECT_EQ(key_named("PgUp"), nullptr);
}

TEST(Keys, ChordOrder) {
  // The flags cmd, ctrl, alt, shift in that order, unset first, then the key bytes.
  std::vector<Chord> sorted = {chord("Cmd+A"), chord("Shift+B"), chord("Alt+A"), chord("B"), chord("Ctrl+A"),
                               chord("A")};
  // Flags are compared before keys: Shift+B comes before Alt+A although B follows A, because alt
  // is looked at before shift and is unset in Shift+B.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> texts;
  for (const auto& c : sorted) texts.push_back(c.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "Shift+B", "Alt+A", "Ctrl+A", "Cmd+A"}));
}

}  // namespace
}  // namespace vask_commands::keys
