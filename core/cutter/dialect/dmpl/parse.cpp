// The DM/PL reader. Single letters (case-insensitive) with their numbers, line breaks
// separating numbers; ";:" starts a plot; "EC" with its step letter sets the coordinate step.
// Nothing is skipped after a command: leftover bytes are stray bytes on the next turn.
#include <algorithm>
#include <cmath>

#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::dialect::dmpl {

namespace {

using namespace dialect::parse;

constexpr uint8_t kEsc = 0x1b;

// Takes an int so that the negative value peek gives past the end can be passed in; it counts as
// no letter.
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// The semicolon is left out because the main loop must see it to recognise ";:".
bool is_separator(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// The reverse of step_letter, so both tables must change together: "ECM" written for 40 units per
// mm reads back as 40.
std::optional<double> step_of(int letter) {
  switch (upper(letter)) {
    case '1': return 1000 / 25.4;
    case '5': return 200 / 25.4;
    case 'M': return 40.0;
    case 'N': return 10.0;
    default: return std::nullopt;
  }
}

}  // namespace

// Each turn skips separators, then consumes at least one byte, so the loop ends on any input.
parse::ParsedCut parse(std::span<const uint8_t> bytes) {
  ParsedCut cut;
  cut.dialect = DialectKind::Dmpl;
  Tally tally;
  Reader r{bytes, 0};
  // The current position outlives each command, because relative pairs add to it.
  double x = 0, y = 0;
  bool relative = false;
  std::vector<double> nums;

  while (true) {
    while (!r.at_end() && is_separator(bytes[r.pos])) ++r.pos;
    if (r.at_end()) break;
    const uint8_t c = bytes[r.pos];
    if (c == kEsc) {
      r.pos += r.peek(1) >= 0 ? 2 : 1;
      tally.name("ESC");
      continue;
    }
    // Only ";:" starts a plot and returns to absolute coordinates; a lone semicolon is passed over
    // without being counted.
    if (c == ';') {
      ++r.pos;
      if (r.peek() == ':') {
        ++r.pos;
        cut.cmds.emplace_back(Init{});
        relative = false;
      }
      continue;
    }
    if (!is_letter(c)) {
      ++r.pos;
      tally.stray(c);
      continue;
    }
    ++r.pos;
    const char letter = upper(c);
    // Takes numbers in pairs and drops an odd one at the end. After U10,10 in relative mode,
    // D5,0,5,0 draws to 15,10 and then 20,10, each pair starting from the one before.
    const auto go = [&](bool draw) {
      r.numbers(false, nums);
      for (size_t k = 0; k + 1 < nums.size(); k += 2) {
        if (relative) {
          x += nums[k], y += nums[k + 1];
        } else {
          x = nums[k], y = nums[k + 1];
        }
        if (draw)
          cut.cmds.emplace_back(Draw{x, y});
        else
          cut.cmds.emplace_back(Move{x, y});
      }
    };
    switch (letter) {
      case 'A': relative = false; break;
      case 'R': relative = true; break;
      case 'U': go(false); break;
      case 'D': go(true); break;
      case 'H':
        x = 0, y = 0;
        cut.cmds.emplace_back(Move{0, 0});
        break;
      // The numbers are read so that they do not turn up as stray bytes; nothing is recorded.
      case 'L': r.numbers(false, nums); break;
      case 'P':
        r.numbers(false, nums);
        // A missing number means pen 1, and a negative one becomes 0 before the conversion.
        cut.cmds.emplace_back(Pen{nums.empty() ? 1u : vask_base::saturating_cast<uint32_t>(std::max(0.0, nums.front()))});
        break;
      case 'V':
        r.numbers(false, nums);
        if (!nums.empty()) cut.cmds.emplace_back(Speed{nums.front()});
        break;
      default:
        if (letter == 'B' && upper(r.peek()) == 'P') {
          ++r.pos;
          r.numbers(false, nums);
          if (!nums.empty()) cut.cmds.emplace_back(Force{nums.front()});
          break;
        }
        if (letter == 'E' && upper(r.peek()) == 'C') {
          ++r.pos;
          // An unknown step letter is not consumed: "EC7" counts EC, keeps the earlier scale and
          // leaves the 7 for the next turn, where it is a stray byte.
          if (const auto step = step_of(r.peek())) {
            ++r.pos;
            cut.units_per_mm = step;
          } else {
            tally.name("EC");
          }
          break;
        }
        r.numbers(false, nums);
        tally.name(std::string_view(&letter, 1));
        break;
    }
  }
  tally.fold_into(cut);
  return cut;
}

}  // namespace corvel_core::cutter::dialect::dmpl
