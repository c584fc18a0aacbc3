/*
 * Checks the preference schema and store from the outside, mostly on the schema that shared builds
 * from the desktop defaults. The tests go from schema structure and editing, through
 * Field::accept, to Values::set, search, restoring, comparing and saving. Much of what they pin
 * down is which member of Value comes out, because equal numbers held as int64_t and double count
 * as different. Each test builds its own schema and store, so none depends on another having run.
 * Saving needs a temporary directory and a golden file from the source tree.
 */
#include "vask/product/prefs.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/product/internal/test_support.hpp"

namespace vask_product::prefs {
namespace {

namespace fs = std::filesystem;
using internal::read_file;
using internal::TempDir;

// The defaults the desktop program passes.
SharedDefaults desktop() {
  // Expected results below rest on these values: wheel_pans makes "pan" the default that the
  // restore test counts as unchanged, and the saved defaults go into the golden file comparison.
  return {.theme = "tavelon-process-dark",
          .theme_day = "tavelon-process-light",
          .theme_night = "tavelon-process-dark",
          .wheel_pans = true,
          .auto_check = true,
          .auto_download = true,
          .install_on_quit = false};
}

// Turns a throw into text that can be compared. A call that goes through gives "(accepted)", so a
// missing refusal shows up as a plain mismatch. Other exception types aren't caught here and fail
// the test by themselves.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(accepted)";
}

// Copies the keys out of the field pointers, keeping their order, so that the comparisons check
// order as well as content.
std::vector<std::string> keys_of(const std::vector<const Field*>& fields) {
  std::vector<std::string> out;
  for (const Field* f : fields) out.push_back(f->key);
  return out;
}

TEST(SharedSchema, PagesFieldsAndOrder) {
  const Schema s = shared(desktop());
  std::vector<std::string> page_ids;
  // The pointers lead into the schema's own vector, so the schema has to outlive them and stay
  // unedited while they are used.
  for (const Page* p : s.pages()) page_ids.push_back(p->id);
  EXPECT_EQ(page_ids, (std::vector<std::string>{"appearance", "layout", "navigation", "shortcuts", "updates", "privacy"}));
  EXPECT_EQ(keys_of(s.fields_on("appearance")),
            (std::vector<std::string>{"appearance.follow_system", "appearance.theme", "appearance.theme_day",
                                      "appearance.theme_night", "appearance.accent", "appearance.ui_scale",
                                      "appearance.color_vision"}));
  // The four theme fields share one section, so seven fields give four names, in order of first
  // appearance.
  EXPECT_EQ(s.sections_on("appearance"), (std::vector<std::string>{"Theme", "Accent", "Scale", "Colour vision"}));
  EXPECT_TRUE(s.fields_on("privacy").empty());
  EXPECT_EQ(s.fields().size(), 16u);

  // The byte codes the preferences window reads.
  const Field* scale = s.field("appearance.ui_scale");
  // An assertion and not an expectation, because the next lines read through the pointer.
  ASSERT_NE(scale, nullptr);
  // Compares with plain numbers and not with the enum names, so renumbering an enum fails here
  // instead of passing unnoticed while the window still reads the old codes.
  EXPECT_EQ(static_cast<int>(scale->control), 4);
  EXPECT_TRUE(scale->on_release);
  const auto& k = std::get<kind::Number>(scale->kind);
  EXPECT_EQ(k.unit, " %");
  EXPECT_EQ(static_cast<int>(s.field("layout.system_title_bar")->visibility), 2);
  EXPECT_EQ(static_cast<int>(s.field("updates.channel")->visibility), 1);
  EXPECT_EQ(static_cast<int>(s.field("navigation.wheel")->control), 2);
  EXPECT_EQ(static_cast<int>(s.field("shortcuts.keys")->control), 6);
  EXPECT_EQ(static_cast<int>(s.page("updates")->group), 4);

  SharedDefaults zooms = desktop();
  zooms.wheel_pans = false;
  // The temporary schema lives until the end of the full expression, which is long enough for the
  // comparison. Keeping the field pointer for a later statement would leave it dangling.
  EXPECT_EQ(shared(zooms).field("navigation.wheel")->default_value, Value(std::string("zoom")));
  EXPECT_EQ(shared(desktop()).field("navigation.wheel")->default_value, Value(std::string("pan")));
}

TEST(SchemaEdit, AddReplacesInPlaceAndRemovePageTakesItsFields) {
  Schema s = shared(desktop());
  s.add_page({"layout", "Window", "prefs_window", "Replaced.", {}, Group::Look});
  s.add_page({"tools", "Tools", "prefs_tools", "", {}, Group::Work});
  // Added last but listed first, because Ungrouped is 0. Tools, with group 2, lands between the
  // Look pages (1) and the Input pages (3).
  s.add_page({"welcome", "Welcome", "prefs_welcome", "", {}, Group::Ungrouped});
  std::vector<std::string> ids;
  for (const Page* p : s.pages()) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"welcome", "appearance", "layout", "tools", "navigation", "shortcuts",
                                           "updates", "privacy"}))
      << "stable by group; a replaced page keeps its place";
  EXPECT_EQ(s.page("layout")->title, "Window");

  // Takes a copy, since field gives a pointer to const into the schema. Adding it again under the
  // same key must leave it at index 1, its old place.
  Field f = *s.field("appearance.theme");
  f.label = "Colour theme";
  s.add_field(f);
  EXPECT_EQ(s.fields()[1].label, "Colour theme");

  s.remove_page("updates");
  EXPECT_EQ(s.page("updates"), nullptr);
  for (const char* key : {"updates.auto_check", "updates.auto_download", "updates.install_on_quit", "updates.channel"})
    EXPECT_EQ(s.field(key), nullptr) << key;
  // Removing an unknown page does nothing and still returns the schema, so the calls can be
  // chained.
  s.remove_page("no-such-page").remove_field("appearance.accent");
  EXPECT_EQ(s.field("appearance.accent"), nullptr);
  // 16 fields, less four on the updates page and the accent, leaves 11. The theme field added
  // again replaced its old self and doesn't count twice.
  EXPECT_EQ(s.fields().size(), 11u);
}

TEST(FieldAccept, NormalisesOrRefuses) {
  const Schema s = shared(desktop());
  struct Case {
    const char* key;
    Value in;
    // In rows with a value, `message` is just a note printed on failure.
    std::optional<Value> want;  // none: refused with `message`
    const char* message = "";
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string e_acute = "\xc3\xa9";
  std::string long_text;
  // 130 characters of two bytes each, 260 bytes. The limit of 120 characters must leave 240 bytes;
  // a limit counted in bytes would leave 120.
  for (int i = 0; i < 130; ++i) long_text += e_acute;
  // Numbers may arrive as either number member and leave as the field's own: int64_t 300 becomes
  // the double 250.0, and 3.0 becomes int64_t 3. NaN and the infinities are refused, not clamped,
  // and the message shows them as null, their JSON form. The refused choice a"b is quoted without
  // escaping, unlike a JSON text.
  const Case cases[] = {
      {"appearance.ui_scale", int64_t{300}, 250.0},
      {"appearance.ui_scale", 12.5, 50.0},
      {"appearance.ui_scale", 100.25, 100.25, "the step is the control's business"},
      {"appearance.ui_scale", std::nan(""), std::nullopt, "appearance.ui_scale: null isn't a number"},
      {"appearance.ui_scale", inf, std::nullopt, "appearance.ui_scale: null isn't a number"},
      {"appearance.ui_scale", std::string("big"), std::nullopt, "appearance.ui_scale: \"big\" isn't a number"},
      {"appearance.accent", 3.0, int64_t{3}},
      {"appearance.accent", int64_t{-4}, int64_t{0}},
      {"appearance.accent", 3.5, std::nullopt, "appearance.accent: 3.5 isn't a whole number"},
      {"appearance.accent", -inf, std::nullopt, "appearance.accent: null isn't a whole number"},
      // Far outside the integer range: clamped as a float first, never converted out of range.
      {"appearance.accent", 1e300, int64_t{7}},
      {"appearance.accent", -1e300, int64_t{0}},
      {"appearance.accent", true, std::nullopt, "appearance.accent: true isn't a whole number"},
      {"navigation.wheel", std::string("pan"), std::string("pan")},
      {"navigation.wheel", std::string("Pan"), std::nullopt, "navigation.wheel: \"Pan\" isn't one of its choices"},
      {"navigation.wheel", std::string("a\"b"), std::nullopt, "navigation.wheel: \"a\"b\" isn't one of its choices"},
      {"navigation.wheel", int64_t{1}, std::nullopt, "navigation.wheel: 1 isn't a choice"},
      {"appearance.theme", long_text, long_text.substr(0, 240), "120 characters, 240 bytes"},
      {"appearance.theme", false, std::nullopt, "appearance.theme: false isn't a text"},
      {"updates.auto_check", false, false},
      {"updates.auto_check", std::string("yes"), std::nullopt, "updates.auto_check: \"yes\" isn't a true or false"},
      {"navigation.zoom_speed", int64_t{9}, 4.0},
  };
  for (const auto& c : cases) {
    const Field* f = s.field(c.key);
    ASSERT_NE(f, nullptr) << c.key;
    if (c.want) {
      // Variant equality includes the member, so a right number of the wrong type fails here too.
      EXPECT_EQ(f->accept(c.in), *c.want) << c.key << " " << value_json(c.in) << " " << c.message;
    } else {
      EXPECT_EQ(refusal([&] { f->accept(c.in); }), c.message) << value_json(c.in);
    }
  }
}

// An integer field over the whole 64-bit range: a float just past the top must not be
// converted out of range (undefined behaviour; x86 gives the smallest integer).
TEST(FieldAccept, WholeRangeIntegerFieldSaturates) {
  // The largest int64_t, 2^63 - 1, has no double of its own and rounds up to 2^63. Clamping as a
  // double and then converting would therefore still be out of range at the top.
  Field f{.key = "x.n", .label = "", .help = "", .page = "x", .section = "", .keywords = {},
          .kind = kind::Int{.min = std::numeric_limits<int64_t>::min(), .max = std::numeric_limits<int64_t>::max(),
                            .step = 1, .unit = std::nullopt},
          .default_value = int64_t{0}};
  // 9.3e18 lies above 2^63, about 9.22e18, so it must give the largest integer.
  EXPECT_EQ(f.accept(9.3e18), Value(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(f.accept(-9.3e18), Value(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(f.accept(-4.0), Value(int64_t{-4}));
}

// Limits that no double holds (2^53 + 1): a whole number past them lands on the limit itself,
// not on the double the limit rounds to.
TEST(FieldAccept, WholeNumbersClampToLimitsNoDoubleHolds) {
  // This is 9007199254740993. Doubles at this size are 2 apart, so it rounds to 9007199254740992.
  // In the first row a clamp done in doubles would give that neighbour, one below the limit; in
  // the fourth row it would give a result below the minimum.
  constexpr int64_t big = (int64_t{1} << 53) + 1;
  struct Case {
    int64_t min, max;
    double in;
    int64_t want;
  };
  const Case cases[] = {
      {0, big, 9007199254740994.0, big},
      {-big, 0, -9007199254740994.0, -big},
      {0, big, 9007199254740992.0, big - 1},  // inside: kept as it is
      {big, big + 2, 0.0, big},
      {-big - 2, -big, 0.0, -big},
  };
  for (const auto& c : cases) {
    const Field f{.key = "x.n", .label = "", .help = "", .page = "x", .section = "", .keywords = {},
                  .kind = kind::Int{.min = c.min, .max = c.max, .step = 1, .unit = std::nullopt},
                  .default_value = int64_t{0}};
    EXPECT_EQ(f.accept(c.in), Value(c.want)) << c.min << ".." << c.max << " " << c.in;
    // The inputs are whole and well inside the 64-bit range, so the cast is exact. Both number
    // members must lead to the same stored value.
    EXPECT_EQ(f.accept(static_cast<int64_t>(c.in)), Value(c.want)) << "the same value as a whole number";
  }
}

TEST(ValuesSet, ReportsChangesAndStoresNothingOnRefusal) {
  const Schema s = shared(desktop());
  Values v;
  // The key has no value yet, so this counts as a change. The two calls after it are compared once
  // accepted: 250 and 251.0 both become the stored 250.0 and report no change.
  EXPECT_TRUE(v.set(s, "appearance.ui_scale", int64_t{300}));
  EXPECT_EQ(*v.get("appearance.ui_scale"), Value(250.0));
  EXPECT_FALSE(v.set(s, "appearance.ui_scale", int64_t{250}));
  EXPECT_FALSE(v.set(s, "appearance.ui_scale", 251.0)) << "clamped to the same value";

  EXPECT_TRUE(v.set(s, "appearance.accent", 3.0));
  EXPECT_EQ(*v.get("appearance.accent"), Value(int64_t{3}));
  EXPECT_EQ(refusal([&] { v.set(s, "appearance.accent", 3.5); }), "appearance.accent: 3.5 isn't a whole number");
  // The refused 3.5 must leave the earlier 3 in place, neither removed nor rounded.
  EXPECT_EQ(*v.get("appearance.accent"), Value(int64_t{3}));

  EXPECT_EQ(refusal([&] { v.set(s, "appearance.nope", true); }), "appearance.nope isn't a setting");
  EXPECT_EQ(v.get("appearance.nope"), nullptr);

  // Same content, another member: a change.
  v.put("navigation.zoom_speed", int64_t{1});
  // put skipped the field and stored an int64_t, while accept gives the double 1.0. The members
  // differ, so set reports a change although the number is the same.
  EXPECT_TRUE(v.set(s, "navigation.zoom_speed", 1.0));

  v.put("updates.auto_check", std::string("true"));
  // The text "true" isn't a Bool, and boolean doesn't convert it. The set below then replaces the
  // text with a real bool.
  EXPECT_FALSE(v.boolean("updates.auto_check"));
  EXPECT_FALSE(v.boolean("updates.missing"));
  EXPECT_TRUE(v.set(s, "updates.auto_check", true));
  EXPECT_TRUE(v.boolean("updates.auto_check"));
}

TEST(SchemaSearch, MatchesPagesAndFieldsByTheirTexts) {
  const Schema s = shared(desktop());
  struct Hit {
    std::string page;
    std::vector<std::string> keys;
    bool page_matched;
  };
  struct Case {
    const char* query;
    std::vector<Hit> want;
  };
  // A page that matches brings all its fields, so the expected keys are taken from the schema and
  // not listed by hand.
  const std::vector<std::string> appearance = keys_of(s.fields_on("appearance"));
  // Words are matched one by one and as parts of words: the two spaces in "DARK  Mode" don't
  // matter, and "protan" is enough. "pinch zoom" leaves out zoom_direction, which has zoom but no
  // pinch. Queries without a word find nothing, and neither do a key or a stored choice value.
  const Case cases[] = {
      {"dark", {{"appearance", appearance, true}}},
      {"DARK  Mode", {{"appearance", appearance, true}}},
      {"pinch zoom", {{"navigation", {"navigation.wheel"}, false}}},
      {"Pans", {{"navigation", {"navigation.wheel"}, false}}},
      {"appearance.theme", {}},
      {"", {}},
      {" \t\n", {}},
      {"titlebar", {{"layout", {"layout.system_title_bar"}, false}}},
      {"telemetry", {{"privacy", {}, true}}},
      {"automatic", {{"appearance", {"appearance.follow_system"}, false},
                     {"updates", {"updates.auto_check", "updates.auto_download", "updates.install_on_quit"}, false}}},
      {"up zooms out", {{"navigation", {"navigation.zoom_direction"}, false}}},
      {"protan", {{"appearance", {"appearance.color_vision"}, false}}},
      {"up_in", {}},
  };
  for (const auto& c : cases) {
    const auto got = s.search(c.query);
    // Stops the test on a wrong count, since the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.query;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].page, c.want[i].page) << c.query;
      EXPECT_EQ(got[i].keys, c.want[i].keys) << c.query;
      EXPECT_EQ(got[i].page_matched, c.want[i].page_matched) << c.query;
    }
  }
}

TEST(SchemaSearch, NonAsciiWordsMatchWhateverTheirCase) {
  Schema s;
  s.add_page({"extras", "Extras", "i", "Réglages avancés", {}, Group::Work});
  // É must fold to é, so lowering ASCII letters alone wouldn't be enough.
  ASSERT_EQ(s.search("RÉGLAGES").size(), 1u);
  EXPECT_TRUE(s.search("RÉGLAGES")[0].page_matched);
  EXPECT_EQ(s.search("réglages\u3000avancés").size(), 1u) << "ideographic space separates words";

  // A capital sigma that ends a word lowers to the final sigma, on both sides of the match.
  Schema greek;
  // Lowering each letter by itself would turn the last Σ into σ, while the typed word χορός ends
  // in ς, and the two wouldn't match.
  greek.add_page({"dance", "ΧΟΡΌΣ", "i", "Ρυθμός", {}, Group::Work});
  for (const char* query : {"χορός", "ΧΟΡΌΣ", "Χορός", "ΡΥΘΜΌΣ", "ρυθμός"})
    EXPECT_EQ(greek.search(query).size(), 1u) << query;
}

TEST(RestorePage, PutsDefaultsBackAndNamesTheChangedKeys) {
  const Schema s = shared(desktop());
  Values v = s.defaults();
  EXPECT_TRUE(s.restore_page("navigation", v).empty());
  v.set(s, "navigation.zoom_speed", int64_t{2});
  // set stored 2.0 in place of 1.0, so this one key is named; the page's other fields already held
  // their defaults.
  EXPECT_EQ(s.restore_page("navigation", v), std::vector<std::string>{"navigation.zoom_speed"});
  EXPECT_EQ(*v.get("navigation.zoom_speed"), Value(1.0));

  Values partial;
  partial.put("navigation.zoom_speed", std::nan(""));
  partial.put("navigation.wheel", std::string("pan"));
  // The wheel already holds its default "pan" and isn't named. zoom_direction has no value, and
  // zoom_speed holds a NaN, which differs from anything.
  EXPECT_EQ(s.restore_page("navigation", partial),
            (std::vector<std::string>{"navigation.zoom_direction", "navigation.zoom_speed"}))
      << "missing keys and a NaN count as different";
  EXPECT_TRUE(s.restore_page("no-such-page", partial).empty());
}

TEST(ChangedFrom, KeysPresentOnOneSideOrDifferent) {
  const Schema s = shared(desktop());
  const Values base = s.defaults();
  Values copy = base;
  EXPECT_TRUE(copy.changed_from(base).empty());
  copy.remove("appearance.theme");
  EXPECT_EQ(copy.changed_from(base), std::set<std::string>{"appearance.theme"});
  // The same key is reported from both sides: a value missing here and a value missing there are
  // both differences.
  EXPECT_EQ(base.changed_from(copy), std::set<std::string>{"appearance.theme"});

  copy = base;
  copy.put("appearance.accent", 0.0);  // same number, another member
  copy.put("zzz.extra", true);
  // The comparison takes no schema, so a key that no field has is reported like any other.
  EXPECT_EQ(copy.changed_from(base), (std::set<std::string>{"appearance.accent", "zzz.extra"}));

  Values a, b;
  a.put("n", std::nan(""));
  b.put("n", std::nan(""));
  EXPECT_EQ(a.changed_from(b), std::set<std::string>{"n"}) << "NaN never equals itself";
}

TEST(ValuesSave, PrettyJsonMatchesTheGoldenFile) {
  const Schema s = shared(desktop());
  Values v = s.defaults();
  // Quotes, a backslash, a newline and non-ASCII bytes put the JSON escaping to work. The hex
  // escape ends at the letter O; a letter from A to F there would be read as part of it.
  v.set(s, "shortcuts.keys", std::string("file.open=\"\xe2\x8c\x98O\"\\\n"));
  v.raw()["agents.enabled"] = vask_base::Node::boolean(true);
  // The typed store has this key as well, and its value must win in the saved object.
  v.raw()["appearance.theme"] = vask_base::Node::string("replaced by the typed value");
  // The inner keys are deliberately out of byte order, because sorting applies to nested tables
  // too.
  v.raw()["zz.window"] = vask_base::Node::table({{"w", vask_base::Node::integer(1500)},
                                                 {"list", vask_base::Node::array({vask_base::Node::f64(0.5)})},
                                                 {"empty", vask_base::Node::table()}});
  // set would refuse an infinity, so put is used to get a number that isn't finite into the store
  // before saving.
  v.put("navigation.zoom_speed", std::numeric_limits<double>::infinity());

  TempDir t;
  v.save(t / "prefs.json");
  const std::string golden = read_file(fs::path(VASK_SOURCE_DIR) / "vask/product/testdata/prefs_values.json");
  // Without this, an empty golden file would match an empty result and prove nothing.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(read_file(t / "prefs.json"), golden);

  // The plain defaults: first key in byte order, the scale as a float.
  Values d = s.defaults();
  d.save(t / "defaults.json");
  const vask_base::Node back = vask_base::parse_json(read_file(t / "defaults.json"));
  ASSERT_TRUE(back.is_table());
  // follow_system was added to the schema first, but the store sorts by key, and "accent" comes
  // before the other appearance names.
  EXPECT_EQ(back.entries().front().first, "appearance.accent");
  // The ".0" keeps the value a float in the file; a bare 100 would look like a whole number.
  EXPECT_NE(read_file(t / "defaults.json").find("\"appearance.ui_scale\": 100.0,"), std::string::npos);
  Values empty;
  empty.save(t / "empty.json");
  EXPECT_EQ(read_file(t / "empty.json"), "{}");
}

TEST(ValuesSave, WriteErrorIsReported) {
  TempDir t;
  // A plain file stands where the directory should be, so the save fails whatever rights the user
  // running the test has.
  internal::write_file(t / "file", "x");
  EXPECT_THROW(Values().save(t / "file" / "prefs.json"), vask_base::Error);
}

}  // namespace
}  // namespace vask_product::prefs
