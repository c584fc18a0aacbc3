// core/cutter/dialect/kind.hpp: a cutter's plotter language as its capabilities carry it.
//
//   DialectKind   hpgl, gpgl, dmpl, camm-gl; label() the display name, extension() the
//                 extension of every cut file of the cutter.
//   Park          where the knife goes after a page: origin, in-place.
//   DialectSpec   the language and the park position; encoder() makes the plotter encoder
//                 of one page (core/cutter/dialect/dialect.hpp).
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::dialect {

enum class DialectKind : uint8_t { Hpgl, Gpgl, Dmpl, CammGl };
enum class Park : uint8_t { Origin, InPlace };

constexpr std::string_view label(DialectKind k) {
  switch (k) {
    case DialectKind::Hpgl: return "HP-GL";
    case DialectKind::Gpgl: return "GP-GL";
    case DialectKind::Dmpl: return "DM/PL";
    case DialectKind::CammGl: return "CAMM-GL";
  }
  return "";
}

constexpr std::string_view extension(DialectKind k) {
  switch (k) {
    case DialectKind::Hpgl: return "plt";
    case DialectKind::Gpgl: return "gpgl";
    case DialectKind::Dmpl: return "dmpl";
    case DialectKind::CammGl: return "plt";
  }
  return "";
}

class Dialect;

struct DialectSpec {
  DialectKind kind = DialectKind::Hpgl;
  Park park = Park::Origin;

  // A fresh encoder for one page. DM/PL fails (DialectError) unless units_per_mm is one of
  // its four coordinate steps.
  std::unique_ptr<Dialect> encoder(double units_per_mm) const;
  bool operator==(const DialectSpec&) const = default;
};

}  // namespace corvel_core::cutter::dialect

template <>
struct vask_base::Enum<corvel_core::cutter::dialect::DialectKind> {
  using K = corvel_core::cutter::dialect::DialectKind;
  static constexpr std::string_view name = "DialectKind";
  static constexpr std::array<std::pair<K, std::string_view>, 4> values{
      {{K::Hpgl, "hpgl"}, {K::Gpgl, "gpgl"}, {K::Dmpl, "dmpl"}, {K::CammGl, "camm-gl"}}};
};

template <>
struct vask_base::Enum<corvel_core::cutter::dialect::Park> {
  using P = corvel_core::cutter::dialect::Park;
  static constexpr std::string_view name = "Park";
  static constexpr std::array<std::pair<P, std::string_view>, 2> values{{{P::Origin, "origin"}, {P::InPlace, "in-place"}}};
};
