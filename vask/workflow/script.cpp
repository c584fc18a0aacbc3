/*
 * Turns the text of a script into a list of typed steps, each kept with its source text and line
 * number. `parse` takes one line at a time: it cuts the comment, splits the rest into words,
 * expands variables in each word, offers the words to the app if there is one, and otherwise hands
 * them to LineParser. The `run` step is the exception, as its JSON would lose its quotes in the
 * splitting, so run_step reads the line's text again. The public readers return either a value or
 * an error text; inside LineParser an error text is thrown as Bad, and `parse` catches it and
 * stops at the first bad line.
 */
#include "vask/workflow/script.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"
#include "vask/ui/white_space.hpp"
#include "vask/workflow/app.hpp"

namespace vask_workflow::script {

namespace {

using vask_ui::trim;
using vask_ui::ws_len_at;

// A parse failure of one line; `parse` prefixes the line number.
struct Bad {
  std::string message;
};

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters pass
// through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Takes digits with at most one leading "+", and the whole text must be used: "+5" is 5, while "",
// "-5", "+-5", "5x" and a value too big for 64 bits give nothing.
std::optional<uint64_t> count(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    // With one "+" removed, "+-5" would go on as "-5"; a second sign is refused here instead.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) return std::nullopt;
  }
  return vask_base::read_decimal(s);
}

namespace {

std::optional<double> number(std::string_view s) { return read_number(s); }

// Expands every string of a JSON value (not the keys), after the JSON was read, so a value
// holding a quote or a backslash can't change the shape of the parameters.
void expand_strings(vask_base::Node& n) {
  if (n.is_string()) {
    n.as_string() = expand(n.as_string());
  } else if (n.is_array()) {
    for (auto& item : n.items()) expand_strings(item);
  } else if (n.is_table()) {
    for (auto& [key, value] : n.entries()) expand_strings(value);
  }
}

// Reads one line's words into a Step. Word 0 is the step's name, so arguments count from 1. Errors
// leave as a thrown Bad, which lets the methods build a step without checking each part.
class LineParser {
 public:
  LineParser(std::string_view text, const std::vector<std::string>& w) : text_(text), w_(w) {}

  // Throws when the word is missing, so callers use the result directly; optional words are tested
  // with `has` first.
  const std::string& arg(size_t i) const {
    if (i >= w_.size()) throw Bad{fmt::format("{}: missing argument", text_)};
    return w_[i];
  }
  bool has(size_t i) const { return i < w_.size(); }

  // Counts from 1, and falls back to 1 instead of throwing: `click Save 3` gives 3, while a
  // missing word, a 0 or something that isn't a number gives 1.
  size_t index_at(size_t i) const {
    if (!has(i)) return 1;
    auto n = count(w_[i]);
    return n && *n > 0 ? static_cast<size_t>(*n) : 1;
  }

  Point point_at(size_t i) const {
    auto p = point(arg(i));
    if (auto* e = std::get_if<std::string>(&p)) throw Bad{*e};
    return std::get<Point>(p);
  }

  // The loop runs one past the end so that the last piece is stored too: "cmd+shift" gives "cmd"
  // and "shift". An empty text gives one empty piece, which `modifiers` refuses.
  Modifiers mods_text(std::string_view joined) const {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= joined.size(); ++i) {
      if (i == joined.size() || joined[i] == '+') {
        parts.emplace_back(joined.substr(start, i - start));
        start = i + 1;
      }
    }
    auto m = modifiers(parts);
    if (auto* e = std::get_if<std::string>(&m)) throw Bad{*e};
    return std::get<Modifiers>(m);
  }
  Modifiers mods_at(size_t i) const { return has(i) ? mods_text(w_[i]) : Modifiers{}; }

  // Gives an empty list when there is no word `i`; a step that needs a path has to ask for it with
  // `arg` first.
  std::vector<std::filesystem::path> paths_from(size_t i) const {
    std::vector<std::filesystem::path> out;
    for (; i < w_.size(); ++i) out.emplace_back(w_[i]);
    return out;
  }

  // Unlike index_at, a missing or malformed count is an error here.
  uint64_t count_at(size_t i) const {
    auto n = count(arg(i));
    if (!n) throw Bad{fmt::format("{}: expected a number", arg(i))};
    return *n;
  }

  // Word 1 picks the check and its arguments start at word 2. A throw halfway discards the partly
  // filled Check.
  Check check() const {
    const std::string& word = arg(1);
    Check c;
    // For checks that take one text: sets the kind, and throws if word 2 is missing.
    auto named = [&](CheckKind k) {
      c.kind = k;
      c.text = arg(2);
    };
    if (word == "focused") named(CheckKind::Focused);
    else if (word == "objects") {
      // The ">" must be a word of its own: `expect objects > 5` has its count in word 3, while
      // ">5" is read as a count and refused.
      if (has(2) && w_[2] == ">") {
        c.kind = CheckKind::ObjectsOver;
        c.count = count_at(3);
      } else {
        c.kind = CheckKind::Objects;
        c.count = count_at(2);
      }
    } else if (word == "selected") {
      c.kind = CheckKind::Selected;
      c.count = count_at(2);
    } else if (word == "shown") named(CheckKind::Shown);
    else if (word == "hidden") named(CheckKind::Hidden);
    else if (word == "contains") named(CheckKind::Contains);
    else if (word == "lacks") named(CheckKind::Lacks);
    else if (word == "disabled") named(CheckKind::Disabled);
    else if (word == "value") {
      // In `expect value Width 10 within 0.5` the name is word 2, the expected value word 3 and
      // the tolerance word 5. The expected value stays text here; only the tolerance is read as a
      // number.
      named(CheckKind::Value);
      c.text2 = arg(3);
      if (has(4)) {
        if (w_[4] != "within") throw Bad{fmt::format("expect value: {} isn't \"within\"", vask_base::quoted(w_[4]))};
        auto tol = number(arg(5));
        if (!tol) throw Bad{"within wants a number"};
        c.within = *tol;
      }
    } else if (word == "saved") c.kind = CheckKind::Saved;
    else if (word == "unsaved") c.kind = CheckKind::Unsaved;
    else if (word == "file") named(CheckKind::File);
    else if (word == "tool") named(CheckKind::Tool);
    else if (word == "toast") named(CheckKind::Toast);
    else if (word == "font") named(CheckKind::Font);
    else if (word == "tabs") {
      c.kind = CheckKind::Tabs;
      c.count = count_at(2);
    } else if (word == "front") named(CheckKind::Front);
    else if (word == "menu") named(CheckKind::Menu);
    else if (word == "checked") named(CheckKind::Checked);
    else if (word == "unchecked") named(CheckKind::Unchecked);
    else if (word == "greyed") named(CheckKind::Greyed);
    else throw Bad{fmt::format("unknown check {}", word)};
    return c;
  }

  // Step names are matched exactly, case included. Words beyond those a branch reads are ignored,
  // so `press Save now` presses Save.
  Step step() const {
    // `parse` doesn't call this with an empty list, so there is a word 0.
    const std::string& first = w_.at(0);
    if (first == "click" || first == "double-click")
      return step::Click{arg(1), index_at(2), first == "click" ? 1 : 2};
    if (first == "tap" || first == "quick-tap") return step::Tap{arg(1), index_at(2), first == "quick-tap"};
    if (first == "press") return step::Press{arg(1)};
    if (first == "focus") return step::Focus{arg(1)};
    if (first == "key") {
      auto c = combo(arg(1));
      if (auto* e = std::get_if<std::string>(&c)) throw Bad{*e};
      auto [mods, key] = std::get<0>(c);
      return step::KeyPress{mods, key};
    }
    if (first == "type") return step::Type{arg(1)};
    if (first == "set") return step::Set{arg(1), arg(2)};
    if (first == "click-at" || first == "right-click-at" || first == "double-click-at") {
      step::ClickAt s;
      s.at = point_at(1);
      s.modifiers = mods_at(2);
      if (first == "right-click-at") s.button = vask_toolkit::PointerButton::Secondary;
      if (first == "double-click-at") s.clicks = 2;
      return s;
    }
    if (first == "hover-at") return step::HoverAt{point_at(1), mods_at(2)};
    if (first == "drag") {
      step::Drag d;
      d.from = point_at(1);
      d.to = point_at(2);
      // "hold" counts anywhere from word 3 on, but modifiers are read from word 3 alone: `drag 0,0
      // 10,0 shift hold` has both, `drag 0,0 10,0 hold` only the hold.
      for (size_t i = 3; i < w_.size(); ++i)
        if (w_[i] == "hold") d.hold = true;
      if (has(3) && w_[3] != "hold") d.modifiers = mods_text(w_[3]);
      return d;
    }
    if (first == "drag-control") {
      // With fewer than three words there is no word 3 either, so this call throws, and w_[1] and
      // w_[2] below exist.
      if (w_.size() < 3) arg(3);  // the missing-argument error
      step::DragControl d;
      d.name = w_[1];
      const std::string& how = w_[2];
      if (how == "to") {
        d.how = step::DragControl::How::To;
        d.to = point_at(3);
      } else if (how == "by") {
        d.how = step::DragControl::How::By;
        // The offset is written like a point, so the same reader serves; here x and y are
        // distances, not a place.
        Point p = point_at(3);
        d.dx = static_cast<float>(p.x);
        d.dy = static_cast<float>(p.y);
      } else if (how == "to-angle") {
        d.how = step::DragControl::How::ToAngle;
        auto deg = number(arg(3));
        if (!deg) throw Bad{"to-angle wants degrees"};
        d.degrees = *deg;
      } else {
        throw Bad{fmt::format(R"(drag-control wants "to X,Y", "by DX,DY" or "to-angle DEG", not {})",
                              vask_base::quoted(how))};
      }
      d.hold = has(4) && w_[4] == "hold";
      return d;
    }
    if (first == "release") return step::Release{};
    if (first == "drop") {
      // Called only for its throw: a drop needs at least one path, while open-in-finder below
      // accepts none.
      arg(1);
      return step::Drop{paths_from(1)};
    }
    if (first == "open-in-finder") return step::OpenInFinder{paths_from(1)};
    if (first == "answer") {
      const std::string& a = arg(1);
      // Only the exact word "cancel" means no path; a file of that name can be given as
      // "./cancel".
      return step::Answer{a == "cancel" ? std::nullopt : std::optional<std::filesystem::path>(a)};
    }
    if (first == "menu") return step::Menu{arg(1)};
    if (first == "close-window") return step::CloseWindow{};
    if (first == "terminate") return step::Terminate{};
    // A time that `seconds` refuses counts as no time given; `hold` throws for the same text.
    if (first == "wait") return step::Wait{arg(1), has(2) ? seconds(w_[2]) : std::nullopt};
    if (first == "wait-gone") return step::WaitGone{arg(1)};
    if (first == "hold") {
      auto s = seconds(arg(1));
      if (!s) throw Bad{"hold wants seconds"};
      return step::Hold{*s};
    }
    if (first == "screenshot") return step::Screenshot{arg(1)};
    if (first == "expect") return step::Expect{check()};
    if (first == "expect-exit") return step::ExpectExit{};
    if (first == "run") {
      // Uses the line's text, not the words, because splitting has removed the quotes that the
      // JSON needs.
      auto r = run_step(text_);
      if (auto* e = std::get_if<std::string>(&r)) throw Bad{*e};
      auto& [id, params] = std::get<0>(r);
      return step::Run{std::move(id), std::move(params)};
    }
    throw Bad{fmt::format("unknown step {}", first)};
  }

 private:
  // The line before splitting and expansion, for run_step and for the missing-argument message.
  std::string_view text_;
  // Borrowed, as is the text: both must outlive the parser.
  const std::vector<std::string>& w_;
};

}  // namespace

// A comment starts at a space followed by "#" outside quotes: `press Save # now` becomes `press
// Save `, while `type a#b` stays whole. A "#" at the very start isn't cut here; `parse` skips such
// a line itself.
std::string_view cut_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '#')
      return line.substr(0, i);
  }
  return line;
}

// Splits at white space outside quotes, and a closing quote ends a word at once: `a"b c"d` gives
// "ab c" and "d". A quote left open takes the rest of the line as one word.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '"') {
      // Stores the word even when it is empty, so `""` is a way to pass an empty argument. The
      // clear makes the moved-from string usable again.
      if (quoted) out.push_back(std::move(word)), word.clear();
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted) {
      // The length is in bytes and can be more than one, so the whole character is skipped.
      if (size_t n = ws_len_at(line, i)) {
        if (!word.empty()) out.push_back(std::move(word)), word.clear();
        i += n;
        continue;
      }
    }
    word += line[i++];
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Replaces $NAME and ${NAME} with the environment's values. With OUT set to "/tmp", "$OUT/a.prn"
// becomes "/tmp/a.prn" and "${OUT}2" becomes "/tmp2". A value goes straight to the output and is
// not expanded again.
std::string expand(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    std::string_view name;
    size_t next = i + 1;
    bool braced = false;
    if (i + 1 < text.size() && text[i + 1] == '{') {
      size_t close = text.find('}', i + 2);
      if (close != std::string_view::npos) {
        name = text.substr(i + 2, close - i - 2);
        next = close + 1;
        braced = true;
      }
    } else {
      size_t j = i + 1;
      while (j < text.size() && is_name_char(text[j])) ++j;
      name = text.substr(i + 1, j - i - 1);
      next = j;
    }
    // Only the first character is tested, which matters for braced names: "${a-b}" is looked up as
    // "a-b". "$5", "${}" and a "$" at the end fail the test and stay as written.
    const bool valid = !name.empty() && (name[0] == '_' || (ascii_lower(name[0]) >= 'a' && ascii_lower(name[0]) <= 'z'));
    if (!valid) {
      // A braced name that isn't one is kept whole: a "$" inside it is text too.
      if (braced && !name.empty()) {
        out += text.substr(i, next - i);
        i = next;
      } else {
        out += '$';
        ++i;
      }
      continue;
    }
    const std::string key(name);
    // No variable's name holds "=" or NUL; getenv would match a prefix of another's entry.
    const bool nameable = key.find_first_of(std::string_view("=\0", 2)) == std::string::npos;
    // A variable that is unset, or whose value isn't UTF-8, adds nothing, and its name still
    // vanishes from the text.
    if (const char* v = nameable ? std::getenv(key.c_str()) : nullptr; v && vask_base::valid_utf8(v)) out += v;
    i = next;
  }
  return out;
}

// Letter case doesn't matter, repeats do no harm, and an empty list gives no modifiers. The first
// unknown word ends the reading with an error text.
std::variant<Modifiers, std::string> modifiers(const std::vector<std::string>& ws) {
  Modifiers m;
  for (const auto& w : ws) {
    const std::string l = lower(w);
    // Both fields are set together, so code that looks at either one sees the key.
    if (l == "cmd" || l == "command") m.mac_cmd = m.command = true;
    else if (l == "ctrl" || l == "control") m.ctrl = true;
    else if (l == "alt" || l == "opt" || l == "option") m.alt = true;
    else if (l == "shift") m.shift = true;
    else return fmt::format("unknown modifier {}", l);
  }
  return m;
}

// The last piece is the key and those before it are modifiers: "cmd+shift+s" is the key "s" with
// two modifiers.
std::variant<std::pair<Modifiers, Key>, std::string> combo(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // There is a last piece even for an empty text, since the loop stores one at the end of the
  // input.
  const std::string key_text = pieces.back();
  pieces.pop_back();
  auto m = modifiers(pieces);
  if (auto* e = std::get_if<std::string>(&m)) return *e;
  auto key = vask_toolkit::key_from_name(key_text);
  if (!key) return fmt::format("unknown key {}", key_text);
  return std::pair{std::get<Modifiers>(m), *key};
}

// Splits at the first comma and trims both sides, so "12.5, 40" is x 12.5 and y 40, in
// millimetres.
std::variant<Point, std::string> point(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return fmt::format("{}: expected x,y in mm", text);
  auto x = number(trim(text.substr(0, comma)));
  if (!x) return fmt::format("{}: bad x", text);
  auto y = number(trim(text.substr(comma + 1)));
  if (!y) return fmt::format("{}: bad y", text);
  return Point{*x, *y};
}

// Zero is allowed; negative, infinite and NaN values are refused, so callers get a duration they
// can wait for.
std::optional<double> seconds(std::string_view text) {
  auto v = number(text);
  if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
  return *v;
}

namespace {

// Where the line's first word, as `words` reads it, ends: at white space outside quotes or
// at the quote that closes it.
size_t first_word_end(std::string_view line) {
  // Has to agree with `words` on where a word ends, or run_step would cut the id in the wrong
  // place: `run x` gives 3 and `"run" x` gives 5.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      if (quoted) return i + 1;
      quoted = true;
    } else if (!quoted && i > 0 && ws_len_at(line, i)) {
      return i;
    }
  }
  return line.size();
}

}  // namespace

// Returns the command's id and its parameters, or an error text. From `run "file.save" {"path":
// "$OUT/a.prn"}` it skips `run`, takes file.save as the id, reads the rest as JSON and only then
// expands the path.
std::variant<std::pair<std::string, vask_base::Node>, std::string> run_step(std::string_view line) {
  // The step word as written is skipped whole: "run" in quotes or from a variable too.
  std::string_view rest = trim(line);
  rest = trim(rest.substr(first_word_end(rest)));
  std::string_view id;
  // A quoted id may hold white space; an unquoted one ends at the first white space.
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::string("run: the command's id has no closing quote");
    id = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  } else {
    size_t end = 0;
    while (end < rest.size() && ws_len_at(rest, end) == 0) ++end;
    id = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  std::string ident = expand(id);
  // Covers a missing id, an empty pair of quotes and an id made only of a variable with no value.
  if (ident.empty())
    return std::string(R"(run wants a command's id: run "file.save" {"path": "$OUT/a.prn"})");
  rest = trim(rest);
  // Without parameters the command gets an empty table, so callers see a table, not a null.
  vask_base::Node params = vask_base::Node::table();
  if (!rest.empty()) {
    try {
      params = vask_base::parse_json(rest);
    } catch (const vask_base::Error& e) {
      return fmt::format("run {}: the params aren't JSON: {}", ident, e.display());
    }
    expand_strings(params);
  }
  return std::pair{std::move(ident), std::move(params)};
}

// `app` may be null; then only the built-in steps are known. One bad line fails the whole script,
// and the lines read before it are dropped.
std::variant<std::vector<Line>, std::string> parse(std::string_view text, App* app) {
  std::vector<Line> lines;
  size_t number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    const bool last = end == text.size();
    start = end + 1;
    // Counts blank and comment lines too, so the number in a message is the one an editor shows.
    ++number;
    // Drops the carriage return of a Windows line ending, which would otherwise be at the line's
    // end.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view trimmed = trim(cut_comment(raw));
    if (!trimmed.empty() && trimmed[0] != '#') {
      std::vector<std::string> ws = words(trimmed);
      // Expanding after the split keeps a value with spaces as one word, and a "#" or a quote in a
      // value has no special meaning.
      for (auto& w : ws) w = expand(w);
      try {
        std::optional<Step> parsed;
        if (app) {
          // The app is asked first, so it can take over a built-in step's name. A std::any becomes
          // its own step and a string is an error; any other answer leaves the line to LineParser.
          ParseAnswer a = app->parse_step(ws);
          if (auto* own = std::get_if<std::any>(&a)) parsed = step::Own{std::move(*own)};
          else if (auto* e = std::get_if<std::string>(&a)) throw Bad{*e};
        }
        if (!parsed) {
          // A line holding just one quote isn't blank yet splits into no words; without this test
          // `step` would look for a word 0 that isn't there.
          if (ws.empty()) throw Bad{fmt::format("unknown step {}", "")};
          parsed = LineParser(trimmed, ws).step();
        }
        // The kept text has its comment cut but its variables unexpanded. It is copied because
        // `trimmed` only points into the caller's text.
        lines.push_back(Line{std::move(*parsed), std::string(trimmed), number});
      } catch (const Bad& b) {
        return fmt::format("line {}: {}", number, b.message);
      }
    }
    if (last) break;
  }
  return lines;
}

}  // namespace vask_workflow::script
