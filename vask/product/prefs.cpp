/*
 * Describes settings with a schema of pages and fields, and keeps the chosen values in a separate
 * store. A value given to Values::set is looked up in the schema, checked and adjusted by its
 * field's kind, and only then stored; put skips those checks, and defaults and restore_page go
 * through it. The schema also lists pages by group, the fields and sections of a page, and the
 * hits of a word search. For saving, raw and typed entries are merged into one JSON table that
 * goes to write_atomic.
 */
#include "vask/product/prefs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace vask_product::prefs {

// Joins several lambdas into one callable, so std::visit picks the branch by the type held. A kind
// left without a branch fails to compile instead of being skipped at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string_view heading(Group g) {
  switch (g) {
    case Group::Ungrouped: return "";
    case Group::Look: return "Look";
    case Group::Work: return "Work";
    case Group::Input: return "Input";
    case Group::Extend: return "Extend";
  }
  return "";
}

// The wording completes the refusal in Field::accept, as in "size: true isn't a whole number".
std::string_view kind_name(const Kind& k) {
  return std::visit(Overloaded{
                        [](const kind::Bool&) { return std::string_view("true or false"); },
                        [](const kind::Int&) { return std::string_view("whole number"); },
                        [](const kind::Number&) { return std::string_view("number"); },
                        [](const kind::Choice&) { return std::string_view("choice"); },
                        [](const kind::Text&) { return std::string_view("text"); },
                    },
                    k);
}

std::string value_json(const Value& v) {
  return std::visit(Overloaded{
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](int64_t i) { return std::to_string(i); },
                        [](double d) { return vask_base::json_f64(d); },
                        [](const std::string& s) { return vask_base::json_string(s); },
                    },
                    v);
}

// ---------------------------------------------------------------------------------------
// Field

Value Field::accept(const Value& v) const {
  auto refuse = [&]() -> vask_base::Error {
    return vask_base::Error::format("{}: {} isn't a {}", key, value_json(v), kind_name(kind));
  };
  // The field's kind picks the rule, then the value's own type is tested. Numbers out of range are
  // clamped and long text is cut, while a wrong type or an unknown choice throws.
  return std::visit(
      Overloaded{
          [&](const kind::Bool&) -> Value {
            if (std::holds_alternative<bool>(v)) return v;
            throw refuse();
          },
          [&](const kind::Int& k) -> Value {
            // std::clamp requires min <= max. With limits 1 and 10, 0 becomes 1 and 99 becomes 10.
            if (const auto* i = std::get_if<int64_t>(&v)) return std::clamp(*i, k.min, k.max);
            if (const auto* d = std::get_if<double>(&v)) {
              // 3.0 is taken as 3 and 3.5 is refused. Infinity equals its own trunc, so it takes
              // isfinite to keep it out.
              if (!std::isfinite(*d) || std::trunc(*d) != *d) throw refuse();
              // A whole double converts exactly, saturating past the 64-bit range (where
              // the limits clamp it the same way); clamping as doubles would move a limit
              // that no double holds.
              return std::clamp(vask_base::saturating_cast<int64_t>(*d), k.min, k.max);
            }
            throw refuse();
          },
          [&](const kind::Number& k) -> Value {
            // The result is a double even for an integer, so 5 is stored as 5.0. Integers beyond
            // 2^53 may be rounded.
            if (const auto* i = std::get_if<int64_t>(&v))
              return std::clamp(static_cast<double>(*i), k.min, k.max);
            if (const auto* d = std::get_if<double>(&v)) {
              // This has to come before the clamp: NaN compares false with both limits and would
              // pass through unchanged.
              if (!std::isfinite(*d)) throw refuse();
              return std::clamp(*d, k.min, k.max);
            }
            throw refuse();
          },
          [&](const kind::Choice& k) -> Value {
            const auto* s = std::get_if<std::string>(&v);
            if (s == nullptr) throw refuse();
            for (const auto& o : k.options)
              if (o.value == *s) return v;
            throw vask_base::Error(fmt::format("{}: \"{}\" isn't one of its choices", key, *s));
          },
          [&](const kind::Text& k) -> Value {
            const auto* s = std::get_if<std::string>(&v);
            if (s == nullptr) throw refuse();
            return text::cut_chars(*s, k.max_chars);
          },
      },
      kind);
}

// ---------------------------------------------------------------------------------------
// Schema

Schema& Schema::add_page(Page page) {
  // A page with a known id is replaced where it stands, so it keeps its place among the pages of
  // its group.
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == page.id; });
  if (it != pages_.end())
    *it = std::move(page);
  else
    pages_.push_back(std::move(page));
  return *this;
}

// Keys are unique across the whole schema, not per page: adding a known key with another page id
// moves the field to that page.
Schema& Schema::add_field(Field field) {
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.key == field.key; });
  if (it != fields_.end())
    *it = std::move(field);
  else
    fields_.push_back(std::move(field));
  return *this;
}

// The page's fields go with it, so none is left pointing at a missing page.
Schema& Schema::remove_page(std::string_view id) {
  std::erase_if(pages_, [&](const Page& p) { return p.id == id; });
  std::erase_if(fields_, [&](const Field& f) { return f.page == id; });
  return *this;
}

Schema& Schema::remove_field(std::string_view key) {
  std::erase_if(fields_, [&](const Field& f) { return f.key == key; });
  return *this;
}

// The pointer leads into the schema's own storage, so use it before adding or removing pages. Null
// means the id is unknown.
const Page* Schema::page(std::string_view id) const {
  for (const auto& p : pages_)
    if (p.id == id) return &p;
  return nullptr;
}

const Field* Schema::field(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.key == key) return &f;
  return nullptr;
}

std::vector<const Page*> Schema::pages() const {
  std::vector<const Page*> out;
  for (const auto& p : pages_) out.push_back(&p);
  // Groups sort by their enum value. The sort is stable, so pages of one group stay in the order
  // they were added.
  std::stable_sort(out.begin(), out.end(), [](const Page* a, const Page* b) { return a->group < b->group; });
  return out;
}

std::vector<const Field*> Schema::fields_on(std::string_view page) const {
  std::vector<const Field*> out;
  for (const auto& f : fields_)
    if (f.page == page) out.push_back(&f);
  return out;
}

// Sections come in order of first appearance: fields in A, B, A give A, B.
std::vector<std::string> Schema::sections_on(std::string_view page) const {
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (f.page == page && std::find(out.begin(), out.end(), f.section) == out.end()) out.push_back(f.section);
  return out;
}

namespace {

// Full lower case on both sides: a word's capital final sigma must meet its final sigma.
std::string joined_lower(const std::vector<std::string_view>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Query words hold no whitespace, so the space keeps a word from matching across the end of
    // one part and the start of the next.
    if (i) s += ' ';
    s += parts[i];
  }
  return text::lower_full(s);
}

// Each word may appear anywhere, in any order and inside a longer word. An empty word list gives
// true.
bool holds_all(const std::string& haystack, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (haystack.find(w) == std::string::npos) return false;
  return true;
}

}  // namespace

std::vector<PageHits> Schema::search(std::string_view query) const {
  std::vector<std::string> words = text::split_whitespace(query);
  for (auto& w : words) w = text::lower_full(w);
  std::vector<PageHits> out;
  // Without this return a blank query would match every page, as holds_all accepts an empty list.
  if (words.empty()) return out;

  for (const Page* p : pages()) {
    std::vector<std::string_view> page_parts{p->title, p->summary};
    for (const auto& k : p->keywords) page_parts.push_back(k);
    // When the page's own text holds all the words, every field on it is listed without a test of
    // its own.
    PageHits hits{p->id, {}, holds_all(joined_lower(page_parts), words)};

    for (const auto& f : fields_) {
      if (f.page != p->id) continue;
      bool match = hits.page_matched;
      if (!match) {
        // Page title and keywords count for the field too, so "editor font" finds a field labelled
        // Font on a page titled Editor. Of a choice, the labels are searched, not the stored
        // values.
        std::vector<std::string_view> parts{f.label, f.help, f.section, p->title};
        for (const auto& k : p->keywords) parts.push_back(k);
        for (const auto& k : f.keywords) parts.push_back(k);
        if (const auto* c = std::get_if<kind::Choice>(&f.kind))
          for (const auto& o : c->options) parts.push_back(o.label);
        match = holds_all(joined_lower(parts), words);
      }
      if (match) hits.keys.push_back(f.key);
    }
    if (hits.page_matched || !hits.keys.empty()) out.push_back(std::move(hits));
  }
  return out;
}

Values Schema::defaults() const {
  Values v;
  for (const auto& f : fields_)
    if (!v.get(f.key)) v.put(f.key, f.default_value);  // the first field of a key wins
  return v;
}

std::vector<std::string> Schema::restore_page(std::string_view page, Values& values) const {
  std::vector<std::string> changed;
  for (const auto& f : fields_) {
    if (f.page != page) continue;
    const Value* now = values.get(f.key);
    // Values of different types are unequal, so an integer 5 against a default of 5.0 counts as
    // changed.
    if (now != nullptr && *now == f.default_value) continue;
    values.put(f.key, f.default_value);
    changed.push_back(f.key);
  }
  return changed;
}

// ---------------------------------------------------------------------------------------
// Values

bool Values::set(const Schema& schema, std::string_view key, const Value& value) {
  const Field* f = schema.field(key);
  if (f == nullptr) throw vask_base::Error::format("{} isn't a setting", key);
  // accept throws before the store is touched, so a refused value leaves the old one in place.
  Value accepted = f->accept(value);
  auto it = typed_.find(key);
  if (it == typed_.end()) {
    typed_.emplace(std::string(key), std::move(accepted));
    return true;
  }
  // The comparison uses the adjusted value: with a maximum of 10 and 10 stored, setting 99 reports
  // no change.
  const bool changed = !(it->second == accepted);
  it->second = std::move(accepted);
  return changed;
}

// Looks at typed entries only; a key found just among the raw ones gives null.
const Value* Values::get(std::string_view key) const {
  auto it = typed_.find(key);
  return it == typed_.end() ? nullptr : &it->second;
}

bool Values::boolean(std::string_view key) const {
  const Value* v = get(key);
  const bool* b = v ? std::get_if<bool>(v) : nullptr;
  return b != nullptr && *b;
}

void Values::put(std::string key, Value value) { typed_.insert_or_assign(std::move(key), std::move(value)); }

// A raw entry under the same key stays, and to_json then writes that one again.
bool Values::remove(std::string_view key) {
  auto it = typed_.find(key);
  if (it == typed_.end()) return false;
  typed_.erase(it);
  return true;
}

// The result covers both sides: {a:1, b:2} against {b:3, c:4} gives a, b and c. The second loop
// adds only keys missing here, as differing ones are already in.
std::set<std::string> Values::changed_from(const Values& other) const {
  std::set<std::string> out;
  for (const auto& [k, v] : typed_) {
    const Value* o = other.get(k);
    if (o == nullptr || !(*o == v)) out.insert(k);
  }
  for (const auto& [k, v] : other.typed_)
    if (get(k) == nullptr) out.insert(k);
  return out;
}

vask_base::Node Values::to_json() const {
  // Raw entries are JSON values: their objects list keys in byte order too.
  std::map<std::string, vask_base::Node, std::less<>> merged;
  // Raw entries go in first so that a typed value with the same key replaces them.
  for (const auto& [k, n] : raw_) merged.emplace(k, n.table_value());
  for (const auto& [k, v] : typed_) {
    merged.insert_or_assign(k, std::visit(Overloaded{
                                              [](bool b) { return vask_base::Node::boolean(b); },
                                              [](int64_t i) { return vask_base::Node::integer(i); },
                                              [](double d) {
                                                // JSON has no form for NaN or infinity, so a
                                                // default-constructed node takes their place.
                                                return std::isfinite(d) ? vask_base::Node::f64(d)
                                                                        : vask_base::Node();
                                              },
                                              [](const std::string& s) { return vask_base::Node::string(s); },
                                          },
                                          v));
  }
  std::vector<vask_base::Node::Entry> entries;
  entries.reserve(merged.size());
  for (auto& [k, n] : merged) entries.emplace_back(k, std::move(n));
  return vask_base::Node::table(std::move(entries));
}

// The whole text is built before write_atomic is called, so an exception while building it leaves
// the file at path as it was.
void Values::save(const std::filesystem::path& path) const {
  write_atomic(path, vask_base::write_json(to_json(), vask_base::JsonStyle::Pretty));
}

}  // namespace vask_product::prefs
