/*
 * Turns keys into text and back, and physical modifiers into the toolkit's layout. One table,
 * expanded from the same macro list as the Key enum, serves each lookup: a key's numeric value is
 * its index, so table and enum can't drift apart. Parsing scans that table and compares both
 * spellings.
 */
#include "vask/toolkit/keys.hpp"

#include <cctype>
#include <string>

namespace vask_toolkit {
namespace {

struct KeyNames {
  std::string_view name, identifier;
};

constexpr std::array<KeyNames, kKeyCount> kNames = {{
#define VASK_TOOLKIT_KEY_ROW(e, name) {name, #e},
    VASK_TOOLKIT_KEYS(VASK_TOOLKIT_KEY_ROW)
#undef VASK_TOOLKIT_KEY_ROW
}};

// The identifier is the enumerator's name for the arrows and digits and the short name
// for every other key (enumerators like `F1` and `A` equal their names already).
std::string_view identifier_of(size_t i) {
  const KeyNames& k = kNames[i];
  // Num0 gives "Num0" and ArrowDown gives "ArrowDown", while NumLock shares the digits' prefix and
  // has to be excluded by name.
  if (k.identifier.starts_with("Arrow") || k.identifier.starts_with("Num")) {
    if (k.identifier != "NumLock") return k.identifier;
  }
  return k.name;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters: tolower is undefined for negative values, which a plain char holding a
    // non-ASCII byte can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string_view key_name(Key k) { return kNames[static_cast<size_t>(k)].name; }
std::string_view key_identifier(Key k) { return identifier_of(static_cast<size_t>(k)); }

// The first match in key order wins; an empty text matches no key, since no name is empty.
std::optional<Key> key_from_name(std::string_view text) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (equal_ascii_nocase(kNames[i].name, text) || equal_ascii_nocase(identifier_of(i), text))
      return static_cast<Key>(i);
  }
  return std::nullopt;
}

const std::array<Key, kKeyCount>& all_keys() {
  static const std::array<Key, kKeyCount> keys = [] {
    std::array<Key, kKeyCount> a{};
    for (size_t i = 0; i < kKeyCount; ++i) a[i] = static_cast<Key>(i);
    return a;
  }();
  return keys;
}

Modifiers modifiers_from_physical(bool ctrl, bool super, bool alt, bool shift) {
  Modifiers m;
  m.alt = alt;
  m.shift = shift;
  m.ctrl = super;
  // Both flags are set together, so physical Ctrl alone equals Modifiers::cmd().
  m.mac_cmd = ctrl;
  m.command = ctrl;
  return m;
}

}  // namespace vask_toolkit
