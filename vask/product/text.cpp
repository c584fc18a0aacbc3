#include "vask/product/text.hpp"

#include "vask/base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vask_product::text {
namespace {

// One step of decoding at s[i]: the scalar value and the bytes it took, or, for an
// ill-formed sequence, ok = false and the length of its maximal valid prefix (at least 1),
// which is what one replacement character stands for.
struct Step {
  char32_t cp = 0;
  size_t len = 1;
  bool ok = false;
};

Step decode(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;   // no overlongs
    if (c == 0xED) hi = 0x9F;   // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;   // no overlongs
    if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    return {};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const unsigned char t = b(i + k);
    const unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
    if (t < tlo || t > thi) return {0, k, false};
    cp = (cp << 6) | (t & 0x3F);
  }
  return {cp, need + 1, true};
}

using vask_base::append_utf8;

// Case mapping beyond ASCII comes from the C library's UTF-8 locale, made once and never
// changed (the process locale is left alone); without it only ASCII is lower-cased.
locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return l;
  }();
  return loc;
}

char32_t lower_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t loc = utf8_locale();
  if (loc == locale_t{}) return c;
  const wint_t r = towlower_l(static_cast<wint_t>(c), loc);
  return static_cast<char32_t>(r);
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, eight bytes at a time: most text is nothing else.
    uint64_t word = 0;
    while (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
    if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (i >= bytes.size()) break;
    const Step st = decode(bytes, i);
    if (!st.ok) return false;
    i += st.len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Step st = decode(bytes, i);
    if (st.ok)
      out.append(bytes.substr(i, st.len));
    else
      out += "\xEF\xBF\xBD";
    i += st.len;
  }
  return out;
}

std::string cut_chars(std::string_view s, size_t max_chars) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count == max_chars) return std::string(s.substr(0, i));
    ++count;
  }
  return std::string(s);
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Step st = decode(s, i);
    if (st.ok)
      append_utf8(out, lower_char(st.cp));
    else
      out.append(s.substr(i, st.len));  // ill-formed bytes stay as they are
    i += st.len;
  }
  return out;
}

std::string lower_full(std::string_view s) {
  // Most texts are ASCII; they need no tables.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < s.size();) {
    if (const size_t n = vask_base::white_space_at(s, i)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += n;
      continue;
    }
    const Step st = decode(s, i);
    word.append(s.substr(i, st.len));
    i += st.len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace vask_product::text
