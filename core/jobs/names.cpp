#include "core/jobs/names.hpp"

namespace corvel_core::jobs {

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

}  // namespace corvel_core::jobs
