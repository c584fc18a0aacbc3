/*
 * Checks what installing a product leaves behind, by reading the context's fonts, the text cache's
 * record and the thread's accent pair. The first test installs three times on one context: twice
 * with an accent, then without one. The second installs inside a pass and follows one measurement
 * into the next pass. Both share the thread's accent, so the first clears it at its start and the
 * second at its end.
 */
#include "vask/look/install.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vask/look/fonts.hpp"
#include "vask/look/text.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/theme/accent_choice.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_look {
namespace {

namespace ao = vask_theme::accent_option;
using vask_theme::Color;
using vask_toolkit::testing::Harness;

TEST(InstallProduct, FontsTheFontChangeAndTheProductAccent) {
  Harness h;
  ao::PRODUCT_ACCENT.reset();
  h.run();
  install_product(h.ctx(), vask_product::tavelon());

  EXPECT_EQ(h.ctx().fonts().families, fonts::definitions().families);
  const auto cache = h.ctx().temp<text::Cache>(vask_toolkit::Id::from("vask_cap_ink_rise_cache"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->changed_at, h.ctx().cumulative_pass_nr());
  EXPECT_EQ(cache->generation, 1u);

  ASSERT_TRUE(ao::PRODUCT_ACCENT);
  EXPECT_EQ(ao::PRODUCT_ACCENT->dark, (Color{0x1F, 0xA8, 0xD6, 255}));
  EXPECT_EQ(ao::PRODUCT_ACCENT->light, (Color{0x0B, 0x84, 0xB0, 255}));
  // The accent option's "product" swatch (the first of the default swatches).
  const ao::AccentSpec plain;
  EXPECT_EQ(ao::colour_of(plain, 0.0f, vask_theme::Tokens::dark(), true), (Color{0x1F, 0xA8, 0xD6, 255}));
  EXPECT_EQ(ao::colour_of(plain, 0.0f, vask_theme::Tokens::light(), false), (Color{0x0B, 0x84, 0xB0, 255}));
  // The pair belongs to the installing (UI) thread; another thread sees none.
  bool other_sees = true;
  std::thread([&] { other_sees = ao::PRODUCT_ACCENT.has_value(); }).join();
  EXPECT_FALSE(other_sees);

  // Installing again moves the record to the new pass.
  h.run();
  // The run before this advances the pass number, so the new changed_at can be told from the first
  // one.
  install_product(h.ctx(), vask_product::tavelon());
  EXPECT_EQ(h.ctx().temp<text::Cache>(vask_toolkit::Id::from("vask_cap_ink_rise_cache"))->generation, 2u);
  EXPECT_EQ(h.ctx().temp<text::Cache>(vask_toolkit::Id::from("vask_cap_ink_rise_cache"))->changed_at,
            h.ctx().cumulative_pass_nr());

  // A product without an accent clears the one set before.
  vask_product::Product plain_product = vask_product::tavelon();
  plain_product.accent.reset();
  install_product(h.ctx(), plain_product);
  EXPECT_FALSE(ao::PRODUCT_ACCENT);
  // With no pair to show, the default swatch yields no colour rather than a leftover one.
  EXPECT_FALSE(ao::colour_of(plain, 0.0f, vask_theme::Tokens::dark(), true));
}

TEST(InstallProduct, TextMeasuredInTheInstallationPassIsNotMemoised) {
  Harness h;
  h.run();
  const vask_toolkit::FontId body{14, "Proportional"};
  h.set_ui([&](vask_toolkit::Ui& ui) {
    install_product(ui.ctx(), vask_product::tavelon());
    vask_toolkit::Painter p = ui.painter();
    text::cap_ink_rise(p, body);
  });
  h.run();
  // Generation 1 is the one the installation started; its key stays empty because this pass is
  // changed_at itself.
  EXPECT_FALSE(h.ctx().temp<float>(text::rise_key(1, body, 1)));
  // The UI is replaced so that the next pass doesn't install again, which would start generation 2
  // and keep the value out once more.
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    text::cap_ink_rise(p, body);
  });
  h.run();
  EXPECT_TRUE(h.ctx().temp<float>(text::rise_key(1, body, 1)));
  ao::PRODUCT_ACCENT.reset();
}

}  // namespace
}  // namespace vask_look
