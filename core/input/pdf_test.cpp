// PDF pages through the run-time PDFium binding (the libpdfium.so of this build), and the
// binding's search. Tests that need a process whose binding is still unmade run as death
// tests in the "threadsafe" style, which starts the test binary afresh.
#include "core/input/pdf.hpp"

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/input/testing/fixtures.hpp"
#include "platform/pdfium/pdfium.h"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

using testing::pixel;
using testing::TempDir;

const std::string kMissing =
    "PDF support needs the PDFium library. Download it from " + std::string(kPdfiumDownloadUrl) +
    " and put libpdfium.so next to corvel, or set CORVEL_PDFIUM to its folder";

std::string pdf_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

const std::filesystem::path kBuilt = std::filesystem::path(CORVEL_TEST_PDFIUM_DIR) / "libpdfium.so";

void red_square(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 72, 72, 72, 72);  // one inch, one inch in from the top-left corner
  cairo_fill(cr);
}

class Pdf : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_built_pdfium(); }
  testing::ScopedUserDir user_;
  TempDir dir_;
};

// A cairo context of an SVG render may drop fonts poppler made from cairo's shared caches as
// it goes: it goes under the PDF library's lock, so it never runs while a PDF is drawn.
TEST_F(Pdf, AnSvgRenderReleasesItsContextUnderTheLibrarysLock) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{72, 72, red_square}});
  ASSERT_EQ(page_count(dir_ / "a.pdf"), 1u);  // the library is loaded
  {
    std::ofstream(dir_ / "a.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                     "<rect width='8' height='8' fill='red'/></svg>";
  }
  std::atomic<bool> done{false};
  std::optional<PdfLibraryHold> hold(std::in_place);
  std::thread render([&] {
    (void)load_page(dir_ / "a.svg", 0, 96);
    done = true;
  });
  // Waiting can't make this pass wrongly: a render that needs the lock never ends while it's held.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());
  hold.reset();
  render.join();
  EXPECT_TRUE(done.load());
}

TEST_F(Pdf, LetterPageAt300Dpi) {
  testing::write_cairo_pdf(dir_ / "letter.pdf", {{612, 792, red_square}});
  const Artwork art = load_page(dir_ / "letter.pdf", 0, 300);
  EXPECT_EQ(art.width, 2550u);
  EXPECT_EQ(art.height, 3300u);
  EXPECT_EQ(art.dpi, (Dpi{300, 300}));
  EXPECT_FALSE(art.icc_profile);
  EXPECT_FALSE(art.cmyk);
  EXPECT_EQ(art.source, dir_ / "letter.pdf");
  ASSERT_EQ(art.pixels.size(), size_t{2550} * 3300 * 4);
  // The square covers pixels 300..599; around it the page is transparent white.
  EXPECT_EQ(pixel(art, 450, 450), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 300, 300), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 599, 599), (std::vector<uint8_t>{255, 0, 0, 255}));
  for (auto [x, y] : {std::pair{0u, 0u}, {298u, 450u}, {601u, 450u}, {450u, 601u}, {2549u, 3299u}})
    EXPECT_EQ(pixel(art, x, y), (std::vector<uint8_t>{255, 255, 255, 0})) << x << ", " << y;
}

TEST_F(Pdf, PagesPastTheLast) {
  testing::write_cairo_pdf(dir_ / "two.pdf", {{100, 100, red_square}, {200, 100, nullptr}});
  testing::write_cairo_pdf(dir_ / "one.pdf", {{100, 100, nullptr}});
  const std::string two = (dir_ / "two.pdf").string(), one = (dir_ / "one.pdf").string();
  EXPECT_EQ(pdf_error_of([&] { load_page(two, 2, 72); }), "loading " + two + ": " + two + " has 2 pages; there is no page 3");
  EXPECT_EQ(pdf_error_of([&] { load_page(one, 1, 72); }), "loading " + one + ": " + one + " has 1 page; there is no page 2");
  EXPECT_EQ(load_page(two, 1, 72).width, 200u);
  EXPECT_EQ(page_count(two), 2u);
  EXPECT_THAT(pdf_error_of([&] { pdf_page_points(two, 2); }), ::testing::HasSubstr("page index 2 is out of range"));
}

TEST_F(Pdf, MessagesShowANameThatIsntUtf8AsDisplayed) {
  testing::write_cairo_pdf(dir_ / "caf\xe9.pdf", {{100, 100, nullptr}, {200, 100, nullptr}});
  const std::string shown = dir_.path().string() + "/caf\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {"page past the last", [&] { load_page(dir_ / "caf\xe9.pdf", 2, 72); },
       "loading " + shown + ".pdf: " + shown + ".pdf has 2 pages; there is no page 3"},
      {"missing, counted", [&] { page_count(dir_ / "caf\xe9 gone.pdf"); },
       "opening " + shown + " gone.pdf: No such file or directory (os error 2)"},
      {"missing, loaded", [&] { load_page(dir_ / "caf\xe9 gone.pdf", 0, 72); },
       "loading " + shown + " gone.pdf: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_error_of(c.run), c.message) << c.what;
}

TEST_F(Pdf, PageCountAndOpeningErrors) {
  testing::write_file(dir_ / "a.png", testing::png_filled(1, 1, {0, 0, 0, 0}));
  testing::write_file(dir_ / "fake.pdf", "%PDF-1.4 nothing else");
  const std::string missing = (dir_ / "none.PDF").string(), fake = (dir_ / "fake.pdf").string();
  EXPECT_EQ(page_count(dir_ / "a.png"), 1u);
  EXPECT_EQ(page_count(dir_ / "none.png"), 1u);  // not read at all
  EXPECT_EQ(pdf_error_of([&] { page_count(missing); }), "opening " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(pdf_error_of([&] { page_count(fake); }), "opening " + fake + ": not a PDF file, or a damaged one");
  EXPECT_EQ(pdf_error_of([&] { load_page(fake, 0, 72); }), "loading " + fake + ": not a PDF file, or a damaged one");
  EXPECT_EQ(pdf_error_of([&] { pdf_page_points(missing, 0); }), "No such file or directory (os error 2)");
}

// The displayed size: the crop box within the media box, turned with the page.
TEST_F(Pdf, PageSizeFollowsCropBoxAndRotation) {
  struct Case {
    const char* media;
    std::optional<std::string> crop;
    int rotate;
    float width, height;
  };
  const Case cases[] = {
      {"0 0 612 792", std::nullopt, 0, 612, 792},
      {"0 0 612 792", "50 50 350 450", 0, 300, 400},
      {"0 0 612 792", "50 50 350 450", 90, 400, 300},
      {"0 0 612 792", std::nullopt, 270, 792, 612},
      {"0 0 612 792", "-100 0 300 792", 180, 300, 792},  // clipped to the media box
  };
  for (const Case& c : cases) {
    testing::write_file(dir_ / "b.pdf", testing::pdf_with_boxes(c.media, c.crop, c.rotate));
    const PagePoints size = pdf_page_points(dir_ / "b.pdf", 0);
    EXPECT_FLOAT_EQ(size.width, c.width) << c.media << " " << c.crop.value_or("") << " " << c.rotate;
    EXPECT_FLOAT_EQ(size.height, c.height) << c.media << " " << c.crop.value_or("") << " " << c.rotate;
    const Artwork art = load_page(dir_ / "b.pdf", 0, 36);  // half a pixel a point, rounded up
    EXPECT_EQ(art.width, static_cast<uint32_t>(std::ceil(c.width / 2)));
    EXPECT_EQ(art.height, static_cast<uint32_t>(std::ceil(c.height / 2)));
    // The page is painted red edge to edge, whatever its turn.
    EXPECT_EQ(pixel(art, art.width - 1, art.height - 1), (std::vector<uint8_t>{255, 0, 0, 255}));
  }
}

// A media box the library can't use would print as a Letter page: such a page is refused,
// naming the file and the box. An unusable crop box gives way to the media box.
TEST_F(Pdf, UnusablePageBoxesAreRefused) {
  struct Case {
    const char* media;
    std::optional<std::string> crop;
    const char* expected;  // the error after the file's name, or the width in points
  };
  const Case cases[] = {
      {"0 0 0 0", std::nullopt, "page 1's media box [0 0 0 0] has no area"},
      {"0 0 1e308 -5", std::nullopt, "page 1's media box [0 0 1e308 -5] isn't four numbers"},
      {"0 0 100000000000 5", std::nullopt, "page 1's media box [0 0 100000000000 5] is larger than 1000000 mm a side"},
      {"0 0 200", std::nullopt, "page 1's media box [0 0 200] isn't four numbers"},
      {"10 10 10 500", std::nullopt, "page 1's media box [10 10 10 500] has no area"},
      {"0 0 300 100", "0 0 0 0", "300"},
      {"0 0 300 100", "0 0 1e308 -5", "300"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = dir_ / "box.pdf";
    testing::write_file(file, testing::pdf_with_boxes(c.media, c.crop, 0));
    const std::string shown = file.string();
    const auto points = [&] { return fmt::format("{}", pdf_page_points(file, 0).width); };
    const std::string got = pdf_error_of([&] { points(); });
    if (got == "no error") {
      EXPECT_EQ(points(), c.expected) << c.media;
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.media;
    EXPECT_EQ(pdf_error_of([&] { load_page(file, 0, 72); }), "loading " + shown + ": " + c.expected)
        << c.media;
  }
}

TEST_F(Pdf, DocumentsFromBytesRenderAsFromFiles) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{144, 144, red_square}});
  const Artwork from_file = load_page(dir_ / "a.pdf", 0, 100);
  std::string bytes;
  {
    std::ifstream in(dir_ / "a.pdf", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const PdfDocument doc = PdfDocument::from_bytes(std::move(bytes));
  EXPECT_EQ(doc.page_count(), 1u);
  const Artwork from_bytes = render_pdf_page("named.pdf", doc, 0, 100);
  EXPECT_EQ(from_bytes.source, "named.pdf");
  EXPECT_EQ(from_bytes.pixels, from_file.pixels);
  EXPECT_EQ(pdf_error_of([] { PdfDocument::from_bytes("garbage"); }), "not a PDF file, or a damaged one");
}

// A one-page PDF whose cross-reference table (or stream, `xref_stream`) is written from
// `objects` (number, body) with true offsets, followed by `tail`, `trailer` its dictionary's
// extra keys. `pad` bytes of comment come first, making the file longer.
std::string pdf_with(std::vector<std::pair<uint64_t, std::string>> objects, const std::string& trailer,
                     bool xref_stream = false, size_t pad = 0) {
  std::string out = "%PDF-1.5\n";
  for (size_t at = 0; at < pad; at += 64) out += "%" + std::string(std::min<size_t>(62, pad - at), 'x') + "\n";
  objects.insert(objects.begin(), {{1, "<</Type /Catalog /Pages 2 0 R>>"},
                                   {2, "<</Type /Pages /Kids [3 0 R] /Count 1>>"},
                                   {3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>"}});
  std::vector<std::pair<uint64_t, size_t>> offsets;
  for (const auto& [number, body] : objects) {
    offsets.emplace_back(number, out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  if (xref_stream) {
    out += std::to_string(offsets.back().first + 1) + " 0 obj\n<</Type /XRef /W [1 4 1] /Root 1 0 R " + trailer +
           " /Length " + std::to_string(6 * 4) + ">>\nstream\n";
    const auto entry = [&](int type, size_t offset) {
      out += static_cast<char>(type);
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((offset >> shift) & 0xFF);
      out += '\0';
    };
    entry(0, 0);
    for (int i = 0; i < 3; ++i) entry(1, offsets[i].second);
    out += "\nendstream\nendobj\n";
  } else {
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) out += fmt::format("{:010} 00000 n \n", offsets[i].second);
    for (size_t i = 3; i < offsets.size(); ++i)
      out += fmt::format("{} 1\n{:010} 00000 n \n", offsets[i].first, offsets[i].second);
    out += "trailer\n<</Root 1 0 R " + trailer + ">>\n";
  }
  return out + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The PDF library sizes its object table by the largest object number a file states, before
// looking any up: numbers far beyond what the file's length can hold are refused as damage,
// not met with gigabytes of table.
TEST_F(Pdf, ObjectNumbersBeyondTheFilesLengthAreRefused) {
  const std::string far = "20000037";
  const auto section = [](std::string pdf, const std::string& from, const std::string& to) {
    return pdf.replace(pdf.rfind(from), from.size(), to);  // after the table's offset: no offset moves
  };
  // A damaged file (no table at all) that names a far object: the table's rebuild finds it.
  const std::string damaged =
      "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> "
      "endobj\n3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>> endobj\n" +
      far + " 0 obj <<>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
  const struct {
    const char* what;
    std::string pdf;
  } refused[] = {
      {"object header, no table", damaged},
      {"object header in a table", pdf_with({{20000037, "<<>>"}}, "/Size 20000038")},
      {"table section", section(pdf_with({{4, "<<>>"}}, "/Size 5"), "\n4 1\n", "\n" + far + " 1\n")},
      {"trailer /Size", pdf_with({}, "/Size " + far)},
      {"trailer /Size, escaped name", pdf_with({}, "/S#69ze " + far)},
      {"trailer /Size, signed", pdf_with({}, "/Size +" + far)},
      {"table stream /Size", pdf_with({}, "/Size " + far, true)},
      {"table stream /Index", pdf_with({}, "/Size 5 /Index [0 4 " + far + " 1]", true)},
      {"2^20 in a short file", pdf_with({}, "/Size 1048577")},
      {"beyond the format's limit", pdf_with({}, "/Size 8388608", false, 9 << 20)},
  };
  for (const auto& c : refused)
    EXPECT_EQ(pdf_error_of([&] { PdfDocument::from_bytes(c.pdf); }), "not a PDF file, or a damaged one") << c.what;
  testing::write_file(dir_ / "far.pdf", damaged);
  EXPECT_EQ(pdf_error_of([&] { PdfDocument::open(dir_ / "far.pdf"); }), "not a PDF file, or a damaged one");

  // Sparse numbering within the limit opens: up to 2^20 whatever the length, and one number
  // a byte of a longer file.
  const struct {
    const char* what;
    std::string pdf;
  } opened[] = {
      {"plain", pdf_with({}, "/Size 4")},
      {"table stream", pdf_with({}, "/Size 4 /Index [0 4]", true)},
      {"object 1,000,000", pdf_with({{1000000, "<<>>"}}, "/Size 1000001")},
      {"object 1,500,000 in 2 MB", pdf_with({{1500000, "<<>>"}}, "/Size 1500001", false, 2 << 20)},
      {"offset past the limit, before an update", pdf_with({}, "/Size 4", false, 9 << 20) + "4 0 obj <<>> endobj\n"},
  };
  for (const auto& c : opened) {
    std::optional<PdfDocument> doc;
    ASSERT_NO_THROW(doc.emplace(PdfDocument::from_bytes(c.pdf))) << c.what;
    EXPECT_EQ(doc->page_count(), 1u) << c.what;
  }
}

TEST_F(Pdf, PixelSizesAreChecked) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{612, 792, nullptr}});
  const PdfDocument doc = PdfDocument::open(dir_ / "a.pdf");
  EXPECT_THAT(pdf_error_of([&] { render_pdf_page("a.pdf", doc, 0, std::nan("")); }),
              ::testing::StartsWith("the page width of NaN pixels is too large"));
  EXPECT_THAT(pdf_error_of([&] { render_pdf_page("a.pdf", doc, 0, 1e300); }), ::testing::HasSubstr("is too large"));
  // 8.5 × 11 inches at 2400 dpi is 2 GB of pixels.
  EXPECT_THAT(pdf_error_of([&] { render_pdf_page("a.pdf", doc, 0, 2400); }),
              ::testing::StartsWith("memory limit exceeded: the PDF page needs"));
  const Artwork tiny = render_pdf_page("a.pdf", doc, 0, -5);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
}

TEST_F(Pdf, EightThreadsAtOnce) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{300, 200, red_square}, {200, 300, red_square}});
  const Artwork reference = load_page(dir_ / "a.pdf", 1, 72);
  std::vector<int> good(8, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 4; ++i) {
          try {
            const PdfDocument doc = PdfDocument::open(dir_ / "a.pdf");
            const Artwork art = render_pdf_page(dir_ / "a.pdf", doc, 1, 72);
            if (art.pixels == reference.pixels && page_count(dir_ / "a.pdf") == 2) ++good[t];
          } catch (...) {
          }
        }
      });
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 4) << "thread " << t;
}

// Text, a translucent disc and a square: the font library, smooth edges and alpha.
void text_and_shapes(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 0.5);
  cairo_arc(cr, 40, 40, 30, 0, 6.2832);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  cairo_rectangle(cr, 50.5, 30.25, 33, 21);
  cairo_fill(cr);
  cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 22);
  cairo_move_to(cr, 8, 70);
  cairo_show_text(cr, "Ag&Qy");
}

// One document from several threads at once, as the library says it may be used.
TEST_F(Pdf, ThreadsShareOneDocument) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{100, 80, text_and_shapes}, {80, 100, text_and_shapes}});
  const PdfDocument doc = PdfDocument::open(dir_ / "a.pdf");
  const Artwork reference[] = {render_pdf_page(dir_ / "a.pdf", doc, 0, 150), render_pdf_page(dir_ / "a.pdf", doc, 1, 150)};
  std::vector<int> good(8, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 6; ++i) {
          const uint32_t page = static_cast<uint32_t>((t + i) % 2);
          try {
            if (render_pdf_page(dir_ / "a.pdf", doc, page, 150).pixels == reference[page].pixels &&
                pdf_page_points(doc, page).width == (page == 0 ? 100 : 80))
              ++good[t];
          } catch (...) {
          }
        }
      });
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 6) << "thread " << t;
}

// The library draws a bitmap of one colour in place and anything else through a tile of its
// own: the two give the same pixels, for either pixel format, byte order and background.
TEST_F(Pdf, ABitmapIsDrawnTheSameInPlaceAndThroughATile) {
  testing::write_cairo_pdf(dir_ / "a.pdf", {{100, 80, text_and_shapes}});
  std::string bytes;
  {
    std::ifstream in(dir_ / "a.pdf", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void* lib = ::dlopen(kBuilt.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  const auto fn = [&](const char* name) {
    void* f = ::dlsym(lib, name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  };
  using Doc = void*;
  using Page = void*;
  using Bitmap = void*;
  const auto load_doc = reinterpret_cast<Doc (*)(const void*, size_t, const char*)>(fn("FPDF_LoadMemDocument64"));
  const auto close_doc = reinterpret_cast<void (*)(Doc)>(fn("FPDF_CloseDocument"));
  const auto load_page = reinterpret_cast<Page (*)(Doc, int)>(fn("FPDF_LoadPage"));
  const auto close_page = reinterpret_cast<void (*)(Page)>(fn("FPDF_ClosePage"));
  const auto create = reinterpret_cast<Bitmap (*)(int, int, int, void*, int)>(fn("FPDFBitmap_CreateEx"));
  const auto fill = reinterpret_cast<int (*)(Bitmap, int, int, int, int, unsigned long)>(fn("FPDFBitmap_FillRect"));
  const auto destroy = reinterpret_cast<void (*)(Bitmap)>(fn("FPDFBitmap_Destroy"));
  const auto render = reinterpret_cast<void (*)(Bitmap, Page, int, int, int, int, int, int)>(fn("FPDF_RenderPageBitmap"));
  const auto any_thread = reinterpret_cast<int (*)()>(fn("CorvelPdfium_CallsFromAnyThread"));
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_EQ(any_thread(), 1);
  Doc doc = load_doc(bytes.data(), bytes.size(), nullptr);
  ASSERT_NE(doc, nullptr);
  Page page = load_page(doc, 0);
  ASSERT_NE(page, nullptr);

  constexpr int kW = 208, kH = 166;  // the page at 150 dpi
  // Rows of kW pixels at `stride` bytes, filled with `colour`, then (0, 0) filled with `odd`
  // when given (which sends the drawing through a tile), then the page drawn over the whole.
  const auto draw = [&](int format, int flags, unsigned long colour, std::optional<uint32_t> odd, int stride) {
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * kH + 4);
    unsigned char* first = rows.data() + (stride % 4 == 0 ? 0 : 1);  // a row start off the word too
    Bitmap bitmap = create(kW, kH, format, first, stride);
    EXPECT_NE(bitmap, nullptr);
    fill(bitmap, 0, 0, kW, kH, colour);
    if (odd) fill(bitmap, -3, -3, 4, 4, *odd);  // clipped to (0, 0)
    render(bitmap, page, 0, 0, kW, kH, 0, flags);
    destroy(bitmap);
    std::vector<unsigned char> out;  // the pixels without (0, 0) and without the row padding
    for (int y = 0; y < kH; ++y)
      out.insert(out.end(), first + static_cast<size_t>(y) * stride + (y == 0 ? 4 : 0),
                 first + static_cast<size_t>(y) * stride + size_t{kW} * 4);
    return out;
  };
  const struct {
    const char* what;
    int format, flags;
    unsigned long colour;
    uint32_t odd;
  } cases[] = {
      {"cleared, as the RIP asks", FPDFBitmap_BGRA, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER, 0x00FFFFFF, 0x00FFFFFE},
      {"opaque grey", FPDFBitmap_BGRA, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER, 0xFF808080, 0xFF808081},
      {"half-transparent green", FPDFBitmap_BGRA, FPDF_ANNOT, 0x8000C000, 0x7F00C000},
      {"no alpha", FPDFBitmap_BGRx, FPDF_ANNOT, 0x00FFFFFF, 0x00FFFFFE},
  };
  for (const auto& c : cases) {
    const std::vector<unsigned char> in_place = draw(c.format, c.flags, c.colour, std::nullopt, kW * 4);
    EXPECT_EQ(in_place, draw(c.format, c.flags, c.colour, c.odd, kW * 4)) << c.what;
    EXPECT_EQ(in_place, draw(c.format, c.flags, c.colour, std::nullopt, kW * 4 + 2)) << c.what << ", odd stride";
    // The page was drawn: the middle of the opaque square is its red, whatever lay under it.
    const size_t at = (size_t{85} * kW + 140) * 4 - 4;
    const int red = (c.flags & FPDF_REVERSE_BYTE_ORDER) != 0 ? 0 : 2;
    EXPECT_GT(in_place[at + red], 180) << c.what;
    EXPECT_LT(in_place[at + 1], 60) << c.what;
    EXPECT_LT(in_place[at + 2 - red], 60) << c.what;
  }
  close_page(page);
  close_doc(doc);
  ::dlclose(lib);
}

// ---------------------------------------------------------------------------------------
// The search for the library, one attempt at a time.

std::string dl_error_of(const std::filesystem::path& file) {
  void* h = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (h != nullptr) {
    ::dlclose(h);
    return "(opened)";
  }
  return ::dlerror();
}

// A real shared library that is not PDFium: libpng, as this process loaded it.
std::filesystem::path some_other_library() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&png_get_io_ptr), &info);
  return info.dli_fname;
}

TEST(PdfiumSearch, FirstFolderThatBindsWins) {
  TempDir damaged, empty, other;
  testing::write_file(damaged / "libpdfium.so", "not a library");
  std::filesystem::copy_file(some_other_library(), other / "libpdfium.so");
  const std::filesystem::path built_dir = kBuilt.parent_path();
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> env, exe;
    std::string message;  // empty: binds the built library
  };
  const std::string damaged_file = (damaged / "libpdfium.so").string();
  const std::string other_file = (other / "libpdfium.so").string();
  std::filesystem::create_directory(damaged / "caf\xe9");
  const std::filesystem::path odd = damaged / "caf\xe9" / "libpdfium.so";
  testing::write_file(odd, "not a library");
  const std::string odd_shown = damaged.path().string() + "/caf\xEF\xBF\xBD/libpdfium.so";
  const Case cases[] = {
      {"env", built_dir, std::nullopt, ""},
      {"exe", std::nullopt, built_dir, ""},
      {"damaged env, good exe", damaged.path(), built_dir, ""},
      {"good env, damaged exe", built_dir, damaged.path(), ""},
      {"nothing anywhere", empty.path(), empty.path(), kMissing},
      {"damaged", damaged.path(), empty.path(), kMissing + " (found " + damaged_file + ": " + dl_error_of(damaged_file) + ")"},
      {"not PDFium", other.path(), std::nullopt,
       kMissing + " (found " + other_file + ": " + other_file + ": undefined symbol: FPDF_InitLibrary)"},
      {"the latest failure is kept", damaged.path(), other.path(),
       kMissing + " (found " + other_file + ": " + other_file + ": undefined symbol: FPDF_InitLibrary)"},
      {"an empty folder name is no folder", std::filesystem::path(), std::nullopt, kMissing},
      // The loader's own text repeats the name that isn't UTF-8.
      {"damaged, in a folder whose name isn't UTF-8", std::nullopt, odd.parent_path(),
       kMissing + " (found " + odd_shown + ": " + odd_shown + ": " + dl_error_of(odd).substr(odd.native().size() + 2) +
           ")"},
  };
  for (const Case& c : cases) {
    PdfiumSearch search{c.env, c.exe, false};
    if (c.message.empty()) {
      std::shared_ptr<const Pdfium> lib;
      ASSERT_NO_THROW(lib = bind_pdfium(search)) << c.what;
      EXPECT_EQ(std::filesystem::canonical(pdfium_path(*lib)), std::filesystem::canonical(kBuilt)) << c.what;
    } else {
      EXPECT_EQ(pdf_error_of([&] { bind_pdfium(search); }), c.message) << c.what;
    }
  }
}

// CORVEL_PDFIUM is taken only as well-formed UTF-8: overlong forms, surrogates, values past
// U+10FFFF and cut-off sequences leave it out of the search.
TEST(PdfiumSearch, FolderFromTheEnvironmentOnlyWhenItIsUtf8) {
  const struct {
    const char* value;
    bool taken;
  } cases[] = {
      {"/opt/pdfium", true},
      {"/opt/caf\xC3\xA9", true},
      {"/opt/\xF0\x9F\x93\x84", true},
      {"/opt/caf\xE9", false},
      {"/opt/\xC0\xAF", false},           // overlong "/"
      {"/opt/\xE0\x80\xAF", false},      // overlong "/" in three bytes
      {"/opt/\xED\xA0\x80", false},      // a surrogate
      {"/opt/\xF4\x90\x80\x80", false}, // past U+10FFFF
      {"/opt/\xF5\x80\x80\x80", false},
      {"/opt/\xE2\x82", false},           // cut off
  };
  for (const auto& c : cases) {
    const testing::ScopedEnv env("CORVEL_PDFIUM", std::string(c.value));
    const PdfiumSearch search = PdfiumSearch::from_process();
    EXPECT_EQ(search.env_folder.has_value(), c.taken) << c.value;
    if (c.taken && search.env_folder) {
      EXPECT_EQ(search.env_folder->native(), c.value);
    }
  }
}

// Fresh processes: the binding cell is made once, by the first PDF call.
class PdfBinding : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `check` in the child; a non-empty answer is its complaint.
#define EXPECT_IN_FRESH_PROCESS(check)                                  \
  EXPECT_EXIT(                                                          \
      {                                                                 \
        const std::string complaint = (check)();                        \
        if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str()); \
        std::_Exit(complaint.empty() ? 0 : 1);                          \
      },                                                                \
      ::testing::ExitedWithCode(0), "")

TEST_F(PdfBinding, NoLibraryMeansOneMessageForEveryPdfCall) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    const testing::ScopedEnv env("CORVEL_PDFIUM", std::nullopt);
    const testing::ScopedUserDir user;
    TempDir dir;
    // Even a working library in the working folder is not taken.
    std::filesystem::copy_file(kBuilt, dir / "libpdfium.so");
    std::filesystem::current_path(dir.path());
    testing::write_file(dir / "a.png", testing::png_filled(1, 1, {0, 0, 0, 255}));
    testing::write_cairo_pdf(dir / "a.pdf", {{72, 72, nullptr}});
    if (page_count(dir / "a.png") != 1) return "page_count of a PNG";
    const std::string pdf = (dir / "a.pdf").string();
    for (int i = 0; i < 2; ++i) {
      if (pdf_error_of([&] { page_count(pdf); }) != kMissing) return "page_count: " + pdf_error_of([&] { page_count(pdf); });
      if (pdf_error_of([&] { pdf_page_points(pdf, 0); }) != kMissing) return "points";
      if (pdf_error_of([&] { load_page(pdf, 0, 72); }) != "loading " + pdf + ": " + kMissing) return "load_page";
    }
    // Other formats keep working.
    if (load_page(dir / "a.png", 0, 72).width != 1) return "png";
    return "";
  });
}

TEST_F(PdfBinding, DamagedLibraryIsNamedInTheMessage) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    TempDir dir;
    testing::write_file(dir / "libpdfium.so", std::string(100, 'x'));
    const testing::ScopedEnv env("CORVEL_PDFIUM", dir.path().string());
    const testing::ScopedUserDir user;
    const std::string file = (dir / "libpdfium.so").string();
    const std::string want = kMissing + " (found " + file + ": " + dl_error_of(file) + ")";
    const std::string got = pdf_error_of([] { page_count("x.pdf"); });
    return got == want ? "" : got + "\nwanted\n" + want;
  });
}

TEST_F(PdfBinding, TheLoadedLibraryIsLogged) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    testing::use_built_pdfium();
    const testing::ScopedUserDir user;
    TempDir dir;
    testing::write_cairo_pdf(dir / "a.pdf", {{72, 72, nullptr}});
    if (page_count(dir / "a.pdf") != 1) return "page count";
    const std::string log = user.app_log();
    const std::string want = "PDFium library loaded from " + std::filesystem::canonical(kBuilt).string() + "\n";
    return log.find(want) != std::string::npos ? "" : "log: " + log;
  });
}

// Threads that read PDFs and still run when the program exits: a sanitizer build's leak check
// at exit walks each live thread's thread-local blocks, those of the PDF library and poppler
// included (loaded with dlopen, so glibc allocates them per thread), and must come through.
TEST_F(PdfBinding, ExitWhileThreadsThatReadPdfsStillRun) {
  EXPECT_EXIT(
      {
        constexpr int kThreads = 32;
        std::atomic<int> done = 0;
        std::atomic<int> good = 0;
        {
          testing::use_built_pdfium();
          const testing::ScopedUserDir user;
          TempDir dir;
          const std::filesystem::path pdf = dir / "a.pdf";
          testing::write_cairo_pdf(pdf, {{72, 72, red_square}});
          for (int t = 0; t < kThreads; ++t)
            std::thread([&done, &good, pdf] {
              try {
                const PdfDocument doc = PdfDocument::open(pdf);
                if (render_pdf_page(pdf, doc, 0, 72).width == 72) good += 1;
              } catch (...) {
              }
              done += 1;
              done.notify_all();
              for (;;) ::pause();
            }).detach();
          for (int seen = done.load(); seen < kThreads; seen = done.load()) done.wait(seen);
        }
        std::exit(good == kThreads ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvel_core::input
