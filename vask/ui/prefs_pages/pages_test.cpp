/*
 * Draws pages in the `Direct` harness and checks what came of it in two places: the accessibility
 * tree for texts, and the registry of named rectangles for sections, fields and marks. The privacy
 * text is tried against stored values of several kinds, then `draw` against ids and search states.
 * The last two tests call the helpers directly. Lookups such as `latest_rect` read what the latest
 * frame published, so each check has to follow the frame it is about.
 */
#include "vask/ui/prefs_pages/pages.hpp"

#include <gtest/gtest.h>

#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"

namespace vask_ui::prefs_pages {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using prefs::Cx;
using prefs::testing::Direct;
using prefs::testing::field;
using prefs::testing::node;
using vask_ui::testing::latest_rect;

// Expected when "updates.auto_check" holds the boolean true; a change of the page's wording has to
// be made here too.
constexpr std::string_view kOn =
    "When it opens and once a day: Tavelon's version, your system and the update channel. Turn them off on the "
    "Updates page.";
// Expected for each other state of the setting: false, missing, or a value of another type.
constexpr std::string_view kOff =
    "Only when you ask (Check for Updates\u2026): Tavelon's version, your system and the update channel. Automatic "
    "checks are off.";

TEST(PrivacyPage, TellsWhatGoesOverTheNetworkByTheAutomaticCheck) {
  struct Case {
    std::optional<pk::Value> auto_check;
    std::string_view text;
  };
  // The string "true" is not the boolean true, so it counts as off, as a missing value does.
  const Case cases[] = {{true, kOn}, {false, kOff}, {std::nullopt, kOff}, {std::string("true"), kOff}};
  for (const Case& c : cases) {
    Direct d;
    // Removed first, so that the nullopt case tests a missing value whatever the harness started
    // with.
    d.values.remove("updates.auto_check");
    if (c.auto_check) d.values.put("updates.auto_check", *c.auto_check);
    auto r = d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "privacy"); });
    EXPECT_TRUE(latest_rect("dialog:section:What goes over the network"));
    EXPECT_TRUE(node(r.tree(), tk::Role::Label, "Update checks"));
    EXPECT_TRUE(node(r.tree(), tk::Role::Label, c.text)) << c.text;
    EXPECT_TRUE(node(r.tree(), tk::Role::Label,
                     "Only when you send one, from your own mail or browser, with just what you ticked."));
    EXPECT_TRUE(node(r.tree(), tk::Role::Label, "Nothing else: no usage statistics, no tracking, and never your jobs."));
  }
}

TEST(PageDispatch, BuiltInIdsAreExactAndTheRestIsGenerated) {
  Direct d;
  // Differs from the built-in id by its capital alone, so a lookup that ignored case would draw
  // the wrong page.
  d.schema.add_page({"Privacy", "Privacy too", "lock", "", {}, pk::Group::Extend});
  d.schema.add_field(field("Privacy.mine", "Mine", "Own", pk::kind::Bool{}, false));
  d.schema.add_field(field("privacy.hidden_extra", "Extra", "Own", pk::kind::Bool{}, false));
  d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "Privacy"); });
  EXPECT_TRUE(latest_rect("prefs:field:Privacy.mine"));
  EXPECT_FALSE(latest_rect("dialog:section:What goes over the network"));
  // The built-in page draws no generated fields.
  d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "privacy"); });
  EXPECT_FALSE(latest_rect("prefs:field:privacy.hidden_extra"));
  // An id no page has draws nothing.
  d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "nowhere"); });
  EXPECT_TRUE(d.shapes.empty());
}

// With `page_matched` false, a built-in section is left out and a generated page shows just the
// fields in `hits`; with it true, the section is back although `hits` is empty.
TEST(PageDispatch, DuringAFieldSearchBuiltInSectionsStayAwayAndGeneratedFieldsFollowTheHits) {
  Direct d;
  d.schema = pk::shared({"a", "b", "c"});
  d.values = d.schema.defaults();
  auto searching = [](std::vector<std::string> hits, bool matched) {
    return [hits, matched](tk::Ui& ui, Cx& cx, std::string_view page) {
      cx.begin_page(page);
      // Set after `begin_page`, so the search state the test chose is the one `draw` sees.
      cx.hits = hits;
      cx.page_matched = matched;
      draw(ui, cx, page);
    };
  };
  const auto only = searching({"updates.auto_check"}, false);
  d.frame([&](tk::Ui& ui, Cx& cx) { only(ui, cx, "updates"); });
  EXPECT_TRUE(latest_rect("prefs:field:updates.auto_check"));
  EXPECT_FALSE(latest_rect("prefs:field:updates.auto_download"));
  d.frame([&](tk::Ui& ui, Cx& cx) { only(ui, cx, "privacy"); });
  EXPECT_FALSE(latest_rect("dialog:section:What goes over the network"));
  const auto whole = searching({}, true);
  d.frame([&](tk::Ui& ui, Cx& cx) { whole(ui, cx, "privacy"); });
  EXPECT_TRUE(latest_rect("dialog:section:What goes over the network"));
}

// A hand-drawn block has one rectangle for several settings, so both shown keys get equal
// rectangles and the handle is its centre; the key that isn't shown gets no name.
TEST(PublishFields, OnlyShownKeysGetTheirNameOnTheOneRectangle) {
  Direct d;
  const tk::Rect block({10, 20}, {300, 200});
  d.frame([&](tk::Ui&, Cx& cx) {
    const std::string_view keys[] = {"general.flag", "printer.internal", "general.gap"};
    publish_fields(cx, keys, block);
  });
  EXPECT_EQ(latest_rect("prefs:field:general.flag"), block);
  EXPECT_EQ(latest_rect("prefs:field:general.gap"), block);
  EXPECT_FALSE(latest_rect("prefs:field:printer.internal"));
  EXPECT_EQ(registry::latest_handle("prefs:field:general.gap"), block.center());
}

TEST(PersonsOwn, TheMarkSitsSixPointsOnAndPublishesItsCommand) {
  Direct d;
  float start = 0;
  tk::Rect mark;
  auto r = d.frame([&](tk::Ui& ui, Cx&) {
    ui.horizontal([&](tk::Ui& row) {
      // Read before the mark is drawn, so the difference below is the gap the mark puts in front
      // of itself.
      start = row.cursor().x;
      mark = persons_own(row, "printer.send").rect;
    });
  });
  EXPECT_FLOAT_EQ(mark.min.x - start, 6);
  EXPECT_EQ(latest_rect("shortcuts:persons_own:printer.send"), mark);
  EXPECT_EQ(registry::latest_handle("shortcuts:persons_own:printer.send"), mark.center());
}

}  // namespace
}  // namespace vask_ui::prefs_pages
