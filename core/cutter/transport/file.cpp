/*
 * Writes the pages of an encoded cut to disk, into a plain folder under a stem or into a cutter's
 * share under job codes. Both send methods settle what could make a name unusable, then hand the
 * pages one by one to write_file, which copies, flushes and renames. One SendProgress runs through
 * all pages of a send, so reports and Cancelled count bytes of the whole cut. Failures travel as
 * exceptions, and pages finished earlier in the same send stay on disk.
 */
#include "core/cutter/transport/file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::transport::file {

namespace fs = std::filesystem;
using vask_base::Error;

namespace {

[[noreturn]] void fail_os(std::string context, int err) { throw Error({std::move(context), vask_base::io_error(err)}); }

// Retries when a signal interrupts. It knows only the descriptor, so it throws a bare system_error
// and write_file adds the file's name.
void full_flush(int fd) {
#ifdef F_FULLFSYNC
  // macOS: fsync leaves the data in the drive's cache; only F_FULLFSYNC reaches the medium.
  while (fcntl(fd, F_FULLFSYNC) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOTSUP || errno == EINVAL) break;  // file systems without it: plain fsync below
    throw std::system_error(errno, std::generic_category());
  }
#endif
  while (fsync(fd) != 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category());
  }
}

void write_block(int fd, const uint8_t* data, size_t size, const std::string& shown) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_os("writing " + shown, errno);
    }
    // A zero count sets no errno and would keep this loop turning forever, so it is an error of
    // its own.
    if (n == 0) throw Error({"writing " + shown, "the system took none of the bytes"});
    data += n;
    size -= static_cast<size_t>(n);
  }
}

const std::string kNoShare = "No share folder is set for this cutter: choose its share folder (the cutter's qrplt) on the Cut tab.";

std::string not_there(const std::string& path) {
  return fmt::format("The cutter's share folder {} isn't there: is the cutter on and the share connected?", path);
}

bool is_folder(const std::string& path) {
  // The system reads a path only up to a NUL: the folder before it isn't the one named.
  if (path.find('\0') != std::string::npos) return false;
  // With an error_code the check doesn't throw: a path that can't be examined counts as no folder.
  std::error_code ec;
  const bool dir = fs::is_directory(fs::path(path), ec);  // follows links
  return !ec && dir;
}

}  // namespace

// [SECTION] write_file

void write_file(const fs::path& path, std::span<const uint8_t> bytes, bool atomic, SendProgress& progress) {
  // The temporary name sits in the same folder, x.plt becoming x.plt.part, because a rename can't
  // cross file systems.
  const fs::path target = atomic ? fs::path(path).replace_filename(path.filename().string() + ".part") : path;
  const std::string shown = vask_product::text::utf8_lossy(target.native());  // messages are UTF-8 text
  // The system would open the path only up to a NUL: another file than the one named.
  if (target.native().find('\0') != std::string::npos) fail_os("writing " + shown, EINVAL);
  // O_TRUNC empties a leftover .part file or, without atomic, the earlier file itself. A failure
  // here removes nothing, as the try block starts only once the file is open.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_os("writing " + shown, errno);
  bool open = true;
  try {
    size_t offset = 0;
    while (offset < bytes.size()) {
      // Checked before a block, so a cancel raised by the report after a file's last block doesn't
      // stop that file: it is still flushed and closed, and renamed if atomic.
      if (progress.cancel.load()) throw Cancelled(progress.sent, progress.total);
      const size_t n = std::min(kBlockBytes, bytes.size() - offset);
      write_block(fd, bytes.data() + offset, n, shown);
      offset += n;
      progress.sent += n;
      progress.report(progress_fraction(progress.sent, progress.total));
    }
    try {
      // Must come before the rename: otherwise a power cut could leave the final name on a file
      // whose data never reached storage.
      full_flush(fd);
    } catch (const std::system_error& e) {
      fail_os("writing " + shown, e.code().value());
    }
    // Cleared before close, because the descriptor may be gone even when close fails, and a second
    // close could hit one that another thread has just opened.
    open = false;
    if (::close(fd) != 0 && errno != EINTR) fail_os("writing " + shown, errno);
    if (atomic) {
      std::error_code ec;
      fs::rename(target, path, ec);
      if (ec) fail_os(fmt::format("renaming {} to {}", shown, vask_product::text::utf8_lossy(path.native())), ec.value());
      vask_product::sync_folder(path.parent_path());  // the rename on the device too
    }
  } catch (...) {
    if (open) ::close(fd);
    std::error_code ignored;
    fs::remove(target, ignored);  // the first error is the one reported
    throw;
  }
}

// [SECTION] FileOut

Receipt FileOut::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  // The stem becomes part of a file name inside dir_: it must not lead elsewhere.
  if (stem_.find('/') != std::string::npos)
    throw Error::format("{} can't name the cut files: a file name can't hold \"/\"", vask_base::quoted(stem_));
  if (stem_ == "." || stem_ == "..")
    throw Error::format("{} can't name the cut files: it is a folder's name", vask_base::quoted(stem_));
  SendProgress p{progress, cancel, 0, cut_bytes(cut)};
  Receipt receipt;
  const bool one = cut.files.size() == 1;
  for (size_t k = 0; k < cut.files.size(); ++k) {
    // write_file looks at the flag only when there are bytes to write, so empty pages rely on this
    // check.
    if (cancel.load()) throw Cancelled(p.sent, p.total);
    const std::string name =
        one ? fmt::format("{}.{}", stem_, cut.extension) : fmt::format("{}-{}.{}", stem_, k + 1, cut.extension);
    const fs::path full = dir_ / name;
    write_file(full, cut.files[k].data, true, p);
    receipt.bytes += cut.files[k].data.size();
    receipt.written.push_back(full);
  }
  return receipt;
}

// [SECTION] Share

std::string Share::file_name(std::string_view code) const {
  // One pass over the template, so a code that itself contains {code} isn't expanded again. Near
  // the end compare sees fewer than six characters and simply doesn't match.
  std::string replaced;
  for (size_t at = 0; at < name_.size();) {
    if (name_.compare(at, 6, "{code}") == 0) {
      replaced += code;
      at += 6;
    } else {
      replaced += name_[at++];
    }
  }
  // Full lower-casing: "İ" becomes "i" and a combining dot, not a plain "i" that would pass.
  const std::string lowered = vask_product::text::lower_full(replaced);
  // The empty check comes first so that lowered[0] is a real character. A template without {code}
  // would give every page the same name.
  bool usable = !lowered.empty() && lowered[0] != '.' && name_.find("{code}") != std::string::npos;
  // Goes byte by byte: the bytes of a non-ASCII UTF-8 character all lie outside these ranges, so
  // "é" is refused.
  for (const char c : lowered) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    usable = usable && ok;
  }
  if (!usable)
    throw Error(fmt::format("\"{}\" can't be a file in the cutter's share: its name is the job code and an extension",
                            lowered));
  return lowered;
}

Receipt Share::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  if (path_.empty()) throw Error(kNoShare);
  if (!is_folder(path_)) throw Error(not_there(path_));
  std::vector<std::string> names;
  // Holds lower-cased names, so the codes AB and ab clash as ab.plt instead of the second page
  // replacing the first.
  std::set<std::string> taken;
  for (const auto& f : cut.files) {
    if (!f.code)
      throw Error::format(
          "The share names each file after its job code, and page {} has none: RIP the sheet again to give it one.",
          f.page + 1);
    std::string name = file_name(*f.code);
    if (!taken.insert(name).second) throw Error::format("two pages would both be {} in the share", name);
    // Kept in page order, so names[k] below belongs to cut.files[k].
    names.push_back(std::move(name));
  }
  SendProgress p{progress, cancel, 0, cut_bytes(cut)};
  Receipt receipt;
  receipt.target = path_;
  for (size_t k = 0; k < cut.files.size(); ++k) {
    if (cancel.load()) throw Cancelled(p.sent, p.total);
    const fs::path full = fs::path(path_) / names[k];
    write_file(full, cut.files[k].data, atomic_, p);
    receipt.bytes += cut.files[k].data.size();
    receipt.written.push_back(full);
  }
  return receipt;
}

// Makes the same two checks as send, in the same order and with the same texts. A folder that is
// there gives the default status, which says nothing about the cutter itself.
DeviceStatus Share::status() const {
  if (path_.empty()) return {DeviceStatus::NotSet, kNoShare};
  if (!is_folder(path_)) return {DeviceStatus::NotThere, not_there(path_)};
  return {};
}

}  // namespace corvel_core::cutter::transport::file
