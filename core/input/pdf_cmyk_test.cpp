// PDF pages drawn in CMYK keep their inks, and form fields drawn through the form environment:
// hand-written pages rendered through the libpdfium.so of this build.
#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/icc/test_profiles.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/pdf_colour.hpp"
#include "core/input/testing/fixtures.hpp"
#include "platform/pdfium/pdfium.h"

namespace corvel_core::input {
namespace {

using testing::pixel;
using Px = std::vector<uint8_t>;

// A page of 72 × 72 points (one inch) with `content`, Helvetica as /F1, `resources` added to
// the page's and `catalog` to the catalog; `extra` objects numbered from 5 on.
std::string page_pdf(const std::string& content, const std::string& resources = "", const std::string& catalog = "",
                     const std::vector<std::string>& extra = {}, const std::string& page_keys = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Resources << /Font << /F1 << /Type "
      "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> " +
          resources + " >> " + page_keys + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::pdf_of(objects, "1.6");
}

std::string stream_object(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

class PdfCmyk : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_built_pdfium(); }
  Artwork render(const std::string& pdf, double dpi = 72) {
    const PdfDocument doc = PdfDocument::from_bytes(pdf);
    return render_pdf_page("page.pdf", doc, 0, dpi);
  }
};

// Black text and fills in 0 0 0 1 k are black ink alone, every pixel of them, edges included;
// each process ink stays itself; what the page leaves unpainted stays clear.
TEST_F(PdfCmyk, DeviceCmykBlackIsBlackInkAlone) {
  const Artwork art = render(page_pdf(
      "0 0 0 1 k 0 36 36 36 re f\n1 0 0 0 k 36 36 18 36 re f\n0 1 0 0 k 54 36 18 36 re f\n"
      "BT /F1 30 Tf 0 0 0 1 k 2 6 Td (Tg) Tj ET"));
  ASSERT_TRUE(art.cmyk);
  ASSERT_EQ(art.width, 72u);
  EXPECT_EQ(art.pixels.size(), size_t{72} * 72 * 5);
  EXPECT_FALSE(art.icc_profile);
  EXPECT_EQ(pixel(art, 10, 10), (Px{0, 0, 0, 255, 255}));
  EXPECT_EQ(pixel(art, 45, 10), (Px{255, 0, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 63, 10), (Px{0, 255, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 70, 70)[4], 0);  // no text there
  size_t text = 0;
  for (uint32_t y = 40; y < 72; ++y)
    for (uint32_t x = 0; x < 72; ++x) {
      const Px p = pixel(art, x, y);
      if (p[4] == 0) continue;
      ++text;
      ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
      ASSERT_EQ(p[3], 255) << x << "," << y;  // edges are softened by coverage, not by lighter ink
    }
  EXPECT_GT(text, 100u);
}

// A page mixing CMYK and RGB is rendered as CMYK: its CMYK keeps its inks, grey is black ink
// alone and RGB is separated by the renderer; with an output intent, that profile comes along.
TEST_F(PdfCmyk, MixedPagesAreCmykAndTheOutputIntentIsTheirProfile) {
  const std::string content = "0 0 0 1 k 0 0 36 36 re f\n1 0 0 rg 36 0 36 36 re f\n0.5 g 0 36 36 36 re f";
  const Artwork mixed = render(page_pdf(content));
  ASSERT_TRUE(mixed.cmyk);
  EXPECT_EQ(pixel(mixed, 10, 60), (Px{0, 0, 0, 255, 255}));
  EXPECT_EQ(pixel(mixed, 50, 60), (Px{0, 255, 255, 0, 255}));
  const Px grey = pixel(mixed, 10, 10);
  EXPECT_EQ(grey[0] + grey[1] + grey[2], 0);
  EXPECT_NEAR(grey[3], 128, 1);

  const std::vector<uint8_t> icc = icc::testing::cmyk_output_profile("Film CMYK");
  const std::string intent = stream_object("/N 4", std::string(icc.begin(), icc.end()));
  const Artwork tagged = render(page_pdf(content, "", "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX "
                                                      "/OutputConditionIdentifier (Film) /DestOutputProfile 5 0 R >>]",
                                         {intent}));
  ASSERT_TRUE(tagged.cmyk);
  EXPECT_EQ(tagged.icc_profile, icc);
  EXPECT_EQ(pixel(tagged, 10, 60), (Px{0, 0, 0, 255, 255}));
  // RGB goes into the output intent (as sRGB), not through the renderer's own formula.
  const Px red = pixel(tagged, 50, 60);
  EXPECT_NE(red, pixel(mixed, 50, 60));
  EXPECT_GT(red[1], 128);
  EXPECT_GT(red[2], 128);
}

// What counts as drawing in CMYK, and what doesn't.
TEST_F(PdfCmyk, WhatAPageDrawsIn) {
  const std::string cmyk_image = stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
      std::string("\0\0\0\xff", 4));
  const std::string rgb_image = stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string("\xff\0\0", 3));
  const std::string form = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 72 72]", "0 0 0 1 K 0 0 m 9 9 l S");
  const struct {
    const char* what;
    std::string pdf;
    bool cmyk;
  } cases[] = {
      {"RGB and grey", page_pdf("1 0 0 rg 0 0 9 9 re f 0 G 0 0 m 9 9 l S"), false},
      {"k", page_pdf("0 0 0 1 k 0 0 9 9 re f"), true},
      {"K in a string is text", page_pdf("BT /F1 9 Tf (0 0 0 1 k) Tj ET"), false},
      {"DeviceCMYK by name", page_pdf("/DeviceCMYK cs 0 0 0 1 sc 0 0 9 9 re f"), true},
      {"a named CMYK space", page_pdf("/C0 cs 1 sc 0 0 9 9 re f", "/ColorSpace << /C0 /DeviceCMYK >>"), true},
      {"a CMYK image", page_pdf("q 9 0 0 9 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>", "", {cmyk_image}), true},
      {"an RGB image", page_pdf("q 9 0 0 9 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>", "", {rgb_image}), false},
      {"a form drawing in K", page_pdf("/Fm0 Do", "/XObject << /Fm0 5 0 R >>", "", {form}), true},
      {"an inline CMYK image", page_pdf("q 9 0 0 9 0 0 cm BI /W 1 /H 1 /CS /CMYK /BPC 8 ID \x01\x02\x03\x04 EI Q"),
       true},
      {"a spot colour with a CMYK alternate", testing::cut_contour_pdf("/CS0 CS 1 SCN 0 0 m 9 9 l S"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_inks(std::span(reinterpret_cast<const uint8_t*>(c.pdf.data()), c.pdf.size()), 0).cmyk, c.cmyk);
    EXPECT_EQ(render(c.pdf, 36).cmyk, c.cmyk);
  }
}

// A page with a form field: one widget whose appearance is a blue square, and a square
// annotation (not a form field) drawn in green.
std::string form_pdf(const std::string& colour_ops) {
  const std::string widget_ap = "0 0 1 rg 0 0 20 20 re f";
  const std::string square_ap = colour_ops + " 0 0 20 20 re f";
  return page_pdf("", "", "/AcroForm << /Fields [5 0 R] >>",
                  {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [10 10 30 30] /F 4 /P 3 0 R "
                   "/AP << /N 6 0 R >> >>",
                   stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", widget_ap),
                   "<< /Type /Annot /Subtype /Square /Rect [40 40 60 60] /F 4 /AP << /N 8 0 R >> >>",
                   stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", square_ap)},
                  "/Annots [5 0 R 7 0 R]");
}

// The library draws form fields only through FPDF_FFLDraw, as PDFium does: the page's
// drawing leaves them out, the forms call draws them over it; other annotations come with the
// page.
TEST_F(PdfCmyk, FormFieldsAreDrawnByTheFormsCall) {
  // The program's own rendering makes the calls: the field is on the page it prints. (First:
  // the library is then loaded for good, and the handle below shares it.)
  const Artwork art = render(form_pdf("0 1 0 rg"));
  EXPECT_FALSE(art.cmyk);
  EXPECT_EQ(pixel(art, 20, 52), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(art, 50, 22), (Px{0, 255, 0, 255}));

  const std::filesystem::path built = std::filesystem::path(CORVEL_TEST_PDFIUM_DIR) / "libpdfium.so";
  void* lib = ::dlopen(built.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  const auto fn = [&](const char* name) {
    void* f = ::dlsym(lib, name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  };
#define BIND(name) const auto name = reinterpret_cast<decltype(&::name)>(fn(#name))
  BIND(FPDF_LoadMemDocument64);
  BIND(FPDF_CloseDocument);
  BIND(FPDF_LoadPage);
  BIND(FPDF_ClosePage);
  BIND(FPDFBitmap_CreateEx);
  BIND(FPDFBitmap_FillRect);
  BIND(FPDFBitmap_Destroy);
  BIND(FPDF_RenderPageBitmap);
  BIND(FPDFDOC_InitFormFillEnvironment);
  BIND(FPDFDOC_ExitFormFillEnvironment);
  BIND(FORM_OnAfterLoadPage);
  BIND(FORM_OnBeforeClosePage);
  BIND(FPDF_FFLDraw);
  BIND(FPDF_GetFormType);
#undef BIND
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (const bool cmyk : {false, true}) {
    SCOPED_TRACE(cmyk ? "CMYK" : "RGB");
    const std::string pdf = form_pdf(cmyk ? "1 0 1 0 k" : "0 1 0 rg");
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FPDF_GetFormType(doc), FORMTYPE_ACRO_FORM);
    FPDF_FORMFILLINFO info{};
    EXPECT_EQ(FPDFDOC_InitFormFillEnvironment(doc, &info), nullptr);  // version 0
    info.version = 1;
    FPDF_FORMHANDLE form = FPDFDOC_InitFormFillEnvironment(doc, &info);
    ASSERT_NE(form, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    FORM_OnAfterLoadPage(page, form);
    const int format = cmyk ? FPDFBitmap_CMYKA : FPDFBitmap_BGRA;
    const int bpp = cmyk ? 5 : 4;
    std::vector<unsigned char> px(72 * 72 * bpp);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(72, 72, format, px.data(), 72 * bpp);
    ASSERT_NE(bitmap, nullptr);
    FPDFBitmap_FillRect(bitmap, 0, 0, 72, 72, 0x00FFFFFF);
    FPDF_RenderPageBitmap(bitmap, page, 0, 0, 72, 72, 0, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER);
    const auto at = [&](int x, int y) {  // y from the top of the bitmap
      return Px(px.begin() + (y * 72 + x) * bpp, px.begin() + (y * 72 + x + 1) * bpp);
    };
    const Px field_before = at(20, 52), square = at(50, 22);
    FPDF_FFLDraw(form, bitmap, page, 0, 0, 72, 72, 0, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER);
    const Px field_after = at(20, 52);
    if (cmyk) {
      EXPECT_EQ(field_before, (Px{0, 0, 0, 0, 0}));
      EXPECT_EQ(field_after, (Px{255, 255, 0, 0, 255}));  // blue, separated
      EXPECT_EQ(square, (Px{255, 0, 255, 0, 255}));
    } else {
      EXPECT_EQ(field_before[3], 0);
      EXPECT_EQ(field_after, (Px{0, 0, 255, 255}));
      EXPECT_EQ(square, (Px{0, 255, 0, 255}));
    }
    EXPECT_EQ(at(50, 22), square);  // the forms call drew nothing else
    FPDFBitmap_Destroy(bitmap);
    FORM_OnBeforeClosePage(page, form);
    FPDF_ClosePage(page);
    FPDFDOC_ExitFormFillEnvironment(form);
    FPDF_CloseDocument(doc);
  }
  ::dlclose(lib);
}

}  // namespace
}  // namespace corvel_core::input
