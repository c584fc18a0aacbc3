#include "core/jobs/queue.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/jobs/commit.hpp"
#include "core/jobs/internal/files.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/sidecar.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

void vask_base::Record<corvel_core::jobs::QueueEntry>::fields(Fields<corvel_core::jobs::QueueEntry>& f) {
  using E = corvel_core::jobs::QueueEntry;
  f.req("job", &E::job);
  f.req("created_utc", &E::created_utc);
  f.req("status", &E::status);
  f.opt("prn", &E::prn);
  f.opt("sidecar", &E::sidecar);
  f.req("film_length_mm", &E::film_length_mm);
  f.req("total_cost", &E::total_cost);
  f.opt("error", &E::error);
  f.req("source", &E::source);
  f.opt_skip_empty("updated_utc", &E::updated_utc);
  f.opt("update", &E::update).skip_if([](const E& e) { return !e.update; });
  f.opt_skip_empty("reprint_of", &E::reprint_of);
  f.opt_skip_empty("cut_code", &E::cut_code);
  f.opt_skip_empty("cut_status", &E::cut_status);
  f.opt_skip_empty("cut_error", &E::cut_error);
}

void vask_base::Record<corvel_core::jobs::CutUpdate>::fields(Fields<corvel_core::jobs::CutUpdate>& f) {
  using C = corvel_core::jobs::CutUpdate;
  f.req("job", &C::job);
  f.opt_skip_empty("cut_code", &C::cut_code);
  f.req("cut_status", &C::cut_status);
  f.opt_skip_empty("cut_error", &C::cut_error);
  f.req("updated_utc", &C::updated_utc);
  f.req("update", &C::update);
}

namespace corvel_core::jobs {

namespace fs = std::filesystem;
using vask_base::Error;

// [SECTION] Lines

namespace {

// A job line in the plain form queue_line writes (known keys once each, strings without
// escapes, numbers of a few digits, null only for what may be absent), read straight into
// its entry. Anything else, well-formed or not, is left to the record reader: none here never
// means the line is bad, and a line read here reads the same there.
class QuickLine {
 public:
  explicit QuickLine(std::string_view s) : s_(s) {}

  // Reads the line into `e`, a default entry; false leaves it partly filled.
  bool read(QueueEntry& e) {
    uint32_t seen = 0;
    int next = 0;  // the writer's keys come in field order
    space();
    if (!eat('{')) return false;
    space();
    if (eat('}')) return false;  // the required keys are missing: the reader says so
    for (;;) {
      std::string_view key;
      space();
      if (!string(key)) return false;
      space();
      if (!eat(':')) return false;
      space();
      const int field = field_of(key, next);
      next = field + 1;
      if (field < 0 || (seen & (1u << field))) return false;
      seen |= 1u << field;
      if (!value(e, field)) return false;
      space();
      if (eat(',')) continue;
      if (!eat('}')) return false;
      break;
    }
    space();
    if (i_ != s_.size()) return false;
    constexpr uint32_t kRequired = 1u << kJob | 1u << kCreated | 1u << kStatus | 1u << kFilm | 1u << kCost | 1u << kSource;
    if ((seen & kRequired) != kRequired) return false;
    return true;
  }

 private:
  enum Field : int {
    kJob, kCreated, kStatus, kPrn, kSidecar, kFilm, kCost, kError, kSource, kUpdated, kUpdate, kReprintOf,
    kCutCode, kCutStatus, kCutError
  };
  static int field_of(std::string_view key, int expected) {
    static constexpr std::string_view kKeys[] = {"job",     "created_utc", "status",     "prn",        "sidecar",
                                                 "film_length_mm", "total_cost", "error", "source", "updated_utc",
                                                 "update",  "reprint_of",  "cut_code",   "cut_status", "cut_error"};
    if (expected >= 0 && static_cast<size_t>(expected) < std::size(kKeys) && same(kKeys[expected], key)) return expected;
    for (size_t k = 0; k < std::size(kKeys); ++k)
      if (same(kKeys[k], key)) return static_cast<int>(k);
    return -1;
  }
  // Keys and names are a few bytes: compared in place, not through a call to memcmp each.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  bool value(QueueEntry& e, int field) {
    switch (field) {
      case kJob: return text(e.job);
      case kCreated: return text(e.created_utc);
      case kStatus: return status(e.status);
      case kPrn: return maybe_text(e.prn);
      case kSidecar: return maybe_text(e.sidecar);
      case kFilm: return number(e.film_length_mm);
      case kCost: return number(e.total_cost);
      case kError: return maybe_text(e.error);
      case kSource: return text(e.source);
      case kUpdated: return maybe_text(e.updated_utc);
      case kUpdate: return boolean(e.update);
      case kReprintOf: return maybe_text(e.reprint_of);
      case kCutCode: return maybe_text(e.cut_code);
      case kCutStatus: {
        if (null()) return true;
        CutStatus c{};
        if (!status(c)) return false;
        e.cut_status = c;
        return true;
      }
      case kCutError: return maybe_text(e.cut_error);
    }
    return false;
  }

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool word(std::string_view w) {
    if (!same(s_.substr(i_, w.size()), w)) return false;
    i_ += w.size();
    return true;
  }
  bool null() { return word("null"); }
  // A string with no escape and no control character (the line is valid UTF-8 already).
  bool string(std::string_view& out) {
    if (!eat('"')) return false;
    // The bytes that end a string's plain run: its quote, an escape, a control character.
    static constexpr auto kStop = [] {
      std::array<bool, 256> stop{};
      for (int c = 0; c < 0x20; ++c) stop[c] = true;
      stop['"'] = stop['\\'] = true;
      return stop;
    }();
    const size_t start = i_;
    while (i_ < s_.size() && !kStop[static_cast<unsigned char>(s_[i_])]) ++i_;
    if (i_ == s_.size() || s_[i_] != '"') return false;
    out = s_.substr(start, i_ - start);
    ++i_;
    return true;
  }
  bool text(std::string& out) {
    std::string_view v;
    if (!string(v)) return false;
    out.assign(v);
    return true;
  }
  bool maybe_text(std::optional<std::string>& out) {
    if (null()) return true;
    std::string_view v;
    if (!string(v)) return false;
    out.emplace(v);
    return true;
  }
  bool boolean(bool& out) {
    if (word("true")) return out = true, true;
    if (word("false")) return out = false, true;
    return false;
  }
  template <typename E>
  bool status(E& out) {
    std::string_view v;
    if (!string(v)) return false;
    for (const auto& [value, name] : vask_base::Enum<E>::values)
      if (same(name, v)) return out = value, true;
    return false;
  }
  // JSON's number grammar; a whole number of at most 15 digits (exact as a double) or a
  // fraction or exponent that reads finite.
  bool number(double& out) {
    const size_t start = i_;
    eat('-');
    const size_t first = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    const size_t whole = i_ - first;
    if (whole == 0 || (whole > 1 && s_[first] == '0')) return false;
    bool is_float = false;
    if (eat('.')) {
      is_float = true;
      const size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == from) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      const size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == from) return false;
    }
    const char* b = s_.data() + start;
    const char* end = s_.data() + i_;
    if (!is_float) {
      if (whole > 15) return false;
      int64_t v = 0;
      if (std::from_chars(b, end, v).ec != std::errc()) return false;
      out = static_cast<double>(v);
      return true;
    }
    double d = 0;
    const auto r = std::from_chars(b, end, d);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

namespace {
// The record readers' reading, for the lines QuickLine leaves to them.
std::optional<Line> parse_general(std::string_view text, std::string* why) {
  try {
    return Line(vask_base::from_json<QueueEntry>(text));
  } catch (const Error& e) {
    if (why) *why = e.display();
  }
  try {
    return Line(vask_base::from_json<CutUpdate>(text));
  } catch (const Error&) {
  }
  return std::nullopt;
}
}  // namespace

std::optional<Line> parse_line(std::string_view text, std::string* why) {
  QueueEntry quick;
  if (QuickLine(text).read(quick)) return Line(std::move(quick));
  return parse_general(text, why);
}

std::string queue_line(const QueueEntry& entry) {
  if (!std::isfinite(entry.film_length_mm) || !std::isfinite(entry.total_cost))
    throw Error("queue entry of job " + entry.job + " holds a number JSON can't write");
  return vask_base::to_json(entry, false) + "\n";
}

std::string cut_update_line(const CutUpdate& update) { return vask_base::to_json(update, false) + "\n"; }

// [SECTION] Reading and folding

namespace {
QueueEntry* last_named(std::vector<QueueEntry>& list, std::string_view job) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->job == job) return &*it;
  return nullptr;
}

constexpr size_t kNone = static_cast<size_t>(-1);

// Each gives the index of the entry it added or changed, kNone when none.
size_t fold(std::vector<QueueEntry>& list, QueueEntry&& e) {
  if (!e.update) {
    e.cut_updated_utc.reset();
    list.push_back(std::move(e));
    return list.size() - 1;
  }
  QueueEntry* target = last_named(list, e.job);
  if (!target) return kNone;
  target->status = e.status;
  target->updated_utc = e.updated_utc ? e.updated_utc : std::optional<std::string>(e.created_utc);
  if (e.error) target->error = e.error;
  return static_cast<size_t>(target - list.data());
}

size_t fold(std::vector<QueueEntry>& list, CutUpdate&& u) {
  if (!u.update) return kNone;
  QueueEntry* target = last_named(list, u.job);
  if (!target) return kNone;
  target->cut_status = u.cut_status;
  target->cut_error = u.cut_error;
  target->cut_updated_utc = u.updated_utc;
  if (!target->cut_code) target->cut_code = u.cut_code;
  return static_cast<size_t>(target - list.data());
}

// Room for an entry per line of `text` past the list's end, so that no entry moves while
// they are added; the buffer grows at least twofold, as by push_back. A queue of 100,000 jobs
// is some 45 MB of entries, and taking their memory in 4 KiB pages cost a third of a whole
// read in page faults: so large a buffer is asked to be held in huge pages.
void make_room(std::vector<QueueEntry>& list, std::string_view text) {
  const size_t need = list.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (need <= list.capacity()) return;
  list.reserve(std::max(need, 2 * list.capacity()));
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(list.data());
  const uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (begin + list.capacity() * sizeof(QueueEntry)) & ~(kHuge - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only a hint
#endif
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

fs::path queue_file(const fs::path& output_dir) { return output_dir / kQueueFile; }

void skipped(const fs::path& file, size_t line_no, const std::string& why) {
  const std::string shown = vask_product::text::utf8_lossy(file.native());
  log_event({LogLevel::Warn, "corvel_core::jobs", fmt::format("skipping line {} of {}: {}", line_no, shown, why),
             {{"file", shown}, {"line", std::to_string(line_no)}}});
}
}  // namespace

namespace {
// Folds one line in; false when it doesn't read (the reason in `why`). `touched` goes down
// to the index of the entry it added or changed.
bool fold_line(std::vector<QueueEntry>& list, std::string_view line, std::string& why, size_t* touched = nullptr) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (blank(line)) return true;
  // Each line on its own: one torn or foreign line must not hide the others.
  if (!vask_product::text::valid_utf8(line)) {
    why = "not UTF-8";
    return false;
  }
  size_t at = kNone;
  // Most lines are new jobs in the writer's form: those are read straight into their place.
  if (QuickLine(line).read(list.emplace_back())) {
    if (!list.back().update) {
      at = list.size() - 1;
    } else {
      QueueEntry update = std::move(list.back());
      list.pop_back();
      at = fold(list, std::move(update));
    }
  } else {
    list.pop_back();
    std::optional<Line> parsed = parse_general(line, &why);
    if (!parsed) return false;
    at = std::visit([&](auto&& l) { return fold(list, std::move(l)); }, std::move(*parsed));
  }
  if (touched && at != kNone) *touched = std::min(*touched, at);
  return true;
}
}  // namespace

namespace {
// Lines written before the records held absolute paths name the PRN and the sidecar as the
// writer typed them, relative to a working folder no reader knows; both lie in the output
// folder, so that is where they are looked for.
void resolve_paths(std::vector<QueueEntry>& list, size_t from, const fs::path& output_dir) {
  const fs::path dir = recorded_path(output_dir);
  if (!dir.is_absolute()) return;
  // Absolute is a leading slash here: no path is built for the lines already absolute.
  static_assert(std::is_same_v<fs::path::value_type, char>);
  for (size_t i = from; i < list.size(); ++i)
    for (std::optional<std::string>* p : {&list[i].prn, &list[i].sidecar})
      if (*p && !p->value().empty() && p->value().front() != '/') **p = (dir / fs::path(**p).filename()).native();
}
}  // namespace

std::vector<QueueEntry> read_queue(const fs::path& output_dir) {
  const fs::path file = queue_file(output_dir);
  std::string text;
  try {
    text = vask_base::read_file(file);
  } catch (const std::exception&) {
    return {};
  }
  std::vector<QueueEntry> list;
  make_room(list, text);
  size_t start = 0, line_no = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // A last line without its line feed is no line: a writer died in it, or is still at it.
    if (end == std::string::npos) break;
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++line_no;
    std::string why;
    if (!fold_line(list, line, why)) skipped(file, line_no, why);
  }
  resolve_paths(list, 0, output_dir);
  return list;
}

namespace {
// Bytes kept from each end of what a reader has read, to tell a file rewritten in its place.
constexpr size_t kKept = 4096;

// `n` bytes at `at`, or fewer when the file ends; throws the system's error.
std::string read_at(int fd, uint64_t at, size_t n) {
  std::string out(n, '\0');
  const long got = vask_base::read_at(fd, out.data(), n, at);
  if (got < 0) throw vask_base::os_error(errno);
  out.resize(static_cast<size_t>(got));
  return out;
}
}  // namespace

bool QueueReader::read(const fs::path& output_dir) {
  const fs::path file = queue_file(output_dir);
  vask_base::HeldFile held;
  struct stat st {};
  try {
    held = vask_base::HeldFile(vask_base::open_regular(file));
  } catch (const std::exception&) {
  }
  if (held.fd() < 0 || ::fstat(held.fd(), &st) != 0) {
    const bool had = !entries_.empty();
    *this = QueueReader{};
    dir_ = output_dir;
    return had;  // changed_from_ is 0
  }
  const uint64_t size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  // A writer only appends: any other change means the file was replaced, and it is read anew.
  bool changed = false;
  try {
    const bool same = output_dir == dir_ && size >= offset_ &&
                      (offset_ == 0 || (device_ == static_cast<uint64_t>(st.st_dev) &&
                                        inode_ == static_cast<uint64_t>(st.st_ino) &&
                                        read_at(held.fd(), 0, head_.size()) == head_ &&
                                        read_at(held.fd(), offset_ - tail_.size(), tail_.size()) == tail_));
    if (!same) {
      changed = !entries_.empty();
      *this = QueueReader{};
      dir_ = output_dir;
      device_ = static_cast<uint64_t>(st.st_dev);
      inode_ = static_cast<uint64_t>(st.st_ino);
    }
  } catch (const std::exception&) {
    return false;  // unreadable now: the queue stays as last read
  }
  changed_from_ = changed ? 0 : entries_.size();
  if (size == offset_) return changed;
  std::string text;
  try {
    text = read_at(held.fd(), offset_, static_cast<size_t>(size - offset_));
  } catch (const std::exception&) {
    return changed;
  }
  const uint64_t before = offset_;
  make_room(entries_, text);
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    std::string why;
    // A last line without its line break is taken once the break is there.
    if (nl == std::string::npos) break;
    ++line_no_;
    if (!fold_line(entries_, line, why, &changed_from_)) skipped(file, line_no_, why);
    offset_ += line.size() + 1;
    start = nl + 1;
  }
  const std::string_view taken(text.data(), static_cast<size_t>(offset_ - before));
  if (head_.size() < kKept) head_.append(taken.substr(0, kKept - head_.size()));
  if (taken.size() >= kKept) {
    tail_.assign(taken.substr(taken.size() - kKept));
  } else {
    tail_.append(taken);
    if (tail_.size() > kKept) tail_.erase(0, tail_.size() - kKept);
  }
  resolve_paths(entries_, changed_from_, output_dir);
  return changed || offset_ != before;
}

// [SECTION] Writing

void append_queue(const fs::path& output_dir, const QueueEntry& entry) {
  internal::append_line(queue_file(output_dir), queue_line(entry));
}

namespace {
Error no_job(const fs::path& output_dir, std::string_view job) {
  return Error("no job named " + vask_base::quoted(job) + " in " +
               vask_product::text::utf8_lossy(queue_file(output_dir).native()));
}

// `shown` is the folder as the caller gave it, for the message.
QueueEntry last_job(const fs::path& output_dir, std::string_view job, const fs::path& shown) {
  std::vector<QueueEntry> entries = read_queue(output_dir);
  QueueEntry* e = last_named(entries, job);
  if (!e) throw no_job(shown, job);
  return std::move(*e);
}

QueueEntry last_job(const fs::path& output_dir, std::string_view job) { return last_job(output_dir, job, output_dir); }

bool has_text(const std::optional<std::string>& s) {
  return s && !vask_product::text::split_whitespace(*s).empty();
}
}  // namespace

void set_status(const fs::path& output_dir, std::string_view job, JobStatus status, std::optional<std::string> error) {
  const QueueEntry old = last_job(output_dir, job);
  QueueEntry u;
  u.job = old.job;
  u.created_utc = old.created_utc;
  u.status = status;
  u.prn = old.prn;
  u.sidecar = old.sidecar;
  u.film_length_mm = old.film_length_mm;
  u.total_cost = old.total_cost;
  u.error = std::move(error);
  u.source = old.source;
  u.updated_utc = now_utc();
  u.update = true;
  append_queue(output_dir, u);
}

void set_cut_status(const fs::path& output_dir, std::string_view job, CutStatus status,
                    std::optional<std::string> error) {
  const QueueEntry old = last_job(output_dir, job);
  if (!old.cut_status && !old.cut_code) throw Error(std::string(job) + " wasn't RIPped with contour cut: it has nothing to cut");
  if (!has_text(error)) error.reset();
  if (status == CutStatus::Failed && !error) throw Error("say why " + std::string(job) + "'s cut failed");
  if (status != CutStatus::Failed) error.reset();
  CutUpdate u;
  u.job = std::string(job);
  u.cut_code = old.cut_code;
  u.cut_status = status;
  u.cut_error = std::move(error);
  u.updated_utc = now_utc();
  u.update = true;
  internal::append_line(queue_file(output_dir), cut_update_line(u));
}

// [SECTION] Reprints

namespace {
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// The folder a path's file lies in is `dir`, by identity when both exist, else lexically.
bool in_folder(const fs::path& file, const fs::path& dir) {
  const fs::path parent = file.parent_path();
  std::error_code ec;
  if (fs::equivalent(parent, dir, ec) && !ec) return true;
  auto tidy = [](fs::path p) {
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
  };
  return tidy(parent) == tidy(dir);
}

// The old job's file renamed for the new job: <new><rest> when its name begins with the old
// safe name and it lies in the output folder.
std::optional<fs::path> mapped(const std::string& path, const fs::path& output_dir, const std::string& old_safe,
                               const std::string& fresh) {
  const fs::path p(path);
  const std::string name = p.filename().native();
  if (name.compare(0, old_safe.size(), old_safe) != 0 || !in_folder(p, output_dir)) return std::nullopt;
  return output_dir / (fresh + name.substr(old_safe.size()));
}
}  // namespace

QueueEntry reprint(const fs::path& output_dir_given, std::string_view job) {
  // The new job's records hold absolute paths, whatever the working folder of their reader.
  const fs::path output_dir = recorded_path(output_dir_given);
  finish_commits(output_dir);
  const QueueEntry old = last_job(output_dir, job, output_dir_given);
  if (!old.prn || !file_exists(*old.prn)) throw Error(std::string(job) + " has no PRN file to print again");

  const std::string old_safe = safe_name(job);
  // The name is claimed through its PRN part, and every copy is made under its part name and
  // committed as a job's files are: a reprint stopped at any moment is finished or undone by the
  // next run; one that fails leaves nothing.
  reclaim_parts(output_dir);
  // Not a structured binding: a lambda below takes the name (clang refuses a captured binding).
  auto claimed = claim_name(output_dir, old_safe + "-reprint");
  const std::string fresh = std::move(claimed.first);
  auto claim = std::move(claimed.second);
  const fs::path prn = output_dir / (fresh + ".prn");
  internal::PlacedFiles files;
  files.parts.push_back(fs::path(prn).replace_extension("prn.part"));
  vask_base::with_context("copying " + vask_product::text::utf8_lossy(*old.prn), [&] {
    internal::copy_bytes(*old.prn, files.parts.back());
    internal::sync_file(files.parts.back());
  });
  std::vector<std::pair<fs::path, fs::path>> copies;  // (part, final), put in place at the end
  const auto copy = [&](const fs::path& from, const fs::path& to) {
    const fs::path part(to.native() + ".part");
    files.parts.push_back(part);
    vask_base::with_context("copying " + vask_product::text::utf8_lossy(from.native()), [&] {
      internal::copy_bytes(from, part);
      internal::sync_file(part);
    });
    copies.emplace_back(part, to);
  };

  std::optional<Sidecar> sidecar;
  if (old.sidecar) {
    try {
      sidecar = Sidecar::deserialize(vask_base::read_file(*old.sidecar));
      sidecar->resolve_paths(output_dir);
    } catch (const std::exception&) {  // unreadable or not a sidecar: the reprint goes on without
    }
  }
  std::optional<fs::path> sidecar_path;
  if (sidecar) {
    Sidecar& s = *sidecar;
    s.job = fresh;
    s.created_utc = now_utc();
    s.prn = internal::path_text(prn);
    if (s.preview && file_exists(*s.preview)) {
      const fs::path to = output_dir / (fresh + ".preview.png");
      copy(*s.preview, to);
      s.preview = internal::path_text(to);
    }
    if (s.cut_file && file_exists(*s.cut_file)) {
      // The copy keeps the file's own extension (the cutter reads it by its dialect), and is
      // named like the cut link's copy of the same file.
      const fs::path from(*s.cut_file);
      const fs::path to = mapped(*s.cut_file, output_dir, old_safe, fresh)
                              .value_or(output_dir / (fresh + from.extension().native()));
      copy(from, to);
      s.cut_file = internal::path_text(to);
      fs::path svg = from;
      svg.replace_extension("cut.svg");
      if (file_exists(svg)) copy(svg, output_dir / (fresh + ".cut.svg"));
    }
    if (s.cut) {
      auto remap = [&](std::string& path) {
        const std::optional<fs::path> to = mapped(path, output_dir, old_safe, fresh);
        if (!to || !file_exists(path)) return;
        if (std::none_of(copies.begin(), copies.end(), [&](const auto& c) { return c.second == *to; }))
          copy(path, *to);
        path = internal::path_text(*to);
      };
      remap(s.cut->plan);
      for (std::string& e : s.cut->encoded) remap(e);
      s.cut->state = CutStatus::Planned;
      s.cut->error.reset();
    }
    sidecar_path = output_dir / (fresh + ".json");
    const fs::path part(sidecar_path->native() + ".part");
    files.parts.push_back(part);
    vask_base::with_context("writing the sidecar " + vask_product::text::utf8_lossy(sidecar_path->native()),
                            [&] { internal::write_synced(part, s.serialize()); });
    copies.emplace_back(part, *sidecar_path);
  }

  Commit commit(output_dir, fresh);
  for (const auto& [part, to] : copies) commit.move(part, to);
  commit.move(files.parts.front(), prn);

  QueueEntry e;
  e.job = fresh;
  e.created_utc = now_utc();
  e.status = JobStatus::Done;
  e.prn = internal::path_text(prn);
  if (sidecar_path) e.sidecar = internal::path_text(*sidecar_path);
  e.film_length_mm = old.film_length_mm;
  e.total_cost = old.total_cost;
  e.source = "reprint";
  e.reprint_of = old.job;
  if (sidecar && sidecar->cut) {
    e.cut_code = sidecar->cut->code;
    e.cut_status = CutStatus::Planned;
  }
  // As a job's: the line, then the files under their names; a restart finishes or undoes it.
  commit.stage(queue_line(e));
  commit.append();
  files.committed = true;
  commit.place();
  return e;
}

}  // namespace corvel_core::jobs
