/*
 * Builds a cut plan, turns it into JSON and back, and checks that its parts agree. The records and
 * codec at the top handle the plan's source, a variant stored as one object whose "kind" entry
 * says which alternative the other entries belong to. The plan functions below reach that code
 * through the JSON helpers when a whole plan is converted. Checking is a separate step: neither
 * building, loading nor saving a plan runs it here.
 */
#include "core/cutter/plan/plan.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/cutter/tagged.hpp"
#include "vask/base/error.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

// [SECTION] The source variants' own records (read and written only through PlanSource)

namespace vask_base {

template <>
struct Record<plan_detail::p::PlanSource::Job> {
  using T = plan_detail::p::PlanSource::Job;
  static constexpr std::string_view name = "variant PlanSource::Job";
  static void fields(Fields<T>& f) {
    f.req("name", &T::name);
    f.accept_array();
  }
};

template <>
struct Record<plan_detail::p::PlanSource::File> {
  using T = plan_detail::p::PlanSource::File;
  static constexpr std::string_view name = "variant PlanSource::File";
  static void fields(Fields<T>& f) {
    // A custom field because the conversion can fail in both directions. A POSIX file name may
    // hold any bytes, but JSON text has to be UTF-8, so writing throws for a path that can't be
    // stored faithfully.
    f.custom(
        "path", true,
        [](const Node& n, T& t, const Reader& r) {
          r.readable(n);
          if (!n.is_string()) r.invalid_type(n, "path string");
          t.path = std::filesystem::path(n.as_string());
        },
        [](const T& t) {
          if (!vask_product::text::valid_utf8(t.path.native())) throw Error("path contains invalid UTF-8 characters");
          return Node::string(t.path.native());
        });
    f.accept_array();
  }
};

namespace {
// The order must match the alternatives of PlanSource::value: writing indexes this array with
// value.index(), and reading switches on the position found here. With "job" and "file" swapped, a
// job would be stored as a file.
constexpr std::array<std::string_view, 3> kSourceKinds = {"job", "file", "made"};
}

void Codec<plan_detail::p::PlanSource>::read(const Node& n, plan_detail::p::PlanSource& v, const Reader& r) {
  using S = plan_detail::p::PlanSource;
  const auto tagged = corvel_core::cutter::read_tagged(n, r, "kind", kSourceKinds, "PlanSource");
  switch (tagged.variant) {
    case 0: v.value = corvel_core::cutter::read_variant<S::Job>(tagged.rest, r); break;
    case 1: v.value = corvel_core::cutter::read_variant<S::File>(tagged.rest, r); break;
    default: v.value = S::Made{}; break;  // no fields: anything beside "kind" is skipped
  }
}

Node Codec<plan_detail::p::PlanSource>::write(const plan_detail::p::PlanSource& v) {
  using S = plan_detail::p::PlanSource;
  Node out = Node::table();
  // "kind" goes in first and the alternative's own entries follow, so a job named A becomes
  // {"kind": "job", "name": "A"}. Made matches neither branch below and adds nothing after its
  // kind.
  out.entries().emplace_back("kind", Node::string(std::string(kSourceKinds[v.value.index()])));
  Node fields;
  if (const auto* job = std::get_if<S::Job>(&v.value)) fields = Codec<S::Job>::write(*job);
  else if (const auto* file = std::get_if<S::File>(&v.value)) fields = Codec<S::File>::write(*file);
  for (auto& e : fields.entries()) out.entries().push_back(std::move(e));
  return out;
}

}  // namespace vask_base

namespace corvel_core::cutter::plan {

using vask_base::Error;

std::vector<Point> CutOp::polyline() const {
  std::vector<Point> out = path;
  // A closed path of n points gives n + 1; a single closed point comes out twice.
  if (closed && !path.empty()) out.push_back(path.front());
  return out;
}

CutPlan CutPlan::single_page(MarkSet marks, std::vector<CutOp> ops, PlanSource source, double width_mm,
                             double length_mm, Point origin_mm) {
  CutPlan plan;
  plan.sheet_mm = {width_mm, length_mm};
  plan.marks = std::move(marks);
  // The size has to be taken before the next statement moves ops away. With no ops the range is
  // 0..0, which validate accepts.
  plan.pages.push_back(Page{std::nullopt, {0, length_mm}, origin_mm, OpRange{0, ops.size()}});
  plan.ops = std::move(ops);
  plan.source = std::move(source);
  return plan;
}

namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(std::pair<double, double> p) { return std::isfinite(p.first) && std::isfinite(p.second); }

}  // namespace

void CutPlan::validate() const {
  if (pages.empty()) throw Error("a cut plan needs at least one page");
  // The end of the previous page's range, where the next must start. With 5 ops, 0..3 and 3..5
  // pass; 0..3 and 4..5 fail at page 2; 0..3 alone passes the loop but fails the total after it.
  // An empty range such as 3..3 is allowed.
  uint64_t expected = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    const OpRange& r = pages[k].ops;
    if (r.start != expected || r.end < r.start)
      throw Error::format("page {} covers ops {}..{}; expected to start at {}", k + 1, r.start, r.end, expected);
    expected = r.end;
  }
  if (expected != ops.size()) throw Error::format("the pages cover {} of {} ops", expected, ops.size());
  for (size_t k = 0; k < ops.size(); ++k) {
    // Ops, marks and codes are numbered from 0 in these messages, pages from 1.
    if (ops[k].path.empty()) throw Error::format("op {} has no points", k);
    for (const Point& p : ops[k].path)
      if (!finite(p)) throw Error::format("op {} has a point that isn't a number", k);
  }
  // Every other number is drawn, encoded or measured from too: a NaN there is no better.
  if (!finite(sheet_mm)) throw Error("the sheet size isn't a number");
  for (size_t k = 0; k < marks.marks.size(); ++k) {
    const Mark& m = marks.marks[k];
    if (!finite(m.at_mm) || !finite(m.size_mm)) throw Error::format("mark {} has a value that isn't a number", k);
  }
  for (size_t k = 0; k < marks.codes.size(); ++k) {
    const marking::CodeMark& c = marks.codes[k];
    if (!finite(c.at_mm) || !finite(c.size_mm)) throw Error::format("code {} has a value that isn't a number", k);
  }
  for (size_t k = 0; k < pages.size(); ++k)
    if (!finite(pages[k].along_mm) || !finite(pages[k].origin_mm))
      throw Error::format("page {} has a value that isn't a number", k + 1);
}

std::string CutPlan::to_json() const { return vask_base::to_json(*this, true); }

CutPlan CutPlan::from_json(std::string_view text) { return vask_base::from_json<CutPlan>(text); }

// The text is complete before write_atomic is called, so a plan that can't be written as JSON
// throws with the file at path untouched.
void CutPlan::save(const std::filesystem::path& path) const { vask_product::write_atomic(path, to_json()); }

std::string_view debug_text(Pass pass) {
  switch (pass) {
    case Pass::Draw: return "Draw";
    case Pass::Score: return "Score";
    case Pass::Perforate: return "Perforate";
    case Pass::Kiss: return "Kiss";
    case Pass::Weed: return "Weed";
    case Pass::Through: return "Through";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new Pass lacks a case.
  return "";
}

}  // namespace corvel_core::cutter::plan
