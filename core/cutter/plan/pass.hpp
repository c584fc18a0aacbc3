// core/cutter/plan/pass.hpp: the kind of tool pass of a cut operation.
//
//   Pass   draw (a pen), score, perforate, kiss (the ordinary contour cut), weed, through;
//          written with the same lower-case words.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::plan {

enum class Pass : uint8_t { Draw, Score, Perforate, Kiss, Weed, Through };

}  // namespace corvel_core::cutter::plan

template <>
struct vask_base::Enum<corvel_core::cutter::plan::Pass> {
  using P = corvel_core::cutter::plan::Pass;
  static constexpr std::string_view name = "Pass";
  static constexpr std::array<std::pair<P, std::string_view>, 6> values{{{P::Draw, "draw"},
                                                                          {P::Score, "score"},
                                                                          {P::Perforate, "perforate"},
                                                                          {P::Kiss, "kiss"},
                                                                          {P::Weed, "weed"},
                                                                          {P::Through, "through"}}};
};
