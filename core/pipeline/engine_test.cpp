/*
 * Builds engines from the shipped printer and media with a detail or two changed, and compares
 * what comes out. `error_of` turns a thrown error into its text, so one table can hold successes
 * as "ok" beside exact messages. The engine tests cover what building refuses and in which order,
 * when curves are loaded, the clamp of the white limit, the context put on preparation errors and
 * the pixel size of prepared planes. The last test takes a `RipResult` to JSON and back.
 */
#include "core/pipeline/engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/curves/curves.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::pipeline {
namespace {

namespace fs = std::filesystem;
using input::testing::TempDir;
using namespace testing;

// Drops whatever `f` returns and gives "ok" when nothing is thrown. Exceptions other than
// `vask_base::Error` aren't turned into text here and fail the test.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return e.display();
  }
}

TEST(Engine, MediaKind) {
  // An unset kind and an empty one both pass, though by different ways: for the empty one the
  // engine validates a copy of the preset that has no kind.
  const struct {
    std::optional<std::string> kind;
    std::string outcome;
  } cases[] = {
      {"dtf-60", "ok"},
      {std::nullopt, "ok"},
      {"", "ok"},
      {"DTF", "kind = \"DTF\": use lower-case letters, digits and '-' (\"dtf\")"},
      {"dtf_60", "kind = \"dtf_60\": use lower-case letters, digits and '-' (\"dtf\")"},
  };
  for (const auto& c : cases) {
    config::MediaPreset m = shipped_media();
    m.kind = c.kind;
    EXPECT_EQ(error_of([&] { engine_of(shipped_printer(), m); }), c.outcome) << c.kind.value_or("none");
  }
  // The printer is checked before the media.
  config::PrinterConfig bad = shipped_printer();
  bad.channels.clear();
  config::MediaPreset m = shipped_media();
  m.kind = "DTF";
  EXPECT_EQ(error_of([&] { engine_of(bad, m); }), "printer Rezura DTF 60 has no channels");
}

TEST(Engine, LinearizationPath) {
  TempDir dir;
  fs::create_directories(dir / "curves");
  curves::CurvesFile cf;
  // Maps full ink to 0.5 and leaves zero at zero.
  cf.channels["C"] = {{0, 0}, {1, 0.5}};
  cf.save(dir / "curves" / "a.json");
  // A value that is empty or only spaces means no curves. A relative path is resolved against
  // `m.dir`, an absolute one is used as it stands, and a missing file stops the engine instead of
  // leaving it without curves.
  const struct {
    std::string value;
    std::string outcome;
    bool curves;
  } cases[] = {
      {"", "ok", false},
      {"   ", "ok", false},
      {"curves/a.json", "ok", true},
      {(dir / "curves" / "a.json").string(), "ok", true},
      {"curves/missing.json", "reading curves " + (dir / "curves/missing.json").string() +
                                  ": No such file or directory (os error 2)",
       false},
  };
  for (const auto& c : cases) {
    config::MediaPreset m = shipped_media();
    m.dir = dir.path();
    m.linearization = c.value;
    // An engine can't be default-constructed, so an optional holds it. Where building throws it
    // stays empty, and the checks on curves are skipped.
    std::optional<Engine> e;
    EXPECT_EQ(error_of([&] { e.emplace(engine_of(shipped_printer(), m)); }), c.outcome) << c.value;
    if (e) {
      EXPECT_EQ(e->has_curves(), c.curves) << c.value;
      // The curve halves cyan: a full cyan byte shapes to about half (after the 90 % limit).
      if (c.curves) { EXPECT_LT(e->shaper().apply({255, 0, 0, 0})[0], 128); }
    }
  }
}

TEST(Engine, WhiteLimit) {
  // One value above the range, one below and one inside it; only the last comes through as a plain
  // hundredth.
  for (auto [percent, limit] : {std::pair{150.0f, 1.0f}, {-5.0f, 0.0f}, {80.0f, 0.8f}}) {
    config::MediaPreset m = shipped_media();
    m.ink_limits.white_percent = percent;
    EXPECT_FLOAT_EQ(engine_of(shipped_printer(), m).white_limit(), limit) << percent;
  }
}

TEST(Engine, PrepareItemErrors) {
  TempDir dir;
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  layout::Layout l = one_item_layout(dir / "missing.png", 10, 10, 0, 0, 100, 100);
  const std::string missing = error_of([&] { engine.prepare_item(l, 0, {}); });
  // The artwork is loaded outside the "preparing" context, so the error has to name the missing
  // file without that prefix.
  EXPECT_EQ(missing.find("preparing"), std::string::npos) << missing;
  EXPECT_NE(missing.find("missing.png"), std::string::npos) << missing;

  // An item so large that its white mask passes the budget fails in preparation.
  write_png(dir / "a.png", 4, 4, {0, 0, 0, 255});
  // 900000 mm is 900 m a side. The picture itself has only 4 × 4 pixels and loads without trouble,
  // so the failure comes from the preparation after it.
  l = one_item_layout(dir / "a.png", 900000, 900000, 0, 0, 1000000, 1000000);
  const std::string failed = error_of([&] { engine.prepare_item(l, 0, {}); });
  // `rfind` with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(failed.rfind("preparing " + (dir / "a.png").string() + ": ", 0), 0u) << failed;
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  fs::rename(dir / "a.png", dir / "caf\xe9.png");
  // The layout keeps its huge size, so the same failure is reached under the new name.
  l.items[0].source = dir / "caf\xe9.png";
  const std::string odd = error_of([&] { engine.prepare_item(l, 0, {}); });
  EXPECT_EQ(odd.rfind("preparing " + (dir / "caf\uFFFD.png").string() + ": ", 0), 0u) << odd;

  write_png(dir / "b.png", 40, 20, {0, 0, 0, 255});
  l = one_item_layout(dir / "b.png", 20, 10, 0, 0, 100, 100);
  // The quarter turn leaves the planes at the file's 40 × 20 pixels and not 20 × 40, so width and
  // height here are those of the upright artwork.
  const prepare::Prepared p = engine.prepare_item(l, 0, layout::Rotation::quarters(1));
  EXPECT_EQ(p.width, 40u);
  EXPECT_EQ(p.height, 20u);
}

TEST(Engine, VectorArtworkIsPreparedAtItsPlacedSize) {
  // A 16-pixel icon placed 80 mm wide gets the printer's vector resolution across those 80 mm,
  // not its own 16 pixels enlarged; a raster icon keeps its pixels.
  TempDir dir;
  input::testing::write_file(dir / "icon.svg",
                             "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                             "<rect x='2' y='2' width='12' height='12' fill='black'/></svg>");
  write_png(dir / "icon.png", 16, 16, {0, 0, 0, 255});
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  // The width expected of the SVG below holds only at this resolution.
  ASSERT_EQ(engine.printer().output.vector_dpi, 720);
  struct Case {
    const char* file;
    uint32_t width_px;
  };
  // 80 / 25.4 × 720 = 2267.7, which rounds to 2268 pixels. The PNG has pixels of its own and stays
  // at 16 whatever its placed size.
  for (const Case& c : {Case{"icon.svg", 2268}, Case{"icon.png", 16}}) {  // 80 mm at 720 dpi
    const layout::Layout l = one_item_layout(dir / c.file, 80, 80, 0, 0, 100, 100);
    const prepare::Prepared p = engine.prepare_item(l, 0, {});
    EXPECT_EQ(p.width, c.width_px) << c.file;
    EXPECT_EQ(p.height, c.width_px) << c.file;
  }
}

TEST(Engine, MoreThanSixteenExtendedInksAreRefused) {
  config::PrinterConfig p = shipped_printer();
  config::MediaPreset m = shipped_media();
  m.separation.method = config::SeparationMethod::CmykExtended;
  // Each round adds a printer channel and a separation ink of the same name, S0 to S16, so there
  // are seventeen, one more than is allowed.
  for (int i = 0; i < 17; ++i) {
    config::ChannelDef c;
    c.name = fmt::format("S{}", i);
    c.ink = config::InkKind::spot(*config::SpotName::make(c.name));
    p.channels.push_back(c);
    m.separation.inks.emplace_back(c.name);
    m.separation.inks.back().replaces = {config::InkKind::Cyan};  // a rule that holds, so the count is what fails
  }
  const std::string msg = error_of([&] { engine_of(p, m); });
  EXPECT_NE(msg.find("16"), std::string::npos) << msg;
}

TEST(RipResult, JsonRoundTripAndMessages) {
  RipResult r;
  r.prn.header.magic = {'R', 'Z', 'D', 'F'};
  r.prn.header.xdpi = r.prn.header.ydpi = 720;
  r.prn.header.width = r.width_px = 8504;
  r.prn.header.lines = r.lines = 28346;
  r.prn.sha256 = std::string(64, 'a');
  r.prn.drops.per_channel = {{0, 1, 2, 3}};
  // Dots become millimetres through the inch: 8504 / 720 × 25.4 = 300.0022, and likewise 28346
  // lines give 999.9838.
  r.width_mm = sheet_mm(8504, 720);
  r.length_mm = sheet_mm(28346, 720);
  // Neither 0.1 + 0.2 nor 1 / 3 has a short decimal form, so the equality after the round trip
  // fails if numbers are written with too few digits.
  r.ink.film_m = 0.1 + 0.2;
  r.seconds = 1.0 / 3;
  r.color = "built-in";
  EXPECT_NEAR(r.width_mm, 300.0022, 0.0001);
  EXPECT_NEAR(r.length_mm, 999.9838, 0.0001);

  const std::string text = vask_base::to_json(r);
  EXPECT_NE(text.find("\"warnings\": []"), std::string::npos) << text;
  EXPECT_EQ(vask_base::from_json<RipResult>(text), r);
  // The first round trip had an empty list of warnings; this one has entries.
  r.warnings = {"a", "b"};
  EXPECT_EQ(vask_base::from_json<RipResult>(vask_base::to_json(r, false)), r);

  // Keys in order; missing ones named in table order; extra ones skipped.
  vask_base::Node n = vask_base::to_node(r);
  const std::string keys[] = {"prn", "width_px", "lines", "width_mm", "length_mm", "ink", "seconds", "color", "warnings"};
  size_t i = 0;
  for (const auto& e : n.entries()) EXPECT_EQ(e.first, keys[i++]);
  // Copies the table without the named keys and adds an unknown one each time, so the "ok" for an
  // empty list also shows that unknown keys are accepted.
  auto without = [&](std::initializer_list<std::string> gone) {
    vask_base::Node copy = vask_base::Node::table();
    for (const auto& e : n.entries())
      if (std::find(gone.begin(), gone.end(), e.first) == gone.end()) copy.set(e.first, e.second);
    copy.set("extra", vask_base::Node::string("x"));
    return error_of([&] { vask_base::from_json<RipResult>(vask_base::write_json(copy)); });
  };
  EXPECT_EQ(without({}), "ok");
  EXPECT_EQ(without({"seconds"}).rfind("missing field `seconds`", 0), 0u);
  // Two keys are missing, and the error names `ink`, the earlier of them in the table.
  EXPECT_EQ(without({"ink", "color"}).rfind("missing field `ink`", 0), 0u);
  // An array where a table is expected is refused, not read as fields by position.
  EXPECT_EQ(error_of([] { vask_base::from_json<RipResult>("[1, 2]"); }).rfind("invalid", 0), 0u);
}

}  // namespace
}  // namespace corvel_core::pipeline
