/*
 * Reads tree nodes into typed values and words the errors and warnings that go with it. Codecs and
 * the detail helpers check a node through a Reader, whose error methods all end in fail, which
 * throws; code after a failed check therefore never runs, and the checks are written without else
 * or return. The Reader's path_ names the key being read, and its files_ say which source text a
 * position belongs to. Skipped fields and notes go to warn instead and let reading go on.
 */
#include "vask/base/record.hpp"

#include <algorithm>
#include <cmath>

#include "vask/base/warnings.hpp"

namespace vask_base {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours (paht for path) cost one each.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i bytes of a into the first j bytes of b; the first
  // row and column are pure insertions or deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap step looks two rows and columns back, so the whole table is kept instead of two
      // rows.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The name nearest to `key`, when it is near enough to be what was meant.
std::string_view nearest(std::string_view key, std::span<const std::string_view> names) {
  std::string_view best;
  size_t best_d = SIZE_MAX;
  for (std::string_view n : names) {
    const size_t d = edit_distance(key, n);
    // Strictly less, so the earliest name wins a tie.
    if (d < best_d) {
      best_d = d;
      best = n;
    }
  }
  // A third of the longer name may differ, but at least one edit is allowed: colour against color
  // has distance 1 and limit 2. With no names best_d stays at SIZE_MAX and the result is empty.
  const size_t allowed = std::max<size_t>(1, std::max(key.size(), best.size()) / 3);
  return best_d <= allowed ? best : std::string_view{};
}

}  // namespace

const SourceFile* Reader::file_of(const Pos& at) const {
  if (files_.empty()) return nullptr;
  // An index outside the list falls back to the first file, so a message still names a source.
  return at.file < files_.size() ? &files_[at.file] : &files_[0];
}

// Joins keys with dots and puts indexes straight after their key: servers, index 2 and a last of
// port give servers[2].port. An empty last adds nothing.
std::string Reader::key_path(std::string_view last) const {
  std::string out;
  for (const Seg& s : path_) {
    if (s.is_index) {
      out += fmt::format("[{}]", s.index);
      continue;
    }
    if (!out.empty()) out += '.';
    out += toml_key(s.key);
  }
  if (!last.empty()) {
    if (!out.empty()) out += '.';
    out += toml_key(last);
  }
  return out;
}

// With files known, the message starts with path, line and key; otherwise the position goes at the
// end. The file is used without a null test, so located() must imply that files_ isn't empty.
void Reader::fail(const Pos& at, std::string message) const {
  if (located()) {
    const SourceFile* f = file_of(at);
    const std::string key = key_path();
    std::string where;
    if (at.known()) where = fmt::format("{} line {}: ", f->path, at.line);
    if (!key.empty()) where += fmt::format("`{}{}`: ", f->prefix, key);
    throw Error(where + message);
  }
  // A value from an in-memory table has no text to point into, so its position is left out.
  if (source_ != Source::Table && at.known())
    message += fmt::format(" at line {} column {}", at.line, at.column);
  throw Error(std::move(message));
}

void Reader::skipped_field(const Node& value, std::string_view key, std::span<const std::string_view> names) const {
  if (!located()) return;
  // Uses where the key ends, not the value, because a skipped table may close many lines further
  // down.
  const SourceFile* f = file_of(value.key_pos);
  std::string text = fmt::format("{} {}", f->kind, f->path);
  if (value.key_pos.known()) text += fmt::format(" line {}", value.key_pos.line);
  text += fmt::format(": unknown {} `{}{}`", value.is_table() ? "table" : "key", f->prefix, key_path(key));
  const std::string_view near = nearest(key, names);
  if (!near.empty()) text += fmt::format(" (did you mean `{}`?)", near);
  else text += " (not read)";
  warn(text);
}

void Reader::note(const Node& at, std::string_view text) const {
  if (!located()) return;
  const SourceFile* f = file_of(at.pos);
  std::string out = fmt::format("{} {}", f->kind, f->path);
  if (at.pos.known()) out += fmt::format(" line {}", at.pos.line);
  warn(fmt::format("{}: `{}{}` {}", out, f->prefix, key_path(), text));
}

void Reader::invalid_type(const Node& found, std::string_view expected) const {
  fail(found.pos, fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

void Reader::invalid_value(const Node& found, std::string_view expected) const {
  fail(found.pos, fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

void Reader::invalid_length(const Node& at, size_t count, std::string_view expected) const {
  fail(at.pos, fmt::format("invalid length {}, expected {}", count, expected));
}

void Reader::missing_field(const Node& table, std::string_view key) const {
  // An absent key has no position of its own, so the error points to where the enclosing table
  // ends.
  fail(table.pos, fmt::format("missing field `{}`", key));
}

void Reader::duplicate_field(const Node& value, std::string_view key) const {
  fail(value.key_pos, fmt::format("duplicate field `{}`", key));
}

void Reader::unknown_field(const Node& value, std::string_view key, std::span<const std::string_view> expected) const {
  // Handled apart because one_of on an empty list would give a bare "one of ". fail throws, so the
  // next line isn't reached in this case.
  if (expected.empty()) fail(value.key_pos, fmt::format("unknown field `{}`, there are no fields", key));
  fail(value.key_pos, fmt::format("unknown field `{}`, expected {}", key, one_of(expected)));
}

void Reader::unknown_variant(const Node& at, std::string_view variant, std::span<const std::string_view> expected) const {
  if (expected.empty()) fail(at.pos, fmt::format("unknown variant `{}`, there are no variants", variant));
  fail(at.pos, fmt::format("unknown variant `{}`, expected {}", variant, one_of(expected)));
}

// Gives `a`, then `a` or `b`, then one of `a`, `b`, `c`; callers deal with an empty list
// themselves.
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += fmt::format("`{}`", names[k]);
  }
  return out;
}

void Codec<bool>::read(const Node& n, bool& v, const Reader& r) {
  // Comes before the type test, so that a node the parser marked unreadable is reported for that
  // reason rather than by its kind.
  r.readable(n);
  if (!n.is_bool()) r.invalid_type(n, expected());
  v = n.as_bool();
}

void Codec<std::string>::read(const Node& n, std::string& v, const Reader& r) {
  r.readable(n);
  // A date-time is stored as a string node, so it has to be ruled out by name.
  if (!n.is_string() || n.is_date_time()) r.invalid_type(n, expected());
  v = n.as_string();
}

namespace detail {

void read_signed(const Node& n, int64_t& v, int64_t lo, int64_t hi, const char* name, const Reader& r) {
  r.readable(n);
  if (!n.is_int()) r.invalid_type(n, name);
  // big_unsigned() has to be tested as well as the bounds: UINT64_MAX reads as -1 through as_int()
  // and would pass a signed range.
  if (n.big_unsigned() || n.as_int() < lo || n.as_int() > hi) r.invalid_value(n, name);
  v = n.as_int();
}

void read_unsigned(const Node& n, uint64_t& v, uint64_t hi, const char* name, const Reader& r) {
  r.readable(n);
  if (!n.is_int()) r.invalid_type(n, name);
  // Negatives are refused before as_uint(), which would turn -1 into 18446744073709551615 and pass
  // when hi is UINT64_MAX.
  if (!n.big_unsigned() && n.as_int() < 0) r.invalid_value(n, name);
  if (n.as_uint() > hi) r.invalid_value(n, name);
  v = n.as_uint();
}

double read_float(const Node& n, const char* name, const Reader& r) {
  r.readable(n);
  if (!n.is_number()) r.invalid_type(n, name);
  // Integers are accepted too, so 5 reads as 5.0; those beyond 2^53 may be rounded.
  return n.as_double();
}

// Takes a plain string, or a one-entry table whose key is the name: {"Fast": null} from JSON, Fast
// = {} elsewhere. The reference returned points into n, which must outlive its use.
const std::string& variant_name(const Node& n, std::string_view enum_name, const Reader& r) {
  r.readable(n);
  if (n.is_string()) return n.as_string();
  if (r.source() == Source::Json) {
    if (!n.is_table()) r.invalid_type(n, "string or map");
    // Repeated keys count separately, so a JSON object holding the same name twice is refused
    // here.
    if (n.entries().size() != 1) r.invalid_value(n, "map with a single key");
    const Node& v = n.entries()[0].second;
    r.readable(v);
    if (!v.is_null()) r.invalid_type(v, "unit variant");
    return n.entries()[0].first;
  }
  // TOML and in-memory tables: a one-entry table whose value is an empty table (or array).
  if (!n.is_table()) r.fail(n.pos, "wanted string or table");
  if (n.entries().empty()) r.fail(n.pos, "wanted exactly 1 element, found 0 elements");
  if (n.entries().size() > 1) r.fail(n.pos, "wanted exactly 1 element, more than 1 element");
  const Node& v = n.entries()[0].second;
  // The kind and its emptiness are tested together, so a filled table or array gets its own
  // message and the last test is left with other kinds.
  if (v.is_table() && !v.entries().empty()) r.fail(v.pos, "expected empty table");
  if (v.is_array() && !v.items().empty()) r.fail(v.pos, "expected empty array");
  if (!v.is_table() && !v.is_array()) r.fail(v.pos, fmt::format("expected table, found {}", describe_kind(v)));
  (void)enum_name;
  return n.entries()[0].first;
}

std::string array_text(std::string_view name, size_t count) {
  return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

}  // namespace detail
}  // namespace vask_base
