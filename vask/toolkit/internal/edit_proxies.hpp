// vask/toolkit/internal/edit_proxies.hpp: the stand-ins that carry every code point through
// ImGui's text fields.
//
// ImGui 1.86 holds an active field's text in 16-bit units and filters the private-use area from
// typed characters, so an emoji typed or pasted would come back as U+FFFD. While ImGui edits a
// field, each code point above U+FFFF (and each one of the stand-in range itself) is replaced by
// one stand-in from U+F000..U+F8FF (above the icon fonts' code points), the same one for the life
// of the context; the field's text is read back through the table. Text that needs a stand-in or
// is in the private-use area is inserted into the field by the kit rather than typed into ImGui.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vask/base/utf8.hpp"

namespace vask_toolkit {

class EditProxies {
 public:
  static constexpr char32_t kFirst = 0xF000, kLast = 0xF8FF;

  // The next code point of `s` from byte `i` (advanced); a byte that starts no valid sequence
  // reads as U+FFFD.
  static char32_t next(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    const size_t n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (n == 0 || i + n > s.size()) return 0xFFFD;
    char32_t cp = c & (0x3F >> n);
    for (size_t k = 0; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return 0xFFFD;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += n;
    return cp;
  }

  static bool needs_proxy(char32_t cp) { return cp > 0xFFFF || (cp >= kFirst && cp <= kLast); }
  // Text ImGui would drop or change when typed: the kit inserts it itself.
  static bool insert_directly(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const char32_t cp = next(s, i);
      if (cp > 0xFFFF || (cp >= 0xE000 && cp <= 0xF8FF)) return true;
    }
    return false;
  }

  // The text as ImGui edits it. Once every stand-in is taken, new code points become U+FFFD.
  std::string encode(std::string_view real) {
    std::string out;
    out.reserve(real.size());
    for (size_t i = 0; i < real.size();) {
      const char32_t cp = next(real, i);
      if (!needs_proxy(cp)) {
        vask_base::append_utf8(out, cp);
        continue;
      }
      auto it = slot_of_.find(cp);
      if (it == slot_of_.end()) {
        if (real_of_.size() > kLast - kFirst) {
          vask_base::append_utf8(out, 0xFFFD);
          continue;
        }
        it = slot_of_.emplace(cp, static_cast<char32_t>(kFirst + real_of_.size())).first;
        real_of_.push_back(cp);
      }
      vask_base::append_utf8(out, it->second);
    }
    return out;
  }

  // The text ImGui holds, read back.
  std::string decode(std::string_view edited) const {
    std::string out;
    out.reserve(edited.size());
    for (size_t i = 0; i < edited.size();) {
      const char32_t cp = next(edited, i);
      const bool stand_in = cp >= kFirst && cp <= kLast && cp - kFirst < real_of_.size();
      vask_base::append_utf8(out, stand_in ? real_of_[cp - kFirst] : cp);
    }
    return out;
  }

 private:
  std::unordered_map<char32_t, char32_t> slot_of_;
  std::vector<char32_t> real_of_;  // by stand-in − kFirst
};

}  // namespace vask_toolkit
