/*
 * Turns ink texts into InkKind values and back, and works out the preview colour of a channel. The
 * tables of texts, debug names and colours are all indexed by InkKind's member number, so they
 * must keep the order of the enumeration. TOML strings enter through the Codec at the end, which
 * calls from_str and reports its InkError at the string's position.
 */
#include "core/config/ink.hpp"

#include <cstring>

#include "core/color/lab.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::config {

// Entry k belongs to the member numbered k: from_str casts the index found here to a Member, and
// text() indexes back with it. "white" at index 4 is therefore White.
const std::array<std::string_view, InkKind::kNamedCount> kInkTexts = {
    "cyan",   "magenta", "yellow",     "black",         "white",   "red",
    "orange", "green",   "blue",       "violet",        "light-cyan",
    "light-magenta",     "varnish",    "fluorescent-yellow",       "fluorescent-pink",
    "fluorescent-orange", "fluorescent-green",
};

namespace {

constexpr std::array<std::string_view, InkKind::kNamedCount> kDebugNames = {
    "Cyan",   "Magenta", "Yellow", "Black",  "White",      "Red",          "Orange",
    "Green",  "Blue",    "Violet", "LightCyan", "LightMagenta", "Varnish", "FluorescentYellow",
    "FluorescentPink",   "FluorescentOrange", "FluorescentGreen",
};

constexpr std::string_view kSpotPrefix = "spot:";

// Fixed preview colours of the five inks that have one.
constexpr std::array<std::array<uint8_t, 3>, 5> kFixedRgb = {{
    {0, 158, 224},    // cyan
    {224, 0, 132},    // magenta
    {255, 230, 0},    // yellow
    {30, 30, 30},     // black
    {255, 255, 255},  // white
}};

// Nominal L*a*b* of the kinds after white, in declaration order from red.
constexpr std::array<std::array<float, 3>, InkKind::kNamedCount - 5> kNominalLab = {{
    {48, 68, 48},    // red
    {64, 52, 78},    // orange
    {52, -68, 26},   // green
    {30, 30, -70},   // blue
    {32, 50, -55},   // violet
    {78, -20, -25},  // light-cyan
    {75, 35, -8},    // light-magenta
    {97, 0, 0},      // varnish
    {94, -22, 95},   // fluorescent-yellow
    {60, 85, -5},    // fluorescent-pink
    {70, 60, 80},    // fluorescent-orange
    {86, -60, 80},   // fluorescent-green
}};
// Shared by all spot inks, whatever their name.
constexpr std::array<float, 3> kSpotLab = {50, 0, 0};

std::string unknown_ink_message(std::string_view text) {
  std::string list;
  for (size_t k = 0; k < kInkTexts.size(); ++k) {
    if (k) list += ", ";
    list += kInkTexts[k];
  }
  return fmt::format("unknown ink {}; one of {}, or spot:<name>", vask_base::quoted(text), list);
}

}  // namespace

// The length is tested before the copy, which keeps memcpy inside the 16-byte array and the length
// within uint8_t.
std::optional<SpotName> SpotName::make(std::string_view name) {
  if (name.empty() || name.size() > kCapacity) return std::nullopt;
  SpotName s;
  std::memcpy(s.bytes_.data(), name.data(), name.size());
  s.len_ = static_cast<uint8_t>(name.size());
  return s;
}

// Sets the member directly because the constructor taking a Member asserts that it is not Spot.
InkKind InkKind::spot(SpotName name) {
  InkKind k;
  k.member_ = Spot;
  k.spot_ = name;
  return k;
}

InkKind InkKind::from_str(std::string_view text) {
  for (size_t k = 0; k < kInkTexts.size(); ++k)
    if (text == kInkTexts[k]) return InkKind(static_cast<Member>(k));
  // Cuts off just the leading prefix, so "spot:a:b" gives the name "a:b".
  if (text.starts_with(kSpotPrefix)) {
    const std::string_view name = text.substr(kSpotPrefix.size());
    if (auto s = SpotName::make(name)) return spot(*s);
    // Once the prefix matches, a bad length is reported as a SpotName error and does not fall
    // through to the unknown ink message.
    throw InkError(InkError::Kind::SpotName,
                   fmt::format("spot ink names must be 1 to 16 bytes, got {}", vask_base::quoted(name)));
  }
  throw InkError(InkError::Kind::UnknownInk, unknown_ink_message(text));
}

std::string InkKind::text() const {
  if (is_spot()) return std::string(kSpotPrefix) + std::string(spot_name());
  return std::string(kInkTexts[member_]);
}

std::string InkKind::debug() const {
  if (is_spot()) return "Spot(" + vask_base::quoted(spot_name()) + ")";
  return std::string(kDebugNames[member_]);
}

// Spot must be dealt with first: its number is 17, and 17 - 5 would index past the twelve table
// rows. Orange is member 6, so 6 - 5 picks row 1, {64, 52, 78}.
std::optional<std::array<float, 3>> InkKind::nominal_lab() const {
  if (is_spot()) return kSpotLab;
  if (member_ <= White) return std::nullopt;
  return kNominalLab[member_ - Red];
}

std::array<uint8_t, 3> ChannelDef::rgb() const {
  if (preview_rgb) return *preview_rgb;
  if (lab) return color::lab_to_srgb(*lab);
  if (ink.member() <= InkKind::White) return kFixedRgb[ink.member()];
  // nominal_lab has a value here, since cyan to white returned above.
  return color::lab_to_srgb(*ink.nominal_lab());
}

vask_base::Node channels_table_value(const std::vector<ChannelDef>& channels) {
  return vask_base::to_table_value(channels);
}

}  // namespace corvel_core::config

// Named inks share the empty spot name, so the multiplied member number is what sets them apart.
size_t std::hash<corvel_core::config::InkKind>::operator()(const corvel_core::config::InkKind& k) const noexcept {
  size_t h = std::hash<std::string_view>{}(k.spot_name());
  return h ^ (static_cast<size_t>(k.member()) * 0x9e3779b97f4a7c15ULL);
}

void vask_base::Codec<corvel_core::config::InkKind>::read(const Node& n, corvel_core::config::InkKind& v,
                                                          const Reader& r) {
  r.readable(n);
  if (!n.is_string()) r.invalid_type(n, expected());
  try {
    // If from_str throws, v keeps its earlier value.
    v = corvel_core::config::InkKind::from_str(n.as_string());
  } catch (const corvel_core::config::InkError& e) {
    r.fail(n.pos, e.root());
  }
}
