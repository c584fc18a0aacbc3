/*
 * Tests the validation, stored form and diagnostic text of cutter capabilities. Most cases take a
 * fresh sample(), which is valid, and apply one small change, so a different result can be put
 * down to that change. Errors are turned into strings by outcome(), which lets one table hold
 * successes and failures side by side. The enums and the offset are read from short TOML texts by
 * way of Description, a record made for these tests.
 */
#include "core/cutter/caps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace corvel_core::cutter::caps {
namespace {

// The defaults appear in the expected texts wherever a key is absent: kind = "flatbed" alone reads
// as "Flatbed AlongFeed Firmware".
struct Description {
  CutterKind kind = CutterKind::Roll;
  FilmAxis axis = FilmAxis::AlongFeed;
  OffsetMode offset;
};

}  // namespace
}  // namespace corvel_core::cutter::caps

// The namespaces are closed above and reopened below because a specialisation of vask_base::Record
// can't be declared inside corvel_core. It must also come before the first from_toml<Description>,
// which would otherwise use the primary template.
template <>
struct vask_base::Record<corvel_core::cutter::caps::Description> {
  using T = corvel_core::cutter::caps::Description;
  static constexpr std::string_view name = "Description";
  static void fields(Fields<T>& f) {
    // Optional keys: one that is absent leaves the member at its default and is no error.
    f.opt("kind", &T::kind);
    f.opt("axis", &T::axis);
    f.opt("offset", &T::offset);
  }
};

namespace corvel_core::cutter::caps {
namespace {

using registration::MarkChannel;
using registration::MarkInk;
using registration::Registration;

// The callable's result must convert to std::string. CapsError is caught through its base
// vask_base::Error; an exception of another kind escapes and fails the test.
template <class F>
std::string outcome(F&& f) {
  try {
    return f();
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// A valid cutter that the cases below depend on in detail: its id and the "film" ink turn up in
// expected messages, and its one pass has both speed and force set so that either can be changed
// or removed. Changing a value here means changing the full text pinned in
// DiagnosticTextChangesWithEveryField as well.
CutterCaps sample() {
  CutterCaps c;
  c.id = "plot-60";
  c.name = "Plot 60";
  c.kind = CutterKind::Roll;
  // The length is absent so that the "bed length" case can show None turning into Some.
  c.bed = {600.0, std::nullopt};
  c.dialect = {dialect::DialectKind::Hpgl, dialect::Park::Origin};
  c.transports = {transport::TransportKind::FileOut};
  c.reading = MarkReading::of(MarkReading::Kind::DeviceOnLoad);
  Registration::PointsQr p;
  p.mark = {registration::MarkShape::Circle, 5, 10};
  p.code.size_mm = 12;
  p.code.gap_mm = 3;
  // The registration must stay a PointsQr, since the points() helper below fetches that
  // alternative with std::get, which throws for any other.
  c.registration = p;
  c.mark_ink.media["film"] = {MarkChannel::White, 80};
  c.passes = {{plan::Pass::Kiss, 1, 30.0, 120.0}};
  // Host and not firmware, so that changing the blade offset alone alters both equality and text.
  c.offset = OffsetMode::host(0.25);
  c.units_per_mm = 40;
  c.axes = {FilmAxis::AlongFeed, FilmAxis::AcrossWidth};
  return c;
}

// validate() returns nothing, so "ok" stands for getting through without a throw.
std::string validated(const CutterCaps& c) {
  return outcome([&] {
    c.validate();
    return std::string("ok");
  });
}

TEST(CutterCapsTest, ValidateChecksInOrder) {
  // Locals, which is why the two cases using them capture by reference while the others capture
  // nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(CutterCaps&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"sample", [](CutterCaps&) {}, "ok"},
      {"no passes and no units: the first check wins",
       [](CutterCaps& c) {
         // Two faults at once: only the message about passes may come out, which pins the order of
         // the checks.
         c.passes.clear();
         c.units_per_mm = 0;
       },
       "error: cutter plot-60 has no passes"},
      {"units 0", [](CutterCaps& c) { c.units_per_mm = 0; }, "error: cutter plot-60: units_per_mm must be above 0"},
      {"units -40", [](CutterCaps& c) { c.units_per_mm = -40; }, "error: cutter plot-60: units_per_mm must be above 0"},
      {"units NaN", [&](CutterCaps& c) { c.units_per_mm = nan; }, "error: cutter plot-60: units_per_mm must be above 0"},
      {"units inf", [&](CutterCaps& c) { c.units_per_mm = inf; }, "error: cutter plot-60: units_per_mm must be above 0"},
      {"units 1016", [](CutterCaps& c) { c.units_per_mm = 1016; }, "ok"},
      {"units 0.001", [](CutterCaps& c) { c.units_per_mm = 0.001; }, "ok"},
      {"no transport", [](CutterCaps& c) { c.transports.clear(); }, "error: cutter plot-60 has no transport"},
      {"default ink 100", [](CutterCaps& c) { c.mark_ink.default_ink.percent = 100; }, "ok"},
      {"default ink 0", [](CutterCaps& c) { c.mark_ink.default_ink.percent = 0; },
       "error: the marks' default ink is 0 %: it must be above 0 and at most 100"},
      {"default ink 100.5", [](CutterCaps& c) { c.mark_ink.default_ink.percent = 100.5; },
       "error: the marks' default ink is 100.5 %: it must be above 0 and at most 100"},
      {"media ink 0", [](CutterCaps& c) { c.mark_ink.media["film"].percent = 0; },
       "error: the marks' film ink is 0 %: it must be above 0 and at most 100"},
      {"both along the feed",
       [](CutterCaps& c) { c.axes = {FilmAxis::AlongFeedReversed, FilmAxis::AlongFeed}; },
       "error: the cutter's X and Y both run along the feed"},
      {"both across the film",
       [](CutterCaps& c) { c.axes = {FilmAxis::AcrossWidth, FilmAxis::AcrossWidthReversed}; },
       "error: the cutter's X and Y both run across the film"},
      {"along and across reversed", [](CutterCaps& c) { c.axes = {FilmAxis::AlongFeed, FilmAxis::AcrossWidthReversed}; },
       "ok"},
      {"inks before axes",
       [](CutterCaps& c) {
         // Again two faults. The ink message must win, so the mark inks have to be checked before
         // the axes.
         c.axes = {FilmAxis::AlongFeed, FilmAxis::AlongFeed};
         c.mark_ink.default_ink.percent = 0;
       },
       "error: the marks' default ink is 0 %: it must be above 0 and at most 100"},
      // The registration system is not the capabilities' concern.
      {"summa marks", [](CutterCaps& c) { c.registration = Registration::SummaOposX{}; }, "ok"},
  };
  // Each case changes its own copy, so no change carries over into the next.
  for (const auto& c : cases) {
    CutterCaps caps = sample();
    c.change(caps);
    EXPECT_EQ(validated(caps), c.expected) << c.what;
  }

  // The table compares only messages, and outcome() accepts any vask_base::Error. This part pins
  // the type and kind that a caller can branch on.
  CutterCaps bad = sample();
  bad.transports.clear();
  try {
    bad.validate();
    // Reached only if validate() let the cutter through; without it, a missing throw would pass
    // unnoticed.
    FAIL();
  } catch (const CapsError& e) {
    EXPECT_EQ(e.kind(), CapsError::Kind::NoTransport);
  }
}

TEST(CutterCapsTest, StoredEnumerationsAndOffset) {
  // Parses a document and renders all three members, so each case exercises the stored names and
  // debug_text together.
  auto read = [](std::string_view doc) {
    return outcome([&] {
      const auto d = vask_base::from_toml<Description>(doc);
      return debug_text(d.kind) + " " + debug_text(d.axis) + " " + debug_text(d.offset);
    });
  };
  struct Case {
    const char* doc;
    const char* expected;
  };
  // Lines and columns count from 1, and the column is that of the last character of the bad value:
  // kind = "Roll" is 13 characters long, hence column 13. A missing field is reported at the
  // table's closing brace, column 26 for the host table without blade_mm. Names are
  // case-sensitive, the order of keys in the offset table is free, and a whole number is taken for
  // blade_mm, 1 reading as 1.0.
  const Case cases[] = {
      {"kind = \"flatbed\"\n", "Flatbed AlongFeed Firmware"},
      {"kind = \"sheet\"\naxis = \"across-width-reversed\"\n", "Sheet AcrossWidthReversed Firmware"},
      {"kind = \"Roll\"\n", "error: unknown variant `Roll`, expected one of `roll`, `flatbed`, `sheet` at line 1 column 13"},
      {"axis = \"along\"\n",
       "error: unknown variant `along`, expected one of `across-width`, `along-feed`, `across-width-reversed`, "
       "`along-feed-reversed` at line 1 column 14"},
      {"offset = { mode = \"host\", blade_mm = 0.25 }\n", "Roll AlongFeed Host { blade_mm: 0.25 }"},
      {"offset = { blade_mm = 1, mode = \"host\", note = \"x\" }\n", "Roll AlongFeed Host { blade_mm: 1.0 }"},
      {"offset = { mode = \"firmware\", blade_mm = 0.3 }\n", "Roll AlongFeed Firmware"},
      {"offset = { mode = \"host\" }\n", "error: missing field `blade_mm` at line 1 column 26"},
      {"offset = { blade_mm = 0.3 }\n", "error: missing field `mode` at line 1 column 27"},
      {"offset = { mode = \"Host\", blade_mm = 0.3 }\n", "error: unknown variant `Host`, expected `firmware` or `host` at line 1 column 24"},
      {"offset = { mode = \"host\", blade_mm = \"0.3\" }\n", "error: invalid type: string \"0.3\", expected f64 at line 1 column 42"},
      {"offset = \"host\"\n", "error: invalid type: string \"host\", expected internally tagged enum OffsetMode at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.doc), c.expected) << c.doc;

  // The table the wizard writes: mode first, then the blade offset; it reads back the same.
  Description d;
  d.offset = OffsetMode::host(0.25);
  const std::string doc = vask_base::to_toml(d);
  // Searched for as a substring because the document also holds kind and axis. The three lines in
  // one string pin the order of the keys, not just their presence.
  EXPECT_NE(doc.find("[offset]\nmode = \"host\"\nblade_mm = 0.25\n"), std::string::npos) << doc;
  EXPECT_EQ(vask_base::from_toml<Description>(doc).offset, OffsetMode::host(0.25));
  // The inline form, with no blade_mm at all for firmware.
  EXPECT_EQ(vask_base::toml_value(vask_base::to_node(OffsetMode::firmware())), "{ mode = \"firmware\" }");
}

TEST(CutterCapsTest, StoredReadingMapsToMarkReading) {
  // Only the kind is compared; host_bytes is not looked at.
  EXPECT_EQ(mark_reading(registration::Reading::DeviceOnLoad).kind, MarkReading::Kind::DeviceOnLoad);
  EXPECT_EQ(mark_reading(registration::Reading::OperatorThenSend).kind, MarkReading::Kind::OperatorThenSend);
  EXPECT_EQ(mark_reading(registration::Reading::None).kind, MarkReading::Kind::None);
}

TEST(CutterCapsTest, DiagnosticTextChangesWithEveryField) {
  // Pins the whole text, including parts that sample() leaves at their defaults, such as ecc M,
  // quiet_modules 2 and per_page false. A changed default, field name, field order or number
  // format therefore fails here.
  EXPECT_EQ(debug_text(sample()),
            "CutterCaps { id: \"plot-60\", name: \"Plot 60\", kind: Roll, bed: Bed { width_mm: Some(600.0), length_mm: "
            "None }, dialect: DialectSpec { kind: Hpgl, park: Origin }, transports: [FileOut], reading: DeviceOnLoad, "
            "registration: PointsQr { mark: MarkSpec { shape: Circle, size_mm: 5.0, outset_mm: 10.0 }, code: CodeSpec "
            "{ kind: Qr, size_mm: 12.0, ecc: M, quiet_modules: 2, beside: Mark1, gap_mm: 3.0, payload: JobCode }, "
            "per_page: false }, mark_ink: MarkInks { default: MarkInk { channel: Black, percent: 100.0 }, media: "
            "{\"film\": MarkInk { channel: White, percent: 80.0 }} }, passes: [PassSettings { pass: Kiss, pen: 1, speed: "
            "Some(30.0), force: Some(120.0) }], offset: Host { blade_mm: 0.25 }, units_per_mm: 40.0, axes: Axes { x: "
            "AlongFeed, y: AcrossWidth } }");

  // Returns a reference into the variant, so assigning through it alters the cutter itself and not
  // a copy.
  auto points = [](CutterCaps& c) -> Registration::PointsQr& {
    return std::get<Registration::PointsQr>(c.registration.value);
  };
  // Some changes are as small as they can be on purpose. Near 40 neighbouring doubles lie about
  // 7.1e-15 apart, so 40.000000000000007 is the very next one, and a format that rounded to fewer
  // digits would print both alike. Pairs such as the two corner squares, 10 against 10.5, differ
  // from each other in one value, which the set below checks.
  const std::vector<std::pair<const char*, std::function<void(CutterCaps&)>>> changes = {
      {"id", [](CutterCaps& c) { c.id = "plot-61"; }},
      {"name", [](CutterCaps& c) { c.name = "Plot 60 "; }},
      {"kind", [](CutterCaps& c) { c.kind = CutterKind::Sheet; }},
      {"bed width", [](CutterCaps& c) { c.bed.width_mm = 600.0000001; }},
      {"bed length", [](CutterCaps& c) { c.bed.length_mm = 600.0; }},
      {"dialect", [](CutterCaps& c) { c.dialect.kind = dialect::DialectKind::CammGl; }},
      {"park", [](CutterCaps& c) { c.dialect.park = dialect::Park::InPlace; }},
      {"transports", [](CutterCaps& c) { c.transports.push_back(transport::TransportKind::Simulator); }},
      {"reading", [](CutterCaps& c) { c.reading = MarkReading::of(MarkReading::Kind::OperatorThenSend); }},
      {"host reading", [](CutterCaps& c) { c.reading = MarkReading::host_driven({1, 2}); }},
      {"mark shape", [&](CutterCaps& c) { points(c).mark.shape = registration::MarkShape::Square; }},
      {"mark size", [&](CutterCaps& c) { points(c).mark.size_mm = 5.5; }},
      {"mark outset", [&](CutterCaps& c) { points(c).mark.outset_mm = 10.25; }},
      {"code size", [&](CutterCaps& c) { points(c).code.size_mm = 12.5; }},
      {"code ecc", [&](CutterCaps& c) { points(c).code.ecc = registration::Ecc::L; }},
      {"quiet modules", [&](CutterCaps& c) { points(c).code.quiet_modules = 3; }},
      {"code gap", [&](CutterCaps& c) { points(c).code.gap_mm = 3.5; }},
      {"per page", [&](CutterCaps& c) { points(c).per_page = true; }},
      {"corner squares", [](CutterCaps& c) { c.registration = Registration::CornerSquares{5, 10}; }},
      {"corner gap", [](CutterCaps& c) { c.registration = Registration::CornerSquares{5, 10.5}; }},
      {"graphtec", [](CutterCaps& c) { c.registration = Registration::GraphtecArms{}; }},
      {"summa", [](CutterCaps& c) { c.registration = Registration::SummaOposX{}; }},
      {"summa mark", [](CutterCaps& c) { c.registration = Registration::SummaOposX{registration::MarkSpec{}}; }},
      {"none", [](CutterCaps& c) { c.registration = Registration{}; }},
      {"default ink channel", [](CutterCaps& c) { c.mark_ink.default_ink.channel = MarkChannel::WhiteUnderBlack; }},
      {"default ink percent", [](CutterCaps& c) { c.mark_ink.default_ink.percent = 99; }},
      {"media ink name", [](CutterCaps& c) {
         // A map key can't be renamed in place, so the entry is removed and put back with the same
         // ink; only the case of the name differs from the sample.
         c.mark_ink.media.clear();
         c.mark_ink.media["Film"] = {MarkChannel::White, 80};
       }},
      {"media ink percent", [](CutterCaps& c) { c.mark_ink.media["film"].percent = 81; }},
      {"media ink added", [](CutterCaps& c) { c.mark_ink.media["paper"] = {MarkChannel::Black, 80}; }},
      {"pass", [](CutterCaps& c) { c.passes[0].pass = plan::Pass::Through; }},
      {"pen", [](CutterCaps& c) { c.passes[0].pen = 2; }},
      {"speed", [](CutterCaps& c) { c.passes[0].speed.reset(); }},
      {"force", [](CutterCaps& c) { c.passes[0].force = 121.0; }},
      {"offset", [](CutterCaps& c) { c.offset = OffsetMode::firmware(); }},
      {"blade", [](CutterCaps& c) { c.offset = OffsetMode::host(0.3); }},
      {"units", [](CutterCaps& c) { c.units_per_mm = 40.000000000000007; }},
      {"axes x", [](CutterCaps& c) { c.axes.x = FilmAxis::AlongFeedReversed; }},
      {"axes y", [](CutterCaps& c) { c.axes.y = FilmAxis::AcrossWidthReversed; }},
  };
  // Starts with the unchanged sample's text, so a change that doesn't show in the text collides at
  // once.
  std::set<std::string> seen = {debug_text(sample())};
  for (const auto& [what, change] : changes) {
    CutterCaps c = sample();
    change(c);
    // Shows first that the change is a real one under operator==, and so that the equality covers
    // the field too.
    EXPECT_NE(c, sample()) << what;
    // insert() reports false in second when the text is already there, so each text must differ
    // from the sample's and from that of every change before it.
    EXPECT_TRUE(seen.insert(debug_text(c)).second) << what << ": " << debug_text(c);
  }
}

}  // namespace
}  // namespace corvel_core::cutter::caps
