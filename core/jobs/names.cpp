#include "core/jobs/names.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "core/jobs/commit.hpp"
#include "core/jobs/queue.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/product/text.hpp"
#include "vask/product/time.hpp"

namespace corvel_core::jobs {

namespace fs = std::filesystem;

namespace {
bool keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Bytes of the UTF-8 sequence starting at s[i]; 1 for a byte that starts no valid sequence.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (n == 1 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Every file a job of this name writes: its PRN and part file, sidecar, preview, cut plan, cut
// preview and the cut files of each dialect.
constexpr std::string_view kJobFiles[] = {".prn",     ".prn.part", ".json", ".preview.png", ".cut.json",
                                          ".cut.svg", ".plt",      ".gpgl", ".dmpl"};

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// A part file counts while a producer holds it (PartClaim, or the PRN sink writing it). One
// that nobody holds was left by a producer that died: it is removed, and its name is free. It
// is removed under an exclusive lock and only while the path still names the file locked, so a
// part claimed anew meanwhile is never the one removed.
bool live_part(const fs::path& part) {
  // A job being committed keeps its name until finish_commits has done with it.
  const std::string name = part.filename().native();
  if (name.ends_with(".prn.part") && commit_pending(part.parent_path(), name.substr(0, name.size() - 9))) return true;
  Closer f{::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) return errno != ENOENT;  // a link or a file we can't open stays taken
  struct stat held {};
  if (::fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode)) return true;
  if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) return true;  // its producer is alive
  struct stat named {};
  if (::lstat(part.c_str(), &named) != 0) return errno != ENOENT;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return true;
  return ::unlink(part.c_str()) != 0;
}

bool taken(const fs::path& output_dir, const std::string& name) {
  if (commit_pending(output_dir, name)) return true;
  for (std::string_view suffix : kJobFiles) {
    const fs::path file = output_dir / (name + std::string(suffix));
    if (suffix == ".prn.part") {
      if (live_part(file)) return true;
      continue;
    }
    std::error_code ec;
    if (fs::exists(file, ec) && !ec) return true;
  }
  return false;
}

// Fills buf from the kernel's random source; the fallback only serves kernels without
// getrandom, and a code must always come out.
void random_bytes(uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(buf + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      std::random_device dev;
      for (; got < n; ++got) buf[got] = static_cast<uint8_t>(dev());
    }
  }
}
}  // namespace

std::string safe_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (keeps(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      out.push_back('-');
      i += sequence_length(name, i);
    }
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "job";
  const size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string unique_name(const fs::path& output_dir, std::string_view wanted) {
  const std::string base = safe_name(wanted);
  if (!taken(output_dir, base)) return base;
  for (uint64_t n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(output_dir, candidate)) return candidate;
  }
}

PartClaim claim_part(const fs::path& output_dir, const std::string& name) {
  const fs::path part = output_dir / (name + ".prn.part");
  const auto fail = [&](int e) { return vask_base::Error({"creating " + vask_product::text::utf8_lossy(part.native()), vask_base::io_error(e)}); };
  if (commit_pending(output_dir, name)) return {};
  for (int tries = 0; tries < 3; ++tries) {
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) throw fail(errno);
      if (live_part(part)) return {};
      continue;  // a dead producer's part, removed: the name is free again
    }
    PartClaim claim;
    claim.held_ = vask_base::HeldFile(fd);
    // Waits out a run that took this file for a dead one's in the moment before the lock; if
    // that run removed it, the name is claimed afresh.
    while (::flock(fd, LOCK_SH) != 0)
      if (errno != EINTR) throw fail(errno);
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(part.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return claim;
  }
  return {};
}

std::pair<std::string, PartClaim> claim_name(const fs::path& output_dir, std::string_view wanted) {
  const std::string base = safe_name(wanted);
  for (uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (taken(output_dir, candidate)) continue;
    PartClaim claim = claim_part(output_dir, candidate);
    if (!claim) continue;
    // A job of this name may have renamed its part to its PRN between the look and the claim.
    std::error_code ec;
    if (fs::exists(output_dir / (candidate + ".prn"), ec)) {
      fs::remove(output_dir / (candidate + ".prn.part"), ec);
      continue;
    }
    return {candidate, std::move(claim)};
  }
}

namespace {
// Job `job`'s part files in the folder, when no live producer holds its PRN part: a job's
// producer holds that claim from before its first part until its last part has its name.
// The claim is taken here (exclusively) while the parts go, so no job starts on this name
// meanwhile. A job killed while its files were being renamed into place also left them under
// their final names without a PRN: those written after its PRN part (not older than it) go
// too.
void reclaim_job(const fs::path& dir, const std::string& job, const std::vector<std::string>& parts) {
  if (commit_pending(dir, job)) return;  // finish_commits' to finish or undo
  const fs::path prn_part = dir / (job + ".prn.part");
  bool existed = true;
  int fd = ::open(prn_part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    existed = false;
    fd = ::open(prn_part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return;  // claimed by another meanwhile, or not ours to open
  const Closer closer{fd};
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;  // its producer is alive
  if (::lstat(prn_part.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
  std::error_code ec;
  if (existed && !fs::exists(dir / (job + ".prn"), ec)) {
    for (std::string_view suffix : kJobFiles) {
      if (suffix == ".prn" || suffix == ".prn.part") continue;
      const fs::path file = dir / (job + std::string(suffix));
      struct stat st {};
      if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (st.st_mtim.tv_sec > held.st_mtim.tv_sec ||
          (st.st_mtim.tv_sec == held.st_mtim.tv_sec && st.st_mtim.tv_nsec >= held.st_mtim.tv_nsec))
        ::unlink(file.c_str());
    }
  }
  for (const std::string& name : parts) {
    if (name == job + ".prn.part") continue;
    fs::remove_all(dir / name, ec);
  }
  ::unlink(prn_part.c_str());
}
}  // namespace

void reclaim_parts(const fs::path& output_dir) {
  std::map<std::string, std::vector<std::string>> by_job;
  std::error_code ec;
  for (fs::directory_iterator it(output_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || !name.ends_with(".part")) continue;
    // Only what a job writes: a safe name, then one of its files' suffixes, then ".part".
    const std::string job = name.substr(0, dot);
    const std::string_view suffix = std::string_view(name).substr(dot, name.size() - dot - 5);
    if (!std::all_of(job.begin(), job.end(), [](char c) { return keeps(static_cast<unsigned char>(c)); })) continue;
    if (suffix != ".cut" && suffix != kCommitSuffix && std::find(std::begin(kJobFiles), std::end(kJobFiles), suffix) == std::end(kJobFiles))
      continue;
    by_job[job].push_back(name);
  }
  for (const auto& [job, parts] : by_job) reclaim_job(output_dir, job, parts);
}

std::string random_code() {
  // 256 is a multiple of 32, so the low five bits of a uniform byte are uniform.
  std::array<uint8_t, kCodeLength> bytes{};
  random_bytes(bytes.data(), bytes.size());
  std::string code(kCodeLength, ' ');
  for (size_t i = 0; i < kCodeLength; ++i) code[i] = kCodeAlphabet[bytes[i] & 31];
  return code;
}

std::set<std::string> codes_in(const fs::path& output_dir) {
  std::set<std::string> codes;
  std::string text;
  try {
    text = vask_base::read_file(output_dir / kQueueFile);
  } catch (const std::exception&) {
    return codes;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      const vask_base::Node n = vask_base::parse_json(line);
      if (!n.is_table()) continue;
      const vask_base::Node* code = n.find("cut_code");
      if (code && code->is_string()) codes.insert(code->as_string());
    } catch (const std::exception&) {
    }
  }
  return codes;
}

std::string mint_code(const fs::path& output_dir) {
  const std::set<std::string> used = codes_in(output_dir);
  for (;;) {
    std::string code = random_code();
    if (!used.contains(code)) return code;
  }
}

std::optional<std::string> file_sha256(const fs::path& path, const std::atomic<bool>* stop) {
  // POSIX reads, so a folder or any other read failure gives none rather than the digest
  // of what a stream happened to deliver.
  int fd = -1;
  try {
    fd = vask_base::open_regular(path);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  const Closer closer{fd};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string now_utc() { return vask_product::time::stamp_utc(vask_product::time::now_seconds()); }

fs::path recorded_path(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return p;
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal();
}

}  // namespace corvel_core::jobs
