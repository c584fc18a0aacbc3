// core/input/pdf.hpp: PDF pages through the PDFium library, bound at run time.
//
//   kPdfiumDownloadUrl  where the "PDFium missing" message sends users
//   pdfium_library_name the platform's file name for the library ("libpdfium.so")
//   PdfiumSearch        where the library is looked for: CORVEL_PDFIUM's folder, then the
//                       executable's folder, then the system loader's own search
//   bind_pdfium         one attempt to find and bind the library (tests call it directly)
//   PdfDocument         an open document (from a file, read through a callback, or bytes)
//   page_count          pages of a file: 1 for anything but PDF, without reading it
//   pdf_page_points     one page's displayed size in PDF points
//   render_pdf_page     one page over transparency at a pixel density: RGBA, or CMYK with
//                       alpha for a page drawn in CMYK (pdf_colour.hpp) when the library
//                       draws CMYK bitmaps, its inks kept; form fields are drawn over the
//                       page through the document's form environment
//
// Both refuse a page whose media box the library would take for a Letter page: one with no
// area, not four numbers, or larger than 1000000 mm a side.
//
// The binding is made once per process, the first time a PDF is needed; a failure is
// kept and reported by every later PDF call. The working folder is never searched: a
// library planted there would run inside this process. PDFium is safe on one thread at a
// time only, so every call into it takes one process-wide lock; a library that says its
// calls may come from any thread (this build's own, which locks around poppler itself and
// does a render's pixel work outside) is called without it, so pages render side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/artwork.hpp"

namespace corvel_core::input {

inline constexpr std::string_view kPdfiumDownloadUrl = "https://github.com/bblanchon/pdfium-binaries/releases";

std::string pdfium_library_name();

struct PdfiumSearch {
  std::optional<std::filesystem::path> env_folder;  // CORVEL_PDFIUM, when set and UTF-8
  std::optional<std::filesystem::path> exe_folder;  // the running executable's folder
  bool system_search = true;                        // last, the bare name for the loader
  // The process's own: its environment and executable.
  static PdfiumSearch from_process();
};

struct Pdfium;  // the bound library and its functions

// Holds the PDF library's lock around its drawing for as long as it lives, when the library
// is loaded and has one: cairo calls of our own that may free what the library made in
// cairo's shared caches (a font face poppler made) go under it. Nothing before the library
// is loaded, since nothing of it is in those caches then.
class PdfLibraryHold {
 public:
  PdfLibraryHold();
  ~PdfLibraryHold();
  PdfLibraryHold(const PdfLibraryHold&) = delete;
  PdfLibraryHold& operator=(const PdfLibraryHold&) = delete;

 private:
  void (*unlock_)() = nullptr;
};

// Finds and binds the library, or fails with "PDF support needs the PDFium library. …"
// (ending " (found P: E)" when a library file was found but would not bind).
std::shared_ptr<const Pdfium> bind_pdfium(const PdfiumSearch& search);
// The resolved path of a bound library.
std::filesystem::path pdfium_path(const Pdfium& pdfium);

class PdfDocument {
 public:
  struct Impl;
  // Opens a file (its system error, or the library's error for a file it refuses).
  static PdfDocument open(const std::filesystem::path& path);
  // Opens a copy of a file's bytes, which lives as long as the document.
  static PdfDocument from_bytes(std::string bytes);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  uint32_t page_count() const;
  const Impl& impl() const { return *impl_; }

 private:
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct PagePoints {
  float width = 0;
  float height = 0;
};

uint32_t page_count(const std::filesystem::path& path);
PagePoints pdf_page_points(const std::filesystem::path& path, uint32_t page);
PagePoints pdf_page_points(const PdfDocument& document, uint32_t page);
// `path` names the page's source in the result and in messages. A page past the last fails
// with "P has N pages; there is no page K" (K counting from 1).
Artwork render_pdf_page(const std::filesystem::path& path, const PdfDocument& document, uint32_t page, double dpi);

}  // namespace corvel_core::input
