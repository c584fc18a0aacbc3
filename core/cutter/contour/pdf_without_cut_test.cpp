#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vask/artwork/pdf_test_util.hpp"
#include "core/cutter/contour/without_cut.hpp"
#include "core/input/pdf.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/artwork/pdf_objects.hpp"
// After pdf_objects.hpp, which settles qpdf's pointer choice.
#include <qpdf/QPDFWriter.hh>
#include "vask/base/error.hpp"

namespace corvel_core::cutter::contour {
namespace {

using vask_artwork::pdf::testing::pdf_file;

std::string stream(const std::string& data, const std::string& dict = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

// Objects: 1 catalogue, 2 pages, 3 page, 4 content, 5 the CutContour Separation space, 6 the
// page's resources, 7… `more`.
std::string page(const std::string& content, const std::string& resources_extra = "",
                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 6 0 R >>",
      stream(content),
      "[/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]",
      "<< /ColorSpace << /CS0 5 0 R >> " + resources_extra + " >>",
  };
  bodies.insert(bodies.end(), more.begin(), more.end());
  return pdf_file(bodies);
}

// The file encrypted; with an empty user password it opens without one.
std::string encrypted(const std::string& file, const char* user = "") {
  vask_artwork::pdf::Document doc(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  QPDFWriter writer(doc.qpdf());
  writer.setOutputMemory();
  writer.setR4EncryptionParametersInsecure(user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true, true);
  writer.write();
  const std::shared_ptr<Buffer> b = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

Rewrite run(const std::string& file) {
  return pdf_without_cut_strokes(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), 0);
}

std::string text(const Rewrite& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

// The first page's drawing of a written PDF, decoded.
std::string drawing(const Rewrite& r) {
  vask_artwork::pdf::Document doc(r.bytes);
  return vask_artwork::pdf::page_content(doc.pages().front());
}

std::string error_of(const std::string& file) {
  try {
    (void)run(file);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

TEST(PdfWithoutCut, PageOperations) {
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
    std::vector<std::string> more;
    std::uint32_t removed;
    std::string expect_in_output;  // empty: nothing to look for
  };
  const std::string ocg = "<< /Type /OCG /Name (Cut Contour) >>";
  const Case cases[] = {
      {"separation stroke", "/CS0 CS 1 SCN 0.5 w 10 10 m 100 100 l S", "", {}, 1, "l\nn"},
      {"fill and stroke keeps the fill", "/CS0 CS 1 SCN 10 10 50 50 re B", "", {}, 1, "re\nf"},
      {"even-odd fill and close", "/CS0 CS 1 SCN 10 10 50 50 re b*", "", {}, 1, "re\nf*"},
      {"device colour ends the cut colour", "/CS0 CS 1 SCN 0 0 0 1 K 10 10 m 20 20 l S", "", {}, 0, ""},
      {"Q restores the stroke state", "q /CS0 CS Q 10 10 m 20 20 l S", "", {}, 0, ""},
      {"cut layer", "/OC /MC0 BDC 10 10 m 20 20 l S EMC 1 1 m 2 2 l S", "/Properties << /MC0 7 0 R >>", {ocg}, 1,
       ""},
      {"layer with a longer name", "/OC /MC0 BDC 10 10 m 20 20 l S EMC", "/Properties << /MC0 7 0 R >>",
       {"<< /Type /OCG /Name (CutContourLine) >>"}, 0, ""},
      {"membership dictionary", "/OC /MC0 BDC 10 10 m 20 20 l S EMC", "/Properties << /MC0 8 0 R >>",
       {"<< /Type /OCG /Name (CutContour) >>", "<< /Type /OCMD /OCGs [7 0 R] >>"}, 1, ""},
      // A group named only by a no-break and an ideographic space has no name, so the
      // cut layer around it still counts.
      {"inner group named by white space", "/OC /MC0 BDC /OC /MC1 BDC 10 10 m 20 20 l S EMC EMC",
       "/Properties << /MC0 7 0 R /MC1 8 0 R >>", {ocg, "<< /Type /OCG /Name <FEFF00A03000> >>"}, 1, ""},
      // Nor has one whose name can't be decoded: a lone low surrogate after the UTF-16 mark,
      // a byte that is no UTF-8 after the UTF-8 mark.
      {"inner group named by a lone surrogate", "/OC /MC0 BDC /OC /MC1 BDC 10 10 m 20 20 l S EMC EMC",
       "/Properties << /MC0 7 0 R /MC1 8 0 R >>", {ocg, "<< /Type /OCG /Name <FEFFDC00> >>"}, 1, ""},
      {"inner group named by bad UTF-8", "/OC /MC0 BDC /OC /MC1 BDC 10 10 m 20 20 l S EMC EMC",
       "/Properties << /MC0 7 0 R /MC1 8 0 R >>", {ocg, "<< /Type /OCG /Name <EFBBBF43FF> >>"}, 1, ""},
      {"inner group named in UTF-16", "/OC /MC0 BDC /OC /MC1 BDC 10 10 m 20 20 l S EMC EMC",
       "/Properties << /MC0 7 0 R /MC1 8 0 R >>", {ocg, "<< /Type /OCG /Name <FEFFD83DDE00> >>"}, 0, ""},
      // A form whose OC names a property of its own resources.
      {"form on a layer named in its resources", "/F0 Do", "/XObject << /F0 8 0 R >>",
       {ocg, stream("1 1 m 9 9 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /OC /L0 "
                                     "/Resources << /Properties << /L0 7 0 R >> >>")},
       1, ""},
  };
  for (const Case& c : cases) {
    const Rewrite r = run(page(c.content, c.resources, c.more));
    EXPECT_EQ(r.removed, c.removed) << c.name;
    EXPECT_EQ(r.left, 0u) << c.name;
    if (!c.expect_in_output.empty()) {
      EXPECT_NE(drawing(r).find(c.expect_in_output), std::string::npos) << c.name << ": " << drawing(r);
    }
  }
}

TEST(PdfWithoutCut, ColourSpacesNamingTheCutContour) {
  // The resources' own /ColorSpace replaces the default one here.
  struct Case {
    std::string name;
    std::string space;
  };
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>";
  const Case cases[] = {
      {"DeviceN with None", "[/DeviceN [/None /CutContour] /DeviceCMYK " + tint + "]"},
      {"Indexed over a separation", "[/Indexed [/Separation /CutContour /DeviceCMYK " + tint + "] 1 <00ff>]"},
  };
  for (const Case& c : cases) {
    const std::string file =
        pdf_file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /ColorSpace << /X " + c.space + " >> >> >>",
                  stream("/X CS 1 SCN 1 1 m 9 9 l S")});
    const Rewrite r = run(file);
    EXPECT_EQ(r.removed, 1u) << c.name;
    EXPECT_EQ(r.left, 0u) << c.name;
  }
}

TEST(PdfWithoutCut, ResourcesInheritedFromThePageTree) {
  // The cut colour space /CS1 is named only by the Pages node's resources, inline or by
  // reference; the page's own resources, when it has any, come first.
  struct Case {
    std::string name;
    std::string pages_resources;
    std::string page_resources;
    std::uint32_t removed;
  };
  const Case cases[] = {
      {"inline on the parent, none on the page", "<< /ColorSpace << /CS1 5 0 R >> >>", "", 1},
      {"inline on the parent, inline on the page", "<< /ColorSpace << /CS1 5 0 R >> >>", "<< >>", 1},
      {"by reference on the parent", "6 0 R", "<< >>", 1},
      // After one given by reference, an inline dictionary is no longer taken.
      {"inline on the parent, by reference on the page", "<< /ColorSpace << /CS1 5 0 R >> >>", "7 0 R", 0},
  };
  for (const Case& c : cases) {
    const std::string own = c.page_resources.empty() ? "" : " /Resources " + c.page_resources;
    const std::string file = pdf_file(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + c.pages_resources + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R" + own + " >>",
         stream("/CS1 CS 1 SCN 1 1 m 9 9 l S"),
         "[/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]",
         "<< /ColorSpace << /CS1 5 0 R >> >>", "<< >>"});
    const Rewrite r = run(file);
    EXPECT_EQ(r.removed, c.removed) << c.name;
    EXPECT_EQ(r.left, 0u) << c.name;
  }
}

// Run-length encoded: literal runs of at most 128 bytes, then the end mark.
std::string run_length(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 128) {
    const std::string piece = data.substr(at, 128);
    out.push_back(static_cast<char>(piece.size() - 1));
    out += piece;
  }
  out.push_back(static_cast<char>(128));
  return out;
}

TEST(PdfWithoutCut, DrawingsUnderEveryLosslessFilterAreRead) {
  const std::string cut = "/CS0 CS 1 SCN 1 1 m 9 9 l S";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
  const std::string hex = "2F43533020435320312053434E2031203120 6D20392039206C2053>";
  struct Case {
    std::string name;
    std::string content;  // the page's stream, with its dictionary entries
    std::string content_dict;
    std::vector<std::string> more;
  };
  const Case cases[] = {
      {"page in run-length", run_length(cut), "/Filter /RunLengthDecode", {}},
      {"page in hexadecimal", hex, "/Filter /ASCIIHexDecode", {}},
      {"form in run-length", "/F0 Do", "", {stream(run_length(cut), form + " /Resources 6 0 R /Filter /RunLengthDecode")}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 6 0 R >>",
        stream(c.content, c.content_dict),
        "[/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]",
        "<< /ColorSpace << /CS0 5 0 R >> /XObject << /F0 7 0 R >> >>",
    };
    bodies.insert(bodies.end(), c.more.begin(), c.more.end());
    const std::string file = pdf_file(bodies);
    EXPECT_EQ(error_of(file), "no error") << c.name;
    if (error_of(file) != "no error") continue;
    const Rewrite r = run(file);
    EXPECT_EQ(r.removed, 1u) << c.name;
    EXPECT_EQ(r.left, 0u) << c.name;
  }
}

TEST(PdfWithoutCut, WithoutCutStrokesComesBackUnchanged) {
  const std::string file = page("0 0 1 RG 10 10 m 20 20 l S");
  const Rewrite r = run(file);
  EXPECT_EQ(text(r), file);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.left, 0u);
}

TEST(PdfWithoutCut, FormsDrawnUnderDifferentCutStatesAreConflicts) {
  // Form 7 strokes in whatever colour its drawer set: cut once, not cut once.
  const std::string form = stream("1 1 m 9 9 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
  const Rewrite r = run(page("q /CS0 CS /F0 Do Q 0 G /F0 Do", "/XObject << /F0 7 0 R >>", {form}));
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.left, 1u);
  // A form drawn only under the cut colour is rewritten in place.
  const Rewrite one = run(page("/CS0 CS /F0 Do /F0 Do", "/XObject << /F0 7 0 R >>", {form}));
  EXPECT_EQ(one.removed, 1u);
  EXPECT_EQ(one.left, 0u);
}

TEST(PdfWithoutCut, FormWithoutResourcesIsWalkedPerResourceContext) {
  // Form 7 has no resources: "/CS0" means the cut colour on the page but a plain colour inside
  // form 8, whose own resources name a different space. Reusing the page's walk inside form 8
  // would claim success while form 8's drawing of form 7 still prints the line.
  const std::string inner = stream("/CS0 CS 1 SCN 1 1 m 9 9 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
  const std::string outer = stream("/F0 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                             "/Resources << /ColorSpace << /CS0 /DeviceGray >> /XObject << /F0 7 0 R >> >>");
  const Rewrite r = run(page("/F1 Do /F0 Do", "/XObject << /F0 7 0 R /F1 8 0 R >>", {inner, outer}));
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.left, 1u);
  // Where form 8's resources name the cut colour too, both walks agree: form 7 is rewritten
  // once, and its one stroke counts once.
  const std::string agreeing = stream("/F0 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                                "/Resources << /ColorSpace << /CS0 5 0 R >> /XObject << /F0 7 0 R >> >>");
  const Rewrite once = run(page("/F1 Do /F0 Do", "/XObject << /F0 7 0 R /F1 8 0 R >>", {inner, agreeing}));
  EXPECT_EQ(once.removed, 1u);
  EXPECT_EQ(once.left, 0u);
}

TEST(PdfWithoutCut, Refusals) {
  struct Case {
    std::string name;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"not a PDF", "hello", "this PDF couldn't be read ("},
      {"encrypted", encrypted(page("/CS0 CS 1 1 m 9 9 l S")), "this PDF is encrypted"},
      {"encrypted with a user password", encrypted(page("/CS0 CS 1 1 m 9 9 l S"), "user"), "this PDF is encrypted"},
      // A stray operand before the image would be written back as part of it.
      {"inline image that does not survive", page("1 BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI"),
       "this PDF's drawing has a picture Tavelon can't write back"},
      {"unreadable drawing", page("/CS0 CS 1 1 m 9 9 l S ) ("), "this PDF's drawing couldn't be read whole ("},
  };
  for (const Case& c : cases) {
    const std::string got = error_of(c.file);
    EXPECT_NE(got, "no error") << c.name;
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.name << ": " << got;
  }
}

TEST(PdfWithoutCut, RenderedRewriteShowsNoCutColour) {
  input::testing::use_built_pdfium();
  // A thick magenta cut line across a white page.
  const std::string file = page("/CS0 CS 1 SCN 8 w 0 100 m 200 100 l S");
  const Rewrite r = run(file);
  ASSERT_EQ(r.removed, 1u);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavelon-pdf-without-cut";
  std::filesystem::create_directories(dir);
  const auto render = [&](const std::string& bytes, const char* name) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return input::render_pdf_page(path, input::PdfDocument::open(path), 0, 36);
  };
  const auto magenta_pixels = [](const input::Artwork& art) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < art.height; ++y) {
      for (std::uint32_t x = 0; x < art.width; ++x) {
        const std::vector<std::uint8_t> p = input::testing::pixel(art, x, y);
        if (p[3] > 0 && p[1] < 200 && p[0] > 100) ++n;
      }
    }
    return n;
  };
  EXPECT_GT(magenta_pixels(render(file, "before.pdf")), 0u);
  EXPECT_EQ(magenta_pixels(render(text(r), "after.pdf")), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvel_core::cutter::contour
