// core/cutter/marking/code_mark.hpp: one QR code placed on the sheet.
//
//   CodeMark   the page it belongs to, the text it carries, the top-left corner and side of
//              the code's square (the quiet zone lies outside it), whether it prints mirrored.
//              Stored as {"page", "payload", "at_mm", "size_mm", "mirrored"}, "mirrored"
//              written only when true; unknown keys are skipped; also read from an array of
//              the five values, the last optional.
#pragma once

#include <cstdint>
#include <string>

#include "core/cutter/plan/point.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::marking {

struct CodeMark {
  uint64_t page = 0;  // counted from 0
  std::string payload;
  plan::Point at_mm;
  double size_mm = 0;
  bool mirrored = false;
  bool operator==(const CodeMark&) const = default;
};

}  // namespace corvel_core::cutter::marking

template <>
struct vask_base::Record<corvel_core::cutter::marking::CodeMark> {
  using T = corvel_core::cutter::marking::CodeMark;
  static constexpr std::string_view name = "CodeMark";
  static void fields(auto& f) {
    f.req("page", &T::page);
    f.req("payload", &T::payload);
    f.req("at_mm", &T::at_mm);
    f.req("size_mm", &T::size_mm);
    f.opt_skip_default("mirrored", &T::mirrored);
    f.accept_array();
  }
};
