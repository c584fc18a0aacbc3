// The real window under a virtual X server of each test's own, drawn by Mesa's software GL;
// and the pieces of it that need no display (drawn cursors, PNG, the paste shortcut).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vask/base/error.hpp"
#include "vask/toolkit/cursors.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/internal/x11_glue.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/textures.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

constexpr Color kBlue = Color::rgb(0x26, 0x78, 0xda);

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
  }
  static WindowOptions options(Vec2 size) {
    WindowOptions o;
    o.inner_size = size;
    o.min_inner_size = {100, 100};
    o.position = Vec2{100, 100};
    o.pixels_per_point = 1;
    o.vsync = false;
    return o;
  }
  // Runs frames until `pred` holds (the X server answers asynchronously). The limit is
  // generous, since a loaded machine may take seconds to answer; a true predicate ends early.
  template <typename Pred>
  static bool frames_until(NativeWindow& w, Pred pred, const std::function<void(Context&)>& ui = [](Context&) {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      w.run_frame(ui);
      w.wait_events(0.02);
      if (pred()) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // Runs a fixed number of frames, for a state that must not change.
  static void frames(NativeWindow& w, int n) {
    for (int i = 0; i < n; ++i) {
      w.run_frame([](Context&) {});
      w.wait_events(0.02);
    }
  }
  std::unique_ptr<testing::Xvfb> xvfb_;
};

std::array<int, 3> px(const ColorImage& img, int x, int y) {
  const uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

void expect_near(std::array<int, 3> got, std::array<double, 3> want, double tol, const char* what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// A freed texture leaves the context and the GPU; the next one loaded gets an id of its own
// and is drawn where the freed one was.
TEST_F(Display, AFreedTextureGivesWayToTheNext) {
  NativeWindow w(options({200, 100}));
  const auto solid = [](uint8_t r, uint8_t g) {
    std::vector<uint8_t> rgba(16);
    for (size_t i = 0; i < 16; i += 4) {
      rgba[i] = r;
      rgba[i + 1] = g;
      rgba[i + 3] = 255;
    }
    return rgba;
  };
  const size_t before = texture_count(w.ctx());
  uint64_t tex = w.ctx().load_texture("red", 2, 2, solid(255, 0));
  auto ui = [&](Context& ctx) {
    ctx.show_root([&](Ui& ui) { ui.painter().image(tex, Rect({10, 10}, {90, 90}), Rect({0, 0}, {1, 1}), Color::white()); });
  };
  for (int i = 0; i < 2; ++i) w.run_frame(ui);
  EXPECT_EQ(px(w.screenshot(), 50, 50), (std::array<int, 3>{255, 0, 0}));
  free_texture(w.ctx(), tex);
  free_texture(w.ctx(), tex);         // twice: nothing more happens
  free_texture(w.ctx(), 987654321);   // never loaded
  EXPECT_EQ(texture_count(w.ctx()), before);
  const uint64_t red = tex;
  tex = w.ctx().load_texture("green", 2, 2, solid(0, 255));
  EXPECT_NE(tex, red);
  EXPECT_EQ(texture_count(w.ctx()), before + 1);
  for (int i = 0; i < 2; ++i) w.run_frame(ui);
  EXPECT_EQ(px(w.screenshot(), 50, 50), (std::array<int, 3>{0, 255, 0}));
}

// A picture taken inside a pass draws the frame before; when that pass began by rebuilding
// the atlas (a size asked for in the frame before), the frame's text still reads as drawn.
TEST_F(Display, APictureTakenAfterTheAtlasWasRebuiltShowsTheTextAsDrawn) {
  NativeWindow w(options({300, 60}));
  bool grow = false, shoot = false;
  std::optional<ColorImage> inside;
  auto ui = [&](Context& ctx) {
    if (shoot) inside = ctx.screenshot();
    ctx.show_root([&](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(Rect({0, 0}, {300, 60}), {}, Color::white());
      p.galley({10, 10}, ctx.layout_no_wrap("Hamburgefonts", FontId{20, "Proportional"}, Color::black()));
      if (grow) ctx.layout_no_wrap("x", FontId{7.25f, "Proportional"}, Color::black());
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  const ColorImage before = w.screenshot();
  const uint64_t generation = w.ctx().font_atlas_generation();
  grow = true;
  w.run_frame(ui);
  grow = false;
  shoot = true;
  w.run_frame(ui);
  ASSERT_GT(w.ctx().font_atlas_generation(), generation) << "the new size rebuilt the atlas";
  ASSERT_TRUE(inside);
  int differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) differ += px(*inside, x, y) != px(before, x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(px(w.screenshot(), 5, 5), (std::array<int, 3>{255, 255, 255}));
  // The atlas is no loaded texture: freeing its id leaves the text as it was.
  shoot = false;
  free_texture(w.ctx(), kFontTexture);
  for (int i = 0; i < 2; ++i) w.run_frame(ui);
  const ColorImage after = w.screenshot();
  differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) differ += px(after, x, y) != px(before, x, y);
  EXPECT_EQ(differ, 0) << "after freeing the atlas's id";
}

TEST_F(Display, ProbePixelsThroughTheRenderer) {
  NativeWindow w(options({400, 300}));
  uint64_t tex = 0;
  auto ui = [&](Context& ctx) {
    if (!tex) {
      // 4×4: red, green / blue, white in 2×2 blocks (premultiplied, opaque).
      std::vector<uint8_t> rgba(64);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          static const uint8_t kQuad[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
          const uint8_t* c = kQuad[(y / 2) * 2 + x / 2];
          std::copy(c, c + 3, &rgba[(y * 4 + x) * 4]);
          rgba[(y * 4 + x) * 4 + 3] = 255;
        }
      tex = ctx.load_texture("quadrants", 4, 4, rgba);
    }
    ctx.show_root([&](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(Rect({0, 0}, {400, 300}), {}, Color::white());
      p.rect_filled(Rect({10, 10}, {60, 60}), {}, kBlue);
      p.rect_filled(Rect({70, 10}, {120, 60}), {}, Color::from_rgba_unmultiplied(0x26, 0x78, 0xda, 128));
      p.rect_filled(Rect({130, 10}, {180, 60}), CornerRadius{14, 0, 0, 0}, kBlue);
      p.rect_filled(Rect({190, 10}, {240, 60}), {}, kBlue);
      p.shadow(Rect({260, 10}, {300, 60}), {}, Shadow{{0, 0}, 24, 0, Color::premultiplied(0, 0, 0, 200)});
      p.rect_filled(Rect({0, 70}, {400, 100}), {}, Color::black());
      p.dotted_line({{10, 85}, {110, 85}}, Color::white(), 10, 2);
      p.image(tex, Rect({130, 110}, {170, 150}), Rect({0, 0}, {1, 1}), Color::white());
      auto g = ctx.layout_no_wrap("HHHHHH", FontId{16, "Proportional"}, Color::black());
      p.galley({240, 110}, g, static_cast<float>(M_PI / 2));
      // A square added after a noted count, replaced by its mesh mirrored about x = 100.
      size_t first = p.shape_count();
      p.rect_filled(Rect({10, 200}, {30, 220}), {}, kBlue);
      std::vector<ClippedShape> mirrored;
      for (ClippedShape cs : p.shapes_since(first)) {
        Mesh m = tessellate(cs.shape, 1);
        for (Vertex& v : m.vertices) v.pos.x = 200 - v.pos.x;
        mirrored.push_back({cs.clip, shape::MeshShape{std::make_shared<const Mesh>(std::move(m))}});
      }
      p.replace_since(first, std::move(mirrored));
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  ColorImage img = w.screenshot();
  ASSERT_EQ(img.width, 400);
  ASSERT_EQ(img.height, 300);
  // Opaque reads back exactly; half-transparent over white is the straight blend.
  expect_near(px(img, 35, 35), {0x26, 0x78, 0xda}, 0, "opaque");
  double a = 128 / 255.0;
  expect_near(px(img, 95, 35), {0x26 * a + 255 * (1 - a), 0x78 * a + 255 * (1 - a), 0xda * a + 255 * (1 - a)}, 1, "blend");
  // The rounded corner shows the background where the square one shows its fill.
  expect_near(px(img, 131, 11), {255, 255, 255}, 0, "round corner");
  expect_near(px(img, 191, 11), {0x26, 0x78, 0xda}, 0, "square corner");
  // The shadow fades outward: lighter with every step away from the rectangle.
  int prev = -1;
  for (int x : {302, 308, 314, 320}) {
    int v = px(img, x, 35)[0];
    EXPECT_GT(v, prev) << "shadow at x=" << x;
    prev = v;
  }
  EXPECT_LT(px(img, 302, 35)[0], 250);
  // Dots at 10, 20, …; gaps between them.
  EXPECT_GT(px(img, 20, 85)[0], 200);
  EXPECT_LT(px(img, 25, 85)[0], 30);
  // The texture's quadrants.
  auto tl = px(img, 140, 120), br = px(img, 160, 140), bl = px(img, 140, 140);
  EXPECT_GT(tl[0], 200);
  EXPECT_LT(tl[1], 60);
  EXPECT_GT(br[1], 200);
  EXPECT_GT(bl[2], 200);
  EXPECT_LT(bl[0], 60);
  // Text turned a quarter clockwise about (240, 110) lies left of and below that point.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += px(img, x, y)[0] < 128;
    return n;
  };
  EXPECT_GT(ink(220, 110, 240, 170), 40);
  EXPECT_EQ(ink(242, 110, 300, 130), 0);  // where it would lie unturned
  // The mirrored square is drawn at x 170..190, and nothing is left where it was added.
  expect_near(px(img, 180, 210), {0x26, 0x78, 0xda}, 0, "mirrored");
  expect_near(px(img, 20, 210), {255, 255, 255}, 0, "original place");
}

// A black and a white pixel drawn 40 points wide: a Nearest texture keeps two sharp halves
// where a Linear one blends them; the size lookup knows loaded textures only.
// The windows' and pop-ups' shadows in both looks, drawn round a card on the window's own
// fill: they show just under the card, fade out without a step, drop more below than above,
// and end where their drop and blur end (no offset box beside the card).
TEST_F(Display, ShadowsAreSoftAndStayWithinTheirDropAndBlur) {
  NativeWindow w(options({300, 200}));
  const Rect card({100, 60}, {200, 120});
  for (const bool dark : {false, true}) {
    const Visuals v = dark ? Visuals::dark() : Visuals::light();
    for (const Shadow& s : {v.window_shadow, v.popup_shadow}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (s.blur == v.window_shadow.blur ? "window" : "popup"));
      ASSERT_GE(s.offset.y, 0);
      auto ui = [&](Context& ctx) {
        ctx.show_root([&](Ui& ui) {
          Painter p = ui.painter();
          p.rect_filled(Rect({0, 0}, {300, 200}), {}, v.window_fill);
          p.shadow(card, CornerRadius::same(6), s);
          p.rect_filled(card, CornerRadius::same(6), v.window_fill);
        });
      };
      for (int i = 0; i < 2; ++i) w.run_frame(ui);
      const ColorImage img = w.screenshot();
      const std::array<int, 3> fill{v.window_fill.r, v.window_fill.g, v.window_fill.b};
      const auto sum = [](std::array<int, 3> c) { return c[0] + c[1] + c[2]; };
      const int x = static_cast<int>(card.center().x), bottom = static_cast<int>(card.max.y);
      const int depth = sum(fill) - sum(px(img, x, bottom + 1));
      EXPECT_GE(depth, 3) << "it shows under the card";
      const int end = bottom + static_cast<int>(s.offset.y + s.blur + s.spread);
      for (int y = bottom + 1; y < end; ++y) {
        const int step = sum(px(img, x, y + 1)) - sum(px(img, x, y));
        EXPECT_GE(step, 0) << "fades out at y " << y;
        EXPECT_LE(step, depth / 4 + 3) << "no hard edge at y " << y;
      }
      for (const auto& [px_x, px_y] : {std::pair{x, end + 1}, std::pair{x, end + 6},
                                       std::pair{static_cast<int>(card.max.x + s.blur + s.spread) + 1, 90},
                                       std::pair{static_cast<int>(card.min.x - s.blur - s.spread) - 2, 90}})
        EXPECT_EQ(px(img, px_x, px_y), fill) << "beyond the shadow at " << px_x << ", " << px_y;
      EXPECT_GT(sum(px(img, x, static_cast<int>(card.min.y) - 2)), sum(px(img, x, bottom + 2)))
          << "deeper below the card than above it";
    }
  }
}

TEST_F(Display, NearestTexturesStaySharp) {
  NativeWindow w(options({200, 100}));
  const std::vector<uint8_t> two{0, 0, 0, 255, 255, 255, 255, 255};
  const uint64_t linear = w.ctx().load_texture("linear", 2, 1, two);
  const uint64_t nearest = w.ctx().load_texture("nearest", 2, 1, two, Context::Filter::Nearest);
  auto ui = [&](Context& ctx) {
    ctx.show_root([&](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(Rect({0, 0}, {200, 100}), {}, Color::rgb(255, 0, 0));
      p.image(linear, Rect({10, 10}, {50, 30}), Rect({0, 0}, {1, 1}), Color::white());
      p.image(nearest, Rect({10, 50}, {50, 70}), Rect({0, 0}, {1, 1}), Color::white());
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  ColorImage img = w.screenshot();
  const int soft = px(img, 28, 20)[1];
  EXPECT_GT(soft, 40);
  EXPECT_LT(soft, 215);
  EXPECT_EQ(px(img, 28, 60)[1], 0);
  EXPECT_EQ(px(img, 32, 60)[1], 255);
  EXPECT_EQ(w.ctx().texture_size(nearest), Vec2(2, 1));
  free_texture(w.ctx(), linear);
  EXPECT_FALSE(w.ctx().texture_size(linear));
  EXPECT_FALSE(w.ctx().texture_size(987654321));
}

// Points become pixels by the window's scale: shapes, clip rectangles and the image size.
TEST_F(Display, TwoPixelsPerPointScaleShapesAndClips) {
  WindowOptions o = options({200, 150});
  o.pixels_per_point = 2;
  NativeWindow w(o);
  auto ui = [](Context& ctx) {
    ctx.show_root([](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(Rect({0, 0}, {200, 150}), {}, Color::white());
      p.with_clip_rect(Rect({0, 0}, {50, 50})).rect_filled(Rect({10, 10}, {100, 100}), {}, kBlue);
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  EXPECT_EQ(w.state().inner_size, Vec2(200, 150));
  ColorImage img = w.screenshot();
  ASSERT_EQ(img.width, 400);
  ASSERT_EQ(img.height, 300);
  expect_near(px(img, 21, 21), {0x26, 0x78, 0xda}, 0, "inside");
  expect_near(px(img, 98, 98), {0x26, 0x78, 0xda}, 0, "inside the clip");
  expect_near(px(img, 102, 60), {255, 255, 255}, 0, "right of the clip");
  expect_near(px(img, 60, 102), {255, 255, 255}, 0, "below the clip");
  expect_near(px(img, 18, 18), {255, 255, 255}, 0, "before the rectangle");
}

// A zoom set at run time scales what is drawn, while the window keeps its size.
TEST_F(Display, ZoomOneAndAHalfDrawsEverythingOneAndAHalfTimesLarger) {
  NativeWindow w(options({200, 150}));
  Rect screen;
  auto ui = [&](Context& ctx) {
    screen = ctx.screen_rect();
    ctx.show_root([&](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(ui.ctx().screen_rect(), {}, Color::white());
      p.rect_filled(Rect({10, 10}, {50, 50}), {}, kBlue);
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  ColorImage img = w.screenshot();
  expect_near(px(img, 48, 48), {0x26, 0x78, 0xda}, 0, "zoom 1, inside");
  expect_near(px(img, 60, 60), {255, 255, 255}, 0, "zoom 1, outside");

  w.ctx().set_zoom_factor(1.5f);
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  EXPECT_EQ(w.state().inner_size, Vec2(200, 150));
  EXPECT_NEAR(screen.width(), 200 / 1.5, 1e-3);
  img = w.screenshot();
  ASSERT_EQ(img.width, 200);
  expect_near(px(img, 16, 16), {0x26, 0x78, 0xda}, 0, "top-left corner at 15");
  expect_near(px(img, 73, 73), {0x26, 0x78, 0xda}, 0, "bottom-right corner at 75");
  expect_near(px(img, 13, 13), {255, 255, 255}, 0, "before the rectangle");
  expect_near(px(img, 77, 40), {255, 255, 255}, 0, "right of the rectangle");
  expect_near(px(img, 40, 77), {255, 255, 255}, 0, "below the rectangle");
}

TEST_F(Display, WindowCommandsWithoutAWindowManager) {
  NativeWindow w(options({300, 200}));
  ASSERT_FALSE(w.window_manager_running());
  auto send = [&](ViewportCommand c) { w.run_frame([&](Context& ctx) { ctx.send_command(c); }); };
  ASSERT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(100, 100); }));

  send(command::Minimized{true});
  EXPECT_TRUE(frames_until(w, [&] { return !w.state().visible; }));
  EXPECT_TRUE(w.state().minimized);
  send(command::Minimized{false});
  EXPECT_TRUE(frames_until(w, [&] { return w.state().visible; }));
  EXPECT_FALSE(w.state().minimized);

  send(command::Maximized{true});
  EXPECT_TRUE(frames_until(w, [&] { return w.state().inner_size == Vec2(1280, 1024); }));
  EXPECT_TRUE(w.state().maximized);
  send(command::Maximized{false});
  EXPECT_TRUE(frames_until(w, [&] { return w.state().inner_size == Vec2(300, 200); }));
  EXPECT_FALSE(w.state().maximized);
  EXPECT_EQ(w.state().position, Vec2(100, 100));

  // Start a move with the pointer on the window, then move the pointer by (40, 30).
  x11::warp_pointer(150, 150);
  frames(w, 50);
  send(command::StartDrag{});
  x11::warp_pointer(190, 180);
  EXPECT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(140, 130); })) << w.state().position.x;

  // A resize from the south-east corner grows the window with the pointer.
  send(command::BeginResize{ResizeDirection::SouthEast});
  x11::warp_pointer(240, 220);
  EXPECT_TRUE(frames_until(w, [&] { return w.state().inner_size == Vec2(350, 240); })) << w.state().inner_size.x;
  EXPECT_EQ(w.state().position, Vec2(140, 130));
  EXPECT_EQ(w.screenshot().width, 350);

  send(command::Close{});
  EXPECT_TRUE(w.state().should_close);
}

TEST_F(Display, CopyThenRequestPasteGivesOnePaste) {
  NativeWindow w(options({200, 150}));
  w.run_frame([](Context& ctx) { ctx.copy_text("abc"); });
  EXPECT_EQ(w.clipboard(), "abc");
  w.run_frame([](Context& ctx) { ctx.send_command(command::RequestPaste{}); });
  std::vector<std::string> pastes;
  for (int i = 0; i < 3; ++i)
    w.run_frame([&](Context& ctx) {
      for (const Event& e : ctx.input().events())
        if (auto* p = std::get_if<event::Paste>(&e)) pastes.push_back(p->text);
    });
  EXPECT_EQ(pastes, std::vector<std::string>{"abc"});
}

TEST_F(Display, RunSavesOnCloseAndCallsTheExitHookOnce) {
  auto dir = std::filesystem::temp_directory_path() / ("native-run-" + std::to_string(getpid()));
  WindowOptions o = options({200, 150});
  o.store_path = dir / "store.json";
  o.save_interval = 0;  // every turn of the loop
  NativeWindow w(o);
  int frames = 0, saves = 0, exits = 0;
  AppHooks hooks;
  hooks.ui = [&](Context& ctx) {
    ctx.set_persisted("frames", std::to_string(++frames));
    if (frames < 3) ctx.request_repaint();
    if (frames == 3) ctx.send_command(command::Close{});
  };
  hooks.save = [&](Context&) { ++saves; };
  hooks.on_exit = [&](Context&) { ++exits; };
  w.run(hooks);
  EXPECT_EQ(frames, 3);
  EXPECT_GE(saves, 2);  // while running and on close
  EXPECT_EQ(exits, 1);
  std::ifstream in(o.store_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"frames\": \"3\""), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

// A repaint asked for later (the next update check, an hour ahead) only shortens the wait:
// a window that asks for one every frame draws nothing until something else asks.
TEST_F(Display, ALaterRepaintDrawsNothingBeforeItsTime) {
  NativeWindow w(options({200, 150}));
  std::atomic<bool> stop{false};
  int frames = 0;
  AppHooks hooks;
  hooks.ui = [&](Context& ctx) {
    ++frames;
    ctx.request_repaint_after(3600);
    if (stop) ctx.send_command(command::Close{});
  };
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    w.ctx().request_repaint();
  });
  w.run(hooks);
  later.join();
  // The first frames and the one that closes; every frame at 60 a second would be 120.
  EXPECT_LE(frames, 6);
}

TEST_F(Display, TheStoreKeepsThePlaceAndSizeOnlyWhenAsked) {
  auto dir = std::filesystem::temp_directory_path() / ("native-geometry-" + std::to_string(getpid()));
  WindowOptions o = options({300, 200});
  o.store_path = dir / "store.json";
  o.remember_geometry = true;
  {
    NativeWindow w(o);
    ASSERT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(100, 100); }));
    w.save({});
  }
  WindowOptions again = options({200, 150});
  again.position = Vec2{10, 20};
  again.store_path = o.store_path;
  {
    NativeWindow w(again);  // not asked: the options stand
    EXPECT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(10, 20); }));
    EXPECT_EQ(w.state().inner_size, Vec2(200, 150));
  }
  again.remember_geometry = true;
  {
    NativeWindow w(again);
    EXPECT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(100, 100); })) << w.state().position.x;
    EXPECT_EQ(w.state().inner_size, Vec2(300, 200));
    // A damaged record is ignored.
    w.ctx().set_persisted("vask_window", "100 100 nan 5");
    w.ctx().save_store();
  }
  {
    NativeWindow w(again);
    EXPECT_TRUE(frames_until(w, [&] { return w.state().position == Vec2(10, 20); }));
    EXPECT_EQ(w.state().inner_size, Vec2(200, 150));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Display, AWindowOpenedInTheBackgroundLeavesTheFocusAlone) {
  for (bool focus : {true, false}) {
    WindowOptions o = options({200, 150});
    o.focused_on_open = focus;
    NativeWindow w(o);
    // Focus may take a while to arrive; its absence is watched for a fixed number of frames.
    if (focus)
      EXPECT_TRUE(frames_until(w, [&] { return w.state().focused; }));
    else
      frames(w, 50);
    EXPECT_EQ(w.state().focused, focus);
  }
}

// A test's window at the origin, as large as most, gets no pointer of the server's own: only
// what the test injects moves the pointer. Its absence is watched for a fixed number of frames.
TEST_F(Display, TheServersPointerStaysOutOfATestWindow) {
  WindowOptions o = options({1100, 820});
  o.position = Vec2{0, 0};
  NativeWindow w(o);
  std::optional<Vec2> seen;
  for (int i = 0; i < 50; ++i) {
    w.run_frame([&](Context& ctx) {
      if (!seen) seen = ctx.input().pointer();
    });
    w.wait_events(0.02);
  }
  EXPECT_FALSE(seen.has_value()) << seen->x << "," << seen->y;
}

// GLFW 3.3 has no grabbing or diagonal-resize pointer: the window shows the ones we draw,
// as the server itself reports them, and the system's own arrow again after.
TEST_F(Display, TheWindowShowsTheDrawnCursorsOnScreen) {
  NativeWindow w(options({300, 200}));
  x11::warp_pointer(200, 180);
  frames(w, 5);
  const auto arrow = x11::shown_cursor();
  ASSERT_TRUE(arrow);
  for (CursorIcon icon : {CursorIcon::Grabbing, CursorIcon::ResizeNwSe, CursorIcon::ResizeNeSw, CursorIcon::Grab}) {
    SCOPED_TRACE(static_cast<int>(icon));
    const auto drawn = drawn_cursor(icon);
    ASSERT_TRUE(drawn);
    std::vector<uint8_t> want;
    for (size_t i = 3; i < drawn->image.rgba.size(); i += 4) want.push_back(drawn->image.rgba[i]);
    std::optional<x11::ShownCursor> shown;
    EXPECT_TRUE(frames_until(
        w,
        [&] {
          shown = x11::shown_cursor();
          return shown && shown->alpha == want;
        },
        [&](Context& ctx) { ctx.set_cursor(icon); }));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, drawn->image.width);
    EXPECT_EQ(shown->hot_x, drawn->hot_x);
    EXPECT_EQ(shown->hot_y, drawn->hot_y);
  }
  EXPECT_TRUE(frames_until(w, [&] {
    const auto now = x11::shown_cursor();
    return now && now->alpha == arrow->alpha;
  }));
}

TEST(NativeWindowHeadless, NoDisplayIsAnErrorAndAHeadlessScreenshotToo) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_THROW(NativeWindow(WindowOptions{}), vask_base::Error);
  testing::Harness h;
  h.run();
  EXPECT_THROW(h.ctx().screenshot(), vask_base::Error);
}

TEST(DrawnCursors, EachMissingShapeIsDrawnWithARimAndAHotSpotInside) {
  const CursorIcon drawn[] = {CursorIcon::Grab, CursorIcon::Grabbing, CursorIcon::ZoomIn, CursorIcon::ZoomOut,
                              CursorIcon::ResizeNeSw, CursorIcon::ResizeNwSe, CursorIcon::Move, CursorIcon::NotAllowed};
  for (CursorIcon icon : drawn) {
    SCOPED_TRACE(static_cast<int>(icon));
    auto c = drawn_cursor(icon);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->image.rgba.size(), static_cast<size_t>(c->image.width * c->image.height * 4));
    EXPECT_TRUE(c->hot_x >= 0 && c->hot_x < c->image.width && c->hot_y >= 0 && c->hot_y < c->image.height);
    int black = 0, white = 0;
    for (size_t i = 0; i < c->image.rgba.size(); i += 4) {
      if (c->image.rgba[i + 3] == 255 && c->image.rgba[i] == 0) ++black;
      if (c->image.rgba[i + 3] == 255 && c->image.rgba[i] == 255) ++white;
    }
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
  }
  for (CursorIcon icon : {CursorIcon::Default, CursorIcon::Text, CursorIcon::PointingHand, CursorIcon::ResizeHorizontal})
    EXPECT_FALSE(drawn_cursor(icon));
  // The two diagonals are mirror images; zoom in is zoom out and a bar more.
  auto a = drawn_cursor(CursorIcon::ResizeNwSe)->image, b = drawn_cursor(CursorIcon::ResizeNeSw)->image;
  int off = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) off += std::abs(a.pixel(x, y)[3] - b.pixel(a.width - 1 - x, y)[3]) > 2;
  EXPECT_EQ(off, 0);
  auto opaque = [](const ColorImage& img) {
    int n = 0;
    for (size_t i = 3; i < img.rgba.size(); i += 4) n += img.rgba[i] == 255;
    return n;
  };
  EXPECT_GT(opaque(drawn_cursor(CursorIcon::ZoomIn)->image), opaque(drawn_cursor(CursorIcon::ZoomOut)->image) + 4);
}

TEST(Png, RoundTripAndDamagedInput) {
  ColorImage img;
  img.width = 3;
  img.height = 2;
  img.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255};
  std::string png = encode_png(img);
  ColorImage back = decode_png(png);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, img.rgba);
  for (std::string bad : {std::string(), std::string("not a png"), png.substr(0, png.size() / 2)})
    EXPECT_THROW(decode_png(bad), vask_base::Error) << bad.size();
  ColorImage wrong = img;
  wrong.rgba.pop_back();
  EXPECT_THROW(encode_png(wrong), vask_base::Error);
}

// The paste shortcut holds the command key, which makes a text field drop typed characters;
// the pasted text must still arrive once.
TEST(PasteShortcut, PastesOnceIntoTheFocusedTextField) {
  testing::Harness h;
  std::string text;
  h.set_ui([&](Ui& ui) { text_edit_singleline(ui, text, {}, Id::from("field")); });
  h.run();
  h.click_at({20, 10});
  h.run_until_still();
  Modifiers cmd = modifiers_from_physical(true, false, false, false);
  h.set_modifiers(cmd);
  h.push(event::Key{Key::V, true, false, cmd});
  h.push(event::Paste{"abc"});
  h.run_until_still();
  h.push(event::Key{Key::V, false, false, cmd});
  h.set_modifiers({});
  h.run_until_still();
  EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace vask_toolkit
