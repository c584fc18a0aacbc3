#include "core/cutter/driver/driver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/settings.hpp"
#include "core/cutter/svg/svg.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::driver {
namespace {

namespace fs = std::filesystem;
using plan::CutOp;
using plan::CutPlan;
using plan::Pass;

template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A filter that drops the plan's last op, leaving its pages short.
struct DropLast final : filter::CutFilter {
  std::string_view name() const override { return "drop last"; }
  CutPlan apply(CutPlan plan, const caps::CutterCaps&) const override {
    plan.ops.pop_back();
    return plan;
  }
};

// A filter that refuses every plan.
struct Refuse final : filter::CutFilter {
  std::string_view name() const override { return "refuse"; }
  CutPlan apply(CutPlan, const caps::CutterCaps&) const override { throw vask_base::Error("no plan is good enough"); }
};

// Moves every point 1 mm across, so a test can see that it ran.
struct Shift final : filter::CutFilter {
  std::string_view name() const override { return "shift"; }
  CutPlan apply(CutPlan plan, const caps::CutterCaps&) const override {
    for (auto& op : plan.ops)
      for (auto& p : op.path) p.x += 1;
    return plan;
  }
};

GenericCutter driver_with(caps::CutterCaps caps, std::vector<std::unique_ptr<const filter::CutFilter>> filters) {
  filter::Chain chain;
  for (auto& f : filters) chain.push_back(std::move(f));
  return GenericCutter(std::move(caps), std::move(chain), std::make_unique<transport::file::FileOut>(".", "unused"));
}

CutPlan two_ops() {
  return CutPlan::single_page({}, {CutOp{{{0, 0}, {10, 0}}, false, Pass::Kiss, {}}, CutOp{{{0, 5}, {10, 5}}, true, Pass::Kiss, {}}},
                              plan::PlanSource::made(), 100, 100, {});
}

TEST(CutterDriverTest, PrepareChecksTheCutterThePlanAndEveryFilter) {
  const caps::CutterCaps generic = settings::CutSettings{}.cutter_caps();
  auto prepared = [&](caps::CutterCaps caps, std::vector<std::unique_ptr<const filter::CutFilter>> filters, CutPlan plan) {
    return outcome([&] { (void)driver_with(std::move(caps), std::move(filters)).prepare(std::move(plan)); });
  };
  std::vector<std::unique_ptr<const filter::CutFilter>> none;

  caps::CutterCaps zero = generic;
  zero.units_per_mm = 0;
  EXPECT_EQ(prepared(zero, {}, two_ops()), "error: cutter generic-hpgl: units_per_mm must be above 0");

  caps::CutterCaps no_passes = generic;
  no_passes.passes.clear();
  CutPlan no_pages = two_ops();
  no_pages.pages.clear();
  EXPECT_EQ(prepared(no_passes, {}, no_pages), "error: cutter generic-hpgl has no passes");
  EXPECT_EQ(prepared(generic, {}, no_pages), "error: a cut plan needs at least one page");

  {
    std::vector<std::unique_ptr<const filter::CutFilter>> f;
    f.push_back(std::make_unique<Shift>());
    f.push_back(std::make_unique<DropLast>());
    EXPECT_EQ(prepared(generic, std::move(f), two_ops()), "error: after the drop last filter: the pages cover 2 of 1 ops");
  }
  {
    std::vector<std::unique_ptr<const filter::CutFilter>> f;
    f.push_back(std::make_unique<Refuse>());
    EXPECT_EQ(prepared(generic, std::move(f), two_ops()), "error: no plan is good enough");
  }

  // Without filters the plan comes back as it came; filters run in order.
  EXPECT_EQ(driver_with(generic, {}).prepare(two_ops()), two_ops());
  std::vector<std::unique_ptr<const filter::CutFilter>> shifts;
  shifts.push_back(std::make_unique<Shift>());
  shifts.push_back(std::make_unique<Shift>());
  EXPECT_EQ(driver_with(generic, std::move(shifts)).prepare(two_ops()).ops[1].path[1].x, 12);
}

TEST(CutterDriverTest, EncodeGivesOneFilePerPage) {
  CutPlan plan = two_ops();
  plan.ops.push_back(CutOp{{{1, 1}}, false, Pass::Kiss, {}});
  plan.pages = {plan::Page{"AB12", {0, 40}, {0, 0}, {0, 1}}, plan::Page{std::nullopt, {40, 80}, {0, 40}, {1, 1}},
                plan::Page{"CD34", {80, 100}, {2, 80}, {1, 3}}};
  caps::CutterCaps caps = settings::CutSettings{}.cutter_caps();
  for (auto [kind, ext] : {std::pair{dialect::DialectKind::Hpgl, "plt"}, std::pair{dialect::DialectKind::Gpgl, "gpgl"},
                           std::pair{dialect::DialectKind::Dmpl, "dmpl"}, std::pair{dialect::DialectKind::CammGl, "plt"}}) {
    caps.dialect.kind = kind;
    const transport::EncodedCut cut = driver_with(caps, {}).encode(plan);
    EXPECT_EQ(cut.extension, ext);
    ASSERT_EQ(cut.files.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(cut.files[k].page, k);
      EXPECT_EQ(cut.files[k].code, plan.pages[k].code);
      EXPECT_EQ(cut.files[k].origin_mm, plan.pages[k].origin_mm);
      EXPECT_EQ(cut.files[k].data, dialect::encode_page(plan, k, caps));
    }
  }
  // A failure on the second page of three ends the encoding; no cut comes back.
  CutPlan broken = plan;
  broken.pages[1].ops = {1, 5};
  EXPECT_EQ(outcome([&] { (void)driver_with(caps, {}).encode(broken); }), "error: page 2 covers ops 1 to 5 of 3");
  caps.dialect.kind = dialect::DialectKind::Dmpl;
  caps.units_per_mm = 25;
  EXPECT_EQ(outcome([&] { (void)driver_with(caps, {}).encode(plan); }),
            "error: DM/PL has no coordinate step for 25 units per mm (it has 39.37, 7.874, 10 and 40)");
}

// A sheet of one 20 × 10 mm piece at (30, 30) whose SVG cuts along its own border. The page's
// 100 × 50 CSS px are placed at 3/4 of their natural size: for 127 dpi on the film the page is
// drawn at 96 dpi, and the artwork's pixel grid is exactly its 100 × 50 px.
struct Sheet {
  vask_product::internal::TempDir dir;
  fs::path out = dir.path() / "out";
  layout::Layout layout;

  Sheet() {
    fs::create_directories(out);
    const fs::path art = dir.path() / "art.svg";
    std::ofstream(art) << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50' viewBox='0 0 20 10'>"
                          "<rect id='CutContour' x='0' y='0' width='20' height='10' fill='none' stroke='red'/></svg>";
    layout.name = "Sheet seven";
    layout.sheet_width_mm = 100;
    layout.sheet_length_mm = 80;
    layout::JobItem item;
    item.id = "art";
    item.source = art;
    item.width_mm = 20;
    item.height_mm = 10;
    item.cut_source = layout::CutSource::Contour;
    layout.items.push_back(item);
    layout.placements.push_back({0, 30, 30, layout::Rotation{}});
    layout.marks.cut = true;
  }
};

config::CutterConfig generic() { return config::CutterConfig::generic(settings::CutSettings{}); }

TEST(CutJobWriterTest, OnePageWritesTheCutFileAndThePreview) {
  Sheet s;
  const WrittenCut w = write_cut_job(s.layout, generic(), false, std::nullopt, s.out, "job-7", 127, 150);
  EXPECT_EQ(names_in(s.out), (std::set<std::string>{"job-7.plt", "job-7.cut.svg"}));
  EXPECT_EQ(w.receipt.written, std::vector<fs::path>{s.out / "job-7.plt"});
  EXPECT_EQ(w.plan.source, plan::PlanSource::job("Sheet seven"));
  EXPECT_EQ(w.plan.sheet_mm.second, 80);
  EXPECT_EQ(w.encoded.extension, "plt");
  ASSERT_EQ(w.encoded.files.size(), 1u);
  const std::string plt = read(s.out / "job-7.plt");
  EXPECT_EQ(plt, std::string(w.encoded.files[0].data.begin(), w.encoded.files[0].data.end()));
  // Mark 1's centre (2.5, 24.5) is the origin; the generic cutter's X runs along the feed.
  EXPECT_EQ(plt, "IN;SP1;PU220,1100;PD220,1900,620,1900,620,1100,220,1100;PU0,0;SP0;\n");
  EXPECT_EQ(w.receipt.bytes, plt.size());
  EXPECT_EQ(read(s.out / "job-7.cut.svg"), svg::to_svg(w.prepared));

  // The preview and the file show the plan after the filters; `plan` is the plan as made.
  config::CutterConfig overcut = generic();
  overcut.filters.overcut_mm = 2;
  const WrittenCut o = write_cut_job(s.layout, overcut, false, std::nullopt, s.out, "job-7", 127, 150);
  EXPECT_EQ(o.plan, w.plan);
  EXPECT_NE(o.prepared, o.plan);
  EXPECT_EQ(read(s.out / "job-7.cut.svg"), svg::to_svg(o.prepared));
  EXPECT_NE(read(s.out / "job-7.plt"), plt);
}

TEST(CutJobWriterTest, RefusalsWriteNothing) {
  Sheet s;
  config::CutterConfig qr = generic();
  registration::Registration::PointsQr points;
  points.mark = {registration::MarkShape::Circle, 5, 10};
  points.code.size_mm = 12;
  points.code.gap_mm = 3;
  qr.caps.registration = points;
  qr.caps.name = "Plot 60";
  EXPECT_EQ(outcome([&] { (void)write_cut_job(s.layout, qr, false, std::nullopt, s.out, "job-7", 300, 150); }),
            "error: Plot 60's marks carry the job's code, which a job gets when it's RIPped");
  config::CutterConfig arms = generic();
  arms.caps.registration = registration::Registration::GraphtecArms{};
  EXPECT_EQ(outcome([&] { (void)write_cut_job(s.layout, arms, false, "AB12", s.out, "job-7", 300, 150); }),
            "error: Graphtec ARMS marks aren't in Tavelon yet: they come with that cutter. For now choose a cutter with "
            "four corner squares, or four points and a QR code.");
  // The other systems that come with their cutters are refused alike, also without a code.
  const std::pair<registration::Registration, const char*> later[] = {
      {registration::Registration::SummaOposX{}, "Summa OPOS X marks"},
      {registration::Registration::RolandCrop{}, "Roland crop marks"},
  };
  for (const auto& [marks, shown] : later) {
    config::CutterConfig c = generic();
    c.caps.registration = marks;
    EXPECT_EQ(outcome([&] { (void)write_cut_job(s.layout, c, false, std::nullopt, s.out, "job-7", 300, 150); }),
              fmt::format("error: {} aren't in Tavelon yet: they come with that cutter. For now choose a cutter with "
                          "four corner squares, or four points and a QR code.",
                          shown));
  }
  config::CutterConfig zero = generic();
  zero.caps.units_per_mm = 0;
  EXPECT_EQ(outcome([&] { (void)write_cut_job(s.layout, zero, false, std::nullopt, s.out, "job-7", 300, 150); }),
            "error: cutter generic-hpgl: units_per_mm must be above 0");
  EXPECT_TRUE(names_in(s.out).empty());
  // A missing folder fails the send; nothing is made.
  EXPECT_EQ(outcome([&] { (void)write_cut_job(s.layout, generic(), false, std::nullopt, s.out / "gone", "job-7", 300, 150); })
                .rfind("error: writing " + (s.out / "gone" / "job-7.plt.part").string() + ": No such file", 0),
            0u);
  EXPECT_FALSE(fs::exists(s.out / "gone"));
}

// The preview comes after the cut files: when it can't be written they stay, whole.
TEST(CutJobWriterTest, AFailedPreviewLeavesTheCutFiles) {
  Sheet s;
  fs::create_directory(s.out / "job-7.cut.svg");
  const std::string error =
      outcome([&] { (void)write_cut_job(s.layout, generic(), false, std::nullopt, s.out, "job-7", 127, 150); });
  EXPECT_EQ(error, "error: writing " + (s.out / "job-7.cut.svg").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(names_in(s.out), (std::set<std::string>{"job-7.plt", "job-7.cut.svg"}));
  EXPECT_EQ(read(s.out / "job-7.plt"), "IN;SP1;PU220,1100;PD220,1900,620,1900,620,1100,220,1100;PU0,0;SP0;\n");
}

// A folder or stem that isn't UTF-8 is named as text in the writers' failures, each ill-formed
// byte one U+FFFD: the cut file's and the preview's alike.
TEST(CutJobWriterTest, NamesThatArentUtf8AreShownAsText) {
  Sheet s;
  fs::create_directory(s.out / "j\xe9.cut.svg");
  const std::string out = s.out.string();
  struct Case {
    fs::path folder;
    const char* stem;
    std::string error_start;
  };
  const Case cases[] = {
      {s.out / "gone\xe9", "job-7", "error: writing " + out + "/gone\uFFFD/job-7.plt.part: No such file"},
      {s.out, "j\xe9", "error: writing " + out + "/j\uFFFD.cut.svg: Is a directory"},
  };
  for (const Case& c : cases) {
    const std::string error =
        outcome([&] { (void)write_cut_job(s.layout, generic(), false, std::nullopt, c.folder, c.stem, 127, 150); });
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
}

TEST(CutJobWriterTest, PagesNameTheFilesAndFollowTheCuttersPageLength) {
  Sheet s;
  s.layout.sheet_length_mm = 1000;
  s.layout.sheet_width_mm = 200;
  s.layout.placements = {{0, 30, 40, {}}, {0, 30, 250, {}}, {0, 30, 460, {}}, {0, 30, 670, {}}, {0, 30, 880, {}}};
  config::CutterConfig c = generic();
  registration::Registration::PointsQr points;
  points.mark = {registration::MarkShape::Circle, 5, 10};
  points.code.size_mm = 12;
  points.code.gap_mm = 3;
  points.per_page = true;
  c.caps.registration = points;
  c.filters.tile_mm = 400;
  auto pages = [&](const config::CutterConfig& cutter) {
    std::string out;
    try {
      const WrittenCut w = write_cut_job(s.layout, cutter, false, "AB12", s.out, "job-7", 96, 150);
      for (const auto& p : w.plan.pages) out += fmt::format("[{} {}] ", p.along_mm.first, p.along_mm.second);
      for (const auto& f : w.receipt.written) out += f.filename().string() + " ";
    } catch (const vask_base::Error& e) {
      out = e.display();
    }
    return out;
  };
  // 400 mm tiles: two pieces a page.
  EXPECT_EQ(pages(c), "[24 272.5] [444 692.5] [864 902.5] job-7-1.plt job-7-2.plt job-7-3.plt ");
  EXPECT_EQ(names_in(s.out), (std::set<std::string>{"job-7-1.plt", "job-7-2.plt", "job-7-3.plt", "job-7.cut.svg"}));
  // The bed's 600 mm length wins over the tiles: three pieces a page.
  c.caps.bed.length_mm = 600;
  EXPECT_EQ(pages(c), "[24 482.5] [654 902.5] job-7-1.plt job-7-2.plt ");
  // Neither: one page.
  c.caps.bed.length_mm.reset();
  c.filters.tile_mm.reset();
  EXPECT_EQ(pages(c), "[24 902.5] job-7.plt ");
}

// The CutContour lines of a vector item land on the pixels its page prints on: a page placed
// larger than its natural size is rendered finer, and its crop is cut on that finer grid.
TEST(LineSourcesTest, ContourLinesFollowThePagesPrintedPixels) {
  vask_product::internal::TempDir dir;
  // 11 × 4 CSS pixels with a cut line down the middle, 5.5 px from the left edge.
  const fs::path svg = dir / "a.svg";
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='11' height='4'>"
                        "<path id='CutContour' d='M5.5 0 L5.5 4' stroke='red'/></svg>";
  const double natural_w = 11 * 25.4 / 96, natural_h = 4 * 25.4 / 96;
  struct Case {
    const char* what;
    std::optional<std::array<double, 4>> crop;
    double width_mm;
    double x;  // where the line lies across the item, as a share of its width
  };
  const Case cases[] = {
      // 96 dpi: 11 pixels, the line halfway.
      {"the whole page at its natural size", std::nullopt, natural_w, 0.5},
      // Twice the natural scale: 192 dpi, 22 pixels; the crop starts at column 11, on the line.
      {"its right half as wide as the whole page", std::array<double, 4>{0.5, 0, 1, 1}, natural_w, 0},
      // 96 dpi again: the crop starts at column 5 of 11, half a pixel before the line.
      {"its right half at its natural size", std::array<double, 4>{0.5, 0, 1, 1}, natural_w / 2, 0.5 / 6},
  };
  for (const Case& c : cases) {
    layout::JobItem item;
    item.source = svg;
    item.crop = c.crop;
    item.width_mm = c.width_mm;
    item.height_mm = natural_h;
    const job::ContourLines lines = line_sources().contour(item, 96, 300);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    ASSERT_FALSE(lines[0].first.empty()) << c.what;
    EXPECT_NEAR(lines[0].first.front().x, c.x * c.width_mm, 1e-9) << c.what;
  }
}

}  // namespace
}  // namespace corvel_core::cutter::driver
