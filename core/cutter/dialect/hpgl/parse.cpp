// The HP-GL reader. A command is two letters followed by its numbers; labels run to the label
// terminator; escape sequences, PJL lines and everything not understood are counted and
// passed over. Only IN, PA, PR, PU, PD, SP, VS and FS reach the commands.
#include <algorithm>
#include <cmath>

#include "core/cutter/dialect/hpgl/hpgl.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::dialect::hpgl {

namespace {

using namespace dialect::parse;

constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEsc = 0x1b;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool is_separator(uint8_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

// Not negative, fraction dropped, saturating.
uint32_t pen_number(double v) { return vask_base::saturating_cast<uint32_t>(std::max(0.0, v)); }

// ESC and what follows it; pos is at the ESC.
void skip_escape(Reader& r) {
  ++r.pos;
  const int next = r.peek();
  if (next == '%') {
    // Passes a sign, digits and the one byte that ends them, as in ESC%-12345X.
    ++r.pos;
    while (!r.at_end() && ((r.peek() >= '0' && r.peek() <= '9') || r.peek() == '-')) ++r.pos;
    if (!r.at_end()) ++r.pos;
  } else if (next == '.') {
    ++r.pos;
    if (r.at_end()) return;
    const int third = r.peek();
    ++r.pos;
    // These sequences carry parameters up to a colon, which is passed too. The others end with
    // this third byte.
    switch (third) {
      case '@': case 'H': case 'I': case 'M': case 'N': case 'P': case 'Q': case 'S': case 'T':
        r.move_on([](uint8_t c) { return c == ':'; });
        if (!r.at_end()) ++r.pos;
        break;
      default: break;
    }
  } else if (next >= 0) {
    ++r.pos;
  }
}

}  // namespace

// Runs one command per turn. Special forms are tested before the two-letter commands, and each
// turn consumes at least one byte, so any input comes to an end.
parse::ParsedCut parse(std::span<const uint8_t> bytes, bool camm) {
  ParsedCut cut;
  cut.dialect = camm ? DialectKind::CammGl : DialectKind::Hpgl;
  Tally tally;
  Reader r{bytes, 0};
  Plotter pen;
  // Labels end at this byte, which DT can change; IN and DF set it back to ETX.
  uint8_t terminator = kEtx;
  std::vector<double> nums;
  const auto to_line_end = [](uint8_t c) { return c == ';' || c == '\n' || c == '\r'; };

  while (true) {
    while (!r.at_end() && is_separator(bytes[r.pos])) ++r.pos;
    if (r.at_end()) break;
    const uint8_t c = bytes[r.pos];

    if (c == '@' && r.peek(1) == 'P' && r.peek(2) == 'J' && r.peek(3) == 'L') {
      r.move_on([](uint8_t b) { return b == '\n'; });
      if (!r.at_end()) ++r.pos;
      tally.name("@PJL");
      continue;
    }
    if (c == kEsc) {
      skip_escape(r);
      tally.name("ESC");
      continue;
    }
    // The name is "!" and the letters after it. These must be taken here, or their letters would
    // be read as ordinary commands.
    if (camm && c == '!') {
      std::string name = "!";
      ++r.pos;
      while (!r.at_end() && is_letter(r.peek())) name.push_back(upper(bytes[r.pos++]));
      r.move_on(to_line_end);
      tally.name(name);
      continue;
    }
    // Passes one byte only, so that in "1PU" the 1 is stray and PU is still read.
    if (!is_letter(c) || !is_letter(r.peek(1))) {
      ++r.pos;
      tally.stray(c);
      continue;
    }
    const char name[2] = {upper(c), upper(bytes[r.pos + 1])};
    const std::string_view cmd(name, 2);
    r.pos += 2;

    if (cmd == "DT") {
      const int t = r.peek();
      // "DT#;" makes # the terminator, while "DT;" restores ETX.
      if (t >= 0) terminator = t == ';' ? kEtx : static_cast<uint8_t>(t);
      r.move_on([](uint8_t b) { return b == ';' || b == '\n'; });
    } else if (cmd == "LB" || cmd == "BL" || cmd == "WD") {
      // Label text may hold semicolons and letters that look like commands, so only the terminator
      // ends it. Without one, the label takes the rest of the input.
      r.move_on([terminator](uint8_t b) { return b == terminator; });
      if (!r.at_end()) ++r.pos;
      tally.name(cmd);
    } else if (cmd == "CO") {
      while (r.peek() == ' ') ++r.pos;
      // A quoted comment is passed as a whole first, because a semicolon inside the quotes does
      // not end the command.
      if (r.peek() == '"') {
        ++r.pos;
        r.move_on([](uint8_t b) { return b == '"'; });
        if (!r.at_end()) ++r.pos;
      }
      r.move_on([](uint8_t b) { return b == ';'; });
      tally.name(cmd);
    } else if (cmd == "PE") {
      // Its data is passed over up to the semicolon, so that letters in it are not taken for
      // commands.
      r.move_on([](uint8_t b) { return b == ';'; });
      tally.name(cmd);
    } else if (cmd == "SM") {
      if (!r.at_end()) ++r.pos;
      r.move_on([](uint8_t b) { return b == ';' || b == '\n'; });
      tally.name(cmd);
    } else {
      // The numbers are read once here for all the remaining commands.
      r.numbers(true, nums);
      if (cmd == "IN") {
        cut.cmds.emplace_back(Init{});
        pen.pen_down = false;
        pen.relative = false;
        terminator = kEtx;
      } else if (cmd == "DF") {
        pen.relative = false;
        terminator = kEtx;
      } else if (cmd == "PA") {
        // The mode is set before go, so the command's own coordinates already follow it. PR, PU
        // and PD keep the same order.
        pen.relative = false;
        pen.go(nums, cut.cmds);
      } else if (cmd == "PR") {
        pen.relative = true;
        pen.go(nums, cut.cmds);
      } else if (cmd == "PU") {
        pen.pen_down = false;
        pen.go(nums, cut.cmds);
      } else if (cmd == "PD") {
        pen.pen_down = true;
        pen.go(nums, cut.cmds);
      } else if (cmd == "SP") {
        // SP without a number means pen 0, unlike the DM/PL and GP-GL readers, which take pen 1.
        cut.cmds.emplace_back(Pen{nums.empty() ? 0u : pen_number(nums.front())});
      } else if (cmd == "VS") {
        if (!nums.empty()) cut.cmds.emplace_back(Speed{nums.front()});
      } else if (cmd == "FS") {
        if (!nums.empty()) cut.cmds.emplace_back(Force{nums.front()});
      } else {
        // Stopping at a letter as well lets the next command be read when no semicolon separates
        // the two.
        r.move_on([](uint8_t b) { return b == ';' || b == '\n' || b == '\r' || b == kEsc || is_letter(b); });
        tally.name(cmd);
      }
    }
  }
  // What was counted along the way enters the result only here, once the input is used up.
  tally.fold_into(cut);
  return cut;
}

}  // namespace corvel_core::cutter::dialect::hpgl
