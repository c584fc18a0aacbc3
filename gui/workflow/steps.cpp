/*
 * Turns the words of one script line into a Step, and gives the running steps their time limits
 * and report text. parse hands the words to read, which picks a reader by the first word; readers
 * take their arguments through Words. A line ends in one of three ways: a Step, NotMine when an
 * empty result declines it, or an error message when a reader throws Bad. The split matters
 * because declining leaves the line unclaimed, while throwing claims it and rejects it.
 */
#include "gui/workflow/steps.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/toolkit/keys.hpp"
#include "vask/ui/white_space.hpp"
#include "vask/workflow/script.hpp"

namespace corvel_gui::workflow {

namespace {

using vask_workflow::NotMine;
using vask_workflow::ParseAnswer;

// Carries a message out of nested argument readers, so they can return plain values. It must not
// escape parse, which turns it into the error answer.
struct Bad {
  std::string message;
};

// An optional "+" then digits, fitting T.
template <class T>
std::optional<T> whole(std::string_view s) {
  // from_chars takes no leading '+', so it is removed here. The digit check that follows then
  // refuses a second sign: "+5" gives 5, while "++5", "+-5" and "-5" give nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  T v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both checks are needed: ec catches a number too large for T, such as 4294967296 for uint32_t,
  // and the end pointer catches trailing text, as in "5x".
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The argument readers of one line.
class Words {
 public:
  // Keeps a reference, so the words must outlive this object. They must also not be empty, since
  // the error messages use w_[0] as the command's name.
  explicit Words(const std::vector<std::string>& w) : w_(w) {}
  size_t size() const { return w_.size(); }
  bool has(size_t i) const { return i < w_.size(); }

  // Indexes count the command itself as 0, so the first argument is 1. A missing one throws, which
  // lets readers ask for arguments without checking the size first.
  const std::string& arg(size_t i) const {
    if (!has(i)) throw Bad{w_[0] + ": missing an argument"};
    return w_[i];
  }
  double number(size_t i) const {
    const std::string& s = arg(i);
    if (auto v = vask_workflow::script::read_number(s)) return *v;
    throw Bad{fmt::format("{}: {} isn't a number", w_[0], vask_base::quoted(s))};
  }
  // The value passes through a double, so whole numbers above 2^53 may not stay exact.
  uint64_t count(size_t i) const { return vask_base::saturating_cast<uint64_t>(number(i)); }
  bool on_off(size_t i) const {
    const std::string& s = arg(i);
    if (s == "on" || s == "open") return true;
    if (s == "off" || s == "closed") return false;
    throw Bad{fmt::format("{}: open or closed (on or off), not {}", w_[0], vask_base::quoted(s))};
  }
  // Joins the words from i on with single spaces, so a label of several words needs no quotes.
  // Past the last word it gives an empty string and doesn't throw, unlike arg.
  std::string rest(size_t i) const {
    std::string out;
    for (; i < w_.size(); ++i) {
      if (!out.empty()) out += ' ';
      out += w_[i];
    }
    return out;
  }
  // Reads one comma-separated argument. Pieces that aren't numbers are dropped without an error,
  // so "1,x,3" gives 1 and 3 and later values move up. Only a missing argument throws.
  std::vector<double> numbers(size_t i) const {
    std::vector<double> out;
    std::string_view s = arg(i);
    while (true) {
      const size_t comma = s.find(',');
      // Each piece trimmed of white space, Unicode's too.
      if (auto v = vask_workflow::script::read_number(vask_ui::trim(s.substr(0, comma)))) out.push_back(*v);
      // On the last piece comma is npos, so substr has already taken all that remained. Leaving
      // here also keeps comma + 1 from wrapping to 0, which would loop forever.
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
    return out;
  }

 private:
  const std::vector<std::string>& w_;
};

// The with_ helpers build on this one and set a single field; the other fields keep the defaults
// of Step.
Step of(Kind kind) {
  Step s;
  s.kind = kind;
  return s;
}
Step with_text(Kind kind, std::string text) {
  Step s = of(kind);
  s.text = std::move(text);
  return s;
}
Step with_count(Kind kind, uint64_t n) {
  Step s = of(kind);
  s.count = n;
  return s;
}
Step with_flag(Kind kind, bool on) {
  Step s = of(kind);
  s.on = on;
  return s;
}

// Labels that the click step claims even as a single word; other single-word clicks are declined.
bool update_word(std::string_view w) {
  return w == "Download update" || w == "Update available" || w == "Restart to update";
}

// Handles the form with the key first and its modifiers after it, and declines what is already a
// combination. "key" alone throws through arg(1), and an unknown key name throws too.
std::optional<Step> key_step(const Words& w, const std::vector<std::string>& words) {
  if (words.size() >= 4) return std::nullopt;
  // The size check comes first because it makes words[1] valid to read.
  if (words.size() == 2 &&
      std::holds_alternative<std::pair<vask_toolkit::Modifiers, vask_toolkit::Key>>(vask_workflow::script::combo(words[1])))
    return std::nullopt;
  const std::string& name = w.arg(1);
  const auto key = vask_toolkit::key_from_name(name);
  if (!key) throw Bad{fmt::format("key: {} isn't a key", vask_base::quoted(name))};
  std::string combination;
  if (w.has(2)) {
    std::string_view mods = words[2];
    // Copies each modifier with a '+' after it, the last one included, so the key can be appended
    // directly: "Cmd+Shift" becomes "Cmd+Shift+". The modifier names aren't checked here.
    while (true) {
      const size_t plus = mods.find('+');
      combination += mods.substr(0, plus);
      combination += '+';
      if (plus == std::string_view::npos) break;
      mods.remove_prefix(plus + 1);
    }
  }
  combination += vask_toolkit::key_identifier(*key);
  return with_text(Kind::Key, std::move(combination));
}

// An unknown or missing answer word declines the line instead of throwing. "numbers" and "order"
// do throw when their list is missing, while "file" without a path gives an empty path.
std::optional<Step> answer_step(const Words& w) {
  if (!w.has(1)) return std::nullopt;
  const std::string& what = w.arg(1);
  Step s = of(Kind::AnswerStep);
  if (what == "yes") s.answer.is = Answer::Yes{};
  else if (what == "no") s.answer.is = Answer::No{};
  else if (what == "done") s.answer.is = Answer::Done{};
  else if (what == "skip") s.answer.is = Answer::Skip{};
  else if (what == "numbers") s.answer.is = Answer::Numbers{w.numbers(2)};
  else if (what == "order") {
    Answer::Order order;
    // The picks keep the order in which they were written, so "2,0" stays 2 then 0. Pieces that
    // aren't numbers have already been dropped by numbers.
    for (double v : w.numbers(2)) order.picks.push_back(vask_base::saturating_cast<size_t>(v));
    s.answer.is = std::move(order);
  } else if (what == "file") s.answer.is = Answer::File{w.rest(2)};
  else return std::nullopt;
  return s;
}

// Returns a step or throws, and must never return an empty optional, because the reader table
// dereferences the result unchecked.
std::optional<Step> cutter_step(const Words& w) {
  if (!w.has(1)) throw Bad{"cutter sim [PACE]|real|ID|share PATH"};
  const std::string& what = w.arg(1);
  Step s = of(Kind::CutterStep);
  if (what == "sim") {
    // The pace stays 0 when it is absent or can't be read as a number; neither case is an error.
    double pace = 0;
    if (w.has(2))
      if (auto v = vask_workflow::script::read_number(w.arg(2))) pace = *v;
    s.cutter.is = Cutter::Sim{pace};
  } else if (what == "real") {
    s.cutter.is = Cutter::Real{};
  } else if (what == "share") {
    s.cutter.is = Cutter::Share{w.arg(2)};
  } else {
    // Any other word is taken as an ID, so a misspelt "sim" or "real" is accepted here as an ID
    // too.
    s.cutter.is = Cutter::Id{what};
  }
  return s;
}

// The words tested before the table are claimed only in certain forms and otherwise declined. A
// command in the table is always claimed: its reader returns a Step or throws. The words must not
// be empty, which parse ensures.
std::optional<Step> read(const std::vector<std::string>& words) {
  const Words w(words);
  const std::string& first = words[0];
  if (first == "wait") {
    // Claims only a whole number that fits 32 bits: "wait 20" is taken, "wait 2.5" is declined.
    if (words.size() != 2) return std::nullopt;
    const auto n = whole<uint32_t>(words[1]);
    if (!n) return std::nullopt;
    return with_count(Kind::Wait, *n);
  }
  if (first == "click") {
    if (words.size() == 2 && update_word(words[1])) return with_text(Kind::Click, words[1]);
    // A trailing whole number makes the line decline: "click Zoom in" becomes the text "Zoom in",
    // but "click Red 2" isn't claimed.
    if (words.size() >= 3 && !whole<uint64_t>(words.back())) return with_text(Kind::Click, w.rest(1));
    return std::nullopt;
  }
  if (first == "key") return key_step(w, words);
  if (first == "menu") {
    // A menu step needs at least two words after the command; they are joined into one text.
    if (words.size() < 3) return std::nullopt;
    return with_text(Kind::Menu, w.rest(1));
  }
  if (first == "answer") return answer_step(w);

  using Reader = Step (*)(const Words&);
  // Built once, on the first call that gets this far. The lambdas capture nothing, which is what
  // lets them convert to the plain function pointer Reader.
  static const std::map<std::string, Reader, std::less<>> kReaders = {
      {"shot", [](const Words& w) { return with_text(Kind::Shot, w.arg(1)); }},
      {"drag-piece",
       [](const Words& w) {
         Step s = with_count(Kind::DragPiece, w.count(1));
         s.x = w.number(2);
         s.y = w.number(3);
         return s;
       }},
      {"resize-piece",
       [](const Words& w) {
         Step s = with_count(Kind::ResizePiece, w.count(1));
         s.x = w.number(2);
         return s;
       }},
      {"snapshot", [](const Words& w) { return with_text(Kind::Snapshot, w.arg(1)); }},
      {"expect-same", [](const Words& w) { return with_text(Kind::ExpectSame, w.arg(1)); }},
      {"expect-differs", [](const Words& w) { return with_text(Kind::ExpectDiffers, w.arg(1)); }},
      {"expect-moved",
       [](const Words& w) {
         Step s = with_text(Kind::ExpectMoved, w.arg(1));
         s.count = w.count(2);
         s.x = w.number(3);
         s.y = w.number(4);
         return s;
       }},
      {"expect-tab", [](const Words& w) { return with_text(Kind::ExpectTab, w.arg(1)); }},
      {"expect-pieces", [](const Words& w) { return with_count(Kind::ExpectPieces, w.count(1)); }},
      {"expect-items", [](const Words& w) { return with_count(Kind::ExpectItems, w.count(1)); }},
      {"expect-length",
       [](const Words& w) {
         Step s = of(Kind::ExpectLength);
         s.x = w.number(1);
         return s;
       }},
      {"tab",
       [](const Words& w) {
         const std::string& name = w.arg(1);
         // An unknown name falls back to "layout" without an error, so "tab prof" selects layout.
         // Only a missing name throws.
         const bool known = name == "proof" || name == "cut" || name == "inspect" || name == "jobs";
         return with_text(Kind::Tab, known ? name : "layout");
       }},
      {"reopen", [](const Words& w) { return with_count(Kind::Reopen, w.count(1)); }},
      {"backdrop",
       [](const Words& w) {
         Step s = of(Kind::Backdrop);
         // The limit is applied before narrowing to a byte: 300 becomes 255, where the cast alone
         // would wrap it to 44.
         for (size_t i = 0; i < 3; ++i) s.rgb[i] = static_cast<uint8_t>(std::min(w.count(i + 1), uint64_t{255}));
         return s;
       }},
      {"log", [](const Words&) { return of(Kind::Log); }},
      {"wait-idle", [](const Words&) { return of(Kind::WaitIdle); }},
      {"wait-file", [](const Words& w) { return with_text(Kind::WaitFile, w.arg(1)); }},
      {"expect-file", [](const Words& w) { return with_text(Kind::ExpectFile, w.arg(1)); }},
      {"expect-zoom",
       [](const Words& w) {
         Step s = of(Kind::ExpectZoom);
         s.x = w.number(1);
         return s;
       }},
      {"expect-fit", [](const Words&) { return of(Kind::ExpectFit); }},
      {"expect-jobs", [](const Words& w) { return with_count(Kind::ExpectJobs, w.count(1)); }},
      {"expect-job",
       [](const Words& w) {
         Step s = with_text(Kind::ExpectJob, w.arg(1));
         s.text2 = w.arg(2);
         return s;
       }},
      {"expect-status", [](const Words& w) { return with_text(Kind::ExpectStatus, w.rest(1)); }},
      {"expect-rip-running", [](const Words&) { return of(Kind::ExpectRipRunning); }},
      {"expect-hot", [](const Words& w) { return with_flag(Kind::ExpectHot, w.on_off(1)); }},
      {"mark-proofs", [](const Words&) { return of(Kind::MarkProofs); }},
      {"expect-new-proof", [](const Words&) { return of(Kind::ExpectNewProof); }},
      {"mark-inspector", [](const Words&) { return of(Kind::MarkInspector); }},
      {"expect-inspector-same", [](const Words&) { return of(Kind::ExpectInspectorSame); }},
      {"media", [](const Words& w) { return with_flag(Kind::Media, w.has(2) && w.arg(2) == "colour-only"); }},
      {"marks",
       [](const Words& w) {
         // Catches its own Bad as well as those from arg and on_off, so a missing word, an unknown
         // mark and a wrong switch word all give the same usage message.
         try {
           const std::string& what = w.arg(1);
           if (what != "crop" && what != "label" && what != "cut") throw Bad{};
           Step s = with_text(Kind::Marks, what);
           s.on = w.on_off(2);
           return s;
         } catch (const Bad&) {
           throw Bad{"marks crop|label|cut on|off"};
         }
       }},
      {"copy",
       [](const Words& w) {
         Step s = with_text(Kind::Copy, w.arg(1));
         s.text2 = w.arg(2);
         return s;
       }},
      {"setup", [](const Words&) { return of(Kind::Setup); }},
      {"wizard", [](const Words&) { return of(Kind::Wizard); }},
      {"expect-step", [](const Words& w) { return with_text(Kind::ExpectStep, w.arg(1)); }},
      {"expect-open", [](const Words& w) { return with_count(Kind::ExpectOpen, w.count(1)); }},
      {"expect-setup", [](const Words& w) { return with_flag(Kind::ExpectSetup, w.on_off(1)); }},
      {"once", [](const Words& w) { return with_text(Kind::Once, w.arg(1)); }},
      {"update",
       [](const Words& w) {
         Step s = of(Kind::UpdateStep);
         // A missing word becomes an empty string, so it ends in the usage message below instead
         // of arg's general one. "fake" joins everything after it, so its state may have several
         // words.
         const std::string what = w.has(1) ? w.arg(1) : "";
         if (what == "check") s.update.what = Update::What::Check;
         else if (what == "open") s.update.what = Update::What::Open;
         else if (what == "fake" && w.has(2)) s.update = {Update::What::Fake, w.rest(2)};
         else throw Bad{"update check|open|fake STATE"};
         return s;
       }},
      {"wait-update", [](const Words&) { return of(Kind::WaitUpdate); }},
      {"expect-update", [](const Words& w) { return with_text(Kind::ExpectUpdate, w.arg(1)); }},
      {"expect-update-dialog", [](const Words& w) { return with_flag(Kind::ExpectUpdateDialog, w.on_off(1)); }},
      {"cutter", [](const Words& w) { return *cutter_step(w); }},
      {"expect-cut-ops", [](const Words& w) { return with_count(Kind::ExpectCutOps, w.count(1)); }},
      {"send-cut", [](const Words&) { return of(Kind::SendCut); }},
      {"wait-cut", [](const Words&) { return of(Kind::WaitCut); }},
      {"expect-cut",
       [](const Words& w) {
         Step s = with_text(Kind::ExpectCut, w.arg(1));
         s.text2 = w.arg(2);
         return s;
       }},
      {"expect-cut-file", [](const Words&) { return of(Kind::ExpectCutFile); }},
      {"cut-at",
       [](const Words& w) {
         Step s = of(Kind::CutAt);
         s.x = w.number(1);
         return s;
       }},
      {"knife", [](const Words& w) { return with_flag(Kind::Knife, w.on_off(1)); }},
      {"cut-job", [](const Words& w) { return with_text(Kind::CutJob, w.arg(1)); }},
      {"cut-chart", [](const Words& w) { return with_flag(Kind::CutChart, !(w.has(1) && w.arg(1) == "off")); }},
  };
  const auto it = kReaders.find(first);
  if (it == kReaders.end()) return std::nullopt;
  return it->second(w);
}

}  // namespace

// The Step travels inside std::any, so whoever runs it must cast back to exactly Step. A string
// answer is an error message, not a step.
ParseAnswer parse(const std::vector<std::string>& words) {
  if (words.empty()) return NotMine{};
  try {
    if (auto step = read(words)) return std::any(std::move(*step));
    return NotMine{};
  } catch (const Bad& b) {
    return b.message;
  }
}

// Steps that wait for longer work get more time than the default of 20. A new kind that waits
// needs its own case here, or it gets that default.
double limit(const Step& step) {
  switch (step.kind) {
    case Kind::WaitIdle:
    case Kind::WaitFile:
    case Kind::ExpectCutOps:
    case Kind::SendCut:
    case Kind::WaitCut:
      return 40;
    case Kind::WaitUpdate:
      return 60;
    case Kind::Wait:
      // Grows with the count but never drops below the default: a count of 300 gives 30, and a
      // count of 20 gives 20 rather than 2.
      return std::max(static_cast<double>(step.count) / 10, 20.0);
    default:
      return 20;
  }
}

// The final branch takes whatever the earlier ones didn't, which is File now. A new alternative of
// Answer needs its own branch before it.
std::string debug_text(const Answer& answer) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Answer::Yes>) return "Yes";
        else if constexpr (std::is_same_v<T, Answer::No>) return "No";
        else if constexpr (std::is_same_v<T, Answer::Done>) return "Done";
        else if constexpr (std::is_same_v<T, Answer::Skip>) return "Skip";
        else if constexpr (std::is_same_v<T, Answer::Numbers>) {
          // The values are turned into text one by one so that debug_f64 decides their form; the
          // picks of an Order are whole numbers and can be joined directly.
          std::vector<std::string> parts;
          for (double v : a.values) parts.push_back(vask_base::debug_f64(v));
          return fmt::format("Numbers([{}])", fmt::join(parts, ", "));
        } else if constexpr (std::is_same_v<T, Answer::Order>) {
          return fmt::format("Order([{}])", fmt::join(a.picks, ", "));
        } else {
          return fmt::format("File({})", vask_base::quoted(a.path));
        }
      },
      answer.is);
}

vask_workflow::StepOutcome note(std::string_view text) {
  fmt::print("driver:   {}\n", text);
  // Flushed line by line, so the progress so far is visible even if the process ends abruptly.
  std::fflush(stdout);
  return vask_workflow::outcome::Done{std::string(text)};
}

// Prints the description whether or not the condition holds, so the log shows what was checked
// before a failure. The failure text puts the reason first and the description in brackets.
vask_workflow::StepOutcome holds(bool condition, std::string_view description, std::string_view reason) {
  vask_workflow::StepOutcome noted = note(description);
  if (condition) return noted;
  return vask_workflow::outcome::Fail{fmt::format("{} ({})", reason, description)};
}

// Double quotes inside the text become single ones, so the only double quotes in the result are
// the outer pair: a"b gives "a'b". The original can't be recovered from it.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? '\'' : c;
  out += '"';
  return out;
}

}  // namespace corvel_gui::workflow
