/*
 * Checks that the kinds offered for a printer follow its inks: eight with an orange or fluorescent
 * pink channel, seven for the other ink sets tried here.
 */
#include "core/charts/kinds.hpp"

#include <gtest/gtest.h>

#include "core/charts/chart.hpp"
#include "core/charts/test_printer.hpp"

namespace corvel_core::charts {
namespace {

TEST(ChartKinds, HueSectorsOnlyForAHueInk) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> channels;
    bool hue;
  };
  const Case cases[] = {
      {{{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}, {"W", "white"}}, false},
      {{{"C", "cyan"}, {"K", "black"}, {"O", "orange"}}, true},
      {{{"C", "cyan"}, {"K", "black"}, {"P", "fluorescent-pink"}}, true},
      {{{"C", "cyan"}, {"K", "black"}, {"Lc", "light-cyan"}, {"V", "varnish"}, {"F", "fluorescent-yellow"}}, false},
      {{{"C", "cyan"}, {"K", "black"}, {"G", "spot:Gold"}}, false},
  };
  for (const auto& c : cases) {
    const auto kinds = kinds_for(testing::printer_with(c.channels));
    ASSERT_EQ(kinds.size(), c.hue ? 8u : 7u);
    // The order must match kChartNames too, so the optional kind has to stay at index 7, the end
    // of the eight.
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], kChartNames[i]);
  }
}

}  // namespace
}  // namespace corvel_core::charts
