// vask/toolkit/keys.hpp: the toolkit's key set and modifiers.
//
// Key is the whole set, 145 keys, in the toolkit's order (arrows first, F35 and the
// system keys last). Each has a short name ("Down", "0") and an identifier, which differs
// only for the arrows ("ArrowDown") and the digits ("Num0"); key_from_name accepts either,
// ignoring ASCII case. The chord keys of the command framework are a subset of this set.
//
// Modifiers follow the Mac layout the program is written for: `command` is the primary
// modifier (shown ⌘). On Linux the physical Ctrl key is the command modifier and Super is
// Control: see modifiers_from_physical.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vask_toolkit {

#define VASK_TOOLKIT_KEYS(VASK_K)                                                                     \
  VASK_K(ArrowDown, "Down") VASK_K(ArrowLeft, "Left") VASK_K(ArrowRight, "Right") VASK_K(ArrowUp, "Up")              \
  VASK_K(Escape, "Escape") VASK_K(Tab, "Tab") VASK_K(Backspace, "Backspace") VASK_K(Enter, "Enter")                  \
  VASK_K(Space, "Space") VASK_K(Insert, "Insert") VASK_K(Delete, "Delete") VASK_K(Home, "Home") VASK_K(End, "End")        \
  VASK_K(PageUp, "PageUp") VASK_K(PageDown, "PageDown") VASK_K(Copy, "Copy") VASK_K(Cut, "Cut") VASK_K(Paste, "Paste")    \
  VASK_K(Colon, "Colon") VASK_K(Comma, "Comma") VASK_K(Backslash, "Backslash") VASK_K(Slash, "Slash")                \
  VASK_K(Pipe, "Pipe") VASK_K(Questionmark, "Questionmark") VASK_K(Exclamationmark, "Exclamationmark")          \
  VASK_K(OpenBracket, "OpenBracket") VASK_K(CloseBracket, "CloseBracket")                                  \
  VASK_K(OpenCurlyBracket, "OpenCurlyBracket") VASK_K(CloseCurlyBracket, "CloseCurlyBracket")              \
  VASK_K(Backtick, "Backtick") VASK_K(Minus, "Minus") VASK_K(Period, "Period") VASK_K(Plus, "Plus")                  \
  VASK_K(Equals, "Equals") VASK_K(Semicolon, "Semicolon") VASK_K(Quote, "Quote")                                \
  VASK_K(Num0, "0") VASK_K(Num1, "1") VASK_K(Num2, "2") VASK_K(Num3, "3") VASK_K(Num4, "4") VASK_K(Num5, "5") VASK_K(Num6, "6")     \
  VASK_K(Num7, "7") VASK_K(Num8, "8") VASK_K(Num9, "9")                                                         \
  VASK_K(A, "A") VASK_K(B, "B") VASK_K(C, "C") VASK_K(D, "D") VASK_K(E, "E") VASK_K(F, "F") VASK_K(G, "G") VASK_K(H, "H") VASK_K(I, "I")      \
  VASK_K(J, "J") VASK_K(K, "K") VASK_K(L, "L") VASK_K(M, "M") VASK_K(N, "N") VASK_K(O, "O") VASK_K(P, "P") VASK_K(Q, "Q") VASK_K(R, "R")      \
  VASK_K(S, "S") VASK_K(T, "T") VASK_K(U, "U") VASK_K(V, "V") VASK_K(W, "W") VASK_K(X, "X") VASK_K(Y, "Y") VASK_K(Z, "Z")                \
  VASK_K(F1, "F1") VASK_K(F2, "F2") VASK_K(F3, "F3") VASK_K(F4, "F4") VASK_K(F5, "F5") VASK_K(F6, "F6") VASK_K(F7, "F7")            \
  VASK_K(F8, "F8") VASK_K(F9, "F9") VASK_K(F10, "F10") VASK_K(F11, "F11") VASK_K(F12, "F12") VASK_K(F13, "F13")                \
  VASK_K(F14, "F14") VASK_K(F15, "F15") VASK_K(F16, "F16") VASK_K(F17, "F17") VASK_K(F18, "F18") VASK_K(F19, "F19")            \
  VASK_K(F20, "F20") VASK_K(F21, "F21") VASK_K(F22, "F22") VASK_K(F23, "F23") VASK_K(F24, "F24") VASK_K(F25, "F25")            \
  VASK_K(F26, "F26") VASK_K(F27, "F27") VASK_K(F28, "F28") VASK_K(F29, "F29") VASK_K(F30, "F30") VASK_K(F31, "F31")            \
  VASK_K(F32, "F32") VASK_K(F33, "F33") VASK_K(F34, "F34") VASK_K(F35, "F35")                                        \
  VASK_K(BrowserBack, "BrowserBack") VASK_K(BrowserForward, "BrowserForward")                              \
  VASK_K(BrowserRefresh, "BrowserRefresh") VASK_K(BrowserSearch, "BrowserSearch")                          \
  VASK_K(BrowserHome, "BrowserHome") VASK_K(BrowserFavorites, "BrowserFavorites")                          \
  VASK_K(BrowserStop, "BrowserStop") VASK_K(MediaPlayPause, "MediaPlayPause")                              \
  VASK_K(MediaTrackNext, "MediaTrackNext") VASK_K(MediaTrackPrevious, "MediaTrackPrevious")                \
  VASK_K(MediaStop, "MediaStop") VASK_K(AudioVolumeMute, "AudioVolumeMute")                                \
  VASK_K(AudioVolumeDown, "AudioVolumeDown") VASK_K(AudioVolumeUp, "AudioVolumeUp")                        \
  VASK_K(LaunchMail, "LaunchMail") VASK_K(LaunchApp1, "LaunchApp1") VASK_K(LaunchApp2, "LaunchApp2")            \
  VASK_K(ShiftLeft, "ShiftLeft") VASK_K(ShiftRight, "ShiftRight") VASK_K(ControlLeft, "ControlLeft")            \
  VASK_K(ControlRight, "ControlRight") VASK_K(AltLeft, "AltLeft") VASK_K(AltRight, "AltRight")                  \
  VASK_K(SuperLeft, "SuperLeft") VASK_K(SuperRight, "SuperRight") VASK_K(IntlBackslash, "IntlBackslash")        \
  VASK_K(CapsLock, "CapsLock") VASK_K(NumLock, "NumLock") VASK_K(ScrollLock, "ScrollLock")                      \
  VASK_K(PrintScreen, "PrintScreen") VASK_K(Pause, "Pause") VASK_K(Menu, "Menu") VASK_K(Fn, "Fn") VASK_K(Eject, "Eject")  \
  VASK_K(Help, "Help") VASK_K(Power, "Power") VASK_K(Sleep, "Sleep") VASK_K(Clear, "Clear")

enum class Key : uint8_t {
#define VASK_TOOLKIT_KEY_ENUM(e, name) e,
  VASK_TOOLKIT_KEYS(VASK_TOOLKIT_KEY_ENUM)
#undef VASK_TOOLKIT_KEY_ENUM
};

inline constexpr size_t kKeyCount = 0
#define VASK_TOOLKIT_KEY_COUNT(e, name) +1
    VASK_TOOLKIT_KEYS(VASK_TOOLKIT_KEY_COUNT)
#undef VASK_TOOLKIT_KEY_COUNT
    ;
static_assert(kKeyCount == 145, "the toolkit's key set has 145 keys");

std::string_view key_name(Key k);        // "Down", "0", "A"
std::string_view key_identifier(Key k);  // "ArrowDown", "Num0", "A"
std::optional<Key> key_from_name(std::string_view name_or_identifier);
// All keys in the toolkit's order.
const std::array<Key, kKeyCount>& all_keys();

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;  // the primary modifier: ⌘ on the Mac, physical Ctrl on Linux
  bool any() const { return alt || ctrl || shift || mac_cmd || command; }
  friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
  static constexpr Modifiers none() { return {}; }
  static constexpr Modifiers cmd() { return {false, false, false, true, true}; }
  static constexpr Modifiers shift_only() { return {false, false, true, false, false}; }
  static constexpr Modifiers alt_only() { return {true, false, false, false, false}; }
  // Same modifiers for a shortcut: command and mac_cmd count as one.
  bool matches(const Modifiers& want) const {
    return alt == want.alt && ctrl == want.ctrl && shift == want.shift &&
           (command || mac_cmd) == (want.command || want.mac_cmd);
  }
};

// The Linux mapping of physical keys to the Mac layout: Ctrl is ⌘, Super is Control.
Modifiers modifiers_from_physical(bool ctrl, bool super, bool alt, bool shift);

}  // namespace vask_toolkit
