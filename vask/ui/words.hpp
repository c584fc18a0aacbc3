// vask/ui/words.hpp: the product's own words that framework texts are filled with.
//
//   Words   the product's name ("Tavelon"), its verb ("RIP") and its word for what the user
//           makes ("jobs"); borrowed for the frame
#pragma once

#include <string_view>

namespace vask_ui::sheets {

struct Words {
  std::string_view product{};
  std::string_view verb{};
  std::string_view work{};
};

}  // namespace vask_ui::sheets
