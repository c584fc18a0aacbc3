/*
 * Checks the curves file's reading and saving, and the 256-entry tables built from its points. The
 * file tests work in a temporary folder of their own and compare exact messages or exact text,
 * including what is left on disk afterwards. The table tests call curve_lut directly, so they can
 * also pass points that CurvesFile::load would refuse. They look at order, bounds between
 * neighbouring points, end values and one value worked by hand.
 */
#include "core/curves/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::curves {
namespace {

using vask_product::internal::read_file;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// Gives the displayed message of a failed load, or "(no error)"; the loaded curves are dropped.
std::string load_error(const std::filesystem::path& path) {
  try {
    CurvesFile::load(path);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

TEST(CurvesFile, LoadChecksEveryCurveInNameOrder) {
  TempDir t;
  const std::string p = (t / "c.json").string();
  struct Case {
    std::string text;
    std::string error;
  };
  // Faults in a curve's points carry no "parsing curves" prefix, because load checks them after
  // the parse has finished. Inputs must strictly increase, so a repeated 0.5 is refused: curve_lut
  // divides by the difference between neighbouring inputs. In the case with two bad curves "K" and
  // "Or", K is reported since it sorts first.
  const Case cases[] = {
      {R"({"channels": {"C": [[0, 0], [1, 1]]}})", "(no error)"},
      {R"({"channels": {}})", "(no error)"},
      {R"({"note": "x", "channels": {}, "extra": [1, 2]})", "(no error)"},
      {R"({"channels": {"C": [[0.5, 0.5]]}})", "curve C: needs at least two points"},
      {R"({"channels": {"K": []}})", "curve K: needs at least two points"},
      {R"({"channels": {"Y": [[0, 0], [0.5, 0.4], [0.5, 0.6], [1, 1]]}})", "curve Y: input values must increase"},
      {R"({"channels": {"Y": [[0, 0], [0.6, 0.4], [0.5, 0.6]]}})", "curve Y: input values must increase"},
      {R"({"channels": {"M": [[0, 0], [1, 1.2]]}})", "curve M: values must be within 0..1"},
      {R"({"channels": {"M": [[-0.1, 0], [1, 1]]}})", "curve M: values must be within 0..1"},
      // Name order decides which bad curve is reported, whatever the file's order.
      {R"({"channels": {"M": [[0, 0], [1, 2]], "K": [[0, 0]]}})", "curve K: needs at least two points"},
      {R"({"channels": {"Or": [[0, 0]], "C": [[0, 0], [1, 1]], "K": [[1, 0], [0, 1]]}})",
       "curve K: input values must increase"},
      {R"({"note": "x"})", "parsing curves " + p + ": missing field `channels` at line 1 column 13"},
      {R"({"channels": {}, "channels": {}})", "parsing curves " + p + ": duplicate field `channels` at line 1 column 27"},
      {R"({"channels": {"C": [[0, 0, 0], [1, 1]]}})",
       "parsing curves " + p + ": invalid length 3, expected an array of length 2 at line 1 column 29"},
      {R"({"channels": {"C": [[0, 0], [1, 1]]})", "parsing curves " + p + ": EOF while parsing an object at line 1 column 36"},
  };
  for (const Case& c : cases) {
    // The cases share one path, each overwriting the last, so p can stand in the expected
    // messages.
    write_file(p, c.text);
    EXPECT_EQ(load_error(p), c.error) << c.text;
  }
  EXPECT_EQ(load_error(t / "missing.json"),
            "reading curves " + (t / "missing.json").string() + ": No such file or directory (os error 2)");
  // The byte 0xFF never occurs in UTF-8, so this fails while reading, before the JSON parser sees
  // it.
  write_file(p, "{\"note\": \"\xff\", \"channels\": {}}");
  EXPECT_EQ(load_error(p), "reading curves " + p + ": stream did not contain valid UTF-8");
  // A name that isn't UTF-8 is shown with U+FFFD: the message goes to the log and the notices.
  const std::string shown = t.path().string() + "/caf\xEF\xBF\xBD.json";
  EXPECT_EQ(load_error(t / "caf\xe9.json"), "reading curves " + shown + ": No such file or directory (os error 2)");
  // Only the message replaces the odd byte. The file is opened under its real name, which is why
  // this load gets as far as the parse error.
  write_file(t / "caf\xe9.json", R"({"note": "x"})");
  EXPECT_EQ(load_error(t / "caf\xe9.json"), "parsing curves " + shown + ": missing field `channels` at line 1 column 13");
}

TEST(CurvesFile, NoteIsOptional) {
  TempDir t;
  // The end outputs 0.1 and 0.9 are accepted: a curve need not start at 0 or end at 1.
  write_file(t / "c.json", R"({"channels": {"C": [[0, 0.1], [1, 0.9]]}})");
  const CurvesFile f = CurvesFile::load(t / "c.json");
  EXPECT_EQ(f.note, "");
  ASSERT_EQ(f.channels.size(), 1u);
  EXPECT_EQ(f.channels.at("C"), (std::vector<Point>{{0, 0.1}, {1, 0.9}}));
}

TEST(CurvesFile, SavedTextAndReload) {
  TempDir t;
  CurvesFile f;
  f.note = "measured 2024-05-01 \"film A\"";
  // Added out of order on purpose: the saved text below must list C, K, M, Or, Y.
  f.channels["Y"] = {{0, 0}, {1, 1}};
  f.channels["Or"] = {{0, 0}, {0.5, 0.45}, {1, 1}};
  f.channels["M"] = {{0, 0}, {1, 0.9}};
  // 1e-7 pins the exponent form for small numbers, beside whole numbers written as 0.0 and 1.0.
  f.channels["K"] = {{0, 0}, {0.25, 1e-7}, {1, 1}};
  f.channels["C"] = {{0, 0}, {1, 1}};
  const auto path = t / "curves" / "rezura-dtf-standard.json";
  // save makes no folders, so this one has to exist first.
  std::filesystem::create_directories(path.parent_path());
  f.save(path);
  const std::string text = read_file(path);
  EXPECT_EQ(text, R"({
  "note": "measured 2024-05-01 \"film A\"",
  "channels": {
    "C": [
      [
        0.0,
        0.0
      ],
      [
        1.0,
        1.0
      ]
    ],
    "K": [
      [
        0.0,
        0.0
      ],
      [
        0.25,
        1e-7
      ],
      [
        1.0,
        1.0
      ]
    ],
    "M": [
      [
        0.0,
        0.0
      ],
      [
        1.0,
        0.9
      ]
    ],
    "Or": [
      [
        0.0,
        0.0
      ],
      [
        0.5,
        0.45
      ],
      [
        1.0,
        1.0
      ]
    ],
    "Y": [
      [
        0.0,
        0.0
      ],
      [
        1.0,
        1.0
      ]
    ]
  }
})");
  EXPECT_EQ(CurvesFile::load(path), f);

  // Saving again replaces the file whole and leaves nothing else in the folder.
  CurvesFile g;
  // A record without curves is saved too, its empty channels as {} on one line.
  g.save(path);
  EXPECT_EQ(read_file(path), "{\n  \"note\": \"\",\n  \"channels\": {}\n}");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), path.filename());
  }
  EXPECT_EQ(entries, 1u);
}

TEST(CurvesFile, SaveReportsTheWriteError) {
  TempDir t;
  std::filesystem::create_directories(t / "taken.json");  // a folder where the file should go
  write_file(t / "afile", "");
  struct Case {
    std::string path;
    std::string error;  // empty: any error will do
  };
  // For "taken.json" the holding folder exists, so save's own check passes and the failure comes
  // from write_atomic; its wording is left open. The other cases stop at the folder check: a
  // missing folder gives error 2, a plain file in the folder's place gives error 20.
  const Case cases[] = {
      {"taken.json", ""},
      // The save makes no folder: the system's own reason, as opening the file would give.
      {"nofolder/c.json", "No such file or directory (os error 2)"},
      {"nofolder/deeper/c.json", "No such file or directory (os error 2)"},
      {"afile/c.json", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    // Stays as it is if save throws nothing, so an unexpected success fails either comparison
    // below.
    std::string error = "(saved)";
    try {
      CurvesFile().save(t / c.path);
    } catch (const vask_base::Error& e) {
      error = e.display();
    }
    if (c.error.empty()) {
      EXPECT_NE(error, "(saved)") << c.path;
    } else {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(t / "taken.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(t / "afile"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) ++entries;
  // The two are taken.json and afile, both made above; a "nofolder" created by save would raise
  // the count.
  EXPECT_EQ(entries, 2u) << "no temporary file or folder is left behind";
}

// [SECTION] Curve tables

bool monotone(const Table& t) {
  // Equal neighbours pass, as the flat stretches of a curve need.
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] < t[i - 1]) return false;
  return true;
}

TEST(CurveLut, IdentityCases) {
  // The empty and one-point lists take curve_lut's early return. The straight line goes through
  // the cubic arithmetic, hence the tolerance below.
  const std::vector<std::vector<Point>> identities = {{}, {{0.3, 0.9}}, {{0, 0}, {1, 1}}};
  for (const auto& points : identities) {
    const Table t = curve_lut(points);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], i / 255.0, 1e-6) << points.size() << " points, " << i;
  }
  // The one-point identity is exact, entry by entry.
  const Table one = curve_lut(std::vector<Point>{{0.3, 0.9}});
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], static_cast<float>(i) / 255.0f);
}

TEST(CurveLut, MonotoneWithoutOvershoot) {
  struct Case {
    const char* why;
    std::vector<Point> points;
  };
  // In the case beyond radius 3, the secants 6 and 0.2 average to a tangent of 3.1 at input 0.1.
  // That is 15.5 times the second secant, so the limit cuts it to about 0.6. Unlimited, it could
  // carry the curve past 0.62 and back.
  const Case cases[] = {
      {"secants 1.6 then 0.4", {{0, 0}, {0.5, 0.8}, {1, 1}}},
      {"a flat stretch in the middle", {{0, 0}, {0.3, 0.5}, {0.6, 0.5}, {1, 1}}},
      {"a steep step", {{0, 0}, {0.49, 0.02}, {0.51, 0.98}, {1, 1}}},
      {"tangents beyond the circle of radius 3", {{0, 0}, {0.1, 0.6}, {0.2, 0.62}, {0.9, 0.64}, {1, 1}}},
      {"measured-looking points", {{0, 0}, {0.1, 0.18}, {0.25, 0.4}, {0.5, 0.66}, {0.75, 0.86}, {1, 1}}},
      {"ends inside 0..1", {{0.1, 0.05}, {0.9, 0.95}}},
  };
  for (const Case& c : cases) {
    const Table t = curve_lut(c.points);
    EXPECT_TRUE(monotone(t)) << c.why;
    // The end entries copy the point's output without interpolating, so exact equality holds. With
    // a first point at input 0.1, the entries before it hold that same output.
    EXPECT_EQ(t[0], static_cast<float>(c.points.front()[1])) << c.why;
    EXPECT_EQ(t[255], static_cast<float>(c.points.back()[1])) << c.why;
    // Between two points the table stays between their outputs.
    for (size_t k = 1; k < c.points.size(); ++k) {
      const auto [x0, y0] = c.points[k - 1];
      const auto [x1, y1] = c.points[k];
      for (size_t i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        if (x < x0 || x > x1) continue;
        // A rising table could still pass a point's output too early, which monotone would not
        // notice. The bounds are narrowed to float because the table's entries were.
        EXPECT_GE(t[i], static_cast<float>(std::min(y0, y1))) << c.why << " entry " << i;
        EXPECT_LE(t[i], static_cast<float>(std::max(y0, y1))) << c.why << " entry " << i;
      }
    }
  }
  // The flat stretch is flat.
  const Table flat = curve_lut(std::vector<Point>{{0, 0}, {0.3, 0.5}, {0.6, 0.5}, {1, 1}});
  // 0.3 × 255 is 76.5 and 0.6 × 255 is 153, so entries 77 to 153 are the ones inside the stretch.
  for (size_t i = 77; i <= 153; ++i) EXPECT_FLOAT_EQ(flat[i], 0.5f) << i;
}

TEST(CurveLut, FollowsThePointsAndClamps) {
  const Table t = curve_lut(std::vector<Point>{{0, 0}, {0.5, 0.8}, {1, 1}});
  // The point (0.5, 0.8) lies between entries 127 and 128.
  EXPECT_LT(t[127], 0.8f);
  EXPECT_GT(t[128], 0.8f);
  // Entry 51 is x = 0.2, so t = 0.4 in a segment of width 0.5 with tangents 1.6 and 1.0. The terms
  // are 0.352 × 0.8 = 0.2816, 0.072 × 1.6 = 0.1152 and -0.048 × 1.0, which add up to 0.3488.
  EXPECT_NEAR(t[51], 0.3488, 1e-6);  // the Hermite value at x = 0.2, worked by hand
  // Points outside 0..1 (never from a checked file) still give a table within 0..1.
  const Table wild = curve_lut(std::vector<Point>{{0, -0.5}, {0.5, 1.5}, {1, 2}});
  for (float v : wild) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // Inputs out of order or repeated give values, not a crash.
  const Table bad = curve_lut(std::vector<Point>{{0, 0}, {0.5, 0.2}, {0.5, 0.7}, {0.2, 1}});
  for (float v : bad) EXPECT_FALSE(std::isnan(v));
}

}  // namespace
}  // namespace corvel_core::curves
