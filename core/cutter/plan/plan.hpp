// core/cutter/plan/plan.hpp: the device-independent cut of one sheet, and its ".cut.json" file.
//
//   Mark        one registration mark: the top-left corner of its bounding square, its side
//               (a circle's diameter) and shape.
//   MarkSet     the mark system, every mark and QR code on the sheet, whether the sheet is
//               cut page by page.
//   CutOp       one cut path (a closed path does not repeat its first point), its pass and
//               the layout placement it belongs to; polyline() gives it ready to draw.
//   OpRange     a half-open run of op indices, stored as {"start", "end"}.
//   Page        one page along the feed: its stretch, origin, run of ops and QR code text.
//   PlanSource  where the plan came from: a job (its layout name), a cut file read back
//               (its path), or made with nothing behind it; stored with "kind".
//   CutPlan     sheet size, marks, ops (page after page), pages, source, notes.
//               single_page   one page over every op.
//               from_job      the plan of a marked cut job (core/cutter/job/job.hpp).
//               validate      pages cover the ops contiguously; ops have finite points.
//               to_json / from_json / save   the pretty JSON form; save writes atomically.
//   debug_text  a pass as diagnostics write it ("Kiss").
//
// Millimetres, sheet coordinates as the cutter sees the printed film. A plan is a plain
// value: copying it copies everything. Reading skips unknown keys at every level and
// accepts every record as an array of its values too; reading does not validate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/cutter/marking/code_mark.hpp"
#include "core/cutter/plan/pass.hpp"
#include "core/cutter/plan/point.hpp"
#include "core/cutter/registration/registration.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::job {
struct CutJob;
}

namespace corvel_core::cutter::plan {

using registration::MarkShape;
using registration::MarkSystem;

struct Mark {
  Point at_mm;
  double size_mm = 0;
  MarkShape shape = MarkShape::Square;
  Point centre() const { return {at_mm.x + size_mm / 2, at_mm.y + size_mm / 2}; }
  bool operator==(const Mark&) const = default;
};

struct MarkSet {
  MarkSystem system = MarkSystem::None;
  std::vector<Mark> marks;
  std::vector<marking::CodeMark> codes;
  bool paged = false;
  bool operator==(const MarkSet&) const = default;
};

struct CutOp {
  std::vector<Point> path;
  bool closed = false;
  Pass pass = Pass::Kiss;
  std::optional<uint64_t> piece;  // index of the layout placement

  // The points, with the first appended again when the op is closed and has any.
  std::vector<Point> polyline() const;
  bool operator==(const CutOp&) const = default;
};

struct OpRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const OpRange&) const = default;
};

struct Page {
  std::optional<std::string> code;
  std::pair<double, double> along_mm;  // start, end along the feed
  Point origin_mm;                     // centre of the page's origin mark, or (0, 0)
  OpRange ops;
  bool operator==(const Page&) const = default;
};

struct PlanSource {
  struct Job {
    std::string name;
    bool operator==(const Job&) const = default;
  };
  struct File {
    std::filesystem::path path;
    bool operator==(const File&) const = default;
  };
  struct Made {
    bool operator==(const Made&) const = default;
  };
  std::variant<Job, File, Made> value = Made{};

  static PlanSource job(std::string name) { return {Job{std::move(name)}}; }
  static PlanSource file(std::filesystem::path path) { return {File{std::move(path)}}; }
  static PlanSource made() { return {Made{}}; }
  bool operator==(const PlanSource&) const = default;
};

struct CutPlan {
  std::pair<double, double> sheet_mm;  // width across, length along
  MarkSet marks;
  std::vector<CutOp> ops;
  std::vector<Page> pages;
  PlanSource source;
  std::vector<std::string> notes;

  // One page over every op: along (0, length), the given origin, no code; no notes.
  static CutPlan single_page(MarkSet marks, std::vector<CutOp> ops, PlanSource source, double width_mm,
                             double length_mm, Point origin_mm);
  // Never fails; the pages cover the ops contiguously.
  static CutPlan from_job(const job::CutJob& job, PlanSource source, double sheet_length_mm);

  // The first failed check as a plain message: at least one page; each page's range starts
  // where the previous ended and does not end before it starts; the last ends at the number
  // of ops; every op has points and finite coordinates. Then every other number of the plan
  // must be finite too: the sheet size, the marks, the codes and the pages.
  void validate() const;

  // Pretty JSON, keys in the stored order, no final newline. Fails for a file source whose
  // path is not UTF-8.
  std::string to_json() const;
  // Text after the JSON value is an error; positions end the messages.
  static CutPlan from_json(std::string_view text);
  // The pretty text through a temporary file and a rename, so a reader never sees half a plan.
  void save(const std::filesystem::path& path) const;

  bool operator==(const CutPlan&) const = default;
};

// "Draw", "Score", "Perforate", "Kiss", "Weed", "Through".
std::string_view debug_text(Pass pass);

}  // namespace corvel_core::cutter::plan

// [SECTION] Stored forms

namespace vask_base {

namespace plan_detail {
namespace p = corvel_core::cutter::plan;
}

template <>
struct Record<plan_detail::p::Mark> {
  using T = plan_detail::p::Mark;
  static constexpr std::string_view name = "Mark";
  static void fields(auto& f) {
    f.req("at_mm", &T::at_mm);
    f.req("size_mm", &T::size_mm);
    f.req("shape", &T::shape);
    f.accept_array();
  }
};

template <>
struct Record<plan_detail::p::MarkSet> {
  using T = plan_detail::p::MarkSet;
  static constexpr std::string_view name = "MarkSet";
  static void fields(auto& f) {
    f.req("system", &T::system);
    f.req("marks", &T::marks);
    f.opt_skip_empty("codes", &T::codes);
    f.opt_skip_default("paged", &T::paged);
    f.accept_array();
  }
};

template <>
struct Record<plan_detail::p::CutOp> {
  using T = plan_detail::p::CutOp;
  static constexpr std::string_view name = "CutOp";
  static void fields(auto& f) {
    f.req("path", &T::path);
    f.req("closed", &T::closed);
    f.req("pass", &T::pass);
    f.opt_skip_empty("piece", &T::piece);
    f.accept_array();
  }
};

template <>
struct Record<plan_detail::p::OpRange> {
  using T = plan_detail::p::OpRange;
  static constexpr std::string_view name = "Range";
  static void fields(auto& f) {
    f.req("start", &T::start);
    f.req("end", &T::end);
    f.accept_array();
  }
};

template <>
struct Record<plan_detail::p::Page> {
  using T = plan_detail::p::Page;
  static constexpr std::string_view name = "Page";
  static void fields(auto& f) {
    f.req("along_mm", &T::along_mm);
    f.req("origin_mm", &T::origin_mm);
    f.req("ops", &T::ops);
    f.opt_skip_empty("code", &T::code);
    f.accept_array();
  }
};

// {"kind": "job", "name": …}, {"kind": "file", "path": …}, {"kind": "made"}; "kind" may stand
// anywhere in the object; ["job", "name"] too.
template <>
struct Codec<plan_detail::p::PlanSource> {
  static void read(const Node& n, plan_detail::p::PlanSource& v, const Reader& r);
  static Node write(const plan_detail::p::PlanSource& v);
  static std::string expected() { return "internally tagged enum PlanSource"; }
};

template <>
struct Record<plan_detail::p::CutPlan> {
  using T = plan_detail::p::CutPlan;
  static constexpr std::string_view name = "CutPlan";
  static void fields(auto& f) {
    f.req("sheet_mm", &T::sheet_mm);
    f.req("marks", &T::marks);
    f.req("ops", &T::ops);
    f.req("pages", &T::pages);
    f.req("source", &T::source);
    f.opt_skip_empty("notes", &T::notes);
    f.accept_array();
  }
};

}  // namespace vask_base
