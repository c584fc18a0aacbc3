// vask/product/support.hpp: support files, the zip a user sends when asking for help.
//
//   SupportOptions    what support_file_with gathers: notes, log tail, crash reports, and
//                     whether the home folder is shown as "~"
//   SupportFile       the bundle's top folder name, the caller's entries, the gathered ones
//                     and the notes text
//     file / bytes    one entry from a file (streamed from disk when written) or from bytes
//     write           the zip: Deflate, the zip format's default time (1980-01-01 00:00),
//                     every entry under "<name>/"; written to a temporary name beside the
//                     target and renamed when complete (a link is written through)
//   support_file_with the generic start of a bundle for a product (also Product's member)
//   home_folder       HOME, else USERPROFILE, when valid UTF-8 and at least two bytes long
//   as_tilde          every occurrence of the home folder replaced by "~"
//   file_name         a path's last ordinary component as text, else ""
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask_product {
struct Product;
}

namespace vask_product::support {

struct SupportOptions {
  bool about = false;
  bool log_tail = false;
  bool crash_files = false;
  bool hide_home = false;
};

// One entry: its bytes, or a file read only while the zip is written.
struct SupportEntry {
  std::string name;
  std::string bytes;
  std::optional<std::filesystem::path> path;
  uint64_t max_bytes = std::numeric_limits<uint64_t>::max();
};

inline constexpr size_t kLogTailLines = 200;
inline constexpr size_t kCrashReports = 5;

struct SupportFile {
  std::string name;
  std::vector<SupportEntry> entries;
  std::vector<SupportEntry> collected;
  std::optional<std::string> about_text;

  // Adds the file when it is a regular file that opens for reading and is at most max_bytes
  // long (other files, FIFOs and devices among them, are left out without a report). Its
  // bytes are read when the zip is written; a file gone or grown past max_bytes by then is
  // left out of the zip and of the returned names.
  SupportFile& file(std::string entry_name, const std::filesystem::path& path,
                    uint64_t max_bytes = std::numeric_limits<uint64_t>::max());
  SupportFile& bytes(std::string entry_name, std::string data);

  // Entries, then about.txt, then the collected ones; a name already written is not written
  // again. Returns the entry names written (without the top folder). Throws vask_base::Error
  // with the operating system's or the zip writer's message; the target is then untouched
  // and no temporary file is left.
  std::vector<std::string> write(const std::filesystem::path& zip_path) const;
};

SupportFile support_file_with(const Product& product, const SupportOptions& options);

std::optional<std::string> home_folder();
std::string as_tilde(std::string_view text, std::string_view home);
std::string as_tilde(std::string_view text, const std::optional<std::string>& home);
std::string file_name(const std::filesystem::path& path);

}  // namespace vask_product::support
