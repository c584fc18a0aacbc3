// platform/pdfium/splash.cpp: CMYK pages and form fields through poppler's Splash.
//
// Splash draws straight colour beside a plane of its own alpha, cleared to 0, so what the
// page leaves unpainted stays clear. In CMYK the page's DeviceCMYK colours land as they are
// written, grey as black ink alone; with an output intent (a CMYK profile) as the display
// profile ICC-based colours are converted into it, and RGB, taken as sRGB, too.
#include "platform/pdfium/splash.hpp"

#include <Annot.h>
#include <Catalog.h>
#include <Gfx.h>
#include <GfxState.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <XRef.h>
#include <lcms2.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/pdfium/pdfium.h"

namespace corvel_pdfium {

struct Source {
  std::unique_ptr<PDFDoc> doc;
  std::vector<unsigned char> intent;  // the output intent's CMYK profile, empty when none
};

namespace {

// The first output intent's destination profile, when it is a CMYK profile.
std::vector<unsigned char> output_intent(PDFDoc& doc) {
  Object catalog = doc.getXRef()->getCatalog();
  if (!catalog.isDict()) return {};
  Object intents = catalog.dictLookup("OutputIntents");
  if (!intents.isArray() || intents.arrayGetLength() < 1) return {};
  Object first = intents.arrayGet(0);
  if (!first.isDict()) return {};
  Object profile = first.dictLookup("DestOutputProfile");
  if (!profile.isStream()) return {};
  std::vector<unsigned char> bytes = profile.getStream()->toUnsignedChars();
  cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (p == nullptr) return {};
  const bool cmyk = cmsGetColorSpace(p) == cmsSigCmykData;
  cmsCloseProfile(p);
  return cmyk ? bytes : std::vector<unsigned char>{};
}

// Annotations drawn with the page: never its form fields, which FPDF_FFLDraw draws; the
// others only with FPDF_ANNOT.
bool page_annotation(Annot* annot, void* data) {
  const int flags = *static_cast<const int*>(data);
  return (flags & FPDF_ANNOT) != 0 && annot->getType() != Annot::typeWidget;
}

constexpr int kTileWidth = 8192;
constexpr int64_t kTilePixels = int64_t{8192} * 2048;

// Lays a straight-alpha source pixel of n colour bytes over a straight-alpha target pixel;
// `at` gives each colour byte's place in the target, `alpha` the alpha byte's (or -1).
inline void lay_over(const unsigned char* s, int n, unsigned sa, unsigned char* d, const int* at, int alpha) {
  if (sa == 0) return;
  if (sa == 255) {
    for (int i = 0; i < n; ++i) d[at[i]] = s[i];
    if (alpha >= 0) d[alpha] = 255;
    return;
  }
  const unsigned da = alpha >= 0 ? d[alpha] : 255;
  const unsigned keep = da * (255 - sa);  // units of 255 × 255
  const unsigned ra = sa * 255 + keep;
  for (int i = 0; i < n; ++i) {
    const unsigned sum = s[i] * sa * 255 + d[at[i]] * keep;
    d[at[i]] = static_cast<unsigned char>(std::min<unsigned>(255, (sum + ra / 2) / ra));
  }
  if (alpha >= 0) d[alpha] = static_cast<unsigned char>((ra + 127) / 255);
}

}  // namespace

Source* open_source(const unsigned char* data, std::size_t size) {
  auto* out = new (std::nothrow) Source;
  if (out == nullptr) return nullptr;
  // The stream reads the caller's bytes, which outlive the document.
  auto* stream = new MemStream(reinterpret_cast<const char*>(data), 0, static_cast<Goffset>(size), Object(objNull));
  out->doc = std::make_unique<PDFDoc>(stream);
  if (!out->doc->isOk()) {
    delete out;
    return nullptr;
  }
  out->intent = output_intent(*out->doc);
  return out;
}

void close_source(Source* source) { delete source; }

bool has_form(Source* source) {
  Catalog* catalog = source != nullptr ? source->doc->getCatalog() : nullptr;
  return catalog != nullptr && catalog->getFormType() != Catalog::NoForm;
}

bool draw(Source* source, int index, What what, const Target& target, double page_w, double page_h, int x, int y,
          int sx, int sy, int rotate, int flags) {
  if (source == nullptr || index < 0 || index >= source->doc->getNumPages()) return false;
  Page* page = source->doc->getPage(index + 1);
  if (page == nullptr) return false;
  const bool odd = (rotate & 1) != 0;
  const double hdpi = 72.0 * sx / (odd ? page_h : page_w), vdpi = 72.0 * sy / (odd ? page_w : page_h);
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + sx, target.width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + sy, target.height));
  if (x0 >= x1 || y0 >= y1) return true;

  const bool cmyk = target.format == FPDFBitmap_CMYKA;
  const int n = cmyk ? 4 : 3;
  const int bytes = cmyk ? 5 : 4;
  int at[4] = {0, 1, 2, 3};
  int alpha = 4;
  if (!cmyk) {
    at[0] = target.reverse ? 0 : 2;
    at[1] = 1;
    at[2] = target.reverse ? 2 : 0;
    alpha = target.format == FPDFBitmap_BGRA ? 3 : -1;
  }
  const bool printing = (flags & FPDF_PRINTING) != 0;
  const int tile_w = std::min(x1 - x0, kTileWidth);
  const int tile_h = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(y1 - y0, kTilePixels / tile_w)));
  for (int ty = y0; ty < y1; ty += tile_h) {
    for (int tx = x0; tx < x1; tx += tile_w) {
      const int w = std::min(tile_w, x1 - tx), h = std::min(tile_h, y1 - ty);
      // No paper colour: the bitmap keeps its alpha channel, clear where nothing is drawn.
      SplashOutputDev out(cmyk ? splashModeCMYK8 : splashModeRGB8, 1, false, nullptr, true);
      out.setFontAntialias(true);
      out.setVectorAntialias(true);
      if (cmyk && !source->intent.empty()) {
        cmsHPROFILE display = cmsOpenProfileFromMem(source->intent.data(),
                                                    static_cast<cmsUInt32Number>(source->intent.size()));
        if (display != nullptr) {
          out.setDisplayProfile(make_GfxLCMSProfilePtr(display));
          out.setDefaultRGBProfile(make_GfxLCMSProfilePtr(cmsCreate_sRGBProfile()));
        }
      }
      out.startDoc(source->doc.get());
      int rule = flags;
      if (what == What::Page) {
        page->displaySlice(&out, hdpi, vdpi, (rotate & 3) * 90, false, true, tx - x, ty - y, w, h, printing, nullptr,
                           nullptr, page_annotation, &rule);
      } else {
        Gfx* gfx = page->createGfx(&out, hdpi, vdpi, (rotate & 3) * 90, false, true, tx - x, ty - y, w, h, printing,
                                   nullptr, nullptr);
        if (Annots* annots = page->getAnnots())
          for (Annot* annot : annots->getAnnots())
            if (annot->getType() == Annot::typeWidget) annot->draw(gfx, printing);
        delete gfx;
      }
      SplashBitmap* bitmap = out.getBitmap();
      if (bitmap == nullptr || bitmap->getWidth() < w || bitmap->getHeight() < h) return false;
      const unsigned char* colour = bitmap->getDataPtr();
      const unsigned char* coverage = bitmap->getAlphaPtr();
      const int row = bitmap->getRowSize();
      for (int yy = 0; yy < h; ++yy) {
        const unsigned char* s = colour + static_cast<size_t>(yy) * static_cast<size_t>(row);
        const unsigned char* a =
            coverage != nullptr ? coverage + static_cast<size_t>(yy) * static_cast<size_t>(bitmap->getWidth()) : nullptr;
        unsigned char* d = target.buffer + static_cast<size_t>(ty + yy) * static_cast<size_t>(target.stride) +
                           static_cast<size_t>(tx) * bytes;
        for (int xx = 0; xx < w; ++xx)
          lay_over(s + static_cast<size_t>(xx) * n, n, a != nullptr ? a[xx] : 255, d + static_cast<size_t>(xx) * bytes,
                   at, alpha);
      }
    }
  }
  return true;
}

}  // namespace corvel_pdfium
