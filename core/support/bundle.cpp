/*
 * Gathers the printer and media configs, notes, recent queue entries with their PRN header lines
 * and, on request, artwork into one zip. write_bundle adds the parts to a SupportFile in the order
 * they are to appear and writes it as the last step. Notes have the home folder shortened and then
 * go through add_note into the about text. Overrides, a pack or a sidecar that can't be read cost
 * their own part of the bundle, while a failing write is thrown to the caller.
 */
#include "core/support/bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/packs/overrides.hpp"
#include "core/packs/packs.hpp"
#include "core/prn/error.hpp"
#include "core/prn/header.hpp"
#include "core/prn/reader.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/support.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

namespace fs = std::filesystem;

namespace corvel_core::support {

namespace {

// The first note creates the about text. A line break is added where the note has none at its end,
// so one note may hold several lines.
void add_note(vask_product::support::SupportFile& sf, const std::string& line) {
  if (!sf.about_text) sf.about_text.emplace();
  *sf.about_text += line;
  if (line.empty() || line.back() != '\n') *sf.about_text += '\n';
}

// "{\"a\", \"b\"}" and "[\"a\", \"b\"]".
template <class C>
std::string quoted_list(const C& names, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const auto& n : names) {
    if (!first) out += ", ";
    first = false;
    out += vask_base::json_string(n);
  }
  out += close;
  return out;
}

// A name that opens the file behind a descriptor again.
std::string fd_path(int fd) {
#if defined(__linux__)
  return "/proc/self/fd/" + std::to_string(fd);
#else
  return "/dev/fd/" + std::to_string(fd);
#endif
}

// The PRN's header line text: its header, or why it doesn't open. A PRN named by the queue
// may be anything on a shared folder; only a regular file is read (a FIFO would block). A
// folder goes to the reader too, which says what it is.
std::string prn_line(const fs::path& prn) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is then checked on the descriptor.
  const int fd = ::open(prn.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return prn::PrnError::io(errno).display();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return "not a regular file";
  }
  std::string out;
  // The reader gets a path made from fd, so fd must stay open until the header text is taken. Both
  // handlers run on to the close below.
  try {
    // Through the descriptor just checked, so the file can't be swapped in between.
    const prn::PrnReader reader = prn::open_file(fd_path(fd), prn.filename());
    out = prn::text(reader.header());
  } catch (const prn::PrnError& e) {
    out = e.display();
    // This one names the file itself, and the line names it already.
    const std::string named = ": the header describes ";
    // rfind, because the file's own name could hold the same words. Erasing up to at + 2 drops the
    // colon and space too: "a.prn: the header describes 2 lines" becomes "the header describes 2
    // lines".
    if (const size_t at = out.rfind(named); e.kind() == prn::PrnError::Kind::EmptyLines && at != std::string::npos)
      out.erase(0, at + 2);
  } catch (const vask_base::Error& e) {
    out = e.display();
  }
  ::close(fd);
  return out;
}

}  // namespace

std::string file_name(const fs::path& path) { return vask_product::support::file_name(path); }

bool artwork_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 10> kExtensions = {".png", ".jpg", ".jpeg", ".tif", ".tiff",
                                                                   ".webp", ".svg", ".pdf", ".dxf", ".eps"};
  // A name that is nothing but ".png" counts as a dot file without extension and gives false.
  std::string ext = path.extension().string();
  // tolower is undefined for negative values, which a plain char can hold in a non-ASCII name.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::vector<std::string> write_bundle(const fs::path& zip_path, const BundleOptions& options) {
  namespace vs = vask_product::support;
  const vask_product::Product& product = vask_product::tavelon();
  vs::SupportFile sf = product.support_file_with(vs::SupportOptions{true, true, true, true});
  const std::optional<std::string> home = vs::home_folder();
  auto note = [&](const std::string& line) { add_note(sf, vs::as_tilde(line, home)); };

  std::optional<fs::path> user_dir;
  try {
    user_dir = product.data_dir();
  } catch (const std::exception&) {
  }

  if (options.printer_path) {
    const fs::path& printer = *options.printer_path;
    note("Printer config: " + vask_product::text::utf8_lossy(printer.string()));
    sf.file("config/printer.toml", printer);
    std::optional<packs::Overrides> overrides;
    try {
      // Without a user folder the overrides are present but empty, and the two lines below are
      // still written. A file that fails to load leaves the optional unset, which drops both
      // lines.
      overrides = user_dir ? packs::Overrides::load_in(*user_dir, printer) : packs::Overrides{};
    } catch (const std::exception&) {
    }
    std::optional<packs::Pack> pack;
    try {
      pack = packs::pack_for(printer);
    } catch (const std::exception&) {
    }
    if (overrides) {
      std::vector<std::string> open;
      if (pack) {
        try {
          open = pack->pending(*overrides);
        } catch (const std::exception&) {
        }
      }
      note("Verified: " + quoted_list(overrides->verified, '{', '}') + "\nOpen: " + quoted_list(open, '[', ']'));
    }
    // Added even if it failed to load above, so the broken text itself is in the bundle.
    if (user_dir) sf.file("config/overrides.toml", packs::Overrides::path_in(*user_dir, printer));
    if (pack) note("Pack: " + pack->manifest.id + " " + pack->manifest.version);
  }

  if (options.media_path) {
    note("Media preset: " + vask_product::text::utf8_lossy(options.media_path->string()));
    sf.file("config/media.toml", *options.media_path);
  }

  if (options.output_dir) {
    const std::vector<jobs::QueueEntry> entries = jobs::read_queue(*options.output_dir);
    // The newest entries stand last: 25 entries give first = 5, which is jobs 6 to 25. Comparing
    // before subtracting keeps a short queue from wrapping below zero.
    const size_t first = entries.size() > kRecentJobs ? entries.size() - kRecentJobs : 0;
    std::string queue_text, header_text;
    for (size_t k = first; k < entries.size(); ++k) {
      const jobs::QueueEntry& e = entries[k];
      queue_text += jobs::queue_line(e);
      if (e.prn) header_text += file_name(*e.prn) + ": " + prn_line(*e.prn) + "\n";
    }
    // Both entries go in even when the queue is empty.
    sf.bytes("jobs/jobs.jsonl", vs::as_tilde(queue_text, home));
    sf.bytes("jobs/prn-headers.txt", header_text);

    if (options.include_artwork) {
      // Newest job first. k is compared before it is lowered, so the loop also ends when first is
      // 0, where an unsigned k >= first would hold forever.
      for (size_t k = entries.size(); k-- > first;) {
        const jobs::QueueEntry& e = entries[k];
        if (!e.sidecar) continue;
        jobs::Sidecar sidecar;
        try {
          sidecar = jobs::Sidecar::deserialize(vask_base::read_file(*e.sidecar));
          sidecar.resolve_paths(*options.output_dir);
        } catch (const std::exception&) {
          // A bad sidecar loses the artwork of its own job; the others go on.
          continue;
        }
        const std::string folder = "artwork/" + jobs::safe_name(e.job) + "/";
        for (const auto& src : sidecar.sources) {
          const fs::path path(src.path);
          const std::string name = file_name(path);
          // Artwork only: a crafted sidecar must not pull other files into the bundle, nor a
          // link with an artwork name that points at some other file.
          std::error_code ec;
          // canonical follows links and sets ec for a missing file. A "link.png" that leads to
          // "secret.txt" is dropped for its target's extension, and a source "/" for its empty
          // name.
          const fs::path target = fs::canonical(path, ec);
          if (name.empty() || ec || !artwork_extension(path) || !artwork_extension(target)) continue;
          sf.file(folder + name, path, kMaxArtworkBytes);
        }
      }
    }
  }

  for (const auto& [name, bytes] : options.extra) sf.bytes(name, bytes);

  return vask_base::with_context("writing " + vask_product::text::utf8_lossy(zip_path.string()),
                                 [&] { return sf.write(zip_path); });
}

}  // namespace corvel_core::support
