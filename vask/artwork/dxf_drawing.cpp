/*
 * Turns the bytes of an ASCII DXF file into a Drawing in one forward pass. read_drawing vets the
 * raw input and hands the text to Parser, whose run loop passes each section to a handler by name.
 * The handlers share one Pairs cursor with a single pair of lookahead, so each must stop exactly
 * where the next expects to start: after ENDSEC for a section, before the next code 0 pair for an
 * entity. The header sets the text encoding that later names are decoded with, so it takes effect
 * only for sections that follow it. Failures are thrown as DrawingError.
 */
#include "vask/artwork/dxf_drawing.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

// [SECTION] Text decoding
// [SECTION] Group-code pairs
// [SECTION] Sections: HEADER, TABLES, BLOCKS, ENTITIES

namespace vask_artwork::dxf {

// [SECTION] Text decoding

namespace {

// Code points of windows-1252 bytes 0x80 to 0x9F; the five undefined bytes map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

using vask_base::append_utf8;

using vask_base::valid_utf8;

}  // namespace

std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  // The reserve is a lower bound: ASCII text fits exactly, while bytes from 0x80 up take two or
  // three bytes in UTF-8.
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else if (c < 0xA0) {
      append_utf8(out, kCp1252High[c - 0x80]);
    } else {
      // From 0xA0 up a windows-1252 byte equals its Unicode code point, so no table is needed:
      // 0xE9 is U+00E9.
      append_utf8(out, c);
    }
  }
  return out;
}

// [SECTION] Group-code pairs

namespace {

// The value is a view into the input bytes, so a Pair must not outlive them. It keeps its
// surrounding spaces; readers that want a keyword or a number trim it themselves.
struct Pair {
  int code = 0;
  std::string_view value;
  std::size_t line = 0;  // of the group code
};

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A value as it may appear in a message: decoded, cut short, quoted.
std::string shown(std::string_view value) {
  // The cut at 40 bytes comes before decoding. As each byte decodes on its own, it cannot leave
  // half a UTF-8 sequence in the message.
  std::string text = cp1252_to_utf8(value.substr(0, 40));
  if (value.size() > 40) text += "…";
  return vask_base::quoted(text);
}

// Cursor over the code and value line pairs. ahead_ buffers one pair, and the reference peek()
// returns is overwritten by a later read, so callers copy the pair they want to keep.
class Pairs {
 public:
  explicit Pairs(std::string_view text) : text_(text) {}

  const std::optional<Pair>& peek() {
    if (!peeked_) {
      ahead_ = read();
      peeked_ = true;
    }
    return ahead_;
  }
  std::optional<Pair> next() {
    peek();
    // Clearing the flag is enough to consume the pair: ahead_ still holds it for the return, and
    // the next peek() reads over it.
    peeked_ = false;
    return ahead_;
  }
  // The next pair inside a section that must end with ENDSEC.
  Pair need(std::string_view section) {
    std::optional<Pair> p = next();
    if (!p) throw DrawingError(fmt::format("the file ends inside the {} section", section));
    return *p;
  }

 private:
  // Returns nothing only when no characters are left; an empty line is an empty view. A last line
  // without a newline still counts, and pos_ then ends one past the size.
  std::optional<std::string_view> line() {
    if (pos_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }

  std::optional<Pair> read() {
    // Trailing blank lines count as the end of the file, while a blank line before further pairs
    // is read as a group code and refused. The min is needed because line() can leave pos_ past
    // the end, where substr would throw std::out_of_range.
    if (trim(text_.substr(std::min(pos_, text_.size()))).empty()) return std::nullopt;
    const std::optional<std::string_view> code_line = line();
    // line_ has just been raised, so this is the 1-based line of the code. The value sits one line
    // below, hence the line + 1 in the number errors.
    const std::size_t at = line_;
    const std::string_view c = trim(*code_line);
    int code = 0;
    const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), code);
    // The whole trimmed line must be used up, so 10x is refused instead of being read as 10.
    if (c.empty() || ec != std::errc() || ptr != c.data() + c.size()) {
      throw DrawingError(fmt::format("line {}: expected a group code, found {}", at, shown(*code_line)));
    }
    const std::optional<std::string_view> value = line();
    // An empty value line passes; only a code with nothing after it fails here.
    if (!value) throw DrawingError(fmt::format("line {}: the file ends after group code {}", at, code));
    return Pair{code, *value, at};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  bool peeked_ = false;
  std::optional<Pair> ahead_;
};

double to_double(const Pair& p) {
  std::string_view s = trim(p.value);
  // std::from_chars accepts a leading minus but not a plus, so one plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range && ptr == s.data() + s.size()) {
    // Too small to hold is zero; too large to hold is refused like any non-finite value. The
    // digits tell which: 0.000…1 has no exponent, 1000…e-1 a negative one.
    if (!vask_base::decimal_overflows(s)) return 0;
    throw DrawingError(fmt::format("line {}: the number {} is out of range", p.line + 1, shown(p.value)));
  }
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
    throw DrawingError(fmt::format("line {}: expected a number, found {}", p.line + 1, shown(p.value)));
  }
  // std::from_chars also reads inf and nan as numbers, so they get past the syntax check and have
  // to be stopped here.
  if (!std::isfinite(v)) {
    throw DrawingError(fmt::format("line {}: {} is not a finite number", p.line + 1, shown(p.value)));
  }
  return v;
}

template <class I>
I to_int(const Pair& p) {
  const std::string_view s = trim(p.value);
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
    throw DrawingError(fmt::format("line {}: expected a whole number, found {}", p.line + 1, shown(p.value)));
  }
  if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max()) {
    throw DrawingError(fmt::format("line {}: {} is out of range for group code {}", p.line + 1, v, p.code));
  }
  return static_cast<I>(v);
}

// [SECTION] Sections: HEADER, TABLES, BLOCKS, ENTITIES

class Parser {
 public:
  explicit Parser(std::string_view text) : pairs_(text) {}

  Drawing run() {
    bool any = false;
    while (true) {
      std::optional<Pair> p = pairs_.next();
      if (!p) break;
      // Comments (code 999) are skipped here only between sections. Inside a section no handler
      // acts on that code, so it drops out there by itself.
      if (p->code == 999) continue;
      const std::string_view word = trim(p->value);
      if (p->code != 0 || (word != "SECTION" && word != "EOF")) {
        throw DrawingError(fmt::format("line {}: expected a SECTION, found group code {} {}", p->line, p->code,
                                       shown(p->value)));
      }
      // Whatever follows EOF is never read. A missing EOF is accepted too, since running out of
      // pairs also ends the loop.
      if (word == "EOF") break;
      any = true;
      std::optional<Pair> name = pairs_.next();
      if (!name || name->code != 2) throw DrawingError(fmt::format("line {}: the section has no name", p->line));
      const std::string_view section = trim(name->value);
      if (section == "HEADER") {
        header();
      } else if (section == "TABLES") {
        tables();
      } else if (section == "BLOCKS") {
        blocks();
      } else if (section == "ENTITIES") {
        entities(drawing_.entities, "ENTITIES", false);
      } else {
        skip_section(section);
      }
    }
    // Reached, for example, by a file that holds nothing but EOF or comments.
    if (!any) throw DrawingError("the file has no sections");
    // A member is not moved implicitly on return, so the move is spelled out to avoid copying the
    // drawing. It empties the parser, so run() is good for one call.
    return std::move(drawing_);
  }

 private:
  // Callers count before they store, so the limit stops growth before the vector grows. The total
  // covers the whole file, not one entity, and also takes in layers and blocks.
  void count(std::size_t n = 1) {
    items_ += n;
    if (items_ > kMaxItems) {
      throw DrawingError(fmt::format("the drawing has more than {} entities and points", kMaxItems));
    }
  }

  std::string text(std::string_view value) const {
    if (utf8_ && valid_utf8(value)) return std::string(value);
    return cp1252_to_utf8(value);
  }

  // Only a code 0 pair can end a section; the word ENDSEC under another code is ordinary text.
  static bool ends_section(const Pair& p) { return p.code == 0 && trim(p.value) == "ENDSEC"; }

  void skip_section(std::string_view section) {
    const std::string name(section);
    while (!ends_section(pairs_.need(name))) {
    }
  }

  void header() {
    std::string variable;
    while (true) {
      const Pair p = pairs_.need("HEADER");
      if (ends_section(p)) return;
      // Code 9 names a variable and the pairs after it are its values until the next code 9, so
      // the name is remembered across iterations.
      if (p.code == 9) {
        variable = std::string(trim(p.value));
      } else if (variable == "$INSUNITS" && p.code == 70) {
        drawing_.insunits = to_int<std::int16_t>(p);
      } else if (variable == "$ACADVER" && p.code == 1) {
        const std::string_view v = trim(p.value);
        // Comparing as text is enough because the length and prefix are fixed first: AC1018 sorts
        // before AC1021 and AC1032 after it. Any other form leaves the encoding at windows-1252.
        utf8_ = v.size() == 6 && v.starts_with("AC") && v >= "AC1021";
      }
    }
  }

  void tables() {
    // TABLE opens the TableHead state, in which the first code 2 is the name of the table. After
    // that, code 2 belongs to the records, so the state keeps a table name and a layer name apart.
    enum class State { Outside, TableHead, InTable } state = State::Outside;
    bool layer_table = false;
    std::optional<LayerEntry> entry;
    // An entry has no end marker of its own, so it is stored when the next code 0 pair arrives,
    // ENDTAB and ENDSEC included. The reset matters because a moved-from optional is still engaged
    // and would be stored again.
    const auto finish = [&] {
      if (entry) {
        count();
        drawing_.layers.push_back(std::move(*entry));
      }
      entry.reset();
    };
    while (true) {
      const Pair p = pairs_.need("TABLES");
      if (p.code == 0) {
        finish();
        const std::string_view word = trim(p.value);
        if (word == "ENDSEC") return;
        if (word == "TABLE") {
          state = State::TableHead;
        } else if (word == "ENDTAB") {
          state = State::Outside;
          layer_table = false;
        } else if (state != State::Outside && layer_table && word == "LAYER") {
          state = State::InTable;
          entry.emplace();
        } else if (state == State::TableHead) {
          // A record that starts before any table name closes the head, so that its own code 2 is
          // not taken for the name of the table.
          state = State::InTable;
        }
      } else if (p.code == 2 && state == State::TableHead) {
        layer_table = trim(p.value) == "LAYER";
        state = State::InTable;
      } else if (entry && p.code == 2) {
        entry->name = text(p.value);
      } else if (entry && p.code == 62) {
        // Widened before abs so that -32768 has a positive counterpart; -5 becomes 5.
        entry->colour = std::abs(static_cast<std::int32_t>(to_int<std::int16_t>(p)));
      }
    }
  }

  void blocks() {
    while (true) {
      const Pair p = pairs_.need("BLOCKS");
      if (ends_section(p)) return;
      if (p.code != 0 || trim(p.value) != "BLOCK") continue;
      Block block;
      // Reads the block's own fields up to its first entity. If the file ends here the loop just
      // stops, and the need() inside entities() reports it.
      while (pairs_.peek() && pairs_.peek()->code != 0) {
        const Pair q = *pairs_.next();
        if (q.code == 2) block.name = text(q.value);
        else if (q.code == 10) block.base.x = to_double(q);
        else if (q.code == 20) block.base.y = to_double(q);
        else if (q.code == 30) block.base.z = to_double(q);
      }
      count();
      const std::string_view end = entities(block.entities, "BLOCKS", true);
      drawing_.blocks.push_back(std::move(block));
      // A block cut off by ENDSEC is still kept. The marker has already been consumed, so looping
      // on would read into the next section.
      if (end == "ENDSEC") return;
    }
  }

  // Reads entities up to ENDBLK or ENDSEC and returns which one ended them.
  std::string_view entities(std::vector<Entity>& out, std::string_view section, bool in_block) {
    const std::string name(section);
    while (true) {
      const Pair p = pairs_.need(name);
      // Passes over pairs that belong to no entity, such as any between the section name and the
      // first entity.
      if (p.code != 0) continue;
      const std::string_view type = trim(p.value);
      if (type == "ENDSEC") return "ENDSEC";
      if (in_block && type == "ENDBLK") return "ENDBLK";
      std::optional<Entity> e = entity(type);
      if (e) {
        count();
        out.push_back(std::move(*e));
      }
      if (!pairs_.peek()) throw DrawingError(fmt::format("the file ends inside the {} section", section));
    }
  }

  // Skips the group pairs up to the next entity.
  void skip_fields() {
    while (pairs_.peek() && pairs_.peek()->code != 0) pairs_.next();
  }

  // The sub-entities that follow a POLYLINE (VERTEX) or an INSERT (ATTRIB), then SEQEND.
  template <class F>
  void followers(std::string_view type, F&& each) {
    // The callback must consume the fields of its sub-entity up to the next code 0 pair, or the
    // loop stops early. SEQEND is optional: when another entity follows directly, it stays in the
    // lookahead for entities().
    while (pairs_.peek() && pairs_.peek()->code == 0 && trim(pairs_.peek()->value) == type) {
      pairs_.next();
      each();
    }
    if (pairs_.peek() && pairs_.peek()->code == 0 && trim(pairs_.peek()->value) == "SEQEND") {
      pairs_.next();
      skip_fields();
    }
  }

  // Called just after the code 0 pair that names the type. It picks the variant alternative first,
  // which decides the field() overload for every later pair, and returns with the next code 0 pair
  // still unread.
  std::optional<Entity> entity(std::string_view type) {
    Entity e;
    if (type == "LINE") {
      e.type = EntityType::Line;
      e.data = LineData{};
    } else if (type == "ARC" || type == "CIRCLE") {
      e.type = type == "ARC" ? EntityType::Arc : EntityType::Circle;
      e.data = CircleData{};
    } else if (type == "ELLIPSE") {
      e.type = EntityType::Ellipse;
      e.data = EllipseData{};
    } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
      e.type = type == "POLYLINE" ? EntityType::Polyline : EntityType::LwPolyline;
      e.data = PolylineData{};
    } else if (type == "SPLINE") {
      e.type = EntityType::Spline;
      e.data = SplineData{};
    } else if (type == "INSERT") {
      e.type = EntityType::Insert;
      e.data = InsertData{};
    } else if (type == "TEXT" || type == "MTEXT" || type == "ATTRIB" || type == "ATTDEF" || type == "RTEXT" ||
               type == "ARCALIGNEDTEXT") {
      e.type = EntityType::Text;
    } else {
      // The fields of an unknown type must still be consumed, even though nothing is kept.
      skip_fields();
      return std::nullopt;
    }
    bool attributes = false;
    while (pairs_.peek() && pairs_.peek()->code != 0) {
      const Pair p = *pairs_.next();
      switch (p.code) {
        case 8:
          e.layer = text(p.value);
          continue;
        case 67:
          e.paper = to_int<std::int16_t>(p) == 1;
          continue;
        case 60:
          e.invisible = to_int<std::int16_t>(p) == 1;
          continue;
        default:
          break;
      }
      // A POLYLINE's codes 10, 20 and 30 are a location, not a vertex. The PolylineData overload
      // of field() would turn its code 10 into a vertex, so this type has its own reader and takes
      // vertices from the VERTEX records below.
      if (e.type == EntityType::Polyline) {
        polyline_field(std::get<PolylineData>(e.data), p);
      } else {
        std::visit([&](auto& d) { field(d, p, attributes); }, e.data);
      }
    }
    if (e.type == EntityType::Polyline) {
      auto& poly = std::get<PolylineData>(e.data);
      followers("VERTEX", [&] {
        Vertex v;
        while (pairs_.peek() && pairs_.peek()->code != 0) {
          const Pair p = *pairs_.next();
          if (p.code == 10) v.x = to_double(p);
          else if (p.code == 20) v.y = to_double(p);
          else if (p.code == 42) v.bulge = to_double(p);
          else if (p.code == 70) v.flags = to_int<std::int16_t>(p);
        }
        count();
        poly.vertices.push_back(v);
      });
    } else if (e.type == EntityType::Insert && attributes) {
      followers("ATTRIB", [&] { skip_fields(); });
    }
    return e;
  }

  // Components the file leaves out keep their defaults, so an entity without these codes has the
  // normal 0, 0, 1.
  static void normal(Vec3& n, const Pair& p) {
    if (p.code == 210) n.x = to_double(p);
    else if (p.code == 220) n.y = to_double(p);
    else if (p.code == 230) n.z = to_double(p);
  }

  // std::visit needs an overload for every alternative. Text entities hold monostate, so their
  // remaining fields are dropped here.
  void field(std::monostate&, const Pair&, bool&) {}

  void field(LineData& d, const Pair& p, bool&) {
    switch (p.code) {
      case 10: d.start.x = to_double(p); break;
      case 20: d.start.y = to_double(p); break;
      case 30: d.start.z = to_double(p); break;
      case 11: d.end.x = to_double(p); break;
      case 21: d.end.y = to_double(p); break;
      case 31: d.end.z = to_double(p); break;
      default: break;
    }
  }

  void field(CircleData& d, const Pair& p, bool&) {
    switch (p.code) {
      case 10: d.centre.x = to_double(p); break;
      case 20: d.centre.y = to_double(p); break;
      case 30: d.centre.z = to_double(p); break;
      case 40: d.radius = to_double(p); break;
      case 50: d.start = to_double(p); break;
      case 51: d.end = to_double(p); break;
      default: normal(d.normal, p); break;
    }
  }

  // The range uses codes 41 and 42, not 50 and 51 as for arcs; when both are missing the defaults
  // give a full turn.
  void field(EllipseData& d, const Pair& p, bool&) {
    switch (p.code) {
      case 10: d.centre.x = to_double(p); break;
      case 20: d.centre.y = to_double(p); break;
      case 30: d.centre.z = to_double(p); break;
      case 11: d.major.x = to_double(p); break;
      case 21: d.major.y = to_double(p); break;
      case 31: d.major.z = to_double(p); break;
      case 40: d.ratio = to_double(p); break;
      case 41: d.start = to_double(p); break;
      case 42: d.end = to_double(p); break;
      default: normal(d.normal, p); break;
    }
  }

  // A POLYLINE's own fields: flags, the location's z as elevation, the normal.
  static void polyline_field(PolylineData& d, const Pair& p) {
    switch (p.code) {
      case 70: d.flags = to_int<std::int16_t>(p); break;
      case 30: d.elevation = to_double(p); break;
      default: normal(d.normal, p); break;
    }
  }

  void field(PolylineData& d, const Pair& p, bool&) {
    switch (p.code) {
      case 70: d.flags = to_int<std::int16_t>(p); break;
      case 38: d.elevation = to_double(p); break;
      // Code 10 opens a vertex, and codes 20 and 42 fill in the latest one. The pairs 10=1, 20=2,
      // 42=0.5, 10=3 give (1, 2) with bulge 0.5, then (3, 0). A 20 or 42 before any 10 is ignored.
      case 10:
        count();
        d.vertices.push_back(Vertex{to_double(p), 0, 0, 0});
        break;
      case 20:
        if (!d.vertices.empty()) d.vertices.back().y = to_double(p);
        break;
      case 42:
        if (!d.vertices.empty()) d.vertices.back().bulge = to_double(p);
        break;
      default: normal(d.normal, p); break;
    }
  }

  // Control and fit points pair up like polyline vertices: code 10 or 11 adds a point and 20 or 21
  // completes the last one. Their z values are not read.
  void field(SplineData& d, const Pair& p, bool&) {
    switch (p.code) {
      case 70: d.flags = to_int<std::int16_t>(p); break;
      case 71: d.degree = to_int<std::int32_t>(p); break;  // a degree above the points falls back to fit points
      case 40: count(); d.knots.push_back(to_double(p)); break;
      case 41: count(); d.weights.push_back(to_double(p)); break;
      case 10: count(); d.control.push_back({to_double(p), 0}); break;
      case 20: if (!d.control.empty()) d.control.back().y = to_double(p); break;
      case 11: count(); d.fit.push_back({to_double(p), 0}); break;
      case 21: if (!d.fit.empty()) d.fit.back().y = to_double(p); break;
      default: break;
    }
  }

  void field(InsertData& d, const Pair& p, bool& attributes) {
    switch (p.code) {
      case 2: d.block = text(p.value); break;
      case 10: d.at.x = to_double(p); break;
      case 20: d.at.y = to_double(p); break;
      case 30: d.at.z = to_double(p); break;
      case 41: d.sx = to_double(p); break;
      case 42: d.sy = to_double(p); break;
      case 50: d.rotation = to_double(p); break;
      case 70: d.columns = to_int<std::int16_t>(p); break;
      case 71: d.rows = to_int<std::int16_t>(p); break;
      case 44: d.column_spacing = to_double(p); break;
      case 45: d.row_spacing = to_double(p); break;
      // Not stored in the entity: the flag goes back through the reference to entity(), which uses
      // it to decide whether ATTRIB records follow.
      case 66: attributes = to_int<std::int16_t>(p) == 1; break;
      default: normal(d.normal, p); break;
    }
  }

  Pairs pairs_;
  Drawing drawing_;
  bool utf8_ = false;
  std::size_t items_ = 0;
};

}  // namespace

Drawing read_drawing(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxInputBytes) {
    throw DrawingError(fmt::format("the file is larger than {} bytes", kMaxInputBytes));
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The byte order mark goes first, since it would hide the binary signature and spoil the first
  // group code. It does not switch the text to UTF-8; only $ACADVER does.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.starts_with("AutoCAD Binary DXF")) {
    throw DrawingError("it is a binary DXF file; save the drawing as ASCII DXF");
  }
  if (trim(text).empty()) throw DrawingError("the file is empty");
  return Parser(text).run();
}

}  // namespace vask_artwork::dxf
