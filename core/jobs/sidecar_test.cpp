/*
 * Tests the sidecar's JSON form against a stored golden file, in both directions. One sample
 * record feeds the writing tests, and the golden text, edited in place, feeds the reading tests,
 * so the sample and the file must change together. The edits search for exact key and value text,
 * which ties them to the golden file's spacing and number format as well.
 */
#include "core/jobs/sidecar.hpp"

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::jobs {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(VASK_SOURCE_DIR) / "core/jobs/testdata/sidecar.json";

// A job to be cut with one item placed twice and an item never placed.
Sidecar sample() {
  Sidecar s;
  s.job = "Summer Sale.png";
  s.created_utc = "2025-01-31T08:05:09Z";
  s.prn = "/out/Summer-Sale-png.prn";
  s.printer = "Rezura DTF 60";
  s.media = "DTF standard";
  s.color = "built-in CMYK";
  // The second item leaves its hash unset and has a non-ASCII letter and quotation marks in its
  // path, so the golden file also covers null, UTF-8 and escaping.
  s.sources = {{"logo", "/art/logo.png", 100, 50.5, 2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
               {"spare", "/art/caf\xc3\xa9 \"1\".svg", 20, 20, 0, std::nullopt}};
  s.sheet_width_mm = 600;
  s.film_length_mm = 123.25;
  s.pieces = 2;
  s.result.width_px = 17008;
  s.result.lines = 3494;
  s.result.width_mm = 600;
  s.result.length_mm = 123.25;
  s.result.ink.total_cost = 0.75;
  s.result.seconds = 1.5;
  s.result.color = s.color;
  s.result.warnings = {"a warning"};
  s.layout.name = "Summer Sale.png";
  s.layout.sheet_width_mm = 600;
  s.layout.sheet_length_mm = 123.25;
  layout::JobItem logo;
  logo.id = "logo";
  logo.source = "/art/logo.png";
  logo.width_mm = 100;
  logo.height_mm = 50.5;
  s.layout.items = {logo};
  // Both placements use item 0, matching its two copies. The turned one swaps its sides: from x
  // 120 it reaches 170.5 mm across, and from y 10 it ends at 110 mm, inside the 123.25 mm sheet.
  s.layout.placements = {{0, 10, 10, {}}, {0, 120, 10, layout::Rotation::quarters(1)}};
  s.device = {720, 1440, 4, true, {"C", "M", "Y", "K", "W"}};
  CutLink link;
  link.code = "abcdefgh";
  link.cutter_id = "generic-hpgl";
  link.plan = "/out/Summer-Sale-png.cut.json";
  link.encoded = {"/out/Summer-Sale-png.plt"};
  link.state = CutStatus::Written;
  s.cut = link;
  s.cut_file = link.encoded[0];
  return s;
}

TEST(Sidecar, WritesTheGoldenFileAndReadsItBack) {
  const std::string golden = vask_base::read_file(kGolden);
  const Sidecar s = sample();
  EXPECT_EQ(s.serialize(), golden);
  EXPECT_EQ(Sidecar::deserialize(golden), s);
  // The golden file must not end in a line break; an editor that adds one on saving breaks this
  // test.
  EXPECT_NE(golden.back(), '\n');
}

TEST(Sidecar, NoneFieldsAndEmptyLists) {
  Sidecar s = sample();
  s.cut.reset();
  s.cut_file.reset();
  s.sources.clear();
  s.device.channels.clear();
  const std::string text = s.serialize();
  EXPECT_NE(text.find("\n  \"preview\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"sources\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"channels\": []\n"), std::string::npos);
  // The search is for the bare letters, so no other key or value written for this record may
  // contain "cut" either.
  EXPECT_EQ(text.find("cut"), std::string::npos);
  EXPECT_EQ(Sidecar::deserialize(text), s);
  // A cut that didn't fail has no error key; one that did has it last.
  s = sample();
  EXPECT_EQ(s.serialize().find("\"error\""), std::string::npos);
  s.cut->error = "jam";
  s.cut->state = CutStatus::Failed;
  // The closing braces in the pattern prove the order: error is the last key of the cut, and the
  // cut is the last key of the record.
  EXPECT_NE(s.serialize().find("\"state\": \"failed\",\n    \"error\": \"jam\"\n  }\n}"), std::string::npos);
}

TEST(Sidecar, ReadingIsLenient) {
  // The numbers given to replace below are the lengths of the searched texts, 39 and 23
  // characters, and must change with them. A text that isn't found makes replace throw, so a
  // changed golden file can't pass unnoticed.
  std::string text = vask_base::read_file(kGolden);
  // Optional keys as null, unknown keys with nested values, another key order, an integer real.
  text.replace(text.find("\"cut_file\": \"/out/Summer-Sale-png.plt\","), 39, "\"cut_file\": null, \"x\": {\"y\": [1, {}]},");
  text.replace(text.find("\"sheet_width_mm\": 600.0"), 23, "\"sheet_width_mm\": 600");
  // An unknown key may come twice; only a known one given twice is refused.
  const Sidecar s = Sidecar::deserialize("{\"unknown\": [[]], \"unknown\": {}, " + text.substr(1) + "\n\r\n");
  EXPECT_EQ(s.cut_file, std::nullopt);
  EXPECT_EQ(s.sheet_width_mm, 600.0);
  EXPECT_EQ(s.sources[1].sha256, std::nullopt);
}

TEST(Sidecar, ReadingFailures) {
  const std::string full = vask_base::read_file(kGolden);
  // Changes the first match only, so the "copies" case edits the first source. A text that isn't
  // found is reported here, and the unchanged golden text is returned.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = full;
    const size_t at = t.find(from);
    if (at == std::string::npos) ADD_FAILURE() << from;
    else t.replace(at, from.size(), to);
    return t;
  };
  // The layout and device keys are neighbours in the written order, so erasing from one to the
  // other removes exactly the layout and leaves valid JSON.
  const size_t layout_at = full.find("  \"layout\": {");
  const size_t device_at = full.find("  \"device\": {");
  std::string no_layout = full;
  no_layout.erase(layout_at, device_at - layout_at);
  // Each case pairs a text with a part of the message it must give. Most stop before the line
  // number, so they don't depend on the golden file's length. Where an object is swapped for a
  // wrong type, the old object moves to an unknown key such as "r", which keeps the JSON well
  // formed.
  const std::pair<std::string, std::string> cases[] = {
      {no_layout, "missing field `layout` at line "},
      {"{\"job\":\"a\",\"job\":\"b\"}", "duplicate field `job` at line 1 column "},
      {full + " {}", "trailing characters at line "},
      {full + "x", "trailing characters at line "},
      // Only space, tab, line feed and carriage return may follow the value.
      {full + "\f", "trailing characters at line "},
      {full + "\n\v", "trailing characters at line "},
      {full + "\xc2\xa0", "trailing characters at line "},
      {replaced("\"xdpi\": 720", "\"xdpi\": 720, \"xdpi\": 720"), "duplicate field `xdpi` at line "},
      {replaced("\"pieces\": 2", "\"pieces\": 2.0"), "expected u64 at line "},
      {replaced("\"copies\": 2", "\"copies\": -1"), "expected u32 at line "},
      {replaced("\"sheet_width_mm\": 600.0", "\"sheet_width_mm\": null"), "expected f64 at line "},
      {replaced("\"result\": {", "\"result\": 1, \"r\": {"), "expected struct RipResult at line "},
      {replaced("\"seconds\": 1.5,", ""), "missing field `seconds` at line "},
      {replaced("\"device\": {", "\"device\": [], \"d\": {"), "struct DeviceInfo"},
      {replaced("\"state\": \"written\"", "\"state\": \"Written\""), "unknown variant `Written`"},
      {"[]", "struct Sidecar"},
  };
  for (const auto& [text, want] : cases) {
    try {
      Sidecar::deserialize(text);
      ADD_FAILURE() << "read: " << want;
    } catch (const vask_base::Error& e) {
      EXPECT_NE(e.display().find(want), std::string::npos) << e.display();
    }
  }
}

}  // namespace
}  // namespace corvel_core::jobs
