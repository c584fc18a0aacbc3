// The form controls take their height from the theme's control height, the size the
// application tunes (to 26 points), not from the dialog footer's button metric.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/dropdown.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/text_fields.hpp"

namespace vask_ui {
namespace {

using vask_toolkit::Rect;
using vask_toolkit::Ui;

TEST(ControlHeight, FormControlsFollowTheTunedHeight) {
  struct Case {
    const char* name;
    std::function<void(Ui&)> draw;
  };
  std::string text = "text";
  size_t index = 0;
  color::Rgb rgb{10, 20, 30};
  const std::vector<std::string> items = {"One", "Two"};
  const Case cases[] = {
      {"text box", [&](Ui& ui) { fields::text_box(ui, text, {}); }},
      {"editor", [&](Ui& ui) { fields::editor_reserving(ui, text, "hint", false, 0); }},
      {"drop-down", [&](Ui& ui) { fields::dropdown_list(ui, "list", "One", items, 0, 120); }},
      {"segments", [&](Ui& ui) { choice::segmented(ui, index, items, {}); }},
      {"progress", [&](Ui& ui) { swatches::progress(ui, "bar", 0.5f); }},
      {"colour well", [&](Ui& ui) { color::well(ui, rgb, "well", false); }},
      {"hex field", [&](Ui& ui) { color::hex_field(ui, rgb, "hex", "Hex colour", 90); }},
  };
  // Only the control height differs from the footer button metric, which stays at 28.
  vask_theme::Tokens t = vask_theme::Tokens::light();
  t.size[15] = 26;
  ASSERT_NE(t.metric[11], t.size[15]);
  testing::TokensInForce tuned(t);
  for (const Case& c : cases) {
    vask_toolkit::testing::Harness h({400, 200});
    Rect used = Rect::nothing();
    h.set_ui([&](Ui& ui) {
      ui.scope([&](Ui& in) {
        c.draw(in);
        used = in.min_rect();
      });
    });
    h.run();
    h.run();
    EXPECT_FLOAT_EQ(used.height(), 26) << c.name;
  }
}

}  // namespace
}  // namespace vask_ui
