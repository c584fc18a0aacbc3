/*
 * Turns stored registration settings into a checked Registration and back, and gives them
 * diagnostic text. A cutter description is read as a RegistrationFile, whose registration() tests
 * the table and builds one of six variants or throws; JSON goes through the codec at the end,
 * which does not call registration(). The enumerators of MarkSystem, the alternatives of the
 * variant, kSystems and the names in debug_text must keep one common order, because indices are
 * cast from one to the other. The Record specialisations come first, ahead of the codecs that use
 * them.
 */
#include "core/cutter/registration/registration.hpp"

#include <fmt/format.h>

#include "core/cutter/tagged.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

// [SECTION] The variants' own records (read and written only through Registration)

namespace vask_base {

// The order of the field calls is also the order of the array form and of the written keys:
// ["corner-squares", 5, 2] gives size_mm 5 and gap_mm 2. Without deny_unknown, a key such as
// "colour" is skipped here, while MarkSpec refuses it.
template <>
struct Record<reg_detail::r::Registration::CornerSquares> {
  using T = reg_detail::r::Registration::CornerSquares;
  // Messages put "struct" before this name, which is why it starts with "variant": "expected
  // struct variant Registration::CornerSquares with 2 elements".
  static constexpr std::string_view name = "variant Registration::CornerSquares";
  static void fields(Fields<T>& f) {
    f.req("size_mm", &T::size_mm);
    f.req("gap_mm", &T::gap_mm);
    f.accept_array();
  }
};

template <>
struct Record<reg_detail::r::Registration::PointsQr> {
  using T = reg_detail::r::Registration::PointsQr;
  static constexpr std::string_view name = "variant Registration::PointsQr";
  static void fields(Fields<T>& f) {
    f.req("mark", &T::mark);
    f.req("code", &T::code);
    // When left out, per_page keeps the member's initialiser, false. In the array form it is the
    // last value, so it may be missing from the end.
    f.opt("per_page", &T::per_page);
    f.accept_array();
  }
};

// Three variants hold nothing but an optional mark, so one macro writes their records. A missing
// mark and a null one both read as no mark, and no mark is written as null.
#define CORVEL_MARK_ONLY_VARIANT(V)                                   \
  template <>                                                         \
  struct Record<reg_detail::r::Registration::V> {                     \
    using T = reg_detail::r::Registration::V;                         \
    static constexpr std::string_view name = "variant Registration::" #V; \
    static void fields(Fields<T>& f) {                                \
      f.opt("mark", &T::mark);                                        \
      f.accept_array();                                               \
    }                                                                 \
  };
CORVEL_MARK_ONLY_VARIANT(GraphtecArms)
CORVEL_MARK_ONLY_VARIANT(SummaOposX)
CORVEL_MARK_ONLY_VARIANT(RolandCrop)
#undef CORVEL_MARK_ONLY_VARIANT

}  // namespace vask_base

namespace corvel_core::cutter::registration {

using vask_base::Error;
using vask_base::fmt_f64;

namespace {

// The position of a name is its MarkSystem value: "points-qr" is at 2. Enum<MarkSystem> repeats
// these names for the description's table, so a renamed system has to change in both places.
constexpr std::array<std::string_view, 6> kSystems = {"none",          "corner-squares", "points-qr",
                                                      "graphtec-arms", "summa-opos-x",   "roland-crop"};
// This compares the counts only. Two names swapped in kSystems would still compile and would store
// the wrong tag.
static_assert(kSystems.size() == std::variant_size_v<Registration::Variant>);

// Used where the stored name is also the diagnostic one, as with Ecc's "L". The other enumerations
// spell the two differently, "corner-squares" against "CornerSquares".
template <class E>
std::string_view stored(E v) {
  return vask_base::enum_text(v);
}

}  // namespace

std::string_view display_name(MarkSystem system) {
  switch (system) {
    case MarkSystem::GraphtecArms: return "Graphtec ARMS marks";
    case MarkSystem::SummaOposX: return "Summa OPOS X marks";
    case MarkSystem::RolandCrop: return "Roland crop marks";
    // The empty name is a signal too: check_supported() takes it to mean that the system can be
    // used. Giving a system a name here therefore makes that check refuse it.
    default: return "";
  }
}

// [SECTION] Checks

const MarkInk& MarkInks::for_kind(std::optional<std::string_view> media_kind) const {
  if (media_kind) {
    // The map is keyed by std::string with the default ordering, so a lookup needs a string made
    // from the view.
    auto it = media.find(std::string(*media_kind));
    // The result refers into this object, so it must not outlive the MarkInks or the entry it came
    // from.
    if (it != media.end()) return it->second;
  }
  return default_ink;
}

void MarkInks::validate() const {
  auto check = [](std::string_view name, const MarkInk& ink) {
    // Written so that NaN fails too.
    if (!(ink.percent > 0 && ink.percent <= 100))
      throw Error::format("the marks' {} ink is {} %: it must be above 0 and at most 100", name, fmt_f64(ink.percent));
  };
  check("default", default_ink);
  // The map iterates in key order, so with several bad inks the one reported does not depend on
  // the order in the file.
  for (const auto& [kind, ink] : media) check(kind, ink);
}

void Registration::check_supported() const {
  std::string name(display_name(system()));
  if (name.empty()) return;
  // The name opens the sentence, so an ASCII lower-case first letter is raised.
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  throw Error::format(
      "{} aren't in Tavelon yet: they come with that cutter. For now choose a cutter with four corner squares, or "
      "four points and a QR code.",
      name);
}

// Presence is tested before a mark or code is dereferenced, and the first failed check decides the
// message. A circle together with a code under "corner-squares" is reported for its shape, since
// the code is looked at later.
Registration RegistrationFile::registration() const {
  // Every comparison is written so that a NaN fails it.
  switch (system) {
    case MarkSystem::None:
      if (mark || code) throw Error("registration \"none\" has no marks or code");
      return Registration::None{};
    case MarkSystem::CornerSquares: {
      if (!mark) throw Error("corner-squares registration needs mark = { shape, size_mm, outset_mm }");
      if (mark->shape != MarkShape::Square) throw Error("corner-squares marks are squares");
      if (code) throw Error("corner-squares registration has no code");
      const double s = mark->size_mm, o = mark->outset_mm;
      // The gap itself must not be negative: size 5 with outset 2.5 gives 0 and passes, outset 2
      // gives -0.5 and fails.
      if (!(s > 0 && o - s / 2 >= 0))
        throw Error::format("a corner square's outset ({} mm) is from its centre, so at least half its size ({} mm)",
                            fmt_f64(o), fmt_f64(s / 2));
      // The table measures to the square's centre, the variant to its near edge, so half the side
      // is taken off: size 6 and outset 10 give a gap of 10 - 3 = 7.
      return Registration::CornerSquares{s, o - s / 2};
    }
    case MarkSystem::PointsQr:
      if (!mark || !code) throw Error("points-qr registration needs a mark and a code");
      if (!(mark->size_mm > 0 && mark->outset_mm >= 0 && code->size_mm > 0))
        throw Error("the marks and the code need a size above 0");
      return Registration::PointsQr{*mark, *code, per_page};
    case MarkSystem::GraphtecArms:
    case MarkSystem::SummaOposX:
    case MarkSystem::RolandCrop:
      if (code) throw Error::format("{} have no code beside them", display_name(system));
      // A missing mark is accepted and passed on as missing; the numbers are tested only when
      // there is one. An outset of exactly 0 is allowed.
      if (mark && !(mark->size_mm > 0 && mark->outset_mm >= 0)) throw Error("the marks need a size above 0");
      if (system == MarkSystem::GraphtecArms) return Registration::GraphtecArms{mark};
      if (system == MarkSystem::SummaOposX) return Registration::SummaOposX{mark};
      return Registration::RolandCrop{mark};
  }
  // Reached only with a value that is no enumerator, because each case above returns or throws.
  throw Error("unknown registration system");
}

Reading RegistrationFile::reading_or_default() const {
  // A stored reading wins even against the system's usual one: "points-qr" with reading "none"
  // gives None.
  if (reading) return *reading;
  switch (system) {
    case MarkSystem::None: return Reading::None;
    case MarkSystem::PointsQr: return Reading::DeviceOnLoad;
    default: return Reading::OperatorThenSend;
  }
}

MarkInks RegistrationFile::mark_inks() const { return ink ? *ink : MarkInks{}; }

// [SECTION] Diagnostic text

std::string debug_text(MarkSystem v) {
  // Indexed by the enumerator's value, so a new system needs its name at the same position.
  static constexpr std::string_view names[] = {"None", "CornerSquares", "PointsQr", "GraphtecArms", "SummaOposX",
                                               "RolandCrop"};
  return std::string(names[static_cast<size_t>(v)]);
}
std::string debug_text(MarkShape v) { return v == MarkShape::Square ? "Square" : "Circle"; }
std::string debug_text(CodeKind) { return "Qr"; }
std::string debug_text(Ecc v) { return std::string(stored(v)); }
std::string debug_text(Beside) { return "Mark1"; }
std::string debug_text(Payload) { return "JobCode"; }
std::string debug_text(MarkChannel v) {
  static constexpr std::string_view names[] = {"Black", "White", "WhiteUnderBlack"};
  return std::string(names[static_cast<size_t>(v)]);
}
std::string debug_text(Reading v) {
  static constexpr std::string_view names[] = {"DeviceOnLoad", "OperatorThenSend", "None"};
  return std::string(names[static_cast<size_t>(v)]);
}

std::string debug_text(const MarkSpec& v) {
  return DebugText("MarkSpec")
      .field("shape", debug_text(v.shape))
      .field("size_mm", vask_base::debug_f64(v.size_mm))
      .field("outset_mm", vask_base::debug_f64(v.outset_mm))
      .finish();
}

std::string debug_text(const CodeSpec& v) {
  return DebugText("CodeSpec")
      .field("kind", debug_text(v.kind))
      .field("size_mm", vask_base::debug_f64(v.size_mm))
      .field("ecc", debug_text(v.ecc))
      .field("quiet_modules", std::to_string(v.quiet_modules))
      .field("beside", debug_text(v.beside))
      .field("gap_mm", vask_base::debug_f64(v.gap_mm))
      .field("payload", debug_text(v.payload))
      .finish();
}

std::string debug_text(const MarkInk& v) {
  return DebugText("MarkInk")
      .field("channel", debug_text(v.channel))
      .field("percent", vask_base::debug_f64(v.percent))
      .finish();
}

std::string debug_text(const MarkInks& v) {
  std::string media = "{";
  bool first = true;
  // Entries come in key order, so equal inks give equal text however the file listed them.
  for (const auto& [kind, ink] : v.media) {
    if (!first) media += ", ";
    first = false;
    media += debug_str(kind) + ": " + debug_text(ink);
  }
  media += "}";
  return DebugText("MarkInks").field("default", debug_text(v.default_ink)).field("media", media).finish();
}

std::string debug_text(const Registration& v) {
  auto mark_only = [](std::string_view name, const std::optional<MarkSpec>& mark) {
    // An optional mark shows as Some(...) or None, which keeps a missing mark distinct from a
    // default one.
    return DebugText(name).field("mark", debug_opt(mark, [](const MarkSpec& m) { return debug_text(m); })).finish();
  };
  switch (v.system()) {
    case MarkSystem::None: return "None";
    case MarkSystem::CornerSquares: {
      // The pointer can't be null: system() is the variant's own index, so the case and the
      // alternative agree.
      const auto& c = *v.get<Registration::CornerSquares>();
      return DebugText("CornerSquares")
          .field("size_mm", vask_base::debug_f64(c.size_mm))
          .field("gap_mm", vask_base::debug_f64(c.gap_mm))
          .finish();
    }
    case MarkSystem::PointsQr: {
      const auto& p = *v.get<Registration::PointsQr>();
      return DebugText("PointsQr")
          .field("mark", debug_text(p.mark))
          .field("code", debug_text(p.code))
          .field("per_page", debug_bool(p.per_page))
          .finish();
    }
    case MarkSystem::GraphtecArms: return mark_only("GraphtecArms", v.get<Registration::GraphtecArms>()->mark);
    case MarkSystem::SummaOposX: return mark_only("SummaOposX", v.get<Registration::SummaOposX>()->mark);
    case MarkSystem::RolandCrop: return mark_only("RolandCrop", v.get<Registration::RolandCrop>()->mark);
  }
  return "";
}

}  // namespace corvel_core::cutter::registration

// [SECTION] Stored forms

namespace vask_base {

using reg_detail::r::MarkInk;
using reg_detail::r::MarkInks;
using reg_detail::r::Registration;

void Codec<MarkInks>::read(const Node& n, MarkInks& v, const Reader& r) {
  r.readable(n);
  if (!n.is_table()) r.invalid_type(n, expected());
  // Filled apart and moved into v at the end, so an error on the way leaves v as it was.
  MarkInks out;
  // default_ink holds a value from the start, so a repeated "default" can only be noticed through
  // this flag.
  bool seen_default = false;
  for (const auto& [key, value] : n.entries()) {
    if (key == "default") {
      if (seen_default) r.duplicate_field(value, key);
      seen_default = true;
      const Reader::Step step(r, key);  // errors name the entry ("registration.ink.default")
      Codec<MarkInk>::read(value, out.default_ink, r);
      continue;
    }
    MarkInk ink;
    {
      const Reader::Step step(r, key);
      Codec<MarkInk>::read(value, ink, r);
    }
    // emplace leaves an existing entry alone and returns false, which is how a repeated media kind
    // is found.
    if (!out.media.emplace(key, ink).second) r.duplicate_field(value, key);
  }
  v = std::move(out);
}

Node Codec<MarkInks>::write(const MarkInks& v) {
  Node out = Node::table();
  // The default ink is written even when it equals the built-in one.
  out.entries().emplace_back("default", Codec<MarkInk>::write(v.default_ink));
  for (const auto& [kind, ink] : v.media) out.entries().emplace_back(kind, Codec<MarkInk>::write(ink));
  return out;
}

void Codec<Registration>::read(const Node& n, Registration& v, const Reader& r) {
  using corvel_core::cutter::read_variant;
  // content.variant is a position in kSystems, hence the cast below; content.rest holds what the
  // chosen variant reads its fields from.
  const auto content = corvel_core::cutter::read_tagged(n, r, "system", corvel_core::cutter::registration::kSystems,
                                                         "Registration");
  switch (static_cast<reg_detail::r::MarkSystem>(content.variant)) {
    case reg_detail::r::MarkSystem::None: v = Registration::None{}; return;  // its other keys are skipped
    case reg_detail::r::MarkSystem::CornerSquares:
      v = read_variant<Registration::CornerSquares>(content.rest, r);
      return;
    case reg_detail::r::MarkSystem::PointsQr: v = read_variant<Registration::PointsQr>(content.rest, r); return;
    case reg_detail::r::MarkSystem::GraphtecArms:
      v = read_variant<Registration::GraphtecArms>(content.rest, r);
      return;
    case reg_detail::r::MarkSystem::SummaOposX: v = read_variant<Registration::SummaOposX>(content.rest, r); return;
    case reg_detail::r::MarkSystem::RolandCrop: v = read_variant<Registration::RolandCrop>(content.rest, r); return;
  }
}

Node Codec<Registration>::write(const Registration& v) {
  Node out = std::visit(
      [](const auto& x) -> Node {
        using X = std::decay_t<decltype(x)>;
        // None has no Record, so this must be decided at compile time, before Codec<None> is asked
        // for.
        if constexpr (std::is_same_v<X, Registration::None>) return Node::table();
        else return Codec<X>::write(x);
      },
      v.value);
  // The variant's codec writes only its own fields, so the tag is put in front afterwards and
  // "system" comes first.
  out.entries().insert(out.entries().begin(),
                       {"system", Node::string(std::string(corvel_core::cutter::registration::kSystems[v.value.index()]))});
  return out;
}

}  // namespace vask_base
