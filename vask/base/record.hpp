// vask/base/record.hpp: records declared once, read and written as JSON and TOML.
//
// A record type T declares its fields in a specialisation of Record<T>:
//
//   template <> struct vask_base::Record<RollSettings> {
//     static constexpr std::string_view name = "RollSettings";   // "struct RollSettings"
//     static void fields(auto& f) {        // f: a Fields<RollSettings>&
//       f.req("roll_width_mm", &RollSettings::roll_width_mm);
//       f.opt("film_price_per_m", &RollSettings::film_price_per_m);   // default: T{}'s value
//       f.opt("notes", &RollSettings::notes).skip_if_empty();
//       f.deny_unknown();      // unknown keys refused (default: skipped)
//       f.accept_array();      // the record may also be given as an array of its values
//                              // (trailing fields that aren't required may be left off;
//                              // accept_full_array(): every value given)
//     }
//   };
//
// `fields` takes `auto&` so that its body is compiled only in the files that read or write the
// record, not in every file that includes its header (the codec behind each field is costly).
// Defaults come from the default-constructed record, so member initialisers are the defaults.
// Enumerations declare their text forms in Enum<E> (see below). Any other type gets a Codec<V>
// specialisation (read / write / expected) — custom enums with data, untagged forms — and can
// use the Reader's error helpers so the messages stay uniform.
//
// Reading: from_json and from_toml (positions appended to messages: " at line L column C",
// the last byte of the value, key or table concerned), from_node (in-memory tables: none).
// Messages: "missing field `k`", "duplicate field `k`", "unknown field `k`, expected `a` or
// `b`" / "expected one of `a`, `b`, `c`", "unknown variant `v`, expected …", "invalid type:
// string \"x\", expected u32", "invalid value: integer `300`, expected u8", "invalid length 2,
// expected struct X with 3 elements", and the JSON parser's own ("trailing characters" …).
// A float field takes an integer; null reads as absent for std::optional fields; keys match
// exactly; nesting is bounded by the parsers (JSON: 127 levels).
//
// Writing: to_node gives a table in declared field order, each field skipped per its write
// rule; to_json (pretty or compact) and to_toml (document) print it. to_table_value gives the
// in-memory table form: keys in byte order, 32-bit floats widened.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/base/node.hpp"
#include "vask/base/toml.hpp"

namespace vask_base {

// [SECTION] Reading context and error helpers

enum class Source : uint8_t { Json, Toml, Table };

// A file a table was read from, for located reading: `kind` and `path` name it ("media",
// "dtf-x.toml" as the user wrote it), `prefix` is the key path of the record's root in it
// ("printer." in the calibration overrides).
struct SourceFile {
  std::string kind;
  std::string path;
  std::string prefix;
};

class Reader {
 public:
  explicit Reader(Source source) : source_(source) {}
  // Located reading of a table whose positions are tagged with indices into `files`
  // (tag_file; untagged positions are in files[0]): every error names the file, the line and
  // the key ("x.toml line 5: `prn.xdpi`: invalid type: …"), and a key no record names is
  // warned about (vask/base/warnings.hpp) with the nearest key the table has.
  Reader(Source source, std::span<const SourceFile> files) : source_(source), files_(files) {}
  Source source() const { return source_; }
  bool located() const { return !files_.empty(); }

  // Throws Error(message), with " at line L column C" when reading JSON or TOML text and `at`
  // is known.
  [[noreturn]] void fail(const Pos& at, std::string message) const;
  // Fails with the parser's reason when `n` holds what no field can take (Node::unreadable);
  // every codec that takes a number or a text asks.
  void readable(const Node& n) const {
    if (n.unreadable) fail(n.pos, n.unreadable);
  }
  [[noreturn]] void invalid_type(const Node& found, std::string_view expected) const;
  [[noreturn]] void invalid_value(const Node& found, std::string_view expected) const;
  [[noreturn]] void invalid_length(const Node& at, size_t count, std::string_view expected) const;
  [[noreturn]] void missing_field(const Node& table, std::string_view key) const;
  [[noreturn]] void duplicate_field(const Node& value, std::string_view key) const;
  [[noreturn]] void unknown_field(const Node& value, std::string_view key,
                                  std::span<const std::string_view> expected) const;
  [[noreturn]] void unknown_variant(const Node& at, std::string_view variant,
                                    std::span<const std::string_view> expected) const;
  // A key the table doesn't name, skipped: warned when reading located.
  void skipped_field(const Node& value, std::string_view key, std::span<const std::string_view> names) const;
  // A warning about the value at `at` ("… line L: `key` …"), when reading located.
  void note(const Node& at, std::string_view text) const;

  // The key path being read ("prn.xdpi", "channels[2].name"), for messages.
  class Step {
   public:
    Step(const Reader& r, std::string_view key) : r_(r) { r_.path_.push_back({key, 0, false}); }
    Step(const Reader& r, size_t index) : r_(r) { r_.path_.push_back({{}, index, true}); }
    ~Step() { r_.path_.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    const Reader& r_;
  };
  std::string key_path(std::string_view last = {}) const;

 private:
  struct Seg {
    std::string_view key;
    size_t index;
    bool is_index;
  };
  const SourceFile* file_of(const Pos& at) const;

  Source source_;
  std::span<const SourceFile> files_;
  mutable std::vector<Seg> path_;
};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// [SECTION] Codecs of field types

template <class V, class = void>
struct Codec;  // static void read(const Node&, V&, const Reader&); static Node write(const V&);
               // static std::string expected();

template <class T>
struct Record;  // specialised per record type (see the top of this file)

template <class E>
struct Enum;  // static constexpr std::string_view name; static constexpr std::array<std::pair<E,
              // std::string_view>, N> values;  (declaration order)

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::name)>> : std::true_type {};

template <class T, class = void>
struct is_enum_def : std::false_type {};
template <class T>
struct is_enum_def<T, std::void_t<decltype(Enum<T>::values)>> : std::true_type {};

template <>
struct Codec<bool> {
  static void read(const Node& n, bool& v, const Reader& r);
  static Node write(bool v) { return Node::boolean(v); }
  static std::string expected() { return "a boolean"; }
};

template <>
struct Codec<std::string> {
  static void read(const Node& n, std::string& v, const Reader& r);
  static Node write(const std::string& v) { return Node::string(v); }
  static std::string expected() { return "a string"; }
};

namespace detail {
void read_signed(const Node& n, int64_t& v, int64_t lo, int64_t hi, const char* name, const Reader& r);
void read_unsigned(const Node& n, uint64_t& v, uint64_t hi, const char* name, const Reader& r);
double read_float(const Node& n, const char* name, const Reader& r);
template <class I>
constexpr const char* int_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static void read(const Node& n, I& v, const Reader& r) {
    if constexpr (std::is_signed_v<I>) {
      int64_t x;
      detail::read_signed(n, x, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), detail::int_name<I>(), r);
      v = static_cast<I>(x);
    } else {
      uint64_t x;
      detail::read_unsigned(n, x, std::numeric_limits<I>::max(), detail::int_name<I>(), r);
      v = static_cast<I>(x);
    }
  }
  static Node write(I v) {
    if constexpr (std::is_signed_v<I>) return Node::integer(v);
    else return Node::uinteger(v);
  }
  static std::string expected() { return detail::int_name<I>(); }
};

template <>
struct Codec<double> {
  static void read(const Node& n, double& v, const Reader& r) { v = detail::read_float(n, "f64", r); }
  static Node write(double v) { return Node::f64(v); }
  static std::string expected() { return "f64"; }
};

template <>
struct Codec<float> {
  static void read(const Node& n, float& v, const Reader& r) {
    const double d = detail::read_float(n, "f32", r);
    // An integer is rounded to single precision once: through a double, one above 2^53 would
    // be rounded twice and could land on the wrong neighbour.
    if (n.is_int()) v = n.big_unsigned() ? static_cast<float>(n.as_uint()) : static_cast<float>(n.as_int());
    else v = static_cast<float>(d);
  }
  static Node write(float v) { return Node::f32(v); }
  static std::string expected() { return "f32"; }
};

template <class V>
struct Codec<std::optional<V>> {
  static void read(const Node& n, std::optional<V>& v, const Reader& r) {
    if (n.is_null()) {
      v.reset();
      return;
    }
    V x{};
    Codec<V>::read(n, x, r);
    v = std::move(x);
  }
  static Node write(const std::optional<V>& v) { return v ? Codec<V>::write(*v) : Node(); }
  static std::string expected() { return Codec<V>::expected(); }
};

template <class V>
struct Codec<std::vector<V>> {
  static void read(const Node& n, std::vector<V>& v, const Reader& r) {
    if (!n.is_array()) r.invalid_type(n, "a sequence");
    v.clear();
    v.reserve(n.items().size());
    for (const auto& item : n.items()) {
      V x{};
      Reader::Step step(r, v.size());
      Codec<V>::read(item, x, r);
      v.push_back(std::move(x));
    }
  }
  static Node write(const std::vector<V>& v) {
    Node out = Node::array();
    for (const auto& x : v) out.push(Codec<V>::write(x));
    return out;
  }
  static std::string expected() { return "a sequence"; }
};

template <class V, size_t N>
struct Codec<std::array<V, N>> {
  static void read(const Node& n, std::array<V, N>& v, const Reader& r) {
    if (!n.is_array()) r.invalid_type(n, expected());
    if (n.items().size() != N) r.invalid_length(n, n.items().size(), expected());
    for (size_t k = 0; k < N; ++k) {
      Reader::Step step(r, k);
      Codec<V>::read(n.items()[k], v[k], r);
    }
  }
  static Node write(const std::array<V, N>& v) {
    Node out = Node::array();
    for (const auto& x : v) out.push(Codec<V>::write(x));
    return out;
  }
  static std::string expected() { return "an array of length " + std::to_string(N); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static void read(const Node& n, std::pair<A, B>& v, const Reader& r) {
    if (!n.is_array()) r.invalid_type(n, expected());
    if (n.items().size() != 2) r.invalid_length(n, n.items().size(), expected());
    Codec<A>::read(n.items()[0], v.first, r);
    Codec<B>::read(n.items()[1], v.second, r);
  }
  static Node write(const std::pair<A, B>& v) {
    return Node::array({Codec<A>::write(v.first), Codec<B>::write(v.second)});
  }
  static std::string expected() { return "a tuple of size 2"; }
};

// Sets: read from an array (repeats fold), written in sorted order.
template <class V>
struct Codec<std::set<V>> {
  static void read(const Node& n, std::set<V>& v, const Reader& r) {
    if (!n.is_array()) r.invalid_type(n, "a sequence");
    v.clear();
    for (const auto& item : n.items()) {
      V x{};
      Codec<V>::read(item, x, r);
      v.insert(std::move(x));
    }
  }
  static Node write(const std::set<V>& v) {
    Node out = Node::array();
    for (const auto& x : v) out.push(Codec<V>::write(x));
    return out;
  }
  static std::string expected() { return "a sequence"; }
};

// Maps with text keys: read from a table (a repeated key: the last wins), written in key order.
template <class V>
struct Codec<std::map<std::string, V>> {
  static void read(const Node& n, std::map<std::string, V>& v, const Reader& r) {
    r.readable(n);
    if (!n.is_table()) r.invalid_type(n, "a map");
    v.clear();
    for (const auto& [k, item] : n.entries()) {
      V x{};
      Reader::Step step(r, k);
      Codec<V>::read(item, x, r);
      v.insert_or_assign(k, std::move(x));
    }
  }
  static Node write(const std::map<std::string, V>& v) {
    Node out = Node::table();
    for (const auto& [k, x] : v) out.entries().emplace_back(k, Codec<V>::write(x));
    return out;
  }
  static std::string expected() { return "a map"; }
};

// [SECTION] Enumerations by their text forms

namespace detail {
// Reads a unit variant name: a string, or a one-entry table {"name": null} (JSON) /
// {name = {}} (TOML), with each format's own messages for other forms.
const std::string& variant_name(const Node& n, std::string_view enum_name, const Reader& r);
}  // namespace detail

template <class E>
struct Codec<E, std::enable_if_t<is_enum_def<E>::value>> {
  static void read(const Node& n, E& v, const Reader& r) {
    const std::string& s = detail::variant_name(n, Enum<E>::name, r);
    for (const auto& [value, text] : Enum<E>::values) {
      if (text == s) {
        v = value;
        return;
      }
    }
    std::array<std::string_view, Enum<E>::values.size()> names;
    for (size_t k = 0; k < names.size(); ++k) names[k] = Enum<E>::values[k].second;
    r.unknown_variant(n, s, names);
  }
  static Node write(E v) { return Node::string(std::string(text(v))); }
  static std::string expected() { return "enum " + std::string(Enum<E>::name); }
  static std::string_view text(E v) {
    for (const auto& [value, t] : Enum<E>::values)
      if (value == v) return t;
    return {};
  }
};

// The text form of an enumeration value.
template <class E>
std::string_view enum_text(E v) {
  return Codec<E>::text(v);
}

// [SECTION] Records

template <class T>
class Fields {
 public:
  struct Field {
    std::string_view key;
    bool required = false;
    std::function<void(const Node&, T&, const Reader&)> read;
    std::function<Node(const T&)> write;
    std::function<bool(const T&)> skip;  // write rule; empty: always written

    Field& skip_if(std::function<bool(const T&)> pred) {
      skip = std::move(pred);
      return *this;
    }
  };

  template <class M>
  Field& req(std::string_view key, M T::*member) {
    return add(key, member, true);
  }
  template <class M>
  Field& opt(std::string_view key, M T::*member) {
    return add(key, member, false);
  }
  // Written only when the member differs from the default record's.
  template <class M>
  Field& opt_skip_default(std::string_view key, M T::*member) {
    Field& f = add(key, member, false);
    f.skip = [member](const T& t) { return t.*member == T{}.*member; };
    return f;
  }
  // Written only when the member is set / not empty (optionals, containers, text).
  template <class M>
  Field& opt_skip_empty(std::string_view key, M T::*member) {
    Field& f = add(key, member, false);
    f.skip = [member](const T& t) {
      if constexpr (requires { (t.*member).has_value(); }) return !(t.*member).has_value();
      else return (t.*member).empty();
    };
    return f;
  }
  // A field read and written by hand (a field whose form is not its member's type).
  Field& custom(std::string_view key, bool required, std::function<void(const Node&, T&, const Reader&)> read,
                std::function<Node(const T&)> write) {
    fields_.push_back(Field{key, required, std::move(read), std::move(write), {}});
    return fields_.back();
  }

  void deny_unknown() { deny_unknown_ = true; }
  void accept_array() { accept_array_ = true; }
  // As an array, every value must be there, defaults and optionals too.
  void accept_full_array() {
    accept_array_ = true;
    full_array_ = true;
  }

  const std::vector<Field>& all() const { return fields_; }
  bool denies_unknown() const { return deny_unknown_; }
  bool accepts_array() const { return accept_array_; }
  bool needs_full_array() const { return full_array_; }

 private:
  template <class M>
  Field& add(std::string_view key, M T::*member, bool required) {
    fields_.push_back(Field{
        key, required, [member](const Node& n, T& t, const Reader& r) { Codec<M>::read(n, t.*member, r); },
        [member](const T& t) { return Codec<M>::write(t.*member); }, {}});
    return fields_.back();
  }

  std::vector<Field> fields_;
  bool deny_unknown_ = false;
  bool accept_array_ = false;
  bool full_array_ = false;
};

// Kept for the life of the process, never destroyed: a thread still reading a record while
// the process exits (a detached worker) must not find its table freed under it.
template <class T>
const Fields<T>& fields_of() {
  static const Fields<T>& f = *[] {
    auto* x = new Fields<T>;
    Record<T>::fields(*x);
    return x;
  }();
  return f;
}

namespace detail {
std::string array_text(std::string_view name, size_t count);
}

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
  static std::string expected() { return "struct " + std::string(Record<T>::name); }

  static void read(const Node& n, T& out, const Reader& r) {
    const Fields<T>& f = fields_of<T>();
    const auto& fields = f.all();
    T t{};
    r.readable(n);  // a key that isn't text: its own keys are read here
    if (n.is_table()) {
      std::vector<bool> seen(fields.size(), false);
      for (const auto& [key, value] : n.entries()) {
        size_t idx = fields.size();
        for (size_t k = 0; k < fields.size(); ++k)
          if (fields[k].key == key) {
            idx = k;
            break;
          }
        if (idx == fields.size()) {
          if (f.denies_unknown() || r.located()) {
            std::vector<std::string_view> names;
            for (const auto& fd : fields) names.push_back(fd.key);
            if (f.denies_unknown()) r.unknown_field(value, key, names);
            r.skipped_field(value, key, names);
          }
          continue;
        }
        if (seen[idx]) r.duplicate_field(value, key);
        seen[idx] = true;
        Reader::Step step(r, fields[idx].key);
        r.readable(value);
        fields[idx].read(value, t, r);
      }
      for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k].required && !seen[k]) r.missing_field(n, fields[k].key);
    } else if (n.is_array() && f.accepts_array()) {
      const auto& items = n.items();
      const std::string text = detail::array_text(Record<T>::name, fields.size());
      for (size_t k = 0; k < fields.size(); ++k) {
        Reader::Step step(r, fields[k].key);
        if (k < items.size()) {
          r.readable(items[k]);
          fields[k].read(items[k], t, r);
        }
        else if (fields[k].required || f.needs_full_array()) r.invalid_length(n, items.size(), text);
      }
      if (items.size() > fields.size()) r.invalid_length(n, items.size(), text);
    } else {
      r.invalid_type(n, expected());
    }
    out = std::move(t);
  }

  static Node write(const T& t) {
    Node out = Node::table();
    for (const auto& fd : fields_of<T>().all()) {
      if (fd.skip && fd.skip(t)) continue;
      out.entries().emplace_back(std::string(fd.key), fd.write(t));
    }
    return out;
  }
};

// [SECTION] Entry points

template <class T>
T from_node(const Node& n, Source source = Source::Table) {
  T t{};
  Codec<T>::read(n, t, Reader(source));
  return t;
}

// Located reading (see Reader): positions tagged with indices into `files`.
template <class T>
T from_node(const Node& n, std::span<const SourceFile> files) {
  T t{};
  Codec<T>::read(n, t, Reader(Source::Toml, files));
  return t;
}

// A key no field names is skipped whatever it holds, a number past the double range too; a
// field that holds one fails with the parser's reason.
template <class T>
T from_json(std::string_view text) {
  return from_node<T>(parse_json(text, kJsonDepth, Unreadable::Keep), Source::Json);
}

template <class T>
T from_toml(std::string_view text) {
  return from_node<T>(parse_toml(text), Source::Toml);
}

template <class T>
Node to_node(const T& t) {
  return Codec<T>::write(t);
}

template <class T>
Node to_table_value(const T& t) {
  return to_node(t).table_value();
}

// Pretty unless compact is asked for; no final newline.
template <class T>
std::string to_json(const T& t, bool pretty = true) {
  return write_json(to_node(t), pretty ? JsonStyle::Pretty : JsonStyle::Compact);
}

template <class T>
std::string to_toml(const T& t, bool pretty = true) {
  return write_toml(to_node(t), pretty ? TomlStyle::Pretty : TomlStyle::Compact);
}

}  // namespace vask_base
