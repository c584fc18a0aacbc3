// vask/theme/test_support.hpp: what the theme tests share (header-only).
#pragma once

#include "vask/theme/color.hpp"

namespace vask_theme::test_support {

// A colour written as the tests write it ("#2678da", "#ffffff80"); throws if it isn't one.
inline Color hexc(const char* s) { return hex::parse(s).value(); }

}  // namespace vask_theme::test_support
