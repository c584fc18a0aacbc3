/*
 * Checks two kinds of record that drawing leaves behind. The first half drives the registry's
 * per-thread lists directly: what clearing empties, which of two like names is found, that a
 * steady frame reuses its storage, and that nested access to one list aborts. The second half uses
 * the toolkit's test harness and reads back the footers, primaries and focused text kept in the
 * context, each stored with a frame or pass number. The registry outlives a test, so the registry
 * tests clear the lists before they end.
 */
#include "vask/ui/registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui {
namespace {

using vask_toolkit::Id;
using vask_toolkit::Rect;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

// Each helper borrows its list for the length of the call, so none may be used inside an access to
// the same list.
size_t rect_count() { return registry::RECTS.with([](auto& l) { return l.size(); }); }
size_t handle_count() { return registry::HANDLES.with([](auto& l) { return l.size(); }); }
size_t count_count() { return registry::COUNTS.with([](auto& l) { return l.size(); }); }

TEST(Registry, ClearEmptiesRectanglesAndCountsAsWellAsHandles) {
  registry::clear_handles();
  EXPECT_EQ(rect_count() + handle_count() + count_count(), 0u);  // a frame that published nothing
  registry::publish_rect("dialog:footer", Rect({0, 0}, {10, 5}));
  registry::publish_handle("dialog:ok", {5, 2});
  registry::publish_count("dialog:ok:enabled", 1);
  registry::publish_count("tab:drop", 2);
  EXPECT_EQ(rect_count(), 1u);
  EXPECT_EQ(handle_count(), 1u);
  EXPECT_EQ(count_count(), 2u);
  registry::clear_handles();
  EXPECT_EQ(rect_count(), 0u);
  EXPECT_EQ(handle_count(), 0u);
  EXPECT_EQ(count_count(), 0u);
}

TEST(Registry, NewestFirstLookupFindsTheLaterOfTwoHandles) {
  registry::clear_handles();
  registry::publish_handle("dialog:ok", {10, 10});
  registry::publish_handle("dialog:cancel", {30, 10});
  registry::publish_handle("dialog:ok", {50, 10});
  EXPECT_EQ(registry::latest_handle("dialog:ok"), Vec2(50, 10));
  EXPECT_EQ(registry::latest_handle("dialog:cancel"), Vec2(30, 10));
  EXPECT_EQ(registry::latest_handle("dialog:o"), std::nullopt);  // names match whole
  EXPECT_EQ(registry::latest_handle("menu:file"), std::nullopt);
  // Publication order is kept and both stay in the list.
  registry::HANDLES.with([](auto& l) {
    // A failed ASSERT leaves only this lambda, which must therefore return void; the borrow ends
    // with it either way.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(*l[0].name, "dialog:ok");
    EXPECT_EQ(l[0].point, Vec2(10, 10));
  });
  registry::clear_handles();
}

TEST(Registry, SteadyFrameDoesNotGrowTheLists) {
  registry::clear_handles();
  auto frame = [] {
    registry::clear_handles();
    for (int i = 0; i < 300; ++i) {
      registry::publish_rect("dialog:label:Width", Rect({0, 0}, {1, 1}));
      registry::publish_handle("dialog:label:Width", {0, 0});
      registry::publish_count("dialog:ok:enabled", 1);
    }
  };
  // The first frame may grow the lists to 300 elements; the figures taken after it are the ones
  // later frames must keep.
  frame();
  auto storage = [] {
    // A list that had to grow would move its elements, so an unchanged address shows that the same
    // storage was written again.
    return std::array<const void*, 3>{registry::RECTS.with([](auto& l) -> const void* { return l.data(); }),
                                      registry::HANDLES.with([](auto& l) -> const void* { return l.data(); }),
                                      registry::COUNTS.with([](auto& l) -> const void* { return l.data(); })};
  };
  auto capacity = [] {
    return std::array<size_t, 3>{registry::RECTS.with([](auto& l) { return l.capacity(); }),
                                 registry::HANDLES.with([](auto& l) { return l.capacity(); }),
                                 registry::COUNTS.with([](auto& l) { return l.capacity(); })};
  };
  const auto first_storage = storage();
  const auto first_capacity = capacity();
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_EQ(storage(), first_storage);
  EXPECT_EQ(capacity(), first_capacity);
  registry::clear_handles();
}

TEST(Registry, ListsArePerThread) {
  registry::clear_handles();
  registry::publish_handle("app_bar:menu", {1, 1});
  size_t seen_on_worker = 99;
  std::thread worker([&] {
    seen_on_worker = handle_count();
    registry::publish_handle("app_bar:menu", {2, 2});
  });
  worker.join();
  EXPECT_EQ(seen_on_worker, 0u);
  EXPECT_EQ(registry::latest_handle("app_bar:menu"), Vec2(1, 1));
  registry::clear_handles();
}

TEST(RegistryDeathTest, PublishingInsideAnAccessToTheSameListStops) {
  // The threadsafe style runs the death test in a freshly started process, so threads already
  // running here don't matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The busy flag is already set when publish_rect asks for RECTS again, so with() aborts; only
  // the child process ends.
  EXPECT_DEATH(registry::RECTS.with([](auto&) { registry::publish_rect("x:y", {}); }), "");
  // Another list may be touched meanwhile.
  registry::RECTS.with([](auto&) { registry::publish_count("x:y", 1); });
  EXPECT_EQ(count_count(), 1u);
  registry::clear_handles();
}

TEST(Notes, FooterListsFollowTheFrameNumber) {
  vask_toolkit::testing::Harness h;
  auto& ctx = h.ctx();
  const Rect a({0, 0}, {10, 10}), b({0, 20}, {10, 30}), c({0, 40}, {10, 50});
  auto footers = [&] { return *ctx.temp<toast::Footers>(toast::footers_key()); };
  struct Case {
    uint64_t held_frame;
    uint64_t new_frame;
    size_t previous;  // what the previous list holds afterwards
    size_t now;
  };
  // Held 9 then 10 is the next frame: its two footers move to previous. From 7 frames were
  // skipped, and from 11 the number went back, so both drop the old two. With 10 then 10 all three
  // gather in now.
  for (const Case& k : {Case{9, 10, 2, 1}, Case{7, 10, 0, 1}, Case{10, 10, 0, 3}, Case{11, 10, 0, 1}}) {
    ctx.remove_temp(toast::footers_key());
    toast::note_footer(ctx, k.held_frame, a);
    toast::note_footer(ctx, k.held_frame, b);
    toast::note_footer(ctx, k.new_frame, c);
    const toast::Footers f = footers();
    SCOPED_TRACE(::testing::Message() << k.held_frame << " then " << k.new_frame);
    EXPECT_EQ(f.frame, k.new_frame);
    EXPECT_EQ(f.previous.size(), k.previous);
    ASSERT_EQ(f.now.size(), k.now);
    EXPECT_EQ(f.now.back(), c);
    if (k.previous == 2) {
      EXPECT_EQ(f.previous[0], a);
    }
  }
}

TEST(Notes, PrimariesRestartInEachPassPerSurface) {
  vask_toolkit::testing::Harness h;
  // The drawing function holds this by reference, so assigning it between runs changes what the
  // next frame notes.
  std::vector<std::string> names;  // what this frame notes on surface "sheet"
  Id layer_surface;
  h.set_ui([&](Ui& ui) {
    surface::surface_scope(ui, Id::from("sheet"), [&](Ui& sheet) {
      for (const auto& n : names) surface::note_primary(sheet, n);
      // A nested scope still belongs to the sheet.
      sheet.scope([&](Ui& inner) { EXPECT_EQ(surface::current(inner), Id::from("sheet")); });
    });
    surface::surface_scope(ui, Id::from("palette"), [&](Ui& p) { surface::note_primary(p, "palette:run"); });
    // Noted outside both scopes, so it goes to the surface of the layer itself.
    surface::note_primary(ui, "app_bar:menu");
    layer_surface = surface::current(ui);
  });
  auto primaries = [&](Id s) { return h.ctx().temp<surface::Primaries>(surface::primaries_key(s)); };
  names = {"dialog:ok", "dialog:apply"};
  h.run();
  EXPECT_EQ(primaries(Id::from("sheet"))->names, (std::vector<std::string>{"dialog:ok", "dialog:apply"}));
  EXPECT_EQ(primaries(Id::from("palette"))->names, std::vector<std::string>{"palette:run"});
  EXPECT_EQ(primaries(layer_surface)->names, std::vector<std::string>{"app_bar:menu"});
  EXPECT_EQ(primaries(Id::from("sheet"))->pass, h.ctx().cumulative_pass_nr());
  // The second run notes one name where the first noted two; the list must hold that one alone,
  // not three.
  names = {"dialog:cancel"};
  h.run();
  EXPECT_EQ(primaries(Id::from("sheet"))->names, std::vector<std::string>{"dialog:cancel"});
  EXPECT_EQ(primaries(layer_surface)->names, std::vector<std::string>{"app_bar:menu"});
  // Distinct layers are distinct surfaces.
  EXPECT_NE(layer_surface, Id::from("vask_layer_surface"));
}

TEST(Notes, FocusedTextIsReplaced) {
  vask_toolkit::testing::Harness h;
  keyboard_focus::note_focused_text(h.ctx(), Id::from("a"), 3, 5);
  // Another widget with no characters: the single record is replaced whole, and 0 is kept as a
  // count and not as nothing to note.
  keyboard_focus::note_focused_text(h.ctx(), Id::from("b"), 4, 0);
  const auto rec = h.ctx().temp<keyboard_focus::FocusedText>(keyboard_focus::focused_text_key());
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->widget, Id::from("b"));
  EXPECT_EQ(rec->pass, 4u);
  EXPECT_EQ(rec->chars, 0u);
}

}  // namespace
}  // namespace vask_ui
