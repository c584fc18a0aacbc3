// core/config/ink.hpp: ink kinds and the ink channels of a printer description.
//
//   SpotName     a spot ink's name held inline: 1 to 16 bytes of UTF-8 (bytes, not characters).
//   InkKind      one of seventeen named inks, or a spot ink with its SpotName. A small value
//                with no heap storage: copied, compared and hashed by value.
//                  from_str   the text form ("cyan", "light-cyan", "spot:Gold Foil"), exact
//                             bytes: no trimming, no case folding; throws InkError.
//                  text       the display and TOML form; debug: `White`, `Spot("gold")`.
//                  nominal_lab  the L*a*b* that stands for an ink without a fixed colour.
//   InkError     the two failures of from_str, with their fixed messages.
//   ChannelDef   one `[[channels]]` entry: name, ink, optional preview_rgb and lab, price.
//                  rgb        the channel's preview colour (never fails).
//   channels_table_value   a channel list as one in-memory TOML value (array of tables).
//
// TOML forms: an ink kind is a string in its text form; a list of ink kinds is an array of
// such strings. A bad text fails the read with InkError's message as the reader's error.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::config {

class SpotName {
 public:
  static constexpr size_t kCapacity = 16;

  SpotName() = default;
  // The name when it is 1 to 16 bytes long, else nothing.
  static std::optional<SpotName> make(std::string_view name);

  std::string_view view() const { return {bytes_.data(), len_}; }
  size_t size() const { return len_; }

  bool operator==(const SpotName&) const = default;

 private:
  std::array<char, kCapacity> bytes_{};  // unused bytes stay zero, so == compares names
  uint8_t len_ = 0;
};

class InkKind {
 public:
  // Declaration order: the order of the "unknown ink" list and of the colour tables.
  enum Member : uint8_t {
    Cyan,
    Magenta,
    Yellow,
    Black,
    White,
    Red,
    Orange,
    Green,
    Blue,
    Violet,
    LightCyan,
    LightMagenta,
    Varnish,
    FluorescentYellow,
    FluorescentPink,
    FluorescentOrange,
    FluorescentGreen,
    Spot,  // made with spot(); never from the member alone
  };
  static constexpr size_t kNamedCount = 17;

  constexpr InkKind() = default;
  // Implicit, so `ink == InkKind::White` reads naturally. Not for Spot: use spot().
  constexpr InkKind(Member m) : member_(m) { assert(m != Spot); }  // NOLINT(google-explicit-constructor)
  static InkKind spot(SpotName name);

  static InkKind from_str(std::string_view text);

  Member member() const { return member_; }
  bool is_spot() const { return member_ == Spot; }
  // Cyan, magenta, yellow or black.
  bool is_process() const { return member_ <= Black; }
  // The spot name; empty for named inks.
  std::string_view spot_name() const { return spot_.view(); }

  std::string text() const;
  std::string debug() const;

  // The nominal L*a*b* of an ink without a fixed preview colour: every kind after white
  // (spot inks: 50, 0, 0); nothing for cyan, magenta, yellow, black and white.
  std::optional<std::array<float, 3>> nominal_lab() const;

  bool operator==(const InkKind&) const = default;

 private:
  Member member_ = Cyan;
  SpotName spot_;
};

// The text forms of the seventeen named kinds, in declaration order.
extern const std::array<std::string_view, InkKind::kNamedCount> kInkTexts;

class InkError : public vask_base::Error {
 public:
  enum class Kind { UnknownInk, SpotName };
  InkError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct ChannelDef {
  std::string name;
  InkKind ink;
  std::optional<std::array<uint8_t, 3>> preview_rgb;
  std::optional<std::array<float, 3>> lab;
  double price_per_ml = 0.0;

  // preview_rgb, else lab converted, else the ink's fixed colour, else its nominal lab
  // converted. Worked out on every call.
  std::array<uint8_t, 3> rgb() const;

  bool operator==(const ChannelDef&) const = default;
};

vask_base::Node channels_table_value(const std::vector<ChannelDef>& channels);

}  // namespace corvel_core::config

template <>
struct std::hash<corvel_core::config::InkKind> {
  size_t operator()(const corvel_core::config::InkKind& k) const noexcept;
};

template <>
struct vask_base::Codec<corvel_core::config::InkKind> {
  static void read(const Node& n, corvel_core::config::InkKind& v, const Reader& r);
  static Node write(const corvel_core::config::InkKind& v) { return Node::string(v.text()); }
  static std::string expected() { return "a string"; }
};

template <>
struct vask_base::Record<corvel_core::config::ChannelDef> {
  using T = corvel_core::config::ChannelDef;
  static constexpr std::string_view name = "ChannelDef";
  static void fields(auto& f) {
    f.req("name", &T::name);
    f.req("ink", &T::ink);
    f.opt_skip_empty("preview_rgb", &T::preview_rgb);
    f.opt_skip_empty("lab", &T::lab);
    f.opt("price_per_ml", &T::price_per_ml);
  }
};
