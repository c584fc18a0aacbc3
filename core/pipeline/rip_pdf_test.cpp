// A sheet of contour-cut PDF pieces, whose pages are rendered side by side on a pool of any
// size: the same file on one thread as on many.
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/artwork/pdf_test_util.hpp"

namespace corvel_core::pipeline {
namespace {

namespace fs = std::filesystem;
using input::testing::TempDir;
using namespace testing;

// Pages of 20 × 14 mm, each a filled shape, an image, a line of text in a standard font and
// its CutContour outline (which the print leaves out).
std::string pieces_pdf(int pages) {
  std::string image;
  // 48 RGB pixels make 144 raw bytes. With no filter on the image, the Length given below must
  // equal this count exactly.
  for (int i = 0; i < 8 * 6; ++i) image += fmt::format("{:c}{:c}{:c}", char(i * 5), char(255 - i * 3), char(i * 11 % 256));
  // The entry at index k becomes PDF object k + 1: catalog 1, page tree 2, font 3, image 4. The
  // page tree stays empty until the loop has gathered its kids, but its slot must exist now so
  // that the later numbers hold.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format("<< /Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/Length {} >>\nstream\n{}\nendstream",
                  image.size(), image)};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Each page takes two numbers, its own and its content stream's: the first page is 5 with
    // content 6, the second 7 with 8. The two push_back calls must keep this order, as the page
    // refers to page + 1.
    const size_t page = objs.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    objs.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 56.69 39.69] /Contents {} 0 R /Resources << /Font << /F1 3 0 R >> "
        "/XObject << /Im0 4 0 R >> /ColorSpace << /CS0 [/Separation /CutContour /DeviceCMYK << /FunctionType 2 "
        "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] >> >> >>",
        page + 1));
    // Blue level, text baseline and number change with i, so a page drawn in another's place
    // changes the printed bytes.
    const std::string content = fmt::format(
        "q 0.9 0.2 {:.1f} rg 4 4 m 50 4 l 52 34 l 6 36 l h f Q q 40 0 0 28 8 6 cm /Im0 Do Q BT /F1 9 Tf 0.1 0.1 0.1 rg "
        "6 {} Td (Piece {}) Tj ET /CS0 CS 1 SCN 0.5 w 3 3 m 53 3 l 53 36 l 3 36 l h S",
        i * 0.2, 16 + i, i + 1);
    objs.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return vask_artwork::pdf::testing::pdf_file(objs);
}

TEST(RipPdf, PiecesPrintTheSameOnOneThreadAndOnMany) {
  input::testing::use_built_pdfium();
  const input::testing::ScopedUserDir user;
  TempDir dir;
  input::testing::write_file(dir / "pieces.pdf", pieces_pdf(4));
  layout::Layout l;
  l.name = "pieces";
  l.sheet_width_mm = 80;
  l.sheet_length_mm = 96;
  for (uint32_t i = 0; i < 4; ++i) {
    layout::JobItem item;
    item.id = fmt::format("page-{}", i + 1);
    item.source = dir / "pieces.pdf";
    item.page = i;
    item.width_mm = 20;
    item.height_mm = 14;
    item.cut_source = layout::CutSource::Contour;
    l.items.push_back(item);
    l.placements.push_back({i, 14, 14 + 18.0 * i, {}});
    // Turned, a piece is 20 mm long but the step is 18 mm, so neighbours overlap by 2 mm (12 to
    // 32, then 30 to 50) and placement order counts. Each also shares rows with the upright copy
    // beside it.
    l.placements.push_back({i, 42, 12 + 18.0 * i, layout::Rotation::quarters(1)});
  }
  l.marks.cut = true;

  std::string want;
  // The first pair sets the reference: one thread, and a band taller than the sheet's 2721 lines
  // (96 mm at 720 dpi).
  for (const auto& [threads, band] :
       std::vector<std::pair<int, uint64_t>>{{1, 65536}, {8, 65536}, {8, 8}, {3, 64}, {8, 256}}) {
    config::PrinterConfig p = shipped_printer();
    p.output.band_rows = band;
    const Engine banded = Engine::make(p, shipped_media());
    tbb::task_arena arena(threads);
    const RipResult r = arena.execute([&] { return banded.rip_job_to_file(l, dir / "s.prn", std::nullopt, {}, {}); });
    EXPECT_EQ(r.prn.sha256, sha256_of(dir / "s.prn"));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    if (want.empty()) {
      want = r.prn.sha256;
      uint64_t drops = 0;
      for (const auto& channel : r.prn.drops.per_channel)
        for (const auto n : channel) drops += n;
      EXPECT_GT(drops, 0u);
    }
    EXPECT_EQ(r.prn.sha256, want) << threads << " threads, band " << band;
  }
}

}  // namespace
}  // namespace corvel_core::pipeline
