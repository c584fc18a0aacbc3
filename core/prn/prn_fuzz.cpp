// PRN files and PRN summaries from arbitrary bytes: opening and reading fail with a PrnError
// or give the header's lines; the views of a file that opens either fail with an Error or
// stay within their bounds; a summary that reads writes JSON that reads back to the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/prn/reader.hpp"
#include "core/view/view.hpp"

using namespace corvel_core;

namespace {

// The readers open files by path: the input goes into one memory file, rewritten per input,
// so nothing touches a disk.
std::filesystem::path memory_file(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("prn-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = memory_file(data, size);
  try {
    prn::PrnReader r = prn::open_file(path);
    if (r.line_bytes() * r.header().lines + 48 != size) std::abort();
    std::vector<uint8_t> line(r.line_bytes());
    uint32_t n = 0;
    while (r.read_line(line)) ++n;
    if (n != r.header().lines) std::abort();
    view::ViewOptions o;
    o.max_side_px = 64;
    o.level_weights = {0.3f, 0.6f, 1.0f};
    const view::Rendered v = view::render(path, view::default_channels(r.header().channels), o);
    if (v.composite.width > 65 || v.composite.height > 129) std::abort();
    // The crop is stretched across by ydpi / xdpi: only while it stays a small picture (the
    // refusal of absurd ratios is the unit tests'), or every input would paint megapixels.
    if (16.0 * r.header().ydpi <= 1024.0 * r.header().xdpi) (void)view::crop_levels(path, 0, 0, 0, 16, 16);
  } catch (const vask_base::Error&) {
  }
  try {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto s = vask_base::from_json<prn::PrnSummary>(text);
    const std::string json = vask_base::to_json(s);
    if (vask_base::to_json(vask_base::from_json<prn::PrnSummary>(json)) != json) std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
