#include "vask/base/warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vask_base {
namespace {

// A thread started with its starter's sink warns where the starter does; started where no
// sink is, its texts are dropped.
TEST(Warnings, AThreadGivenTheCurrentSinkWarnsThere) {
  const auto run = [](std::function<void(const std::string&)> sink) {
    std::thread([&] {
      const WarningScope scope(std::move(sink));
      warn("from the worker");
      warn("from the worker");
    }).join();
  };
  {
    const WarningList list;
    run(current_sink());
    warn("from the starter");
    EXPECT_EQ(list.texts(), (std::vector<std::string>{"from the worker", "from the starter"}));
  }
  EXPECT_NO_THROW(run(current_sink()));
}

}  // namespace
}  // namespace vask_base
