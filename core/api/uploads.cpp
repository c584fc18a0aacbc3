// core/api/uploads.cpp: a structural scan of the request text, no values built.
#include "core/api/uploads.hpp"

#include <optional>

namespace corvel_core::api {

namespace {

class Scan {
 public:
  explicit Scan(std::string_view t) : t_(t) {}

  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    blanks();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool at(char c) {
    blanks();
    return i_ < t_.size() && t_[i_] == c;
  }

  struct Str {
    size_t begin, end;
    bool escaped;  // or holding what JSON refuses raw: left to the reader either way
  };
  // A string at the current place: its inside, and whether it holds an escape.
  std::optional<Str> string() {
    if (!take('"')) return std::nullopt;
    const size_t begin = i_;
    bool escaped = false;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '"') return Str{begin, i_++, escaped};
      if (c == '\\') {
        escaped = true;
        i_ += 2;
      } else {
        // A raw control character (a line break in wrapped Base64) makes the body bad JSON:
        // cut out of the skeleton, it would go unseen and the upload be taken.
        if (static_cast<unsigned char>(c) < 0x20) escaped = true;
        ++i_;
      }
    }
    return std::nullopt;
  }

  // Any value, without looking inside; false on text that can't be one.
  bool skip_value() {
    blanks();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '"') return string().has_value();
    if (c == '{' || c == '[') {
      size_t depth = 0;
      while (i_ < t_.size()) {
        const char d = t_[i_];
        if (d == '"') {
          if (!string()) return false;
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) {
            ++i_;
            return true;
          }
        }
        ++i_;
      }
      return false;
    }
    const size_t begin = i_;
    while (i_ < t_.size() && std::string_view(",}] \t\r\n").find(t_[i_]) == std::string_view::npos) ++i_;
    return i_ > begin;
  }

  std::string_view text(const Str& s) const { return t_.substr(s.begin, s.end - s.begin); }

 private:
  std::string_view t_;
  size_t i_ = 0;
};

// Calls `member(key, escaped)` at each member's value; it consumes the value or returns false.
template <class F>
bool members(Scan& s, F&& member) {
  if (!s.take('{')) return false;
  if (s.take('}')) return true;
  do {
    auto key = s.string();
    if (!key || !s.take(':')) return false;
    if (!member(s.text(*key), key->escaped)) return false;
  } while (s.take(','));
  return s.take('}');
}

}  // namespace

std::vector<UploadSpan> upload_spans(std::string_view json) {
  std::vector<UploadSpan> spans;
  Scan s(json);
  const bool ok = members(s, [&](std::string_view key, bool escaped) {
    if (escaped || key != "items" || !s.at('[')) return s.skip_value();
    s.take('[');
    if (s.take(']')) return true;
    size_t index = 0;
    do {
      if (s.at('{')) {
        const bool item_ok = members(s, [&](std::string_view k, bool esc) {
          if (esc || k != "data_base64" || !s.at('"')) return s.skip_value();
          auto v = s.string();
          if (!v) return false;
          if (!v->escaped) spans.push_back({index, v->begin, v->end});
          return true;
        });
        if (!item_ok) return false;
      } else if (!s.skip_value()) {
        return false;
      }
      ++index;
    } while (s.take(','));
    return s.take(']');
  });
  if (!ok) spans.clear();
  return spans;
}

std::string skeleton_of(std::string_view json, const std::vector<UploadSpan>& spans) {
  size_t cut = 0;
  for (const UploadSpan& sp : spans) cut += sp.end - sp.begin;
  std::string out;
  out.reserve(json.size() - cut);
  size_t at = 0;
  for (const UploadSpan& sp : spans) {
    out.append(json.substr(at, sp.begin - at));
    at = sp.end;
  }
  out.append(json.substr(at));
  return out;
}

}  // namespace corvel_core::api
