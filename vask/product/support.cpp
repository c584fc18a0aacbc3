/*
 * Gathers a support bundle and writes it as a zip file. support_file_with fills a SupportFile with
 * notes, a log tail and crash reports, leaving out what it can't read; more entries can be added
 * through file() and bytes(); write() then puts everything into a temporary file and renames it
 * over the target. Added entries go in first, then the notes, then the collected reports, and the
 * first entry to take a name keeps it. Texts held in memory must outlive zip_close, because the
 * zip library reads its sources there.
 */
#include "vask/product/support.hpp"
#include "vask/product/internal/system_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <system_error>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/product.hpp"
#include "vask/product/text.hpp"
#include "vask/product/time.hpp"

namespace fs = std::filesystem;

namespace vask_product {

support::SupportFile Product::support_file_with(const support::SupportOptions& options) const {
  return support::support_file_with(*this, options);
}

namespace support {

namespace {
using text::lower;
using text::utf8_lossy;
using text::valid_utf8;

using internal::kArch;
using internal::kOs;

// Opens a regular file for reading without blocking on FIFOs or devices; -1 otherwise.
// Gives the size through `size`.
int open_regular(const fs::path& path, uint64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// A value under two characters, such as "" or "/", is no use as a home: replacing it with a tilde
// would hit all over the text.
std::optional<std::string> home_from(const char* var) {
  const char* v = std::getenv(var);
  if (!v) return std::nullopt;
  std::string s(v);
  if (s.size() < 2 || !valid_utf8(s)) return std::nullopt;
  return s;
}

// Lines are views into text, so nothing is copied until the last kLogTailLines are joined. A final
// LF starts no extra line: "a\nb\n" gives "a\nb".
std::string log_tail(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool fed = end != std::string::npos;
    if (!fed) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Only a CR that ends a line before its LF goes; a last line cut short keeps its CR.
    if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::string out;
  for (size_t k = first; k < lines.size(); ++k) {
    if (k > first) out.push_back('\n');
    out.append(lines[k]);
  }
  return out;
}

// Where a chain of links ends (the path itself when it is no link); a loop stops after 40.
fs::path through_links(const fs::path& path) {
  fs::path out = path;
  for (int n = 0; n < 40; ++n) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(out, ec)) || ec) break;
    const fs::path to = fs::read_symlink(out, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: /d/a pointing to b gives /d/b.
    out = to.is_absolute() ? to : out.parent_path() / to;
  }
  return out;
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};

[[noreturn]] void zip_fail(zip_t* z) { throw vask_base::Error(zip_error_strerror(zip_get_error(z))); }

}  // namespace

// The size is checked here and again in write(), since only the path is kept and the file may
// change in between. A file that is missing, not regular or above max_bytes is left out without an
// error; one of exactly max_bytes is accepted.
SupportFile& SupportFile::file(std::string entry_name, const fs::path& path, uint64_t max_bytes) {
  uint64_t size = 0;
  const int fd = open_regular(path, size);
  if (fd < 0) return *this;
  ::close(fd);
  if (size > max_bytes) return *this;
  entries.push_back(SupportEntry{std::move(entry_name), {}, path, max_bytes});
  return *this;
}

SupportFile& SupportFile::bytes(std::string entry_name, std::string data) {
  entries.push_back(SupportEntry{std::move(entry_name), std::move(data), std::nullopt});
  return *this;
}

// Returns the names of the entries written, in order and without the folder prefix, so a caller
// can see what was left out. An existing bundle keeps its content until the rename at the end.
std::vector<std::string> SupportFile::write(const fs::path& zip_path) const {
  refuse_special(zip_path);
  const fs::path parent = holding_folder(zip_path);
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw vask_base::os_error(ec.value());
  }
  // A path ending in "/", "/." or ".." names a folder, never a file: the system says why.
  if (const fs::path last = zip_path.filename(); last.empty() || last == "." || last == "..") {
    const int fd = ::open(zip_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw vask_base::os_error(errno);
    ::close(fd);
  }
  // A link named as the bundle is written through, as a file opened for writing would be.
  const fs::path target = through_links(zip_path);
  if (target != zip_path) refuse_special(target);
  const fs::path folder = holding_folder(target);
  // A fresh temporary file beside the target: a reader never sees half a bundle.
  const long pid = static_cast<long>(::getpid());
  std::string base = atomic_temp_name(target, pid);
  fs::path temp = (folder.empty() ? fs::path(".") : folder) / base;
  int tfd = -1;
  // Tries base, then base-1 to base-99. O_EXCL makes the open fail on a name in use, so a
  // temporary file of another writer is never taken over.
  for (int n = 0; n < 100 && tfd < 0; ++n) {
    if (n > 0) temp.replace_filename(base + "-" + std::to_string(n));
    tfd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A bundle name near the system's limit leaves no room for the longer temporary name.
    if (tfd < 0 && errno == ENAMETOOLONG && base != atomic_temp_name({}, pid)) {
      base = atomic_temp_name({}, pid);
      temp.replace_filename(base);
      // The loop's increment makes this 0, so the count starts again with the short name. The
      // comparison above lets this happen once; a second ENAMETOOLONG is thrown.
      n = -1;
      continue;
    }
    if (tfd < 0 && errno != EEXIST) throw vask_base::os_error(errno);
  }
  if (tfd < 0) throw vask_base::os_error(EEXIST);
  // A bundle written over keeps its permissions, as a file opened for writing does: one the
  // user made private stays private. The zip writer keeps the temporary file's.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(tfd, old.st_mode & 07777);
  ::close(tfd);
  // Declared before the archive, so when an exception is thrown the archive is discarded first and
  // the temporary file is removed after it.
  struct RemoveTemp {
    fs::path path;
    bool armed = true;
    ~RemoveTemp() {
      if (armed) {
        std::error_code ec;
        fs::remove(path, ec);
      }
    }
  } guard{temp};

  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(temp.c_str(), ZIP_TRUNCATE, &err));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw vask_base::Error(msg);
  }

  std::vector<std::string> names;
  std::set<std::string> seen;
  // A name is recorded only once its entry is in the archive, so a file that can no longer be read
  // leaves the name free for a later entry.
  auto add = [&](const SupportEntry& e) {
    if (seen.count(e.name)) return;
    zip_source_t* src = nullptr;
    if (e.path) {
      uint64_t size = 0;
      const int fd = open_regular(*e.path, size);
      if (fd < 0) return;
      if (size > e.max_bytes) {
        ::close(fd);
        return;
      }
      // From here fp owns fd, and once the source is made it owns fp, so each failure path closes
      // only what is still held directly.
      FILE* fp = ::fdopen(fd, "rb");
      if (!fp) {
        ::close(fd);
        return;
      }
      // Read while the archive is finished, in pieces: the file is never held whole.
      src = zip_source_filep(z.get(), fp, 0, static_cast<zip_int64_t>(size));
      if (!src) {
        std::fclose(fp);
        zip_fail(z.get());
      }
    } else {
      src = zip_source_buffer(z.get(), e.bytes.data(), e.bytes.size(), 0);
      if (!src) zip_fail(z.get());
    }
    const std::string full = name + "/" + e.name;
    const zip_int64_t idx = zip_file_add(z.get(), full.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // zip_file_add takes the source over only when it succeeds; after a failure it is still ours
      // to free.
      zip_source_free(src);
      zip_fail(z.get());
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(z.get(), i, ZIP_CM_DEFLATE, 0) != 0) zip_fail(z.get());
    // 1980-01-01 00:00, the earliest time the format holds.
    if (zip_file_set_dostime(z.get(), i, 0, (0 << 9) | (1 << 5) | 1, 0) != 0) zip_fail(z.get());
    seen.insert(e.name);
    names.push_back(e.name);
  };
  for (const auto& e : entries) add(e);
  // Buffers are read only when the archive is closed: the notes entry lives until then.
  const SupportEntry about{"about.txt", about_text.value_or(""), std::nullopt};
  if (about_text) add(about);
  for (const auto& e : collected) add(e);

  // A failed zip_close leaves the archive open for the deleter to discard. After a success the
  // handle is already freed, so release() must keep the deleter away from it.
  if (zip_close(z.get()) != 0) zip_fail(z.get());
  z.release();
  if (::rename(temp.c_str(), target.c_str()) != 0) throw vask_base::os_error(errno);
  guard.armed = false;
  return names;
}

SupportFile support_file_with(const Product& product, const SupportOptions& options) {
  SupportFile out;
  out.name = lower(product.name) + "-support";
  const std::optional<std::string> home = options.hide_home ? home_folder() : std::nullopt;

  if (options.about) {
    std::string notes = product.name + " " + product.version + "\n";
    notes += std::string(kOs) + " " + kArch + "\n";
    notes += "Written " + time::stamp_utc(time::now_seconds()) + "\n";
    std::string user;
    try {
      if (auto dir = product.data_dir()) user = utf8_lossy(dir->string());
    } catch (const std::exception&) {
    }
    notes += "User folder: " + user + "\n";
    out.about_text = as_tilde(notes, home);
  }

  fs::path logs;
  try {
    // With no usable folder there are no logs to collect, but the notes made so far are still
    // returned.
    logs = product.data_dir_or_temp() / "logs";
  } catch (const std::exception&) {
    return out;
  }

  if (options.log_tail) {
    uint64_t size = 0;
    const int fd = open_regular(logs / "app.log", size);
    if (fd >= 0) {
      ::close(fd);
      try {
        const std::string text = vask_base::read_file(logs / "app.log");
        // A log that isn't UTF-8 is left out whole, while such a crash file is kept as raw bytes
        // and only misses the tilde step.
        if (valid_utf8(text))
          out.collected.push_back(SupportEntry{"logs/app.log", as_tilde(log_tail(text), home), std::nullopt});
      } catch (const std::exception&) {
      }
    }
  }

  if (options.crash_files) {
    std::vector<fs::path> crashes;
    std::error_code ec;
    // A missing logs folder sets ec and the loop ends with no crash files; increment reports
    // through ec too instead of throwing.
    for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = it->path();
      if (file_name(p).rfind("crash-", 0) == 0) crashes.push_back(p);
    }
    std::sort(crashes.begin(), crashes.end());
    size_t taken = 0;
    // The walk starts from the last name in sort order, and a file skipped below still counts
    // towards kCrashReports.
    for (auto it = crashes.rbegin(); it != crashes.rend() && taken < kCrashReports; ++it, ++taken) {
      uint64_t size = 0;
      const int fd = open_regular(*it, size);
      if (fd < 0) continue;
      ::close(fd);
      std::string bytes;
      try {
        bytes = vask_base::read_file(*it);
      } catch (const std::exception&) {
        continue;
      }
      if (home && valid_utf8(bytes)) bytes = as_tilde(bytes, home);
      out.collected.push_back(SupportEntry{"logs/" + file_name(*it), std::move(bytes), std::nullopt});
    }
  }
  return out;
}

std::optional<std::string> home_folder() {
  if (auto h = home_from("HOME")) return h;
  return home_from("USERPROFILE");
}

// Trailing separators of home go first, so the one in the text stays: home /h/ turns /h/log into
// ~/log.
std::string as_tilde(std::string_view text, std::string_view home) {
  while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
  // An empty home would match at pos without moving it on, and the loop below would never end.
  if (home.size() < 2) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(home, pos)) != std::string_view::npos; pos = hit + home.size()) {
    out.append(text.substr(pos, hit - pos));
    out.push_back('~');
  }
  out.append(text.substr(pos));
  return out;
}

std::string as_tilde(std::string_view text, const std::optional<std::string>& home) {
  // The explicit view picks the overload above; a plain std::string converts to either parameter
  // type, which would make the call ambiguous.
  return home ? as_tilde(text, std::string_view(*home)) : std::string(text);
}

// Gives the last component as text, or "" when there is none: /a/b/./ is cut to /a/b and gives b,
// while / and a/.. give "".
std::string file_name(const fs::path& path) {
  std::string s = path.native();
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) s.resize(s.size() - 2);
    else if (s == ".") return "";
    else break;
  }
  const size_t slash = s.rfind('/');
  const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "";
  return utf8_lossy(last);
}

}  // namespace support
}  // namespace vask_product
