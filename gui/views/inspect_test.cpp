#include "gui/views/inspect.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/view/view.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/theme/theme.hpp"
#include "gui/views/inspect_fixture.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using corvel_core::config::ChannelDef;
using corvel_core::config::InkKind;

TEST(InspectFacts, TheCardsRowsAndFileSizes) {
  const auto rows = views::facts(views::testing::prn_header(14173, 23622, 5), 999'999);
  const std::vector<std::pair<std::string, std::string>> want{{"Size", "600 \u00d7 1000 mm"},
                                                              {"Pixels", "14173 \u00d7 23622"},
                                                              {"Resolution", "600 \u00d7 600 dpi"},
                                                              {"Passes", "1"},
                                                              {"Channels", "5"},
                                                              {"File size", "1000 kB"}};
  EXPECT_EQ(rows, want);
  const std::pair<uint64_t, const char*> sizes[] = {{0, "0 kB"},
                                                    {999'999, "1000 kB"},
                                                    {1'000'000, "1.0 MB"},
                                                    {999'999'999, "1000.0 MB"},
                                                    {1'000'000'000, "1.00 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(views::file_size(bytes), text) << bytes;
  // Halves round up: 540 pixels at 72 dpi are 190.5 mm.
  EXPECT_EQ(views::facts(views::testing::prn_header(540, 180, 4, 72, 72), 0)[0].second, "191 \u00d7 64 mm");
}

corvel_core::config::PrinterConfig printer_of(size_t channels) {
  corvel_core::config::PrinterConfig p;
  for (size_t i = 0; i < channels; ++i)
    p.channels.push_back(ChannelDef{fmt::format("P{}", i), i < 4 ? InkKind::Cyan : InkKind::White, {}, {}, 0});
  return p;
}

TEST(InspectChannels, TheListTakesThePrintersNamesOnlyAtTheFilesChannelCountTheCaptionAlways) {
  // A six-channel file under an eight-channel printer: the file's own default names.
  const auto defs = views::channel_defs(printer_of(8), 6);
  ASSERT_EQ(defs.size(), 6u);
  std::vector<std::string> labels;
  for (const auto& d : defs) labels.push_back(views::channel_label(d));
  EXPECT_EQ(labels, (std::vector<std::string>{"ch0", "ch1", "ch2", "ch3", "ch4  white", "ch5  white"}));
  // The caption asks the printer by number alone, its count against the file's unread; past
  // the printer's channels, and with no printer at all, the channel goes by its number.
  const std::optional<corvel_core::config::PrinterConfig> eight = printer_of(8);
  EXPECT_EQ(views::crop_caption(eight, 2, 40, 7), "P2, from pixel 40, line 7");
  EXPECT_EQ(views::crop_caption(eight, 7, 0, 0), "P7, from pixel 0, line 0");
  EXPECT_EQ(views::crop_caption(eight, 8, 0, 0), "channel 8, from pixel 0, line 0");
  EXPECT_EQ(views::crop_caption(std::nullopt, 2, 0, 0), "channel 2, from pixel 0, line 0");

  const auto same = views::channel_defs(printer_of(6), 6);
  EXPECT_EQ(same[1].name, "P1");
  EXPECT_EQ(views::channel_label(same[5]), "P5  white");
  EXPECT_EQ(views::crop_caption(printer_of(6), 1, 0, 0), "P1, from pixel 0, line 0");
  EXPECT_EQ(views::channel_defs(std::nullopt, 3).size(), 3u);
}

TEST(InspectPicture, ClickRequestsAndTheCropMarker) {
  const tk::Rect pic({100, 50}, {300, 150});
  struct Case {
    tk::Vec2 at;
    bool mirrored;
    std::optional<std::pair<float, float>> want;
  };
  const Case cases[] = {
      {{100, 50}, false, std::pair{0.0f, 0.0f}},   // left and top edges
      {{300, 150}, false, std::pair{1.0f, 1.0f}},  // right and bottom edges
      {{150, 100}, false, std::pair{0.25f, 0.5f}},
      {{150, 100}, true, std::pair{0.75f, 0.5f}},  // as on the garment: the file's own side
      {{100, 75}, true, std::pair{1.0f, 0.25f}},
      {{99, 100}, false, std::nullopt},
      {{150, 151}, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(views::click_request(pic, c.at, c.mirrored), c.want) << c.at.x << "," << c.at.y;

  // 160 of 1600 pixels and 400 of 4000 lines: a tenth of the picture each way.
  const tk::Rect m = views::crop_marker(pic, 1600, 4000, 400, 1000, false);
  EXPECT_FLOAT_EQ(m.min.x, 150);
  EXPECT_FLOAT_EQ(m.min.y, 75);
  EXPECT_FLOAT_EQ(m.width(), 20);
  EXPECT_FLOAT_EQ(m.height(), 10);
  // Mirrored, the marker stands where the click was: 1 − 400/1600 − 160/1600 of the width.
  EXPECT_FLOAT_EQ(views::crop_marker(pic, 1600, 4000, 400, 1000, true).min.x, 100 + 0.65f * 200);
  // A huge file still gets a marker a person can see.
  const tk::Rect tiny = views::crop_marker(pic, 1'000'000, 10'000'000, 0, 0, false);
  EXPECT_FLOAT_EQ(tiny.width(), 4);
  EXPECT_FLOAT_EQ(tiny.height(), 4);
}

using views::testing::node_of;

// The App on the Inspect tab in a window-sized harness, with no printer unless given.
struct InspectTab : AppStart {
  void SetUp() override {
    AppStart::SetUp();
    h = std::make_unique<tk::testing::Harness>(tk::Vec2{1500, 940});
    StartInput in;
    in.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    app = std::make_unique<App>(h->ctx(), Saved{}, Hooks{}, in);
    app->setup.reset();
    app->printer.reset();
    app->tab = Tab::Inspect;
    h->set_context_ui([this](tk::Context& ctx) { app->frame_ui(ctx); });
    run();
  }
  tk::testing::FrameResult run() { return h->run(); }
  fs::path prn(uint32_t width, uint32_t lines, uint32_t channels) {
    const fs::path p = dir() / fmt::format("f{}x{}x{}.prn", width, lines, channels);
    views::testing::write_prn(p, width, lines, channels);
    return p;
  }
  // Opens the file and waits for its decode to be taken.
  void open(const fs::path& p) {
    app->open_prn(p, h->ctx());
    ASSERT_TRUE(app->prn_task);
    wait_finished(*app->prn_task);
    run();
    ASSERT_TRUE(app->prn_view);
  }
  tk::Vec2 centre_of(std::string_view label) { return views::testing::Pointer{*h}.centre_of(label); }
  void click(tk::Vec2 at) { views::testing::Pointer{*h}.click(at); }
  std::unique_ptr<tk::testing::Harness> h;
  std::unique_ptr<App> app;
};

TEST_F(InspectTab, WithNothingOpenTheEmptyStateAndTheOpenButton) {
  const auto r = run();
  EXPECT_TRUE(node_of(r.tree(), "No PRN open"));
  EXPECT_TRUE(node_of(r.tree(), "Open a PRN (ours or RIIN's)\u2026"));
  EXPECT_FALSE(node_of(r.tree(), "Composite"));
  click(centre_of("Open PRN\u2026"));
  EXPECT_EQ(app->last_asked, "file.open_prn");
}

TEST_F(InspectTab, CropsAreCentredOnTheClickAndTrimmedAtTheEdges) {
  open(prn(1000, 600, 5));
  struct Case {
    float fx, fy;
    std::optional<size_t> channel;
    uint32_t x0, y0;
    float w, h;  // of the crop texture
    size_t cropped;
  };
  const Case cases[] = {
      {1, 1, std::nullopt, 920, 400, 80, 200, 0},  // right edge: 920 to 1079 asked, 999 kept
      {0, 0, std::nullopt, 0, 0, 160, 400, 0},
      {0.5f, 0.5f, 3, 420, 100, 160, 400, 3},
  };
  std::optional<uint64_t> before;
  for (const Case& c : cases) {
    app->channel = c.channel;
    app->crop_at(h->ctx(), c.fx, c.fy);
    // The crop it replaced is let go of.
    if (before) { EXPECT_FALSE(h->ctx().texture_size(*before)); }
    before = app->crop;
    ASSERT_TRUE(app->crop && app->crop_spot);
    EXPECT_EQ(app->crop_spot->channel, c.cropped);
    EXPECT_EQ(app->crop_spot->x0, c.x0);
    EXPECT_EQ(app->crop_spot->y0, c.y0);
    EXPECT_EQ(h->ctx().texture_size(*app->crop), (tk::Vec2{c.w, c.h}));
  }
  // A refused crop leaves the last one and says why.
  const uint64_t kept = *app->crop;
  app->channel = 7;
  app->crop_at(h->ctx(), 0.5f, 0.5f);
  EXPECT_EQ(app->crop, kept);
  EXPECT_EQ(app->crop_spot->channel, 3u);
  EXPECT_EQ(app->problem, "no channel 7");
  app->choose_channel(1);
  EXPECT_FALSE(app->crop);
  EXPECT_FALSE(h->ctx().texture_size(kept));
  // A file opened again lets go of the old pictures.
  const uint64_t composite = app->prn_view->composite, ink = app->prn_view->channels[4];
  open(app->prn_view->decoded.path);
  EXPECT_FALSE(h->ctx().texture_size(composite));
  EXPECT_FALSE(h->ctx().texture_size(ink));
  EXPECT_TRUE(h->ctx().texture_size(app->prn_view->composite));
}

TEST_F(InspectTab, TheListTheClickAndTheCaption) {
  open(prn(1001, 601, 6));
  app->printer = printer_of(8);  // not the file's count: the list's are the file's own names
  auto r = run();
  for (const char* name : {"Composite", "ch0", "ch3", "ch4  white", "ch5  white", "Look at the drops here, at 1:1",
                           "Drops at 1:1", "f1001x601x6.prn"})
    EXPECT_TRUE(node_of(r.tree(), name)) << name;
  EXPECT_FALSE(node_of(r.tree(), "P0"));
  EXPECT_EQ(node_of(r.tree(), "Size")->value, "42 \u00d7 25 mm");
  EXPECT_EQ(node_of(r.tree(), "Resolution")->value, "600 \u00d7 600 dpi");
  EXPECT_EQ(node_of(r.tree(), "Composite")->selected, true);

  // The composite shown: a click in the picture's middle crops channel 0 there.
  click(centre_of("Look at the drops here, at 1:1"));
  ASSERT_TRUE(app->crop_spot);
  EXPECT_EQ(app->crop_spot->channel, 0u);
  EXPECT_EQ(app->crop_spot->x0, 420u);
  EXPECT_EQ(app->crop_spot->y0, 100u);
  r = run();
  // The caption still takes the printer's name for the number.
  EXPECT_TRUE(node_of(r.tree(), "P0, from pixel 420, line 100"));

  // The same row again keeps the crop; another row drops it.
  click(centre_of("Composite"));
  EXPECT_TRUE(app->crop);
  click(centre_of("ch2"));
  EXPECT_EQ(app->channel, 2u);
  EXPECT_FALSE(app->crop);
  EXPECT_EQ(node_of(run().tree(), "ch2")->selected, true);
  click(centre_of("Look at the drops here, at 1:1"));
  EXPECT_TRUE(node_of(run().tree(), "P2, from pixel 420, line 100"));
  click(centre_of("Composite"));
  EXPECT_FALSE(app->channel);
  EXPECT_FALSE(app->crop);
}

TEST_F(InspectTab, TheFactsRowsStandFourPointsApart) {
  open(prn(1001, 601, 6));
  const auto r = run();
  std::optional<tk::Rect> above;
  for (const char* name : {"Size", "Pixels", "Resolution", "Passes", "Channels", "File size"}) {
    const auto node = node_of(r.tree(), name);
    ASSERT_TRUE(node && node->bounds) << name;
    if (above) { EXPECT_FLOAT_EQ(node->bounds->min.y - above->max.y, 4) << name; }
    above = node->bounds;
  }
}

TEST_F(InspectTab, AsOnTheGarmentDecodesAgainAndMirrorsTheClick) {
  const fs::path p = prn(1000, 600, 5);
  app->prn_flip = false;  // turned off: the file as it is written
  open(p);
  click(centre_of("As on the garment"));
  EXPECT_TRUE(app->prn_flip);
  ASSERT_TRUE(app->prn_task);  // the same file decoded again, unmirrored
  wait_finished(*app->prn_task);
  run();
  EXPECT_EQ(app->prn_view->decoded.path, p);
  // The picture's left edge is the file's right edge.
  const auto n = node_of(run().tree(), "Look at the drops here, at 1:1");
  ASSERT_TRUE(n);
  const tk::Rect area = *n->bounds;
  const tk::Vec2 size = *h->ctx().texture_size(app->prn_view->composite);
  const float fit = static_cast<float>(viewer::fit_scale(area, size.x, size.y));
  const float left = area.center().x - size.x / 2 * fit;
  click({left + 1, area.center().y});
  ASSERT_TRUE(app->crop_spot);
  EXPECT_GE(app->crop_spot->x0, 915u);
  EXPECT_EQ(h->ctx().texture_size(*app->crop)->x, 1000.0f - app->crop_spot->x0);
}

TEST_F(InspectTab, TheFileNameOffersTheWholePathInAWrappedTooltip) {
  // A path far longer than a tooltip line.
  const fs::path folder = dir() / std::string(90, 'a') / std::string(90, 'b');
  fs::create_directories(folder);
  const fs::path p = folder / "long.prn";
  views::testing::write_prn(p, 400, 300, 4);
  open(p);
  const auto name = node_of(run().tree(), "long.prn");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->description, p.string());
  h->move_to(centre_of("long.prn"));
  run();
  h->advance(1);
  run();
  const tk::testing::FrameResult rested = run();
  const tk::Node* tip = nullptr;
  for (const auto& [id, node] : rested.tree().nodes)
    if (node.role == tk::Role::Tooltip) tip = &node;
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->label, p.string());
  ASSERT_TRUE(tip->bounds);
  EXPECT_LT(tip->bounds->width(), 700);  // wrapped, not one line across the window

  // A folder name that isn't UTF-8 shows as text, the bad byte as U+FFFD and nothing after
  // it swallowed.
  const fs::path latin = dir() / "caf\xe9.1" / "x.prn";
  fs::create_directories(latin.parent_path());
  views::testing::write_prn(latin, 400, 300, 4);
  open(latin);
  const auto shown = node_of(run().tree(), "x.prn");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->description, (dir() / "caf\ufffd.1" / "x.prn").string());
}

// Outlines stand on the edge of what they frame and hide none of it: a white ink's swatch is
// outlined along its own edge, and the drops at 1:1 keep every pixel, the outline around them.
TEST_F(InspectTab, OutlinesFrameTheSwatchAndTheDropsAtTheirEdges) {
  std::vector<tk::ClippedShape> shapes;
  h->set_context_ui([this, &shapes](tk::Context& ctx) {
    app->frame_ui(ctx);
    shapes = tk::Painter(ctx, tk::LayerId::background(), ctx.screen_rect()).shapes_since(0);
  });
  open(prn(1000, 600, 5));
  app->crop_at(h->ctx(), 0.5f, 0.5f);
  ASSERT_TRUE(app->crop);
  const auto r = run();
  const theme::Palette p = theme::current();
  const auto strokes_of = [&](tk::Color ink) {
    std::vector<std::pair<tk::Rect, tk::Rect>> out;  // the stroked rectangle and its clip
    for (const auto& c : shapes)
      if (const auto* s = std::get_if<tk::shape::RectShape>(&c.shape); s && s->stroke.width == 1 && s->stroke.color == ink)
        out.emplace_back(s->rect, c.clip);
    return out;
  };

  const auto row = node_of(r.tree(), "ch4  white");
  ASSERT_TRUE(row && row->bounds);
  const tk::Rect swatch = tk::Rect::from_min_size({row->bounds->min.x + 8, row->bounds->center().y - 8}, {16, 16});
  const auto faint = strokes_of(p.faint);
  EXPECT_NE(std::find_if(faint.begin(), faint.end(), [&](const auto& s) { return s.first == swatch; }), faint.end());

  std::optional<tk::Rect> picture;
  for (const auto& c : shapes)
    if (const auto* m = std::get_if<tk::shape::MeshShape>(&c.shape); m && m->mesh && m->mesh->texture == *app->crop)
      picture = m->mesh->bounds();
  ASSERT_TRUE(picture);
  const auto border = strokes_of(p.border);
  const auto around = std::find_if(border.begin(), border.end(), [&](const auto& s) { return s.first == picture->expand(1); });
  ASSERT_NE(around, border.end());
  // Not cut by the panel's clip.
  EXPECT_EQ(around->second.intersect(around->first), around->first);
}

TEST_F(InspectTab, ShowInFolderAndTheZoomPointer) {
  const fs::path p = prn(400, 300, 4);
  open(p);
  // The file browser is not started: the reveal is printed instead.
  setenv("CORVEL_GUI_NO_REVEAL", "1", 1);
  ::testing::internal::CaptureStdout();
  click(centre_of("Show in folder"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("CORVEL_GUI_NO_REVEAL");
  EXPECT_EQ(app->last_asked, "prn.show_in_folder");
  EXPECT_NE(out.find("reveal: " + p.string()), std::string::npos) << out;
  h->move_to(centre_of("Look at the drops here, at 1:1"));
  run();
  EXPECT_EQ(run().cursor(), tk::CursorIcon::ZoomIn);
}

}  // namespace
}  // namespace corvel_gui::app
