/*
 * Pins how a description's `filters` table is read, checked and written back, from TOML text
 * through FiltersFile to FilterSettings and out again. The FiltersFile tests parse whole documents
 * with read_filters and compare either the records or the exact error text. The FilterSettings
 * tests start from settings built in code and cover the loader's checks, the serializers, the
 * partial table of cut_choice and the debug text. Many expectations are literal strings, so
 * changing a key, the field order, a message or the number formatting breaks them.
 */
#include "core/cutter/filter/settings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/toml.hpp"

namespace corvel_core::cutter::filter {
namespace {

using vask_base::Node;

// The `filters` table of a description text, as the description loader hands it over.
FiltersFile read_filters(std::string_view doc) {
  // `root` has to stay alive until from_node returns, because `t` points into it. A document
  // without the table gives the same result as one with an empty table: the defaults of
  // FiltersFile.
  const Node root = vask_base::parse_toml(doc);
  const Node* t = root.find("filters");
  return t ? vask_base::from_node<FiltersFile>(*t, vask_base::Source::Toml) : FiltersFile{};
}

// Gives the full display text, position included. A document that reads without trouble yields "no
// error", so a refusal that stops happening shows up as a plain string mismatch. Exceptions of
// other types pass through and fail the test.
std::string error_of(std::string_view doc) {
  try {
    (void)read_filters(doc);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// Keeps the order of entries(), so comparing the result with a literal list checks the key order
// as well as the set of keys.
std::vector<std::string> keys(const Node& t) {
  std::vector<std::string> out;
  for (const auto& [k, v] : t.entries()) out.push_back(k);
  return out;
}

TEST(FiltersFile, DefaultsWithoutTable) {
  const FiltersFile none = read_filters("name = \"x\"\n");
  EXPECT_EQ(none, read_filters("[filters]\n"));
  const FilterSettings s = FilterSettings::from_stored(none, std::nullopt, 0, 0);
  EXPECT_TRUE(s.clip_to_bed);
  EXPECT_FALSE(s.tile_mm || s.weed_border || s.weed_lines || s.perforate || s.order || s.pull_cut || s.scale);
  EXPECT_EQ(s.page_gap_mm, 0.0);
  EXPECT_EQ(s.overcut_mm, 0.0);
  EXPECT_EQ(s.min_segment_mm, 0.0);
  // The defaults are written down twice, in FiltersFile and in FilterSettings. This comparison
  // fails if the two drift apart.
  EXPECT_EQ(s, FilterSettings{});
}

TEST(FiltersFile, ReadsRecordsWithDefaults) {
  // Mixes inline tables with sections. The sections have to come last: in TOML, a key written
  // after `[filters.perforate]` would belong to that section and no longer to `filters`.
  const FiltersFile f = read_filters(R"([filters]
clip_to_bed = false
min_segment_mm = 1
weed_border = { offset_mm = 5 }
weed_lines = { margin_mm = 2, min_gap_mm = 1, colour = "red" }
order = { inner_first = true, by_pass = false, nearest_neighbour = true }
pull_cut = { towards = [10, 20] }
[filters.perforate]
cut_mm = 3
gap_mm = 1.5
[filters.scale]
x = 1.002
y = 0.998
)");
  EXPECT_FALSE(f.clip_to_bed);
  EXPECT_EQ(f.min_segment_mm, 1.0);
  // Only `offset_mm` is required in a border, so the radius and the marks flag come from the
  // record's defaults.
  EXPECT_EQ(f.weed_border, (weed::WeedBorder{5, 0, false}));
  EXPECT_EQ(f.weed_lines, (weed::WeedLines{2, 1, true, true}));  // the unknown key is ignored
  EXPECT_EQ(f.order, (order::Order{true, false, true}));
  // The direction is kept as given, [10, 20], and is not scaled to unit length on reading.
  EXPECT_EQ(f.pull_cut, (pull::PullCut{{10, 20}}));
  EXPECT_EQ(f.perforate, (perforate::Perforate{3, 1.5}));
  EXPECT_EQ(f.scale, (scale::ScaleCalibration{1.002, 0.998}));
}

TEST(FiltersFile, ArrayForms) {
  EXPECT_EQ(read_filters("[filters]\nweed_lines = [2.0, 1.0, true, false]\n").weed_lines,
            (weed::WeedLines{2, 1, true, false}));
  EXPECT_EQ(read_filters("[filters]\nweed_border = [4, 1.5, true]\n").weed_border, (weed::WeedBorder{4, 1.5, true}));
  // The double brackets are needed: the outer array is the record with its one field, the inner
  // one is the point [0, 1].
  EXPECT_EQ(read_filters("[filters]\npull_cut = [[0, 1]]\n").pull_cut, (pull::PullCut{{0, 1}}));
  // The table itself, every value given, an off filter written as false.
  const FiltersFile f =
      read_filters("filters = [false, [1, 0, false], false, false, [true, true, false], false, 0.5, [1.01, 1]]\n");
  // The values land by position in the order of FiltersFile's fields. The fifth, [true, true,
  // false], is therefore `order`, and the seventh, 0.5, is `min_segment_mm`.
  EXPECT_FALSE(f.clip_to_bed);
  EXPECT_EQ(f.weed_border, (weed::WeedBorder{1, 0, false}));
  EXPECT_FALSE(f.weed_lines);
  EXPECT_FALSE(f.perforate);
  EXPECT_EQ(f.order, (order::Order{true, true, false}));
  EXPECT_FALSE(f.pull_cut);
  EXPECT_EQ(f.min_segment_mm, 0.5);
  EXPECT_EQ(f.scale, (scale::ScaleCalibration{1.01, 1}));
}

// Once read, an explicit `false` and a missing key are the same empty optional. The difference
// matters only while tables are still being merged, before they become a FiltersFile.
TEST(FiltersFile, OffStoredAsFalse) {
  const FiltersFile f = read_filters("[filters]\nweed_border = false\norder = false\nscale = false\n");
  EXPECT_EQ(f, FiltersFile{});
}

// Each case pairs a document with its complete error text. The column is the last character of
// what was refused: 6 for the key `colour`, 17 for the closing quote of "x" after `weed_border =
// `. For a missing field it is the record's closing brace, and where several are missing, the
// first in field order is named.
TEST(FiltersFile, Errors) {
  const struct {
    const char* doc;
    const char* error;
  } cases[] = {
      {"[filters]\ncolour = 1\n",
       "unknown field `colour`, expected one of `clip_to_bed`, `weed_border`, `weed_lines`, `perforate`, `order`, "
       "`pull_cut`, `min_segment_mm`, `scale` at line 2 column 6"},
      {"[filters]\nweed_lines = { margin_mm = 2 }\n", "missing field `min_gap_mm` at line 2 column 30"},
      {"[filters]\norder = { inner_first = true, by_pass = true }\n", "missing field `nearest_neighbour` at line 2 column 46"},
      {"[filters]\norder = { inner_first = true }\n", "missing field `by_pass` at line 2 column 30"},
      {"[filters]\nweed_lines = { min_gap_mm = 1 }\n", "missing field `margin_mm` at line 2 column 31"},
      {"[filters]\nweed_border = {}\n", "missing field `offset_mm` at line 2 column 16"},
      {"[filters]\norder = [true]\n", "invalid length 1, expected struct Order with 3 elements at line 2 column 14"},
      {"[filters]\nperforate = [1]\n", "invalid length 1, expected struct Perforate with 2 elements at line 2 column 15"},
      {"[filters]\npull_cut = []\n", "invalid length 0, expected struct PullCut with 1 element at line 2 column 13"},
      // An array leaves nothing off, defaults and absent filters included.
      {"[filters]\nweed_border = [4]\n", "invalid length 1, expected struct WeedBorder with 3 elements at line 2 column 17"},
      {"[filters]\nweed_border = [4, 0]\n", "invalid length 2, expected struct WeedBorder with 3 elements at line 2 column 20"},
      {"[filters]\nweed_lines = [2, 1, true]\n", "invalid length 3, expected struct WeedLines with 4 elements at line 2 column 25"},
      {"filters = []\n", "invalid length 0, expected struct FiltersFile with 8 elements at line 1 column 12"},
      {"filters = [false, [1, 0, false], false, false, [true, true, false]]\n",
       "invalid length 5, expected struct FiltersFile with 8 elements at line 1 column 67"},
      {"filters = [true, false, false, false, false, false, 0]\n",
       "invalid length 7, expected struct FiltersFile with 8 elements at line 1 column 54"},
      {"[filters]\nweed_border = \"x\"\n", "invalid type: string \"x\", expected struct WeedBorder at line 2 column 17"},
      {"[filters]\nscale = 2\n", "invalid type: integer `2`, expected struct ScaleCalibration at line 2 column 9"},
      // Only false means off; true is no record.
      {"[filters]\nweed_lines = true\n", "invalid type: boolean `true`, expected struct WeedLines at line 2 column 17"},
      {"filters = 3\n", "invalid type: integer `3`, expected struct FiltersFile at line 1 column 11"},
      {"[filters]\nclip_to_bed = 1\n", "invalid type: integer `1`, expected a boolean at line 2 column 15"},
  };
  // Streams the document into the failure message, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.doc), c.error) << c.doc;
}

TEST(FilterSettings, LoaderChecks) {
  const FiltersFile none;
  // Takes the four checked numbers in the order the loader checks them. The minimum segment goes
  // in through the table, the other three as arguments, just as from_stored receives them.
  auto error = [&](std::optional<double> tile, double gap, double overcut, double min_segment = 0) {
    FiltersFile f = none;
    f.min_segment_mm = min_segment;
    try {
      (void)FilterSettings::from_stored(f, tile, gap, overcut);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("no error");
  };
  // NaN and infinity are tried because simple comparisons miss them: `v < 0` is false for NaN, and
  // infinity is above 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The tile length must be strictly above 0, while 0 is fine for the other three, where it means
  // no gap or a filter that is off. An absent tile is not checked at all.
  EXPECT_EQ(error(0.0, 0, 0), "tile_mm must be above 0");
  EXPECT_EQ(error(inf, 0, 0), "tile_mm must be above 0");
  EXPECT_EQ(error(std::nullopt, -0.5, 0), "page_gap_mm can't be negative");
  EXPECT_EQ(error(std::nullopt, 0, -1), "overcut_mm can't be negative");
  EXPECT_EQ(error(std::nullopt, 0, nan), "overcut_mm can't be negative");
  EXPECT_EQ(error(std::nullopt, 0, 0, -1), "min_segment_mm can't be negative");
  // The tile comes first, then the lengths in their order.
  EXPECT_EQ(error(-1.0, -1, -1, -1), "tile_mm must be above 0");
  // The gap and the overcut are both bad here, and the gap is named because it is checked first.
  // The same wording serves for values that aren't finite, so an infinite gap is also reported as
  // negative.
  EXPECT_EQ(error(std::nullopt, inf, -1), "page_gap_mm can't be negative");
  EXPECT_EQ(error(300.0, 0, 0), "no error");

  FiltersFile f;
  f.weed_lines = weed::WeedLines{-2, 1, true, true};  // out of range, but read: its filter refuses it
  f.min_segment_mm = 0.5;
  const FilterSettings s = FilterSettings::from_stored(f, 250.0, 12, 2);
  EXPECT_EQ(s.tile_mm, 250.0);
  EXPECT_EQ(s.page_gap_mm, 12.0);
  EXPECT_EQ(s.overcut_mm, 2.0);
  EXPECT_EQ(s.min_segment_mm, 0.5);
  EXPECT_EQ(s.weed_lines, f.weed_lines);
  // The way back returns just the table. Tile length, page gap and overcut are top-level keys, so
  // they have no place in FiltersFile, and the result still equals `f`.
  EXPECT_EQ(s.filters_file(), f);
}

TEST(FilterSettings, SerializersWriteEveryKeyInOrder) {
  const Node order = order::Order{true, false, true}.serialize();
  EXPECT_EQ(keys(order), (std::vector<std::string>{"inner_first", "by_pass", "nearest_neighbour"}));
  EXPECT_EQ(vask_base::toml_value(order), "{ inner_first = true, by_pass = false, nearest_neighbour = true }");
  // Whole lengths are written with a decimal point, 5 as `5.0`, and values equal to their defaults
  // are written too.
  EXPECT_EQ(vask_base::toml_value(weed::WeedBorder{5, 0, false}.serialize()),
            "{ offset_mm = 5.0, radius_mm = 0.0, include_marks = false }");
  EXPECT_EQ(vask_base::toml_value(weed::WeedLines{2, 1, true, false}.serialize()),
            "{ margin_mm = 2.0, min_gap_mm = 1.0, across = true, along = false }");
  EXPECT_EQ(vask_base::toml_value(scale::ScaleCalibration{1.25, 0.5}.serialize()), "{ x = 1.25, y = 0.5 }");
  // What is written reads back to the same record.
  const weed::WeedLines lines{0.3, 2.5, false, true};
  // `across` is false here although its default is true, so a serializer that dropped the key
  // would not survive the round trip.
  EXPECT_EQ(vask_base::from_node<weed::WeedLines>(lines.serialize()), lines);
}

// Checks the partial table in two steps: first its text, then its effect when laid over a shipped
// description that has other filters switched on.
TEST(FilterSettings, CutChoiceStoresOffExplicitly) {
  FilterSettings s;
  s.weed_lines = weed::WeedLines{2, 1, true, true};
  s.page_gap_mm = 10;
  s.scale = scale::ScaleCalibration{1.01, 1};  // the wizard's, not the Cut tab's: not written
  const Node choice = s.cut_choice();
  // The text order differs from the node's order, which starts with "filters". In TOML, top-level
  // keys must stand before the first section, and for the same reason the two `false` values come
  // before `[filters.weed_lines]`.
  EXPECT_EQ(vask_base::write_toml(choice), R"(page_gap_mm = 10.0

[filters]
weed_border = false
order = false

[filters.weed_lines]
margin_mm = 2.0
min_gap_mm = 1.0
across = true
along = true
)");
  // A shipped weed border and order, with the user's choice set over them key by key: the
  // user's off stays off.
  Node shipped = vask_base::parse_toml(
      "[filters]\nweed_border = { offset_mm = 5 }\norder = [true, true, true]\nmin_segment_mm = 0.2\n");
  // A reference into `shipped`, so the loop below changes the shipped table in place. Each key is
  // replaced whole: `false` takes the place of the 5 mm border and of the order array.
  Node& filters = *shipped.find("filters");
  for (const auto& [k, v] : choice.find("filters")->entries()) filters.set(k, v);
  const FiltersFile merged = vask_base::from_node<FiltersFile>(filters, vask_base::Source::Toml);
  EXPECT_FALSE(merged.weed_border);
  EXPECT_FALSE(merged.order);
  EXPECT_EQ(merged.weed_lines, s.weed_lines);
  // cut_choice does not write this key, so the shipped 0.2 survives the merge.
  EXPECT_EQ(merged.min_segment_mm, 0.2);

  s.tile_mm = 400;
  // Without a tile length the key is left out, as in the text above. Once set, it stands between
  // the other two.
  EXPECT_EQ(keys(s.cut_choice()), (std::vector<std::string>{"filters", "tile_mm", "page_gap_mm"}));
}

TEST(FilterSettings, DebugTextShowsEveryField) {
  FilterSettings s;
  // The whole string is compared because this text keys cached cuts: a field missing from it would
  // let two different settings share one key.
  EXPECT_EQ(debug_text(s),
            "FilterSettings { clip_to_bed: true, tile_mm: None, page_gap_mm: 0.0, weed_border: None, weed_lines: None, "
            "perforate: None, order: None, pull_cut: None, overcut_mm: 0.0, min_segment_mm: 0.0, scale: None }");
  s.pull_cut = pull::PullCut{{0, 1}};
  s.tile_mm = 300;
  const std::string t = debug_text(s);
  EXPECT_NE(t.find("tile_mm: Some(300.0)"), std::string::npos) << t;
  // An optional that is set prints as Some(...) around the record's own debug text.
  EXPECT_NE(t.find("pull_cut: Some(PullCut { towards: (0.0, 1.0) })"), std::string::npos) << t;
}

}  // namespace
}  // namespace corvel_core::cutter::filter
