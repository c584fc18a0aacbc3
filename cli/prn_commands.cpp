// inspect-prn, round-trip and estimate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/log.hpp"
#include "core/estimate/estimate.hpp"
#include "core/packs/overrides.hpp"
#include "core/prn/error.hpp"
#include "core/prn/reader.hpp"
#include "core/prn/recount.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/writer.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace prn = corvel_core::prn;

// A read-only file, closed with the object.
class InFile {
 public:
  // When this throws, the destructor doesn't run, so close never sees a negative descriptor.
  explicit InFile(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw vask_base::os_error(errno);
  }
  ~InFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  uint64_t size() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) throw vask_base::os_error(errno);
    return static_cast<uint64_t>(st.st_size);
  }
  // Up to n bytes; fewer only at the end of the file.
  size_t read(uint8_t* out, size_t n) {
    // A single read may return less than asked, so the loop goes on until n bytes are in: for n =
    // 10, reads of 4 and 6 leave done at 10.
    size_t done = 0;
    while (done < n) {
      const ssize_t k = ::read(fd_, out + done, n - done);
      if (k < 0) {
        // An interrupted call transferred nothing, so it is repeated with done unchanged.
        if (errno == EINTR) continue;
        throw vask_base::os_error(errno);
      }
      if (k == 0) break;
      done += static_cast<size_t>(k);
    }
    return done;
  }

 private:
  int fd_;
};

// Same length and same bytes, compared a chunk at a time so memory stays flat.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  InFile fa(a), fb(b);
  // Settles files of different length without reading their contents.
  if (fa.size() != fb.size()) return false;
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<uint8_t> ba(kChunk), bb(kChunk);
  for (;;) {
    const size_t na = fa.read(ba.data(), kChunk);
    const size_t nb = fb.read(bb.data(), kChunk);
    // The counts are compared first, so memcmp only looks at bytes that both reads filled in this
    // round.
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    // A short chunk means the end of both files. A file of exactly one chunk takes a second round,
    // where na is 0, the empty comparison succeeds and this returns true.
    if (na < kChunk) return true;
  }
}

}  // namespace

// The header alone answers the basic query; the recount of the image data runs only when drops are
// asked for.
void inspect_prn(const InspectPrn& cmd) {
  prn::PrnReader reader = on_file("reading", cmd.file, [&] { return prn::open_file(cmd.file); });
  const prn::PrnHeader& h = reader.header();
  fmt::print("{}\n", vask_base::to_json(h));
  // The reader refuses a zero resolution, so the divisions below are finite.
  const double width_mm = static_cast<double>(h.width) / h.xdpi * 25.4;
  // Lines over lines per inch gives inches: 14400 lines at 720 are 20 inches, printed as 508.0 mm
  // and 0.508 m.
  const double length_mm = static_cast<double>(h.lines) / h.ydpi * 25.4;
  fmt::print("print size: {:.1f} x {:.1f} mm, {:.3f} m of film\n", width_mm, length_mm, length_mm / 1000.0);
  if (!cmd.drops) return;
  // Shows the header part before the recount starts, and keeps it ahead of the log line that
  // follows.
  std::fflush(stdout);
  log::debug("corvel::inspect", "recounting drops", {{"file", cmd.file.string()}});
  const prn::PrnSummary s = prn::recount(reader);
  // Widened before multiplying, since 70000 x 70000 is already past the 32-bit range.
  const uint64_t pixels = uint64_t{h.width} * h.lines;
  for (size_t c = 0; c < s.drops.per_channel.size(); ++c) {
    const auto& d = s.drops.per_channel[c];
    if (pixels == 0) {
      fmt::print("ch{}: small {} medium {} large {} coverage n/a (the image is empty)\n", c, d[1], d[2], d[3]);
    } else {
      // d[0] stays out of the sum. With 1000 pixels and counts of 100, 50 and 25, coverage is
      // 17.50%.
      const double cov = static_cast<double>(d[1] + d[2] + d[3]) * 100.0 / static_cast<double>(pixels);
      fmt::print("ch{}: small {} medium {} large {} coverage {:.2f}%\n", c, d[1], d[2], d[3], cov);
    }
  }
  fmt::print("sha256 {}\n", s.sha256);
}

// Unpacks every line to one level per pixel, writes it again through PrnWriter and compares the
// two files. A mismatch is reported as an error, and the rebuilt file is left in place.
void round_trip(const RoundTrip& cmd) {
  prn::PrnReader reader = on_file("reading", cmd.file, [&] { return prn::open_file(cmd.file); });
  // Creating the output truncates it: the input must survive until it has been read.
  std::error_code ec;
  // Compares the files themselves, so another name or a link to the input is caught as well. With
  // ec passed, an output that doesn't exist yet gives false instead of an exception.
  if (std::filesystem::equivalent(cmd.file, cmd.out, ec))
    throw vask_base::Error::format("the output {} is the input file", vask_product::text::utf8_lossy(cmd.out.native()));
  const prn::PrnHeader& in = reader.header();
  // Starts from a copy of the input header; the fields set below are worked out again instead of
  // being carried over.
  prn::PrnHeader h = in;
  // Two bits per pixel, rounded up to whole 32-bit words: a width of 17 needs 34 bits, so 65 / 32
  // * 4 gives 8 bytes. The 64-bit operand keeps the doubling from overflowing.
  h.bytes_per_row = static_cast<uint32_t>((uint64_t{in.width} * 2 + 31) / 32 * 4);
  // Computed in double and narrowed once at the end; doing the steps in float could round to a
  // different stored value.
  h.width_m = static_cast<float>(static_cast<double>(in.width) / in.xdpi * 0.0254);
  h.bpp = 2;
  h.field_0x2c = 0;

  std::unique_ptr<prn::ByteSink> sink;
  try {
    sink = std::make_unique<prn::FileSink>(cmd.out, size_t{1} << 20);
  } catch (const prn::PrnError& e) {
    throw vask_base::Error({"writing " + vask_product::text::utf8_lossy(cmd.out.native()), e.root()});  // the system's error under the path
  }
  // The writer takes over the sink here, so sink is null from this point on.
  prn::PrnWriter writer(std::move(sink), h);
  // Both buffers are allocated once and reused for every line; line holds the packed rows of all
  // channels.
  std::vector<uint8_t> line(reader.line_bytes());
  std::vector<std::vector<uint8_t>> levels(in.channels, std::vector<uint8_t>(in.width));
  for (uint32_t y = 0; y < in.lines; ++y) {
    reader.read_line(line);
    for (uint32_t c = 0; c < in.channels; ++c) {
      // Channel rows lie one after another at the input's own stride, not the recomputed one: with
      // 8 bytes per row, channel 2 starts at byte 16.
      const uint8_t* row = line.data() + size_t{c} * in.bytes_per_row;
      uint8_t* out = levels[c].data();
      for (uint32_t x = 0; x < in.width; ++x) out[x] = prn::level_at(row, x);
    }
    writer.write_line(std::span<const std::vector<uint8_t>>(levels));
  }
  // Must come before same_bytes, which opens the output again by its path while the writer still
  // exists.
  const prn::PrnSummary s = writer.finish();
  const bool identical = same_bytes(cmd.file, cmd.out);
  fmt::print("rebuilt {} sha256 {}\n", vask_product::text::utf8_lossy(cmd.out.native()), s.sha256);
  // Thrown after the hash is printed, so the rebuilt file can still be identified on failure.
  if (!identical) throw vask_base::Error("rebuilt file differs from the original");
  fmt::print("byte-identical: yes\n");
}

// The drop counts are per channel, so the file and the printer configuration must agree on the
// number of channels.
void estimate(const Estimate& cmd) {
  const std::filesystem::path printer_path = cmd.printer ? *cmd.printer : find_default("printers/rezura-dtf-60.toml");
  const corvel_core::config::PrinterConfig printer = corvel_core::packs::load_printer(printer_path);
  prn::PrnReader reader = on_file("reading", cmd.file, [&] { return prn::open_file(cmd.file); });
  const prn::PrnHeader& h = reader.header();
  // Checked ahead of the recount, so a mismatch fails before the image data is gone through.
  if (h.channels != printer.channels.size())
    throw vask_base::Error::format("file has {} channels, printer config has {}", h.channels, printer.channels.size());
  const prn::PrnSummary s = prn::recount(reader);
  // The reader refuses a zero resolution, so the division is finite.
  const double film_m = static_cast<double>(h.lines) / h.ydpi * 25.4 / 1000.0;
  // Film length is passed in metres: 1440 lines at 720 per inch give 0.0508.
  const corvel_core::estimate::InkEstimate e = corvel_core::estimate::estimate(printer, s.drops.per_channel, film_m);
  fmt::print("{}\n", vask_base::to_json(e));
}

}  // namespace corvel
