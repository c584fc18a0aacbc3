// vask/ui/prefs_pages/shortcuts_state.hpp: what the Shortcuts page keeps between frames.
//
//   RecordTarget     where a recorded chord goes: one more key, or in place of key `index`
//   Recording        the command whose key is being recorded
//   TakeOver         a recorded chord other commands hold, waiting for the user's answer
//   RowNotice        why a binding was refused, shown under its command's row
//   ShortcutsState   all of it and the filter text; closing the window puts it back to its
//                    first state. At most one of recording, pending and notice is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vask/commands/keys.hpp"

namespace vask_ui::prefs_pages {

struct RecordTarget {
  enum class Kind : uint8_t { Add = 0, Replace = 1 };
  Kind kind = Kind::Add;
  size_t index = 0;  // for Replace

  static RecordTarget add() { return {}; }
  static RecordTarget replace(size_t i) { return {Kind::Replace, i}; }
  bool is_replace(size_t i) const { return kind == Kind::Replace && index == i; }
  friend bool operator==(const RecordTarget&, const RecordTarget&) = default;
};

struct Recording {
  std::string command;
  RecordTarget target;
};

struct TakeOver {
  RecordTarget target;
  std::string command;
  vask_commands::keys::Chord chord;
  std::vector<std::string> holders;
};

struct RowNotice {
  std::string command;
  std::string text;
};

struct ShortcutsState {
  std::optional<TakeOver> pending;
  std::optional<Recording> recording;
  std::string filter;
  std::optional<RowNotice> notice;
};

}  // namespace vask_ui::prefs_pages
