// The GP-GL reader. A command is two letters or one byte, its numbers on the same line; after
// each command the reader moves on to the next ETX, LF, CR or ";". Only M, D, O, E, H, J, !
// and FX reach the commands.
#include <algorithm>
#include <cmath>

#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::dialect::gpgl {

namespace {

using namespace dialect::parse;

constexpr uint8_t kParseEtx = 0x03;
constexpr uint8_t kEsc = 0x1b;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool is_separator(uint8_t c) {
  return c == 0 || c == kParseEtx || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

bool reads_numbers(std::string_view cmd) {
  return cmd == "FX" || cmd == "!" || cmd == "D" || cmd == "E" || cmd == "H" || cmd == "J" || cmd == "M" ||
         cmd == "O";
}

}  // namespace

parse::ParsedCut parse(std::span<const uint8_t> bytes) {
  ParsedCut cut;
  cut.dialect = DialectKind::Gpgl;
  Tally tally;
  Reader r{bytes, 0};
  double x = 0, y = 0;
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
    // One byte, or two when both are letters; bytes of 0x80 and above count as one name.
    char name[2] = {upper(c), 0};
    size_t len = 1;
    if (is_letter(c) && is_letter(r.peek(1))) {
      name[1] = upper(bytes[r.pos + 1]);
      len = 2;
    }
    r.pos += len;
    const std::string_view cmd(name, len);
    nums.clear();
    if (reads_numbers(cmd)) r.numbers(true, nums);

    const auto each_pair = [&](auto&& f) {
      for (size_t k = 0; k + 1 < nums.size(); k += 2) f(nums[k], nums[k + 1]);
    };
    if (cmd == "M") {
      each_pair([&](double a, double b) {
        x = a, y = b;
        cut.cmds.emplace_back(Move{x, y});
      });
    } else if (cmd == "D") {
      each_pair([&](double a, double b) {
        x = a, y = b;
        cut.cmds.emplace_back(Draw{x, y});
      });
    } else if (cmd == "O") {
      each_pair([&](double a, double b) {
        x += a, y += b;
        cut.cmds.emplace_back(Move{x, y});
      });
    } else if (cmd == "E") {
      each_pair([&](double a, double b) {
        x += a, y += b;
        cut.cmds.emplace_back(Draw{x, y});
      });
    } else if (cmd == "H") {
      x = 0, y = 0;
      cut.cmds.emplace_back(Move{0, 0});
    } else if (cmd == "J") {
      const uint32_t pen = nums.empty() ? 1u : vask_base::saturating_cast<uint32_t>(std::max(0.0, nums.front()));
      cut.cmds.emplace_back(Pen{pen});
    } else if (cmd == "!") {
      if (!nums.empty()) cut.cmds.emplace_back(Speed{nums.front()});
    } else if (cmd == "FX") {
      if (!nums.empty()) cut.cmds.emplace_back(Force{nums.front()});
    } else {
      tally.name(cmd);
    }
    r.move_on([](uint8_t b) { return b == kParseEtx || b == '\n' || b == '\r' || b == ';'; });
  }
  tally.fold_into(cut);
  return cut;
}

}  // namespace corvel_core::cutter::dialect::gpgl
