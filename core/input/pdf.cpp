// core/input/pdf.cpp: binding PDFium at run time, and PDF pages through it.
//
// [SECTION] The library: search, binding, the process-wide cell and lock
// [SECTION] Documents
// [SECTION] Pages
#include "core/input/pdf.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/input/internal/budget.hpp"
#include "core/input/pdf_colour.hpp"
#include "platform/pdfium/pdfium.h"
#include "vask/artwork/pdf_objects.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

// ---------------------------------------------------------------------------------------
// [SECTION] The library

// The functions bound by name; X(name) for each.
#define CORVEL_PDFIUM_FUNCTIONS(X)                                                                        \
  X(FPDF_InitLibrary)                                                                                     \
  X(FPDF_GetLastError)                                                                                    \
  X(FPDF_LoadCustomDocument)                                                                              \
  X(FPDF_LoadMemDocument64)                                                                               \
  X(FPDF_GetPageCount)                                                                                    \
  X(FPDF_CloseDocument)                                                                                   \
  X(FPDF_LoadPage)                                                                                        \
  X(FPDF_GetPageWidthF)                                                                                   \
  X(FPDF_GetPageHeightF)                                                                                  \
  X(FPDF_ClosePage)                                                                                       \
  X(FPDFBitmap_CreateEx)                                                                                  \
  X(FPDFBitmap_FillRect)                                                                                  \
  X(FPDFBitmap_GetBuffer)                                                                                 \
  X(FPDFBitmap_GetWidth)                                                                                  \
  X(FPDFBitmap_GetHeight)                                                                                 \
  X(FPDFBitmap_GetStride)                                                                                 \
  X(FPDFBitmap_GetFormat)                                                                                 \
  X(FPDFBitmap_Destroy)                                                                                   \
  X(FPDF_RenderPageBitmap)                                                                                 \
  X(FPDFDOC_InitFormFillEnvironment)                                                                      \
  X(FPDFDOC_ExitFormFillEnvironment)                                                                      \
  X(FORM_OnAfterLoadPage)                                                                                 \
  X(FORM_OnBeforeClosePage)                                                                               \
  X(FPDF_FFLDraw)

struct Pdfium {
  void* handle = nullptr;
  std::filesystem::path path;
  // The library's word that its calls may come from any thread (this build's own says so;
  // PDFium builds have no such function): then no call waits for another here.
  bool any_thread = false;
  // The library's own lock around its drawing, when it has one (this build's).
  void (*lock)() = nullptr;
  void (*unlock)() = nullptr;
#define CORVEL_PDFIUM_MEMBER(name) decltype(&::name) name = nullptr;
  CORVEL_PDFIUM_FUNCTIONS(CORVEL_PDFIUM_MEMBER)
#undef CORVEL_PDFIUM_MEMBER
};

namespace {

std::mutex& library_lock() {
  static std::mutex m;
  return m;
}

// Held around a call into the library: the process-wide lock, unless the library needs none.
class Call {
 public:
  explicit Call(const Pdfium& lib) {
    if (!lib.any_thread) lock_ = std::unique_lock(library_lock());
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Opens and binds one library file; on failure `error` holds the loader's text.
std::shared_ptr<Pdfium> open_library(const std::string& file, std::string& error) {
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : "could not be loaded";
    return nullptr;
  }
  auto lib = std::make_shared<Pdfium>();
  lib->handle = handle;
  lib->path = file;
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr && *map->l_name != '\0')
    lib->path = map->l_name;
#define CORVEL_PDFIUM_BIND(name)                                                 \
  ::dlerror();                                                                   \
  lib->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));       \
  if (lib->name == nullptr) {                                                    \
    const char* why = ::dlerror();                                               \
    error = why != nullptr ? why : "undefined symbol: " #name;                   \
    ::dlclose(handle);                                                           \
    return nullptr;                                                              \
  }
  CORVEL_PDFIUM_FUNCTIONS(CORVEL_PDFIUM_BIND)
#undef CORVEL_PDFIUM_BIND
  using AnyThread = int (*)();
  if (const auto any = reinterpret_cast<AnyThread>(::dlsym(handle, "CorvelPdfium_CallsFromAnyThread")))
    lib->any_thread = any() != 0;
  using Hold = void (*)();
  const auto lock = reinterpret_cast<Hold>(::dlsym(handle, "CorvelPdfium_Lock"));
  const auto unlock = reinterpret_cast<Hold>(::dlsym(handle, "CorvelPdfium_Unlock"));
  if (lock && unlock) {
    lib->lock = lock;
    lib->unlock = unlock;
  }
  return lib;
}

struct Cell {
  std::shared_ptr<const Pdfium> lib;
  std::string failure;
};

// The process's library once it is bound and started; none before.
std::atomic<const Pdfium*> started_pdfium{nullptr};

// The process's binding, made by the first caller; the others wait for it.
const Pdfium& pdfium() {
  static const Cell cell = [] {
    Cell c;
    try {
      c.lib = bind_pdfium(PdfiumSearch::from_process());
      {
        const std::lock_guard lock(library_lock());
        c.lib->FPDF_InitLibrary();
      }
      started_pdfium.store(c.lib.get());
      vask_product::tavelon().log(fmt::format("PDFium library loaded from {}", c.lib->path.string()));
    } catch (const vask_base::Error& e) {
      c.failure = e.display();
    }
    return c;
  }();
  if (!cell.lib) throw vask_base::Error(cell.failure);
  return *cell.lib;
}

std::string error_text(unsigned long code) {
  switch (code) {
    case FPDF_ERR_UNKNOWN:
      return "unknown PDF library error";
    case FPDF_ERR_FILE:
      return "the PDF file could not be read";
    case FPDF_ERR_FORMAT:
      return "not a PDF file, or a damaged one";
    case FPDF_ERR_PASSWORD:
      return "the PDF needs a password";
    case FPDF_ERR_SECURITY:
      return "the PDF uses an unsupported security scheme";
    case FPDF_ERR_PAGE:
      return "page not found, or its content is damaged";
    default:
      return fmt::format("PDF library error {}", code);
  }
}

}  // namespace

PdfLibraryHold::PdfLibraryHold() {
  const Pdfium* lib = started_pdfium.load();
  if (lib && lib->lock) {
    lib->lock();
    unlock_ = lib->unlock;
  }
}

PdfLibraryHold::~PdfLibraryHold() {
  if (unlock_) unlock_();
}

std::string pdfium_library_name() {
#if defined(__APPLE__)
  return "libpdfium.dylib";
#else
  return "libpdfium.so";
#endif
}

PdfiumSearch PdfiumSearch::from_process() {
  PdfiumSearch search;
  if (const char* env = std::getenv("CORVEL_PDFIUM"); env != nullptr && *env != '\0' && vask_product::text::valid_utf8(env))
    search.env_folder = std::filesystem::path(env);
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) search.exe_folder = std::filesystem::path(std::string(exe, static_cast<size_t>(n))).parent_path();
  return search;
}

std::shared_ptr<const Pdfium> bind_pdfium(const PdfiumSearch& search) {
  const std::string name = pdfium_library_name();
  std::optional<std::string> found;  // the latest library file that would not bind
  for (const auto& folder : {search.env_folder, search.exe_folder}) {
    // An empty folder would hand the loader a bare name; that search comes last.
    if (!folder || folder->empty()) continue;
    const std::filesystem::path file = *folder / name;
    std::string error;
    if (auto lib = open_library(file.string(), error)) return lib;
    std::error_code ec;
    // The loader's text repeats the path: both are shown as UTF-8.
    if (std::filesystem::exists(file, ec))
      found = vask_product::text::utf8_lossy(fmt::format("{}: {}", file.native(), error));
  }
  if (search.system_search) {
    std::string error;
    if (auto lib = open_library(name, error)) return lib;
  }
  throw vask_base::Error(fmt::format(
      "PDF support needs the PDFium library. Download it from {} and put {} next to corvel, or set CORVEL_PDFIUM to "
      "its folder{}",
      kPdfiumDownloadUrl, name, found ? fmt::format(" (found {})", *found) : std::string()));
}

std::filesystem::path pdfium_path(const Pdfium& pdfium) { return pdfium.path; }

// ---------------------------------------------------------------------------------------
// [SECTION] Documents

struct PdfDocument::Impl {
  const Pdfium* lib = nullptr;
  FPDF_DOCUMENT doc = nullptr;
  // The document's form environment, through which its form fields are drawn; its
  // callbacks are all left null, as nothing here is interactive.
  FPDF_FORMFILLINFO form_info{};
  FPDF_FORMHANDLE form = nullptr;
  int fd = -1;
  FPDF_FILEACCESS access{};
  std::string bytes;
  // What is wrong with each page's box, found once (see check_page_box).
  mutable std::once_flag boxes_checked;
  mutable std::vector<std::optional<std::string>> box_faults;
  // What each page paints in, found when it is first rendered.
  mutable std::mutex inks_lock;
  mutable std::map<uint32_t, PageInks> inks;

  ~Impl() {
    if (doc != nullptr) {
      const Call call(*lib);
      if (form != nullptr) lib->FPDFDOC_ExitFormFillEnvironment(form);
      lib->FPDF_CloseDocument(doc);
    }
    if (fd >= 0) ::close(fd);
  }

  // Called within the call that opened the document.
  void start_forms() {
    form_info.version = 1;
    form = lib->FPDFDOC_InitFormFillEnvironment(doc, &form_info);
  }
};

namespace {

int read_block(void* param, unsigned long position, unsigned char* buf, unsigned long size) {
  const int fd = static_cast<PdfDocument::Impl*>(param)->fd;
  return vask_base::read_at(fd, buf, size, position) == static_cast<long>(size) ? 1 : 0;
}

}  // namespace

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

PdfDocument PdfDocument::open(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->lib = &pdfium();
  impl->fd = vask_base::open_regular(path);
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0) throw vask_base::os_error(errno);
  impl->access.m_FileLen = static_cast<unsigned long>(st.st_size);
  impl->access.m_GetBlock = read_block;
  impl->access.m_Param = impl.get();
  unsigned long code = FPDF_ERR_SUCCESS;
  {
    const Call call(*impl->lib);
    impl->doc = impl->lib->FPDF_LoadCustomDocument(&impl->access, nullptr);
    if (impl->doc == nullptr) code = impl->lib->FPDF_GetLastError();
    else impl->start_forms();
  }
  if (impl->doc == nullptr) throw vask_base::Error(error_text(code));
  return PdfDocument(std::move(impl));
}

PdfDocument PdfDocument::from_bytes(std::string bytes) {
  auto impl = std::make_unique<Impl>();
  impl->lib = &pdfium();
  impl->bytes = std::move(bytes);
  unsigned long code = FPDF_ERR_SUCCESS;
  {
    const Call call(*impl->lib);
    impl->doc = impl->lib->FPDF_LoadMemDocument64(impl->bytes.data(), impl->bytes.size(), nullptr);
    if (impl->doc == nullptr) code = impl->lib->FPDF_GetLastError();
    else impl->start_forms();
  }
  if (impl->doc == nullptr) throw vask_base::Error(error_text(code));
  return PdfDocument(std::move(impl));
}

uint32_t PdfDocument::page_count() const {
  const Call call(*impl_->lib);
  return static_cast<uint32_t>(std::max(0, impl_->lib->FPDF_GetPageCount(impl_->doc)));
}

uint32_t page_count(const std::filesystem::path& path) {
  if (ext(path) != "pdf") return 1;
  pdfium();
  const PdfDocument doc =
      vask_base::with_context(fmt::format("opening {}", vask_product::text::utf8_lossy(path.native())),
                              [&] { return PdfDocument::open(path); });
  return doc.page_count();
}

// ---------------------------------------------------------------------------------------
// [SECTION] Pages

namespace {

// Closes a page, its form environment told first; destroyed while the call's lock is held.
struct PageGuard {
  const Pdfium& lib;
  FPDF_PAGE page;
  FPDF_FORMHANDLE form = nullptr;
  PageGuard(const Pdfium& l, FPDF_PAGE p, FPDF_FORMHANDLE f = nullptr) : lib(l), page(p), form(f) {
    if (form != nullptr) lib.FORM_OnAfterLoadPage(page, form);
  }
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;
  ~PageGuard() {
    if (page == nullptr) return;
    if (form != nullptr) lib.FORM_OnBeforeClosePage(page, form);
    lib.FPDF_ClosePage(page);
  }
};

struct BitmapGuard {
  const Pdfium& lib;
  FPDF_BITMAP bitmap;
  ~BitmapGuard() {
    if (bitmap != nullptr) lib.FPDFBitmap_Destroy(bitmap);
  }
};

// Loads page `index` within a call; fails with the library's page error.
FPDF_PAGE load_page_locked(const Pdfium& lib, FPDF_DOCUMENT doc, uint32_t index) {
  const int count = lib.FPDF_GetPageCount(doc);
  if (count <= 0) throw vask_base::Error("the PDF has no pages: it is damaged or not a PDF file");
  if (index >= static_cast<uint32_t>(count))
    throw vask_base::Error::format("page index {} is out of range for a document of {} pages", index, count);
  FPDF_PAGE page = lib.FPDF_LoadPage(doc, static_cast<int>(index));
  if (page == nullptr) throw vask_base::Error(error_text(lib.FPDF_GetLastError()));
  return page;
}

// A page box beyond this can't be a print (the longest sheet a layout holds).
constexpr double kMaxBoxMm = 1'000'000;

// The file's bytes, read through the document's descriptor.
std::string file_bytes(const PdfDocument::Impl& impl) {
  std::string out(impl.access.m_FileLen, '\0');
  if (!out.empty() && read_block(const_cast<PdfDocument::Impl*>(&impl), 0, reinterpret_cast<unsigned char*>(out.data()),
                                 static_cast<unsigned long>(out.size())) == 0)
    throw vask_base::os_error(errno ? errno : EIO);
  return out;
}

// The library takes a page box it can't use (no area, not four numbers, absurdly large) for
// a Letter page without a word: such a page is refused. A crop box it can't use gives way to
// the media box, and a page without a media box is Letter, as the format has it. A file
// the object reader can't read is left to the library. Why page `index` (its dictionary)
// can't be used, or nothing.
std::optional<std::string> page_box_fault(vask_artwork::pdf::Handle page, size_t index) {
  namespace pdf = vask_artwork::pdf;
  if (!page.isDictionary()) return std::nullopt;
  double unit = 1;
  if (const auto u = pdf::number(page.getKey("/UserUnit")); u && *u > 0) unit = *u;
  for (const char* key : {"/CropBox", "/MediaBox"}) {
    std::optional<pdf::Handle> box = pdf::inherited(page, key);
    if (!box) continue;
    const auto r = pdf::rect(*box);
    std::optional<std::string> why;
    if (!r) {
      why = "isn't four numbers";
    } else {
      const double w = std::fabs((*r)[2] - (*r)[0]) * unit / 72 * 25.4, h = std::fabs((*r)[3] - (*r)[1]) * unit / 72 * 25.4;
      if (!(w > 0 && h > 0))
        why = "has no area";
      else if (!(w <= kMaxBoxMm && h <= kMaxBoxMm))
        why = fmt::format("is larger than {} mm a side", kMaxBoxMm);
    }
    if (!why) return std::nullopt;
    if (std::string_view(key) == "/CropBox") continue;
    // As written: a token the object reader keeps as a string ("1e308") shown bare.
    std::string shown = box->unparse();
    if (box->isArray()) {
      shown = "[";
      for (int i = 0; i < box->getArrayNItems(); ++i) {
        pdf::Handle v = box->getArrayItem(i);
        shown += (i ? " " : "") + (v.isString() ? v.getStringValue() : v.unparse());
      }
      shown += "]";
    }
    return fmt::format("page {}'s media box {} {}", index + 1, shown, *why);
  }
  return std::nullopt;
}

// Every page is checked once per document (the file read and parsed once), when the first
// is asked for.
void check_page_box(const PdfDocument::Impl& impl, uint32_t index) {
  std::call_once(impl.boxes_checked, [&] {
    std::string read;
    try {
      const std::string& bytes = impl.fd < 0 ? impl.bytes : (read = file_bytes(impl));
      vask_artwork::pdf::Document doc(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      const std::vector<vask_artwork::pdf::Handle>& pages = doc.pages();
      impl.box_faults.resize(pages.size());
      for (size_t k = 0; k < pages.size(); ++k) impl.box_faults[k] = page_box_fault(pages[k], k);
    } catch (const std::exception&) {
      impl.box_faults.clear();
    }
  });
  if (index < impl.box_faults.size() && impl.box_faults[index]) throw vask_base::Error(*impl.box_faults[index]);
}

// What page `index` paints in, found once per document and page (outside the lock: it reads
// the file).
PageInks inks_of(const PdfDocument::Impl& impl, uint32_t index) {
  {
    const std::lock_guard lock(impl.inks_lock);
    if (const auto at = impl.inks.find(index); at != impl.inks.end()) return at->second;
  }
  PageInks found;
  try {
    std::string read;
    const std::string& bytes = impl.fd < 0 ? impl.bytes : (read = file_bytes(impl));
    found = page_inks(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), index);
  } catch (const std::exception&) {
    found = PageInks{};
  }
  const std::lock_guard lock(impl.inks_lock);
  return impl.inks.emplace(index, std::move(found)).first->second;
}

}  // namespace

PagePoints pdf_page_points(const std::filesystem::path& path, uint32_t page) {
  return pdf_page_points(PdfDocument::open(path), page);
}

PagePoints pdf_page_points(const PdfDocument& document, uint32_t page) {
  const Pdfium& lib = *document.impl().lib;
  check_page_box(document.impl(), page);  // outside the lock: it reads the file
  const Call call(lib);
  const PageGuard guard(lib, load_page_locked(lib, document.impl().doc, page));
  return {lib.FPDF_GetPageWidthF(guard.page), lib.FPDF_GetPageHeightF(guard.page)};
}

Artwork render_pdf_page(const std::filesystem::path& path, const PdfDocument& document, uint32_t page, double dpi) {
  const Pdfium& lib = *document.impl().lib;
  FPDF_DOCUMENT doc = document.impl().doc;
  check_page_box(document.impl(), page);
  // A page drawn in CMYK keeps its inks: it is rendered as CMYK where the library can.
  const PageInks inks = inks_of(document.impl(), page);
  const Call call(lib);
  const int count = std::max(0, lib.FPDF_GetPageCount(doc));
  if (page >= static_cast<uint32_t>(count))
    throw vask_base::Error::format("{} has {} page{}; there is no page {}",
                                   vask_product::text::utf8_lossy(path.native()), count, count == 1 ? "" : "s",
                                   uint64_t{page} + 1);
  const PageGuard guard(lib, load_page_locked(lib, doc, page), document.impl().form);
  const float w = lib.FPDF_GetPageWidthF(guard.page), h = lib.FPDF_GetPageHeightF(guard.page);

  // A row's stride must fit the library's int; the budget bounds the rest.
  const uint32_t width = internal::pixel_size("the page width", dpi * double{w} / 72.0, (1u << 29) - 1);
  const uint32_t height = internal::pixel_size("the page height", dpi * double{h} / 72.0, INT_MAX);
  Artwork art;
  art.width = width;
  art.height = height;
  art.dpi = Dpi{dpi, dpi};
  art.source = path;
  internal::Budget budget;

  // A library without CMYK bitmaps (a PDFium build) refuses the format: the page is RGB then.
  int format = FPDFBitmap_BGRA;
  BitmapGuard bitmap{lib, nullptr};
  if (inks.cmyk) {
    budget.take("the PDF page", internal::pixel_bytes(width, height, 5));
    art.pixels.resize(internal::pixel_bytes(width, height, 5));
    bitmap.bitmap = lib.FPDFBitmap_CreateEx(static_cast<int>(width), static_cast<int>(height), FPDFBitmap_CMYKA,
                                            art.pixels.data(), static_cast<int>(width * 5));
    if (bitmap.bitmap != nullptr) {
      format = FPDFBitmap_CMYKA;
      art.cmyk = true;
      art.icc_profile = inks.profile;
    } else {
      art.pixels = {};
      budget.give_back(internal::pixel_bytes(width, height, 5));
    }
  }
  const int bytes_per_pixel = format == FPDFBitmap_CMYKA ? 5 : 4;
  const int stride = static_cast<int>(width) * bytes_per_pixel;
  if (bitmap.bitmap == nullptr) {
    budget.take("the PDF page", internal::pixel_bytes(width, height, 4));
    art.pixels.resize(internal::pixel_bytes(width, height, 4));
    bitmap.bitmap = lib.FPDFBitmap_CreateEx(static_cast<int>(width), static_cast<int>(height), FPDFBitmap_BGRA,
                                            art.pixels.data(), stride);
  }
  if (bitmap.bitmap == nullptr) throw vask_base::Error(error_text(lib.FPDF_GetLastError()));
  // Transparent white: whatever the page leaves unpainted is not printed.
  lib.FPDFBitmap_FillRect(bitmap.bitmap, 0, 0, static_cast<int>(width), static_cast<int>(height), 0x00FFFFFF);
  const int flags = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
  lib.FPDF_RenderPageBitmap(bitmap.bitmap, guard.page, 0, 0, static_cast<int>(width), static_cast<int>(height), 0,
                            flags);
  // The form fields, which the page's drawing leaves to the form environment.
  if (document.impl().form != nullptr)
    lib.FPDF_FFLDraw(document.impl().form, bitmap.bitmap, guard.page, 0, 0, static_cast<int>(width),
                     static_cast<int>(height), 0, flags);

  const auto* buffer = static_cast<const uint8_t*>(lib.FPDFBitmap_GetBuffer(bitmap.bitmap));
  const int got_stride = lib.FPDFBitmap_GetStride(bitmap.bitmap);
  if (lib.FPDFBitmap_GetFormat(bitmap.bitmap) != format ||
      lib.FPDFBitmap_GetWidth(bitmap.bitmap) != static_cast<int>(width) ||
      lib.FPDFBitmap_GetHeight(bitmap.bitmap) != static_cast<int>(height) || buffer == nullptr || got_stride < stride)
    throw vask_base::Error("the PDF library returned a bitmap of another size or format");
  if (buffer != art.pixels.data() || got_stride != stride) {
    // A library that drew into a buffer of its own: copy its rows out.
    std::vector<uint8_t> rows(art.pixels.size());
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(rows.data() + size_t{y} * size_t(stride), buffer + size_t{y} * size_t(got_stride), size_t(stride));
    art.pixels = std::move(rows);
  }
  return art;
}

}  // namespace corvel_core::input
