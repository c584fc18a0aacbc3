/*
 * Checks the HP-GL, GP-GL and DM/PL parsers, the language sniffer and the shared reader, stroke
 * and plan code against short literal inputs. cmds() and skipped() flatten a parse into text, and
 * check() runs a table through one parser and compares both, so a row that skips something
 * unexpected fails too. The later tests go on through strokes() and to_plan() with a cutter of 40
 * units per mm. The last one encodes a plan and parses it back for each language under two axis
 * mappings.
 */
#include "core/cutter/dialect/parse/parse.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"
#include "core/cutter/dialect/sniff/sniff.hpp"

namespace corvel_core::cutter::dialect {
namespace {

using parse::ParsedCut;

// The span only points into s. A string built inside the call lives to the end of the full
// expression, which is enough because a ParsedCut owns its data.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// "I P2 S30 F120 M0,0 D100,0": the commands in a short form.
std::string cmds(const ParsedCut& cut) {
  std::string out;
  for (const auto& c : cut.cmds) {
    if (!out.empty()) out += ' ';
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // These have to be `if constexpr`: v.pen or v.x doesn't exist in the other command
          // types, so a plain if would not compile.
          if constexpr (std::is_same_v<T, parse::Init>) out += "I";
          if constexpr (std::is_same_v<T, parse::Pen>) out += fmt::format("P{}", v.pen);
          if constexpr (std::is_same_v<T, parse::Speed>) out += fmt::format("S{}", v.value);
          if constexpr (std::is_same_v<T, parse::Force>) out += fmt::format("F{}", v.value);
          if constexpr (std::is_same_v<T, parse::Move>) out += fmt::format("M{},{}", v.x, v.y);
          if constexpr (std::is_same_v<T, parse::Draw>) out += fmt::format("D{},{}", v.x, v.y);
        },
        c);
  }
  return out;
}

// "LB=1 byte 0x51=2", ordered by name.
std::string skipped(const ParsedCut& cut) {
  std::string out;
  for (const auto& [name, n] : cut.skipped) out += fmt::format("{}{}={}", out.empty() ? "" : " ", name, n);
  return out;
}

TEST(CutSniff, Table) {
  using K = DialectKind;
  struct Case {
    std::string_view in;
    std::optional<K> want;
  };
  // The rows follow the sniffer's order: ";:" after leading white space decides first, then \x03
  // without "LB" means GP-GL, then an HP-GL token is required, and only then can "!" make it
  // CAMM-GL. That is why "LBTEXT\x03" and "!PZ0,0;" alone give nothing. In "PINK" the "IN" is
  // followed by a letter and doesn't count.
  const Case cases[] = {
      {"  ;:H A L0 EC1 U0,0 D400,0 U0,0", K::Dmpl},
      {"IN;PU0,0;PD100,0;", K::Hpgl},
      {"in;pd10,10;", K::Hpgl},
      {"H\x03M0,0\x03" "D200,0\x03", K::Gpgl},
      {"IN;LBTEXT\x03", K::Hpgl},
      {"LBTEXT\x03", std::nullopt},
      {"IN;PA;!PZ-100,50;PU0,0;", K::CammGl},
      {"!PZ0,0;PU0,0;", K::CammGl},
      {"!PZ0,0;", std::nullopt},
      {"", std::nullopt},
      {"PINK", std::nullopt},
      {"PINKSP", K::Hpgl},           // a token at the very end counts
      {"\xc2\xa0;:U0,0", K::Dmpl},    // a no-break space is white space too
      {"\xff\xfeIN;", K::Hpgl},       // invalid UTF-8 does not hide the command
      {" !PZ;IN;", K::Hpgl},          // the "!" must be the very first byte
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(bytes(c.in)), c.want) << c.in;
}

TEST(CutSniff, LooksAtTheFirst4096BytesOnly) {
  std::string s(4094, 'x');
  s += "IN;PU0,0;";  // "IN" at 4094..4095 is followed by the end of what is looked at
  EXPECT_EQ(sniff(bytes(s)), DialectKind::Hpgl);
  // One more x leaves only the "I" within the 4096 bytes, so no token is found.
  std::string t(4095, 'x');
  t += "IN;";
  EXPECT_EQ(sniff(bytes(t)), std::nullopt);
}

TEST(CutParse, ReaderNumbers) {
  struct Case {
    std::string_view in;
    bool same_line;
    std::vector<double> want;
    size_t pos;  // where the reader stops
  };
  // Fractions past the smallest double round to zero, as any decimal reads as its nearest.
  const std::string tiny = "0." + std::string(400, '0') + "1 -." + std::string(400, '0') + "5";
  // The stop position matters as much as the values, since a parser goes on from there. In ". 1"
  // the lone "." ends the read at 0 and the 1 is never tried, while " , " has no number but its
  // separators are still consumed, so pos is 3.
  const Case cases[] = {
      {tiny, true, {0, -0.0}, tiny.size()},
      {"1,2 3", true, {1, 2, 3}, 5},
      {"5. .5 -.5 +7", true, {5, 0.5, -0.5, 7}, 12},
      {". 1", true, {}, 0},
      {"-.", true, {}, 0},
      {"+x", true, {}, 0},
      {"1E3", true, {1}, 1},
      {"1\n2", true, {1}, 1},
      {"1\n2", false, {1, 2}, 3},
      {" , ", true, {}, 3},
  };
  for (const auto& c : cases) {
    parse::Reader r{bytes(c.in), 0};
    EXPECT_EQ(r.numbers(c.same_line), c.want) << c.in;
    EXPECT_EQ(r.pos, c.pos) << c.in;
  }
}

TEST(CutParse, LongDigitStringsAreNotNumbers) {
  // 400 nines are about 1e400, beyond the largest double of about 1.8e308.
  const std::string big(400, '9');
  const std::string text = "1," + big + ",2";
  parse::Reader r{bytes(text), 0};
  EXPECT_EQ(r.numbers(true), std::vector<double>{1});
  // The 1 and its comma are consumed; the reader stays on the first 9.
  EXPECT_EQ(r.pos, 2u);
  // The digits left are then stray bytes (PD has no rule for moving on), or passed over by the
  // command's own rule (an unknown command moves on to the next ";").
  const auto cut = hpgl::parse(bytes("PD" + big + ",0;XY" + big + ";PU1,2;"), false);
  EXPECT_EQ(cmds(cut), "M1,2");
  // The 400 nines counted are those after PD. Those after XY are passed over with the command and
  // leave only XY=1.
  EXPECT_EQ(skipped(cut), "XY=1 byte 0x30=1 byte 0x39=400");
  const auto d = dmpl::parse(bytes("U1," + big));
  EXPECT_EQ(cmds(d), "");  // 1 alone: an odd number, no move
  EXPECT_EQ(skipped(d), "byte 0x39=400");
  const auto g = gpgl::parse(bytes("M1," + big + ",2\x03" "D5,5"));
  EXPECT_EQ(cmds(g), "D5,5");
  // The 1 before the long number has no partner, so M makes no move, and the rest of its line up
  // to \x03 is passed over without being counted.
  EXPECT_EQ(skipped(g), "");
}

// The expected texts are in the forms cmds() and skipped() write; an empty one means no commands
// or nothing skipped.
struct ParseCase {
  std::string_view in;
  std::string want_cmds;
  std::string want_skipped;
};

// Uses EXPECT, so one bad row doesn't hide the rows after it. The parser comes as a function of
// the bytes alone, which lets callers bind the extra flag of hpgl::parse in a lambda.
void check(const std::vector<ParseCase>& cases, const std::function<ParsedCut(std::span<const uint8_t>)>& parse) {
  for (const auto& c : cases) {
    const auto cut = parse(bytes(c.in));
    EXPECT_EQ(cmds(cut), c.want_cmds) << c.in;
    EXPECT_EQ(skipped(cut), c.want_skipped) << c.in;
  }
}

TEST(CutParse, Hpgl) {
  // State carries from command to command: after PA100,100 and PR10,0 the relative mode still
  // holds, so PD10,0 ends at 120,100. A missing or negative pen number reads as 0, 2.7 as 2, and
  // 99999999999 is held at the uint32_t maximum. VS and FS without a number add no command. A ";"
  // inside quotes doesn't end CO.
  check(
      {
          {"IN;PU0,0;PD100,0,100,100;PU;", "I M0,0 D100,0 D100,100", ""},
          {"PA100,100;PR10,0;PD10,0;", "M100,100 M110,100 D120,100", ""},
          {"PD1,2,3;", "D1,2", ""},
          {"SP;SP-2;SP2.7;SP99999999999;", "P0 P0 P2 P4294967295", ""},
          {"VS30.5,2;FS120;VS;FS;", "S30.5 F120", ""},
          {"LBHello\x03PU0,0;", "M0,0", "LB=1"},
          {"DT*;LBHi*PU0,0;", "M0,0", "LB=1"},
          {"DT*;IN;LBHi*PU0,0;\x03PU1,1;", "I M1,1", "LB=1"},  // IN resets the terminator
          {"\x1b.(PU1,1;", "M1,1", "ESC=1"},
          {"\x1b.I81;;17:PU1,1;", "M1,1", "ESC=1"},
          {"\x1b%-12345XPU1,1;", "M1,1", "ESC=1"},
          {"@PJL ENTER LANGUAGE=HPGL2\nIN;", "I", "@PJL=1"},
          {"@PJ", "", "PJ=1 byte 0x40=1"},
          {"!PZ0,0;", "", "PZ=1 byte 0x21=1"},
          {"XY1,2;", "", "XY=1"},
          {"Q;", "", "byte 0x51=1"},
          {"CO \"a;b\";PU1,1;PE<=;SMa;PU2,2;", "M1,1 M2,2", "CO=1 PE=1 SM=1"},
          {"WD text\x03PU5,5;", "M5,5", "WD=1"},
          {"PU1,2;PR;PU3,4;DF;PU5,6;", "M1,2 M4,6 M5,6", ""},
          {"in;pu1,1;pd2,2;", "I M1,1 D2,2", ""},
          {"PU1,1;\x1b", "M1,1", "ESC=1"},  // an ESC at the very end
          {"LBno end", "", "LB=1"},
      },
      [](auto b) { return hpgl::parse(b, false); });
}

// No exponents: "1,2E3" reads 1 and 2; "E" and "3" are then stray bytes (no command).
TEST(CutParse, HpglExponentIsNotRead) {
  const auto cut = hpgl::parse(bytes("PD1,2E3;"), false);
  EXPECT_EQ(cmds(cut), "D1,2");
  EXPECT_EQ(skipped(cut), "byte 0x33=1 byte 0x45=1");
}

TEST(CutParse, CammGlCountsBangCommands) {
  // With the flag set, "!PZ" is one name and its numbers go with it; the HP-GL table above reads
  // the same text as a stray "!" and an unknown PZ.
  check(
      {
          {"IN;PA;!PZ-100,50;PU0,0;", "I M0,0", "!PZ=1"},
          {"!;!st1\nPU1,1;", "M1,1", "!=1 !ST=1"},
      },
      [](auto b) { return hpgl::parse(b, true); });
  // The flag alone sets the dialect, even when the data holds no "!" command.
  EXPECT_EQ(hpgl::parse(bytes("IN;"), true).dialect, DialectKind::CammGl);
  EXPECT_EQ(hpgl::parse(bytes("IN;"), false).dialect, DialectKind::Hpgl);
}

TEST(CutParse, Gpgl) {
  // Literals are split after \x03 where a hex digit such as E or D follows, or the escape would
  // swallow it. E draws relative: from 1,1 the pair 1,2 gives 2,3 and the odd 3 is dropped. J
  // without a number selects pen 1.
  check(
      {
          {"J2\x03J\x03", "P2 P1", ""},
          {"M5,5\x03O10,10\x03", "M5,5 M15,15", ""},
          {"M1,1\x03" "E1,2,3\x03" "D7,8\x03", "M1,1 D2,3 D7,8", ""},
          {"TB50,1\x03", "", "TB=1"},
          {"M3,3\x03H\x03", "M3,3 M0,0", ""},
          {"!30\x03" "FX120\x03!\x03", "S30 F120", ""},
          {"\x1bxM1,1\x03", "M1,1", "ESC=1"},
          {"@\x03\xff\x03", "", "@=1 \xEF\xBF\xBD=1"},
          {"M1,1 junk\x03M2,2\x03", "M1,1 M2,2", ""},  // the rest of the line is passed over
          {"M1,1\nM2,\n2", "M1,1", "2=1"},  // numbers stay on their line; "2" is a command
      },
      [](auto b) { return gpgl::parse(b); });
}

TEST(CutParse, Dmpl) {
  const auto cut = dmpl::parse(bytes(";:ECM U0,0 D400,0,400,400 U0,0"));
  EXPECT_EQ(cmds(cut), "I M0,0 D400,0 D400,400 M0,0");
  EXPECT_EQ(cut.units_per_mm, 40);
  EXPECT_EQ(cut.dialect, DialectKind::Dmpl);
  // 39.37007874 units per mm is 1000 per inch, 1000 / 25.4. Lower-case commands are read as well.
  EXPECT_NEAR(*dmpl::parse(bytes("ec1")).units_per_mm, 39.37007874015748, 1e-12);
  // An EC step that isn't known is counted as skipped and its digit becomes a stray byte. Unlike
  // in GP-GL, numbers may run on over a line end, so "U1,\n2" is one move.
  check(
      {
          {"EC9", "", "EC=1 byte 0x39=1"},
          {"U0,0 R U10,10 U10,10 A U1,1", "M0,0 M10,10 M20,20 M1,1", ""},
          {"P P3 V30 BP120 B5", "P1 P3 S30 F120", "B=1"},
          {"Z1,2", "", "Z=1"},
          {"U1,\n2 L0 H", "M1,2 M0,0", ""},
          {"R;:U5,5", "I M5,5", ""},  // ";:" makes it absolute again
          {"; @", "", "byte 0x40=1"},
          {"\x1bxU1,1", "M1,1", "ESC=1"},
      },
      [](auto b) { return dmpl::parse(b); });
}

TEST(CutParse, StraysAreCountedFromATable) {
  // Every byte value once, repeated: the tally holds each once per repetition.
  std::string all;
  // Only 0x80 to 0xff are used, as this range holds no command letters, digits or separators. That
  // gives 128 keys with a count of 3 each.
  for (int rep = 0; rep < 3; ++rep)
    for (int b = 0x80; b < 0x100; ++b) all.push_back(static_cast<char>(b));
  const auto cut = dmpl::parse(bytes(all));
  ASSERT_EQ(cut.skipped.size(), 128u);
  EXPECT_EQ(cut.skipped.at("byte 0x80"), 3u);
  EXPECT_EQ(cut.skipped.at("byte 0xff"), 3u);
}

TEST(CutParse, Strokes) {
  const auto cut = hpgl::parse(bytes("PU0,0;PD10,0;SP2;PD20,0;PU;PD;PD25,0;PU30,0;PD40,0;"), false);
  const auto s = cut.strokes();
  ASSERT_EQ(s.size(), 3u);
  // SP2 ends this stroke at 10,0, and the next one starts from that same point with pen 2.
  EXPECT_EQ(s[0], (parse::Stroke{{{0, 0}, {10, 0}}, 1}));
  EXPECT_EQ(s[1], (parse::Stroke{{{10, 0}, {20, 0}, {25, 0}}, 2}));  // "PU;" without a point moves nowhere
  // PU30,0 has coordinates, so it records a Move and closes the stroke before; this one is closed
  // by the end of the list.
  EXPECT_EQ(s[2], (parse::Stroke{{{30, 0}, {40, 0}}, 2}));
}

// At the default scale 400 device units are 10 mm. Pen 1 maps to kiss cuts and pen 2 to through
// cuts, so any other pen in a test file brings up the note.
caps::CutterCaps cutter(DialectKind kind, double units = 40) {
  caps::CutterCaps c;
  c.id = "test";
  c.dialect = {kind, Park::Origin};
  c.units_per_mm = units;
  c.axes = {caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed};
  c.transports = {transport::TransportKind::FileOut};
  c.passes = {{plan::Pass::Kiss, 1, 30.0, 80.0}, {plan::Pass::Through, 2, 20.0, 200.0}};
  return c;
}

TEST(CutParse, ToPlan) {
  const auto c = cutter(DialectKind::Hpgl);
  {
    const auto cut = hpgl::parse(bytes("PU0,0;PD400,0,400,400,0,400,0,0;PU40,40;PD40,40;"), false);
    const auto plan = cut.to_plan(c, plan::PlanSource::file("a.plt"), 0, 0);
    ASSERT_EQ(plan.ops.size(), 2u);
    EXPECT_TRUE(plan.ops[0].closed);
    // The fifth point repeats the first, so it closes the path and is dropped.
    EXPECT_EQ(plan.ops[0].path, (std::vector<plan::Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_FALSE(plan.ops[1].closed);  // two points, ends equal: open
    EXPECT_EQ(plan.ops[1].path.size(), 2u);
    EXPECT_EQ(plan.sheet_mm, (std::pair<double, double>{10, 10}));
    EXPECT_EQ(plan.pages.size(), 1u);
    EXPECT_TRUE(plan.notes.empty());
    EXPECT_EQ(plan.source, plan::PlanSource::file("a.plt"));
  }
  {
    const auto cut = hpgl::parse(bytes("SP7;PU0,0;PD40,0;PU0,40;PD40,40;SP2;PU;PD80,80;"), false);
    const auto plan = cut.to_plan(c, plan::PlanSource::made(), 5, 6);
    ASSERT_EQ(plan.ops.size(), 3u);
    EXPECT_EQ(plan.ops[0].pass, plan::Pass::Kiss);
    EXPECT_EQ(plan.ops[2].pass, plan::Pass::Through);
    // Two strokes use pen 7, yet the note appears once.
    EXPECT_EQ(plan.notes, std::vector<std::string>{"pen 7 isn't one of this cutter's passes; read as kiss cuts"});
    EXPECT_EQ(plan.ops[0].path.front(), (plan::Point{5, 6}));
    EXPECT_EQ(plan.pages[0].origin_mm, (plan::Point{5, 6}));
  }
  {
    // Device x now runs along the feed: 400 / 40 = 10 becomes sheet y and 200 / 40 = 5 becomes
    // sheet x.
    auto along = c;
    along.axes = {caps::FilmAxis::AlongFeed, caps::FilmAxis::AcrossWidth};
    const auto plan = hpgl::parse(bytes("PD400,200;"), false).to_plan(along, plan::PlanSource::made(), 0, 0);
    EXPECT_EQ(plan.ops[0].path.back(), (plan::Point{5, 10}));
  }
  {
    auto reversed = c;
    reversed.axes = {caps::FilmAxis::AcrossWidthReversed, caps::FilmAxis::AlongFeedReversed};
    const auto plan = hpgl::parse(bytes("PD400,200;"), false).to_plan(reversed, plan::PlanSource::made(), 0, 0);
    EXPECT_EQ(plan.ops[0].path.back(), (plan::Point{-10, -5}));
    EXPECT_EQ(plan.sheet_mm, (std::pair<double, double>{0, 0}));  // never below 0
  }
}

// What the encoders write reads back as the plan on the device grid.
TEST(CutParse, RoundTripEveryDialect) {
  // The points lie off the 1/40 mm grid on purpose of rounding: 10.01 is 7.01 mm from the origin,
  // or 280.4 units, and has to come back as 280, which is 10 mm. The passes go kiss, through,
  // kiss, so the pen has to change and change back.
  std::vector<plan::CutOp> ops;
  ops.push_back({{{10.01, 20.02}, {60.006, 20}, {60, 70.0126}, {10, 70}}, true, plan::Pass::Kiss, {}});
  ops.push_back({{{5, 5}, {100.3, 7.77}}, false, plan::Pass::Through, {}});
  ops.push_back({{{1, 2}, {3, 4}, {5, 2}}, false, plan::Pass::Kiss, {}});
  // With the origin at 3,4 the point 1,2 lies at -80,-80 device units under the first axes, so
  // negative coordinates are covered too. to_plan below must get the same 3,4, or every point
  // would be shifted.
  const auto plan = plan::CutPlan::single_page({}, ops, plan::PlanSource::made(), 200, 200, {3, 4});
  for (auto kind : {DialectKind::Hpgl, DialectKind::CammGl, DialectKind::Gpgl, DialectKind::Dmpl}) {
    for (auto axes : {caps::Axes{caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed},
                      caps::Axes{caps::FilmAxis::AlongFeed, caps::FilmAxis::AcrossWidthReversed}}) {
      auto c = cutter(kind);
      c.axes = axes;
      const auto data = encode_page(plan, 0, c);
      ParsedCut cut;
      // The parser is chosen by the kind that was encoded, not by what sniff() reports, since the
      // two differ for CAMM-GL.
      switch (kind) {
        case DialectKind::Hpgl: cut = hpgl::parse(data, false); break;
        case DialectKind::CammGl: cut = hpgl::parse(data, true); break;
        case DialectKind::Gpgl: cut = gpgl::parse(data); break;
        case DialectKind::Dmpl: cut = dmpl::parse(data); break;
      }
      // CAMM-GL as this system writes it has no "!" command: it reads as HP-GL.
      EXPECT_EQ(sniff(data), kind == DialectKind::CammGl ? DialectKind::Hpgl : kind) << label(kind);
      EXPECT_TRUE(cut.skipped.empty()) << label(kind) << ": " << skipped(cut);
      const auto back = cut.to_plan(c, plan::PlanSource::made(), 3, 4);
      // ASSERT, not EXPECT, because the loop indexes back.ops by the size of ops; the path sizes
      // are checked the same way below.
      ASSERT_EQ(back.ops.size(), ops.size()) << label(kind);
      for (size_t k = 0; k < ops.size(); ++k) {
        EXPECT_EQ(back.ops[k].closed, ops[k].closed);
        EXPECT_EQ(back.ops[k].pass, ops[k].pass);
        ASSERT_EQ(back.ops[k].path.size(), ops[k].path.size());
        for (size_t j = 0; j < ops[k].path.size(); ++j) {
          // The device-rounded point: whole units of 1/40 mm from the origin.
          const auto d = device_point(ops[k].path[j], {3, 4}, 40, axes);
          const auto want = parse::from_device(static_cast<double>(d.x), static_cast<double>(d.y), 40, axes, {3, 4});
          // Exact equality holds because both sides run from_device on the same whole device
          // units.
          EXPECT_EQ(back.ops[k].path[j], want) << label(kind) << " op " << k << " point " << j;
          // 0.0125 mm is half a device unit at 40 units per mm, the most that rounding to the
          // nearest unit can move a coordinate.
          EXPECT_NEAR(back.ops[k].path[j].x, ops[k].path[j].x, 0.0125);
          EXPECT_NEAR(back.ops[k].path[j].y, ops[k].path[j].y, 0.0125);
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvel_core::cutter::dialect
