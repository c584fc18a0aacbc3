// core/cutter/registration/registration.hpp: the registration-mark vocabulary of a cutter.
//
//   MarkSystem, MarkShape, CodeKind, Ecc, Beside, Payload, MarkChannel, Reading
//                  enumerations with their stored names ("corner-squares", "L", "mark-1",
//                  "{code}", "white-under-black", "device-on-load" ...), case-sensitive.
//   MarkSpec       one kind of mark: shape, size (side or diameter), outset to its centre.
//   CodeSpec       the QR code beside mark 1.
//   MarkInk        the ink of the marks; MarkInks: a default and per-media-kind inks.
//   Registration   the system with its settings (a tagged choice of six); stored as JSON with
//                  "system" first; compared by value (a NaN field makes it unequal to itself).
//   RegistrationFile  the "registration" table of a cutter description (TOML), turned into a
//                  Registration, a Reading and MarkInks by the checks below.
//   debug_text     the diagnostic form of every record and enumeration ("CornerSquares {
//                  size_mm: 5.0, gap_mm: 2.0 }"); it keys the desktop's cached cuts.
//
// Lengths are millimetres, percent is ink coverage. Every record is a plain value.
// Readers: MarkSpec, CodeSpec, MarkInk and RegistrationFile refuse unknown keys and may be
// given as arrays of their values; a Registration object skips keys its variant lacks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::registration {

// [SECTION] Enumerations

enum class MarkSystem : uint8_t { None, CornerSquares, PointsQr, GraphtecArms, SummaOposX, RolandCrop };
enum class MarkShape : uint8_t { Square, Circle };
enum class CodeKind : uint8_t { Qr };
enum class Ecc : uint8_t { L, M, Q, H };
enum class Beside : uint8_t { Mark1 };
enum class Payload : uint8_t { JobCode };
enum class MarkChannel : uint8_t { Black, White, WhiteUnderBlack };
// Who reads the marks, as a cutter description stores it.
enum class Reading : uint8_t { DeviceOnLoad, OperatorThenSend, None };

// "Graphtec ARMS marks", "Summa OPOS X marks", "Roland crop marks"; empty for the others.
std::string_view display_name(MarkSystem system);

// [SECTION] Records

struct MarkSpec {
  MarkShape shape = MarkShape::Square;
  double size_mm = 0;
  double outset_mm = 0;
  bool operator==(const MarkSpec&) const = default;
};

struct CodeSpec {
  CodeKind kind = CodeKind::Qr;
  double size_mm = 0;
  Ecc ecc = Ecc::M;
  uint32_t quiet_modules = 2;
  Beside beside = Beside::Mark1;
  double gap_mm = 0;
  Payload payload = Payload::JobCode;
  bool operator==(const CodeSpec&) const = default;
};

struct MarkInk {
  MarkChannel channel = MarkChannel::Black;
  double percent = 100;
  bool operator==(const MarkInk&) const = default;
};

struct MarkInks {
  MarkInk default_ink;                   // "default": black at 100 % when not given
  std::map<std::string, MarkInk> media;  // by media kind, byte order

  // The ink for a media kind: its own entry (exact, case-sensitive match), else the default.
  const MarkInk& for_kind(std::optional<std::string_view> media_kind) const;
  // The default first, then the media kinds in name order: percent above 0 and at most 100,
  // else "the marks' {} ink is {} %: it must be above 0 and at most 100".
  void validate() const;
  bool operator==(const MarkInks&) const = default;
};

struct Registration {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct CornerSquares {
    double size_mm = 0;  // side of each square
    double gap_mm = 0;   // between the pieces and the near edge of each square
    bool operator==(const CornerSquares&) const = default;
  };
  struct PointsQr {
    MarkSpec mark;
    CodeSpec code;
    bool per_page = false;
    bool operator==(const PointsQr&) const = default;
  };
  struct GraphtecArms {
    std::optional<MarkSpec> mark;
    bool operator==(const GraphtecArms&) const = default;
  };
  struct SummaOposX {
    std::optional<MarkSpec> mark;
    bool operator==(const SummaOposX&) const = default;
  };
  struct RolandCrop {
    std::optional<MarkSpec> mark;
    bool operator==(const RolandCrop&) const = default;
  };
  // In the order of MarkSystem.
  using Variant = std::variant<None, CornerSquares, PointsQr, GraphtecArms, SummaOposX, RolandCrop>;

  Variant value;

  Registration() = default;
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V>>>
  Registration(V v) : value(std::move(v)) {}  // NOLINT: a variant converts implicitly

  MarkSystem system() const { return static_cast<MarkSystem>(value.index()); }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }

  // Fails for the systems whose marks can't be laid out yet.
  void check_supported() const;

  bool operator==(const Registration&) const = default;
};

// The registration table of a cutter description.
struct RegistrationFile {
  MarkSystem system = MarkSystem::None;
  std::optional<MarkSpec> mark;
  std::optional<CodeSpec> code;
  bool per_page = false;
  std::optional<Reading> reading;
  std::optional<MarkInks> ink;

  // The checks of the table in order; the first failure ends with its message.
  Registration registration() const;
  // `reading`, else the system's: none for "none", device-on-load for "points-qr",
  // operator-then-send for the others.
  Reading reading_or_default() const;
  // `ink`, else black at 100 % with no media kinds. Not validated here (CutterCaps::validate does).
  MarkInks mark_inks() const;
};

// [SECTION] Diagnostic text

std::string debug_text(MarkSystem v);
std::string debug_text(MarkShape v);
std::string debug_text(CodeKind v);
std::string debug_text(Ecc v);
std::string debug_text(Beside v);
std::string debug_text(Payload v);
std::string debug_text(MarkChannel v);
std::string debug_text(Reading v);
std::string debug_text(const MarkSpec& v);
std::string debug_text(const CodeSpec& v);
std::string debug_text(const MarkInk& v);
std::string debug_text(const MarkInks& v);
std::string debug_text(const Registration& v);

}  // namespace corvel_core::cutter::registration

// [SECTION] Stored forms

namespace vask_base {

namespace reg_detail {
namespace r = corvel_core::cutter::registration;
}

template <>
struct Enum<reg_detail::r::MarkSystem> {
  using E = reg_detail::r::MarkSystem;
  static constexpr std::string_view name = "MarkSystem";
  static constexpr std::array<std::pair<E, std::string_view>, 6> values{{{E::None, "none"},
                                                                          {E::CornerSquares, "corner-squares"},
                                                                          {E::PointsQr, "points-qr"},
                                                                          {E::GraphtecArms, "graphtec-arms"},
                                                                          {E::SummaOposX, "summa-opos-x"},
                                                                          {E::RolandCrop, "roland-crop"}}};
};

template <>
struct Enum<reg_detail::r::MarkShape> {
  using E = reg_detail::r::MarkShape;
  static constexpr std::string_view name = "MarkShape";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{{{E::Square, "square"}, {E::Circle, "circle"}}};
};

template <>
struct Enum<reg_detail::r::CodeKind> {
  using E = reg_detail::r::CodeKind;
  static constexpr std::string_view name = "CodeKind";
  static constexpr std::array<std::pair<E, std::string_view>, 1> values{{{E::Qr, "qr"}}};
};

template <>
struct Enum<reg_detail::r::Ecc> {
  using E = reg_detail::r::Ecc;
  static constexpr std::string_view name = "Ecc";
  static constexpr std::array<std::pair<E, std::string_view>, 4> values{
      {{E::L, "L"}, {E::M, "M"}, {E::Q, "Q"}, {E::H, "H"}}};
};

template <>
struct Enum<reg_detail::r::Beside> {
  using E = reg_detail::r::Beside;
  static constexpr std::string_view name = "Beside";
  static constexpr std::array<std::pair<E, std::string_view>, 1> values{{{E::Mark1, "mark-1"}}};
};

template <>
struct Enum<reg_detail::r::Payload> {
  using E = reg_detail::r::Payload;
  static constexpr std::string_view name = "Payload";
  static constexpr std::array<std::pair<E, std::string_view>, 1> values{{{E::JobCode, "{code}"}}};
};

template <>
struct Enum<reg_detail::r::MarkChannel> {
  using E = reg_detail::r::MarkChannel;
  static constexpr std::string_view name = "MarkChannel";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{
      {{E::Black, "black"}, {E::White, "white"}, {E::WhiteUnderBlack, "white-under-black"}}};
};

template <>
struct Enum<reg_detail::r::Reading> {
  using E = reg_detail::r::Reading;
  static constexpr std::string_view name = "Reading";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{
      {{E::DeviceOnLoad, "device-on-load"}, {E::OperatorThenSend, "operator-then-send"}, {E::None, "none"}}};
};

template <>
struct Record<reg_detail::r::MarkSpec> {
  using T = reg_detail::r::MarkSpec;
  static constexpr std::string_view name = "MarkSpec";
  static void fields(auto& f) {
    f.req("shape", &T::shape);
    f.req("size_mm", &T::size_mm);
    f.req("outset_mm", &T::outset_mm);
    f.deny_unknown();
    f.accept_array();
  }
};

template <>
struct Record<reg_detail::r::CodeSpec> {
  using T = reg_detail::r::CodeSpec;
  static constexpr std::string_view name = "CodeSpec";
  static void fields(auto& f) {
    f.opt("kind", &T::kind);
    f.req("size_mm", &T::size_mm);
    f.opt("ecc", &T::ecc);
    f.opt("quiet_modules", &T::quiet_modules);
    f.opt("beside", &T::beside);
    f.req("gap_mm", &T::gap_mm);
    f.opt("payload", &T::payload);
    f.deny_unknown();
    f.accept_array();
  }
};

template <>
struct Record<reg_detail::r::MarkInk> {
  using T = reg_detail::r::MarkInk;
  static constexpr std::string_view name = "MarkInk";
  static void fields(auto& f) {
    f.req("channel", &T::channel);
    f.req("percent", &T::percent);
    f.deny_unknown();
    f.accept_array();
  }
};

// One table: "default" is the default ink, every other key a media kind. No array form.
template <>
struct Codec<reg_detail::r::MarkInks> {
  static void read(const Node& n, reg_detail::r::MarkInks& v, const Reader& r);
  static Node write(const reg_detail::r::MarkInks& v);
  static std::string expected() { return "struct MarkInks"; }
};

// {"system": "<name>", <the variant's fields>}, or ["<name>", <the fields in order>].
template <>
struct Codec<reg_detail::r::Registration> {
  static void read(const Node& n, reg_detail::r::Registration& v, const Reader& r);
  static Node write(const reg_detail::r::Registration& v);
  static std::string expected() { return "internally tagged enum Registration"; }
};

template <>
struct Record<reg_detail::r::RegistrationFile> {
  using T = reg_detail::r::RegistrationFile;
  static constexpr std::string_view name = "RegistrationFile";
  static void fields(auto& f) {
    f.req("system", &T::system);
    f.opt_skip_empty("mark", &T::mark);
    f.opt_skip_empty("code", &T::code);
    f.opt("per_page", &T::per_page);
    f.opt_skip_empty("reading", &T::reading);
    f.opt_skip_empty("ink", &T::ink);
    f.deny_unknown();
    f.accept_array();
  }
};

}  // namespace vask_base
