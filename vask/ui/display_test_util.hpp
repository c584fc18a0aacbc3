// What the kit's tests on a real window share: a virtual X server of the test's own (the
// test skips where Xvfb isn't installed), an input injector, and token colours as pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "vask/theme/color.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

namespace vask_ui::testing {

// Hands the next frame the events a script would inject.
class Injector : public vask_toolkit::Plugin {
 public:
  std::vector<vask_toolkit::Event> next;
  std::string_view debug_name() const override { return "test injector"; }
  void input_hook(vask_toolkit::RawInput& raw) override {
    for (auto& e : next) raw.events.push_back(std::move(e));
    next.clear();
  }
};

class OnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = vask_toolkit::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
  }

 private:
  std::unique_ptr<vask_toolkit::testing::Xvfb> xvfb_;
};

inline vask_toolkit::testing::Rgb rgb(vask_theme::Color c) { return {c.r, c.g, c.b}; }

// How far a screenshot pixel (RGB bytes) is from a colour: the sum of the channel differences.
inline int distance(const uint8_t* p, vask_theme::Color c) {
  return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b);
}

// A premultiplied colour over an opaque one.
inline vask_theme::Color over(vask_theme::Color top, vask_theme::Color below) {
  auto ch = [&](uint8_t t, uint8_t b) { return static_cast<uint8_t>(t + b * (255 - top.a) / 255); };
  return {ch(top.r, below.r), ch(top.g, below.g), ch(top.b, below.b), 255};
}

}  // namespace vask_ui::testing
