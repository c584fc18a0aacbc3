/*
 * Checks cut plans as models and as stored text. Helpers build small plans, some broken on
 * purpose, and turn each validation into one string, so a table can hold successes and error
 * messages side by side. The two golden tests pin the written text, the round trips read it back,
 * and the reader cases feed in text that the writer wouldn't produce. The save test works in a
 * scratch folder with real files, links and permissions. The error texts are part of what is
 * checked, down to the column, so changed wording shows up here.
 */
#include "core/cutter/plan/plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "vask/base/file.hpp"

namespace corvel_core::cutter::plan {
namespace {

namespace fs = std::filesystem;

// Both values are doubles that validation must turn down. NaN also never equals itself, so a plan
// holding one can't be checked with ==; the cases that use it compare the error message instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs f and gives "ok" or the error's text, so that one string comparison covers both ways a call
// can end. Only vask_base::Error is caught: an exception of another type leaves this function and
// fails the test instead of passing for an expected message.
template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// The pass and the piece keep their defaults, which the golden text below shows as "kiss" and no
// "piece" key. An empty path is accepted here, since the validation cases need such an op.
CutOp op(std::vector<Point> path, bool closed = false) {
  CutOp o;
  o.path = std::move(path);
  o.closed = closed;
  return o;
}

// A plan with `n` one-point ops and pages over the given ranges.
CutPlan with_pages(size_t n, std::vector<OpRange> ranges) {
  // The ranges are stored as given and never checked against n, which is how the cases get gaps,
  // overlaps and pages that run past the ops.
  CutPlan p;
  p.sheet_mm = {300, 500};
  for (size_t k = 0; k < n; ++k) p.ops.push_back(op({{1, 1}}));
  for (const OpRange& r : ranges) p.pages.push_back(Page{std::nullopt, {0, 500}, {0, 0}, r});
  return p;
}

// Everything the file can hold: marks, codes, paged, pieces, page codes, notes.
CutPlan full_plan() {
  CutPlan p;
  p.sheet_mm = {312.5, 1000};
  p.marks.system = MarkSystem::PointsQr;
  p.marks.marks = {{{10, 20}, 5, MarkShape::Circle}, {{297.5, 20}, 5, MarkShape::Circle}};
  p.marks.codes = {marking::CodeMark{0, "ABC12-1", {18.25, 16.5}, 12, true}};
  p.marks.paged = true;
  // The first op has a piece and the default pass, the second a pass of its own and no piece. The
  // pages differ in the same way: only the first has a code. One plan thus shows optional keys
  // both written and left out.
  CutOp a = op({{20, 30}, {40.125, 30}, {40.125, 60}}, true);
  a.piece = 0;
  CutOp b = op({{50, 70}, {60, 80}});
  b.pass = Pass::Weed;
  p.ops = {a, b};
  p.pages = {Page{"ABC12-1", {-10, 260}, {12.5, 22.5}, {0, 1}}, Page{std::nullopt, {290, 510}, {12.5, 312.5}, {1, 2}}};
  p.source = PlanSource::job("order 17");
  p.notes = {"1 cut longer than a page (300 mm) runs across page breaks; each page cuts its part"};
  return p;
}

// Each row has one fault unless it tests which fault is reported first. Messages count pages from
// 1 but ops, marks and codes from 0: a fault in pages[1] is "page 2", one in marks[1] is "mark 1".
TEST(CutPlanValidate, Messages) {
  struct Case {
    const char* what;
    CutPlan plan;
    std::string expected;
  };
  // Starts from a valid plan of four ops on one page and swaps op k, so the page ranges stay right
  // and the message can only come from that op. k must be below 4.
  auto bad_op = [](size_t k, CutOp o) {
    CutPlan p = with_pages(4, {{0, 4}});
    p.ops[k] = std::move(o);
    return p;
  };
  // Ops 1 and 2 are both bad, in different ways. The expected message names op 1, so ops are
  // checked one after the other, not all for empty paths first and then all for numbers.
  auto two_bad = [] {
    CutPlan p = with_pages(3, {{0, 3}});
    p.ops[1] = op({{kNaN, 0}});
    p.ops[2] = op({});
    return p;
  };
  // Each change gets a fresh full plan, so no fault carries over into another row. The full plan
  // has two entries in marks, ops and pages and one code, which bounds the indexes a change may
  // use.
  auto nan_in = [](auto&& change) {
    CutPlan p = full_plan();
    change(p);
    return p;
  };
  // A page must start where the one before it ended, and the last end must equal the number of
  // ops. With {0, 3} and {2, 5} the second page should start at 3. The backwards range {4, 2} does
  // start at 4, yet gets the same message because its end lies below its start. With {0, 2} and
  // {2, 4} over six ops the pages join up but cover only 4 of 6.
  const Case cases[] = {
      {"one empty page", with_pages(0, {{0, 0}}), "ok"},
      {"no page", with_pages(0, {}), "error: a cut plan needs at least one page"},
      {"first page late", with_pages(3, {{1, 3}}), "error: page 1 covers ops 1..3; expected to start at 0"},
      {"overlap", with_pages(5, {{0, 3}, {2, 5}}), "error: page 2 covers ops 2..5; expected to start at 3"},
      {"backwards", with_pages(4, {{0, 4}, {4, 2}}), "error: page 2 covers ops 4..2; expected to start at 4"},
      {"short cover", with_pages(6, {{0, 2}, {2, 4}}), "error: the pages cover 4 of 6 ops"},
      {"past the ops", with_pages(2, {{0, 3}}), "error: the pages cover 3 of 2 ops"},
      {"empty op", bad_op(2, op({})), "error: op 2 has no points"},
      {"single point", bad_op(0, op({{5, 5}}, true)), "ok"},
      {"nan x", bad_op(1, op({{0, 0}, {kNaN, 3}})), "error: op 1 has a point that isn't a number"},
      {"infinite y", bad_op(3, op({{0, -kInf}})), "error: op 3 has a point that isn't a number"},
      {"first bad op decides", two_bad(), "error: op 1 has a point that isn't a number"},
      {"full plan", full_plan(), "ok"},
      // Every other number must be finite too; the range checks come first.
      {"sheet", nan_in([](CutPlan& p) { p.sheet_mm.second = kInf; }), "error: the sheet size isn't a number"},
      {"mark", nan_in([](CutPlan& p) { p.marks.marks[1].at_mm.y = kNaN; }),
       "error: mark 1 has a value that isn't a number"},
      {"mark size", nan_in([](CutPlan& p) { p.marks.marks[0].size_mm = kNaN; }),
       "error: mark 0 has a value that isn't a number"},
      {"code", nan_in([](CutPlan& p) { p.marks.codes[0].size_mm = -kInf; }),
       "error: code 0 has a value that isn't a number"},
      {"page along", nan_in([](CutPlan& p) { p.pages[1].along_mm.first = kNaN; }),
       "error: page 2 has a value that isn't a number"},
      {"page origin", nan_in([](CutPlan& p) { p.pages[0].origin_mm.x = kInf; }),
       "error: page 1 has a value that isn't a number"},
      {"ranges before numbers", nan_in([](CutPlan& p) {
         // Two faults at once: the sheet width is NaN and the last page ends at op 5 of 2. The
         // range message must win, which pins the order of the checks.
         p.sheet_mm.first = kNaN;
         p.pages[1].ops.end = 5;
       }),
       "error: the pages cover 5 of 2 ops"},
  };
  // EXPECT_EQ doesn't stop the loop, so one run shows all the failing rows, each with its label.
  for (const Case& c : cases) EXPECT_EQ(outcome([&] { c.plan.validate(); }), c.expected) << c.what;
}

// A closed op repeats its first point at the end, so three points become four. A single closed
// point becomes two equal ones. An empty closed path must stay empty, as it has no first point to
// repeat.
TEST(CutPlanModel, Polyline) {
  EXPECT_EQ(op({{1, 2}}, true).polyline(), (std::vector<Point>{{1, 2}, {1, 2}}));
  EXPECT_EQ(op({{1, 2}, {3, 4}, {5, 0}}, true).polyline(), (std::vector<Point>{{1, 2}, {3, 4}, {5, 0}, {1, 2}}));
  EXPECT_EQ(op({{1, 2}, {3, 4}}, false).polyline(), (std::vector<Point>{{1, 2}, {3, 4}}));
  EXPECT_TRUE(op({}, true).polyline().empty());
}

// The page has to span the whole sheet along the feed, here 0 to 297, and hold the op range 0 to 3
// for three ops. The origin is passed on as given. Validating the result shows that the helper's
// ranges meet the page rules.
TEST(CutPlanModel, SinglePageCoversEveryOp) {
  MarkSet marks;
  marks.system = MarkSystem::CornerSquares;
  const CutPlan p =
      CutPlan::single_page(marks, {op({{0, 0}}), op({{1, 1}}), op({{2, 2}})}, PlanSource::file("/cuts/a.plt"), 210, 297,
                           {5, 7.5});
  EXPECT_EQ(p.sheet_mm, (std::pair<double, double>{210, 297}));
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0], (Page{std::nullopt, {0, 297}, {5, 7.5}, {0, 3}}));
  EXPECT_EQ(p.marks.system, MarkSystem::CornerSquares);
  EXPECT_EQ(p.source, PlanSource::file("/cuts/a.plt"));
  EXPECT_TRUE(p.notes.empty());
  EXPECT_EQ(outcome([&] { p.validate(); }), "ok");
}

// The order of Pass values is the cutting order, so moving an enumerator changes the order in
// which sorted ops are cut. The shown and the stored names are pinned separately, and the stored
// ones are what plan files contain.
TEST(CutPlanModel, PassesCompareInCuttingOrder) {
  const Pass order[] = {Pass::Draw, Pass::Score, Pass::Perforate, Pass::Kiss, Pass::Weed, Pass::Through};
  const char* shown[] = {"Draw", "Score", "Perforate", "Kiss", "Weed", "Through"};
  const char* stored[] = {"draw", "score", "perforate", "kiss", "weed", "through"};
  for (size_t k = 0; k < 6; ++k) {
    // The first pass has no neighbour before it. Strict comparison of the other neighbours is
    // enough, because it also rules out two passes that compare equal.
    if (k > 0) {
      EXPECT_LT(order[k - 1], order[k]);
    }
    EXPECT_EQ(debug_text(order[k]), shown[k]);
    EXPECT_EQ(vask_base::enum_text(order[k]), stored[k]);
  }
  std::vector<Pass> shuffled = {Pass::Through, Pass::Kiss, Pass::Draw, Pass::Weed, Pass::Perforate, Pass::Score};
  std::sort(shuffled.begin(), shuffled.end());
  // This form of std::equal takes the length from the first range only, so both lists must keep
  // the same six entries.
  EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), std::begin(order)));
}

// Keys whose value is the default are left out: "codes" and "paged" in the marks, "piece" in the
// op, "code" in the page, and "notes". Whole numbers still get a decimal, so 300 is written as
// 300.0. The comparison covers key order and indentation too.
TEST(CutPlanFile, GoldenWithoutOptionalKeys) {
  CutPlan p = CutPlan::single_page({}, {op({{1.5, 2}, {3, 4}}, true)}, PlanSource::made(), 300, 500, {0, 0});
  EXPECT_EQ(p.to_json(), R"({
  "sheet_mm": [
    300.0,
    500.0
  ],
  "marks": {
    "system": "none",
    "marks": []
  },
  "ops": [
    {
      "path": [
        [
          1.5,
          2.0
        ],
        [
          3.0,
          4.0
        ]
      ],
      "closed": true,
      "pass": "kiss"
    }
  ],
  "pages": [
    {
      "along_mm": [
        0.0,
        500.0
      ],
      "origin_mm": [
        0.0,
        0.0
      ],
      "ops": {
        "start": 0,
        "end": 1
      }
    }
  ],
  "source": {
    "kind": "made"
  }
})");
}

// The same text with the optional keys present. Leaving out is decided for each record by itself:
// the first op has "piece" and the second doesn't, and only the first page has "code". The op
// indexes stay plain integers while the millimetre values carry a decimal.
TEST(CutPlanFile, GoldenWithEveryKey) {
  EXPECT_EQ(full_plan().to_json(), R"({
  "sheet_mm": [
    312.5,
    1000.0
  ],
  "marks": {
    "system": "points-qr",
    "marks": [
      {
        "at_mm": [
          10.0,
          20.0
        ],
        "size_mm": 5.0,
        "shape": "circle"
      },
      {
        "at_mm": [
          297.5,
          20.0
        ],
        "size_mm": 5.0,
        "shape": "circle"
      }
    ],
    "codes": [
      {
        "page": 0,
        "payload": "ABC12-1",
        "at_mm": [
          18.25,
          16.5
        ],
        "size_mm": 12.0,
        "mirrored": true
      }
    ],
    "paged": true
  },
  "ops": [
    {
      "path": [
        [
          20.0,
          30.0
        ],
        [
          40.125,
          30.0
        ],
        [
          40.125,
          60.0
        ]
      ],
      "closed": true,
      "pass": "kiss",
      "piece": 0
    },
    {
      "path": [
        [
          50.0,
          70.0
        ],
        [
          60.0,
          80.0
        ]
      ],
      "closed": false,
      "pass": "weed"
    }
  ],
  "pages": [
    {
      "along_mm": [
        -10.0,
        260.0
      ],
      "origin_mm": [
        12.5,
        22.5
      ],
      "ops": {
        "start": 0,
        "end": 1
      },
      "code": "ABC12-1"
    },
    {
      "along_mm": [
        290.0,
        510.0
      ],
      "origin_mm": [
        12.5,
        312.5
      ],
      "ops": {
        "start": 1,
        "end": 2
      }
    }
  ],
  "source": {
    "kind": "job",
    "name": "order 17"
  },
  "notes": [
    "1 cut longer than a page (300 mm) runs across page breaks; each page cuts its part"
  ]
})");
}

// Equality is checked on the plan read back, not on the text, so a value lost in writing or
// changed in reading shows up either way.
TEST(CutPlanFile, RoundTrips) {
  CutPlan file_source = full_plan();
  file_source.source = PlanSource::file("/out/cuts/job 1.plt");
  // With the full plan's true this covers both values of the flag, so a writer that leaves out
  // false must be matched by a reader that fills it in.
  file_source.marks.codes[0].mirrored = false;
  // The sum is 0.30000000000000004, not 0.3, so a writer that rounds to fewer digits would fail
  // the comparison. The second number is small enough to test exponents or long runs of zeros.
  file_source.ops[0].path.push_back({0.1 + 0.2, 1e-7});  // shortest digits read back exactly
  for (const CutPlan& p : {full_plan(), file_source, with_pages(2, {{0, 1}, {1, 2}})}) {
    EXPECT_EQ(CutPlan::from_json(p.to_json()), p);
    EXPECT_EQ(CutPlan::from_json(vask_base::to_json(p, false)), p);
  }
}

// Covers what the reader accepts beyond the writer's own form: unknown keys, keys in another
// order, missing optional keys, and records given as arrays with their fields in order. The
// refusals pin message and position.
TEST(CutPlanFile, ReaderCases) {
  const std::string sheet = R"("sheet_mm": [300, 500])";
  const std::string marks = R"("marks": {"system": "none", "marks": []})";
  const std::string ops = R"("ops": [{"path": [[1, 2]], "closed": false, "pass": "kiss"}])";
  const std::string pages = R"("pages": [{"along_mm": [0, 500], "origin_mm": [0, 0], "ops": {"start": 0, "end": 1}}])";
  const std::string source = R"("source": {"kind": "made"})";
  auto plan = [&](std::string extra_marks, std::string the_ops, std::string the_source, std::string tail = "") {
    return "{" + sheet + ", " + R"("marks": {"system": "corner-squares", "marks": [])" + extra_marks + "}, " + the_ops +
           ", " + pages + ", " + the_source + tail + "}";
  };
  // Sums up what was read in one line, so a row can check the optional fields without building a
  // whole plan. Only the first op and the first page are looked at, and the plan isn't validated,
  // so a row tests reading alone.
  auto read = [](const std::string& text) {
    try {
      const CutPlan p = CutPlan::from_json(text);
      // The index tells the kind of source: 0 for a job, 1 for a file, 2 for made. Reordering the
      // variant's alternatives would change these numbers.
      std::string s = "source " + std::to_string(p.source.value.index());
      if (const auto* j = std::get_if<PlanSource::Job>(&p.source.value)) s += " " + j->name;
      if (const auto* f = std::get_if<PlanSource::File>(&p.source.value)) s += " " + f->path.string();
      s += p.notes.empty() ? " no notes" : " notes";
      s += p.marks.codes.empty() ? " no codes" : " codes";
      s += p.marks.paged ? " paged" : " not paged";
      if (!p.ops.empty()) {
        s += p.ops[0].piece ? " piece " + std::to_string(*p.ops[0].piece) : " no piece";
        s += std::string(" ") + std::string(vask_base::enum_text(p.ops[0].pass));
      }
      if (!p.pages.empty()) s += p.pages[0].code ? " code " + *p.pages[0].code : " no code";
      return s;
    } catch (const vask_base::Error& e) {
      return "error: " + e.display();
    }
  };
  struct Case {
    std::string text;
    std::string expected;
  };
  // A missing field is reported at the closing brace of its record. Without the source the text
  // has 1 + 22 + 2 + 40 + 2 + 60 + 2 + 85 + 1 = 215 characters, hence column 215. In array form
  // trailing optional fields may be absent: a code with four of its five elements is read, one
  // with three is refused.
  const Case cases[] = {
      {plan("", ops, source), "source 2 no notes no codes not paged no piece kiss no code"},
      {"{" + sheet + ", " + marks + ", " + ops + ", " + pages + "}", "error: missing field `source` at line 1 column 215"},
      {"{" + sheet + ", " + marks + ", " + pages + ", " + source + "}", "error: missing field `ops` at line 1 column 181"},
      // Unknown keys are skipped at every level; "kind" may come last.
      {plan(R"(, "colour": 1)", R"("ops": [{"path": [[1, 2]], "closed": false, "pass": "weed", "speed": 3, "piece": 4}])",
            R"("source": {"name": "order 17", "note": 1, "kind": "job"})", R"(, "version": 2)"),
       "source 0 order 17 no notes no codes not paged piece 4 weed no code"},
      {plan("", ops, R"("source": {"kind": "file", "path": "/cuts/a.plt"})", R"(, "notes": ["clipped"])"),
       "source 1 /cuts/a.plt notes no codes not paged no piece kiss no code"},
      {plan(R"(, "paged": true, "codes": [{"page": 0, "payload": "A", "at_mm": [1, 2], "size_mm": 12}])", ops, source),
       "source 2 no notes codes paged no piece kiss no code"},
      {plan(R"(, "codes": [[0, "A", [1, 2], 12]])", ops, source), "source 2 no notes codes not paged no piece kiss no code"},
      {plan(R"(, "codes": [{"page": 0, "at_mm": [1, 2], "size_mm": 12}])", ops, source),
       "error: missing field `payload` at line 1 column 129"},
      {plan(R"(, "codes": [[0, "A", [1, 2]]])", ops, source),
       "error: invalid length 3, expected struct CodeMark with 5 elements at line 1 column 102"},
      {plan("", R"("ops": [{"path": [[1, 2]], "closed": false, "pass": "slice"}])", source),
       "error: unknown variant `slice`, expected one of `draw`, `score`, `perforate`, `kiss`, `weed`, `through` at line "
       "1 column 136"},
      {plan("", ops, R"("source": {"kind": "cutter"})"),
       "error: unknown variant `cutter`, expected one of `job`, `file`, `made` at line 1 column 253"},
      {plan("", ops, R"("source": {"kind": "job"})"), "error: missing field `name` at line 1 column 251"},
      {plan("", ops, R"("source": {"name": "x"})"), "error: missing field `kind` at line 1 column 249"},
      {plan("", ops, R"("source": "made")"),
       "error: invalid type: string \"made\", expected internally tagged enum PlanSource at line 1 column 242"},
      {plan("", ops, R"("source": {"kind": "made", "kind": "made"})"),
       "error: duplicate field `kind` at line 1 column 259"},
      {plan("", R"("ops": [{"path": [[1, 2]], "closed": false, "pass": "kiss", "closed": true}])", source),
       "error: duplicate field `closed` at line 1 column 145"},
      {plan("", R"("ops": [{"path": [1, 2], "closed": false, "pass": "kiss"}])", source),
       "error: invalid type: integer `1`, expected a tuple of size 2 at line 1 column 96"},
      {plan("", R"("ops": {"path": []})", source), "error: invalid type: map, expected a sequence at line 1 column 96"},
      {R"([[300, 500], ["none", []], [[[[1, 2]], true, "draw", 1]], [[[0, 500], [0, 0], [0, 1], "P1"]], ["job", "j"]])",
       "source 0 j no notes no codes not paged piece 1 draw code P1"},
      {"7", "error: invalid type: integer `7`, expected struct CutPlan at line 1 column 1"},
      {plan("", ops, source) + " {}", "error: trailing characters at line 1 column 255"},
      // A value past what JSON can hold is skipped under a key no field reads, and fails with
      // the parser's reason where a field reads it, the source's "kind" too.
      {plan(R"(, "next": 1e400)", ops, R"("source": {"kind": "made", "next": "\ud800"})", R"(, "next": [-1e999])"),
       "source 2 no notes no codes not paged no piece kiss no code"},
      {plan("", ops, R"("source": {"kind": "\ud800"})"), "error: unexpected end of hex escape at line 1 column 252"},
      {plan("", ops, R"("source": {"kind": 1e400})"), "error: number out of range at line 1 column 250"},
      {plan("", ops, R"("source": ["made\udc00"])"), "error: lone leading surrogate in hex escape at line 1 column 248"},
      {plan("", R"("ops": [{"path": [[1, 2]], "closed": false, "pass": "\ud800"}])", source),
       "error: unexpected end of hex escape at line 1 column 136"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// A scratch folder removed at the end of the test.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/plan-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the whole test program.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Saving must put a new file in the old one's place, so that a reader sees either the old plan or
// the new one. Three things show it: the text under the path, the old text under a second link,
// and the number of files left.
TEST(CutPlanFile, SaveReplacesTheFileWhole) {
  Scratch s;
  const fs::path path = s.dir / "order 17.cut.json";
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the link is made.
    std::ofstream(path) << "old plan";
  }
  // A second name for the old file: a write in place would change it too.
  ASSERT_EQ(::link(path.c_str(), (s.dir / "old").c_str()), 0);
  const CutPlan p = full_plan();
  p.save(path);
  EXPECT_EQ(vask_base::read_file(path), p.to_json());
  EXPECT_EQ(CutPlan::from_json(vask_base::read_file(path)), p);
  // The link still leads to the old file's content. Had save truncated and rewritten the file,
  // both names would show the new plan.
  EXPECT_EQ(vask_base::read_file(s.dir / "old"), "old plan");
  size_t files = 0;
  // Adds 1 for each regular file. Two are expected, the saved plan and "old"; a third would be a
  // leftover from saving.
  for (const auto& e : fs::directory_iterator(s.dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u) << "no temporary file stays behind";

  // A folder that can't be written: the error carries the system's reason.
  ASSERT_EQ(::chmod(s.dir.c_str(), 0500), 0);
  // Root may write whatever the mode bits say, so the refusal is only expected for other users.
  // The folder's mode is set back to 0700 afterwards, or its files couldn't be deleted at the end.
  if (::geteuid() != 0) {
    EXPECT_NE(outcome([&] { p.save(s.dir / "other.cut.json"); }).find("Permission denied (os error 13)"),
              std::string::npos);
  }
  ::chmod(s.dir.c_str(), 0700);
}

// A path may hold arbitrary bytes but JSON text must be UTF-8, and 0xFF occurs nowhere in UTF-8.
// Writing fails rather than storing a changed path that would name another file.
TEST(CutPlanFile, NonUtf8FilePathIsRefusedOnWrite) {
  CutPlan p = with_pages(0, {{0, 0}});
  p.source = PlanSource::file(std::string("/cuts/\xff.plt"));
  EXPECT_EQ(outcome([&] { (void)p.to_json(); }), "error: path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace corvel_core::cutter::plan
