/*
 * Turns the bytes of a PDF content stream into a list of operations and writes such a list back as
 * bytes. The parser draws tokens from a lexer and gathers operands until an operator keyword
 * closes the operation; arrays, dictionaries and inline images still being read wait on a stack of
 * frames. An inline image becomes a single BI operation, for which the lexer is moved past the raw
 * data by hand. Malformed input ends in a SyntaxError giving a byte position. The writer escapes
 * whatever the lexer would otherwise read differently, so that names, strings and reals keep their
 * value and kind.
 */
#include "vask/artwork/content_stream.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vask_artwork::content {
namespace {

// Limits the parser's stack and with it the depth to which write_object recurses on parsed
// objects. The 64th open container is accepted and the 65th fails.
constexpr std::size_t kMaxNesting = 64;

bool is_ws(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// A delimiter ends a word without white space, so "12/A" is a number followed by a name.
bool is_delim(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A default token means the end of the input.
struct Token {
  enum class Kind { End, Value, Keyword, ArrayOpen, ArrayClose, DictOpen, DictClose };
  Kind kind = Kind::End;
  Object value;         // Value
  std::string keyword;  // Keyword
  std::size_t at = 0;   // byte position of its start
};

// Holds only a view, so the bytes must outlive the lexer; the tokens own copies of their text.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::size_t pos() const { return i_; }
  void seek(std::size_t i) { i_ = i; }
  std::string_view text() const { return s_; }

  // Being noreturn, it lets the value-returning functions below end in a call to it.
  [[noreturn]] void fail(std::string_view what, std::size_t at) const {
    throw SyntaxError(fmt::format("{} at byte {}", what, at));
  }

  // Skips white space and comments, then reads one token. At the end of the input the position
  // stays put, so further calls return End again.
  Token next() {
    skip_space();
    Token t;
    t.at = i_;
    if (i_ >= s_.size()) return t;
    const char c = s_[i_];
    switch (c) {
      case '(':
        t.kind = Token::Kind::Value;
        t.value.kind = Object::Kind::String;
        t.value.bytes = literal();
        return t;
      case '<':
        // Two angle brackets must be tested for first, as a single one opens a hexadecimal string.
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
          i_ += 2;
          t.kind = Token::Kind::DictOpen;
          return t;
        }
        t.kind = Token::Kind::Value;
        t.value.kind = Object::Kind::String;
        t.value.bytes = hex_string();
        return t;
      case '>':
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
          i_ += 2;
          t.kind = Token::Kind::DictClose;
          return t;
        }
        fail("a lone '>'", i_);
      case '[':
        ++i_;
        t.kind = Token::Kind::ArrayOpen;
        return t;
      case ']':
        ++i_;
        t.kind = Token::Kind::ArrayClose;
        return t;
      // A ')' that belongs to a string is consumed by literal(), so one seen here has no partner.
      case ')':
      case '{':
      case '}':
        fail(fmt::format("an unexpected '{}'", c), i_);
      case '/':
        ++i_;
        t.kind = Token::Kind::Value;
        t.value.kind = Object::Kind::Name;
        t.value.bytes = name();
        return t;
      default:
        break;
    }
    // White space, comments and delimiters have all been dealt with by now, so the word has at
    // least one byte and the lexer always advances.
    const std::size_t start = i_;
    while (i_ < s_.size() && !is_ws(s_[i_]) && !is_delim(s_[i_])) ++i_;
    const std::string_view word = s_.substr(start, i_ - start);
    // Anything that isn't a number, true, false or null becomes a keyword, even "12abc"; no list
    // of known operators is consulted.
    if (number(word, t.value, start)) {
      t.kind = Token::Kind::Value;
    } else if (word == "true" || word == "false") {
      t.kind = Token::Kind::Value;
      t.value.kind = Object::Kind::Bool;
      t.value.boolean = word == "true";
    } else if (word == "null") {
      // Nothing is stored for null, which relies on a default Object being the null object.
      t.kind = Token::Kind::Value;
    } else {
      t.kind = Token::Kind::Keyword;
      t.keyword = std::string(word);
    }
    return t;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;

  void skip_space() {
    while (i_ < s_.size()) {
      if (is_ws(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else {
        return;
      }
    }
  }

  // Starts on the opening bracket and counts nested ones, so "(a(b)c)" gives "a(b)c". Escaped
  // brackets take the other branch and leave the depth alone.
  std::string literal() {
    const std::size_t start = i_++;
    std::string out;
    int depth = 1;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) break;
        const char e = s_[i_++];
        switch (e) {
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          // A backslash before a line end joins the two lines and adds nothing to the string; CR
          // LF counts as one line end.
          case '\r':
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            break;
          case '\n':
            break;
          default:
            // Takes at most three octal digits, so "\0053" is byte 5 followed by the character 3.
            // Three digits can reach 511, and the mask keeps the low eight bits: "\400" gives 0.
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) v = v * 8 + (s_[i_++] - '0');
              out.push_back(static_cast<char>(v & 0xFF));
            } else {
              // Covers escaped brackets and backslashes; for any other character the backslash is
              // simply dropped.
              out.push_back(e);
            }
        }
      } else if (c == '(') {
        ++depth;
        out.push_back(c);
      } else if (c == ')') {
        if (--depth == 0) return out;
        out.push_back(c);
      } else if (c == '\r') {  // an end of line of any kind reads as LF
        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
        out.push_back('\n');
      } else {
        out.push_back(c);
      }
    }
    fail("an unterminated string", start);
  }

  std::string hex_string() {
    const std::size_t start = i_++;
    std::string out;
    // The first digit of a pair while it waits for the second, or -1 when none is waiting.
    int high = -1;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '>') {
        // A missing last digit counts as 0, so "<901>" gives the bytes 0x90 and 0x10.
        if (high >= 0) out.push_back(static_cast<char>(high << 4));
        return out;
      }
      if (is_ws(c)) continue;
      const int v = hex(c);
      if (v < 0) fail("a bad hexadecimal string", start);
      if (high < 0) {
        high = v;
      } else {
        out.push_back(static_cast<char>((high << 4) | v));
        high = -1;
      }
    }
    fail("an unterminated hexadecimal string", start);
  }

  // Called with the slash already consumed. The result can be empty, and through an escape such as
  // "#20" it can contain white space or delimiters.
  std::string name() {
    std::string out;
    while (i_ < s_.size() && !is_ws(s_[i_]) && !is_delim(s_[i_])) {
      const char c = s_[i_];
      // A '#' without two hexadecimal digits after it is kept as an ordinary character.
      if (c == '#' && i_ + 2 < s_.size() && hex(s_[i_ + 1]) >= 0 && hex(s_[i_ + 2]) >= 0) {
        out.push_back(static_cast<char>(hex(s_[i_ + 1]) * 16 + hex(s_[i_ + 2])));
        i_ += 3;
      } else {
        out.push_back(c);
        ++i_;
      }
    }
    return out;
  }

  // Returns false for a word that isn't shaped like a number, leaving `out` untouched, but throws
  // when the shape is right and the value is too large for a double.
  bool number(std::string_view w, Object& out, std::size_t at) const {
    std::size_t k = 0;
    if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
    std::size_t digits = 0, dots = 0;
    for (std::size_t j = k; j < w.size(); ++j) {
      if (w[j] >= '0' && w[j] <= '9') ++digits;
      else if (w[j] == '.') ++dots;
      else return false;
    }
    // A bare sign or point has no digit and so becomes a keyword. Past this line the word is not
    // empty, which makes w[0] valid below.
    if (digits == 0 || dots > 1) return false;
    if (dots == 0) {
      std::int64_t v = 0;
      // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
      const char* first = w.data() + (w[0] == '+' ? 1 : 0);
      const auto [end, ec] = std::from_chars(first, w.data() + w.size(), v);
      if (ec == std::errc() && end == w.data() + w.size()) {
        out = Object::integer_of(v);
        return true;
      }
    }
    // Also reached by integers that overflow 64 bits: 9223372036854775808 becomes a real. The copy
    // supplies the terminating NUL that strtod needs and a view lacks.
    const double v = std::strtod(std::string(w).c_str(), nullptr);
    if (!std::isfinite(v)) fail("a number out of range", at);
    out = Object::real_of(v);
    return true;
  }
};

// A container still being read, with the position where it opened for use in error messages.
struct Frame {
  Object object;  // Array, Dict or Image
  std::size_t at;
};

// Puts a finished value where it belongs: among the operands, in the open array, or in the open
// dictionary or image. There, equal counts of keys and items mean that a key is due. For "/W 8",
// /W arrives at 0 and 0 and becomes a key, then 8 arrives at 1 and 0 and becomes its item.
void add(std::vector<Frame>& stack, std::vector<Object>& operands, Object v, const Lexer& lex, std::size_t at) {
  if (stack.empty()) {
    operands.push_back(std::move(v));
    return;
  }
  Object& top = stack.back().object;
  if (top.kind == Object::Kind::Array) {
    top.items.push_back(std::move(v));
  } else if (top.keys.size() == top.items.size()) {
    if (v.kind != Object::Kind::Name) lex.fail("a dictionary key that isn't a name", at);
    top.keys.push_back(std::move(v.bytes));
  } else {
    top.items.push_back(std::move(v));
  }
}

bool ends_token(std::string_view s, std::size_t i) { return i >= s.size() || is_ws(s[i]) || is_delim(s[i]); }

// The image data after ID; the lexer is left after EI.
std::string image_data(Lexer& lex, const Object& dict, std::size_t id_at) {
  const std::string_view s = lex.text();
  std::size_t start = lex.pos();
  // One white-space byte separates ID from the data; any after it already belong to the image.
  if (start < s.size() && is_ws(s[start])) ++start;
  const Object* length = dict.get("L");
  if (!length) length = dict.get("Length");
  // The declared length is compared with what remains instead of being added to `start`, so a huge
  // value can't overflow.
  if (length && length->kind == Object::Kind::Int && length->integer >= 0 &&
      static_cast<std::uint64_t>(length->integer) <= s.size() - start) {
    std::size_t j = start + static_cast<std::size_t>(length->integer);
    while (j < s.size() && is_ws(s[j])) ++j;
    // The length is believed only if EI follows, after optional white space. It is tried before
    // the search because image data can itself contain the bytes EI; a wrong length isn't an error
    // but leads to the search.
    if (s.substr(j, 2) == "EI" && ends_token(s, j + 2)) {
      lex.seek(j + 2);
      return std::string(s.substr(start, static_cast<std::size_t>(length->integer)));
    }
  }
  for (std::size_t j = start; j + 2 <= s.size(); ++j) {
    if (s[j] != 'E' || s[j + 1] != 'I' || !ends_token(s, j + 2)) continue;
    // Without a usable length, EI counts only as a word of its own, at the very start or after
    // white space.
    if (j != start && !is_ws(s[j - 1])) continue;
    lex.seek(j + 2);
    // Leaves out the white-space byte before EI: for "ab\nEI" with start 0, j is 3 and the length
    // 3 - 1 - 0 = 2. When EI comes at once there is no such byte, and the subtraction would wrap
    // around.
    return std::string(s.substr(start, j == start ? 0 : j - 1 - start));
  }
  lex.fail("an inline image without EI", id_at);
}

// Declared ahead because it and write_dict_entries call each other.
void write_object(std::string& out, const Object& o);

// Writes the escapes that Lexer::name undoes; a space, for instance, becomes "#20".
void write_name(std::string& out, std::string_view n) {
  out.push_back('/');
  for (const char c : n) {
    // Where char is signed, bytes from 128 up would be negative, so the tests and the format use
    // the unsigned value.
    const auto u = static_cast<unsigned char>(c);
    if (u > 32 && u < 127 && !is_delim(c) && c != '#') out.push_back(c);
    else out += fmt::format("#{:02X}", u);
  }
}

void write_dict_entries(std::string& out, const Object& o) {
  for (std::size_t i = 0; i < o.keys.size(); ++i) {
    write_name(out, o.keys[i]);
    out.push_back(' ');
    // An object built by hand may have more keys than items; such a key is written without a
    // value.
    if (i < o.items.size()) write_object(out, o.items[i]);
    out.push_back(' ');
  }
}

void write_object(std::string& out, const Object& o) {
  switch (o.kind) {
    case Object::Kind::Null:
      out += "null";
      break;
    case Object::Kind::Bool:
      out += o.boolean ? "true" : "false";
      break;
    case Object::Kind::Int:
      out += std::to_string(o.integer);
      break;
    case Object::Kind::Real: {
      // Fixed notation is used because PDF numbers have no exponent. A finite double then needs
      // fewer than 350 characters, even when very large or very small, so the buffer suffices.
      char buf[512];
      const auto r = std::to_chars(buf, buf + sizeof buf, o.real, std::chars_format::fixed);
      std::string text(buf, r.ptr);
      // A whole value such as 3 comes out as "3" and would be read back as an integer; "3.0" keeps
      // it a real.
      if (text.find('.') == std::string::npos) text += ".0";
      out += text;
      break;
    }
    case Object::Kind::String:
      out.push_back('(');
      for (const char c : o.bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Every bracket is escaped, so the string needn't be balanced to be read back.
        if (c == '(' || c == ')' || c == '\\') {
          out.push_back('\\');
          out.push_back(c);
        } else if (u < 32 || u >= 127) {
          // Always three digits, so that a digit following in the text isn't taken into the
          // escape. This also protects a CR, which the lexer would turn into LF if it stood there
          // unescaped.
          out += fmt::format("\\{:03o}", u);
        } else {
          out.push_back(c);
        }
      }
      out.push_back(')');
      break;
    case Object::Kind::Name:
      write_name(out, o.bytes);
      break;
    case Object::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < o.items.size(); ++i) {
        if (i) out.push_back(' ');
        write_object(out, o.items[i]);
      }
      out.push_back(']');
      break;
    case Object::Kind::Dict:
      out += "<<";
      write_dict_entries(out, o);
      out += ">>";
      break;
    case Object::Kind::Image:
      out += "BI ";
      write_dict_entries(out, o);
      // The one space is the separator image_data skips, and the newline before EI is the byte it
      // leaves out, so the data comes back unchanged.
      out += "ID ";
      out += o.bytes;
      out += "\nEI";
      break;
  }
}

}  // namespace

// The first entry wins when a key is repeated. The pointer leads into this object and is null when
// the key is absent.
const Object* Object::get(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

// Takes the name's plain bytes, without slash or escapes; write_name adds both.
Object Object::name(std::string n) {
  Object o;
  o.kind = Kind::Name;
  o.bytes = std::move(n);
  return o;
}

Object Object::integer_of(std::int64_t v) {
  Object o;
  o.kind = Kind::Int;
  o.integer = v;
  return o;
}

Object Object::real_of(double v) {
  Object o;
  o.kind = Kind::Real;
  o.real = v;
  return o;
}

// Returns all the operations or throws; there is no partial result. The number and kinds of
// operands aren't checked against the operator.
std::vector<Operation> parse(std::string_view bytes) {
  Lexer lex(bytes);
  std::vector<Operation> ops;
  std::vector<Object> operands;
  std::vector<Frame> stack;
  std::size_t operands_at = 0;  // where the pending operands begin
  for (;;) {
    Token t = lex.next();
    // Moves along only while nothing is pending, so it stays at the first operand of the current
    // operation.
    if (stack.empty() && operands.empty()) operands_at = t.at;
    switch (t.kind) {
      case Token::Kind::End:
        // The innermost open container is reported, at the place where it began.
        if (!stack.empty()) {
          lex.fail(stack.back().object.kind == Object::Kind::Array ? "an unterminated array"
                   : stack.back().object.kind == Object::Kind::Dict ? "an unterminated dictionary"
                                                                     : "an inline image without ID",
                   stack.back().at);
        }
        if (!operands.empty()) lex.fail("operands without an operator", operands_at);
        return ops;
      case Token::Kind::Value:
        add(stack, operands, std::move(t.value), lex, t.at);
        break;
      case Token::Kind::ArrayOpen:
      case Token::Kind::DictOpen: {
        if (stack.size() >= kMaxNesting) lex.fail("arrays or dictionaries nested too deeply", t.at);
        Frame f{Object{}, t.at};
        f.object.kind = t.kind == Token::Kind::ArrayOpen ? Object::Kind::Array : Object::Kind::Dict;
        // An array or dictionary can't be a key. Refusing it here reports its opening position,
        // whereas add would notice only when it closes.
        if (!stack.empty() && stack.back().object.kind != Object::Kind::Array &&
            stack.back().object.keys.size() == stack.back().object.items.size()) {
          lex.fail("a dictionary key that isn't a name", t.at);
        }
        stack.push_back(std::move(f));
        break;
      }
      case Token::Kind::ArrayClose:
      case Token::Kind::DictClose: {
        const Object::Kind want = t.kind == Token::Kind::ArrayClose ? Object::Kind::Array : Object::Kind::Dict;
        // The closing bracket must match the innermost container, so "[1 >>" fails, as does either
        // bracket directly inside an inline image.
        if (stack.empty() || stack.back().object.kind != want) {
          lex.fail(want == Object::Kind::Array ? "an unexpected ']'" : "an unexpected '>>'", t.at);
        }
        Object done = std::move(stack.back().object);
        stack.pop_back();
        if (done.kind == Object::Kind::Dict && done.keys.size() != done.items.size()) {
          lex.fail("a dictionary key without a value", t.at);
        }
        // The closed container is now an ordinary value, for its parent if one is open and
        // otherwise for the operands.
        add(stack, operands, std::move(done), lex, t.at);
        break;
      }
      case Token::Kind::Keyword:
        if (!stack.empty()) {
          Frame& top = stack.back();
          // ID ends the image's keys only directly inside the image; within a nested array or
          // dictionary it is an error like any other operator.
          if (top.object.kind == Object::Kind::Image && stack.size() == 1 && t.keyword == "ID") {
            if (top.object.keys.size() != top.object.items.size()) lex.fail("an image key without a value", t.at);
            // The object is moved out before the pop, after which `top` no longer refers to
            // anything.
            Object image = std::move(top.object);
            stack.pop_back();
            // This also moves the lexer past EI, so the loop never sees the data or the EI as
            // tokens.
            image.bytes = image_data(lex, image, t.at);
            // The image goes last, behind any operands that stood before BI; encode looks for it
            // in that place.
            operands.push_back(std::move(image));
            ops.push_back(Operation{"BI", std::move(operands)});
            operands.clear();
            break;
          }
          lex.fail(fmt::format("the operator {} inside an array or dictionary", t.keyword), t.at);
        }
        if (t.keyword == "BI") {
          // The entries that follow are collected by add as in a dictionary, up to ID.
          Frame f{Object{}, t.at};
          f.object.kind = Object::Kind::Image;
          stack.push_back(std::move(f));
          break;
        }
        ops.push_back(Operation{std::move(t.keyword), std::move(operands)});
        // Makes sure the next operation starts with no operands, whatever state the move left the
        // vector in.
        operands.clear();
        break;
    }
  }
}

// Writes one operation after another, operands first, as in "1 0 0 RG" and a newline.
std::string encode(const std::vector<Operation>& operations) {
  std::string out;
  for (const Operation& op : operations) {
    // An image object already writes its own BI and EI, so the operator must not be written again.
    // A BI whose last operand isn't an image is treated like any other operator.
    const bool image = op.op == "BI" && !op.operands.empty() && op.operands.back().kind == Object::Kind::Image;
    for (std::size_t i = 0; i < op.operands.size(); ++i) {
      write_object(out, op.operands[i]);
      out.push_back(image && i + 1 == op.operands.size() ? '\n' : ' ');
    }
    if (!image) {
      out += op.op;
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace vask_artwork::content
