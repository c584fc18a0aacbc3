#include "gui/canvas/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/app/app.hpp"
#include "gui/testing/theme_kept.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::canvas {
namespace {

namespace tk = vask_toolkit;
using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;
using corvel_core::layout::Placement;
using corvel_core::layout::Rotation;

Layout sheet(double width, std::vector<std::pair<double, double>> items, std::vector<Placement> placements) {
  Layout l;
  l.name = "t";
  l.sheet_width_mm = width;
  l.margin_top_mm = 10;
  l.margin_bottom_mm = 10;
  l.gap_mm = 4;
  for (size_t i = 0; i < items.size(); ++i) {
    JobItem it;
    it.id = i == 0 ? "logo" : "art" + std::to_string(i);
    it.source = it.id + ".png";
    it.width_mm = items[i].first;
    it.height_mm = items[i].second;
    l.items.push_back(it);
  }
  l.placements = std::move(placements);
  sync_copies(l);
  return l;
}

Placement at(uint64_t item, double x, double y, unsigned turns = 0) { return {item, x, y, Rotation::quarters(turns)}; }

TEST(SheetCanvas, Overlaps) {
  struct Case {
    const char* name;
    std::vector<Placement> placements;
    bool nested;
    std::vector<size_t> expected;
  };
  const std::vector<Case> cases = {
      {"shared edge", {at(0, 0, 0), at(0, 50, 0)}, false, {}},
      {"0.01 mm is touching", {at(0, 0, 0), at(0, 49.99, 29.99)}, false, {}},
      {"0.02 mm on both axes", {at(0, 0, 0), at(0, 49.98, 29.98)}, false, {0, 1}},
      {"0.02 mm on one axis only", {at(0, 0, 0), at(0, 49.98, 30)}, false, {}},
      {"third piece clear", {at(0, 0, 0), at(0, 100, 100), at(0, 10, 10)}, false, {0, 2}},
      {"shape-nested: none", {at(0, 0, 0), at(0, 10, 10)}, true, {}},
  };
  for (const auto& c : cases) {
    Layout l = sheet(500, {{50, 30}}, c.placements);
    l.shape_nested = c.nested;
    EXPECT_EQ(overlapping(l), c.expected) << c.name;
  }
}

TEST(SheetCanvas, CopiesDuplicateAndTags) {
  Layout empty = sheet(500, {{50, 30}}, {});
  empty.margin_top_mm = 7;
  empty.margin_bottom_mm = 5;
  empty.items[0].copies = 4;
  sync_copies(empty);
  EXPECT_EQ(empty.sheet_length_mm, 12);
  EXPECT_EQ(empty.items[0].copies, 0u);

  Layout l = sheet(500, {{50, 30}, {20, 10}}, {at(0, 0, 10), at(1, 100, 10, 1)});
  const size_t copy = duplicate(l, 0);
  EXPECT_EQ(copy, 2u);
  EXPECT_EQ(l.placements[2].y_mm, 10 + 30 + 4);
  EXPECT_EQ(l.placements[2].x_mm, 0);
  EXPECT_EQ(l.items[0].copies, 1u);  // not recounted
  sync_copies(l);
  EXPECT_EQ(l.items[0].copies, 2u);
  EXPECT_EQ(l.sheet_length_mm, 44 + 30 + 10);
  // A quarter turn puts the height across.
  const size_t turned = duplicate(l, 1);
  EXPECT_EQ(l.placements[turned].y_mm, 10 + 20 + 4);

  Layout big = sheet(500, {{120.4, 79.6}}, {at(0, 0, 0, 1), at(0, 0, 0)});
  EXPECT_EQ(tag_text(big, big.placements[1]), "logo   120 × 80 mm");
  EXPECT_EQ(tag_text(big, big.placements[0]), "logo   80 × 120 mm   90°");
  big.placements[0].rotation = Rotation::quarters(2);
  EXPECT_EQ(tag_text(big, big.placements[0]), "logo   120 × 80 mm   180°");
  // Printed with no decimals as every other length is: a half goes to the even neighbour.
  big.items[0].width_mm = 120.5;
  big.items[0].height_mm = 79.5;
  EXPECT_EQ(tag_text(big, big.placements[1]), "logo   120 × 80 mm");
}

TEST(SheetCanvas, ViewRules) {
  CanvasState s;
  EXPECT_TRUE(std::isnan(s.view_center()[0]) && std::isnan(s.view_center()[1]));
  EXPECT_EQ(s.fit_zoom(100), 0.05f);
  s.zoom_by(100);  // no viewport: plain multiplication, clamped
  EXPECT_EQ(s.camera.scale, 60);
  EXPECT_FALSE(s.fitted);
  s.viewport = {0, 0, 1086, 500};
  EXPECT_EQ(s.view_center()[0], (22 + 1086) / 2.0f);
  EXPECT_FLOAT_EQ(s.fit_zoom(0), 1000);  // divides by 1 mm
  EXPECT_FLOAT_EQ(s.fit_zoom(500), 2);
  s.zoom_actual();
  EXPECT_NEAR(s.camera.scale, kActualScale, 1e-5);
  s.viewport = {std::nanf(""), 0, 10, 10};
  EXPECT_TRUE(std::isnan(s.view_center()[0]));
  EXPECT_EQ(grid_step(0.79), 50);
  EXPECT_EQ(grid_step(0.8), 10);
}

// A tag's box is its text's size plus 12 × 4 points, placed by the alignment from the anchor,
// with the text 6 right of and 2 below its corner; an empty text leaves the box alone.
TEST(SheetCanvas, TagBoxes) {
  struct Case {
    const char* text;
    Align align;
  };
  const Case cases[] = {{"logo   40 × 20 mm", {0, 1}}, {"End of job  0 mm", {1, 0}}, {"x", {0.5f, 0.5f}}, {"", {0, 0}}};
  const tk::Color fill = tk::Color::premultiplied(10, 20, 30, 255), ink = tk::Color::premultiplied(1, 2, 3, 255);
  const tk::Vec2 anchor{300, 200};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    tk::testing::Harness h{{600, 400}};
    std::vector<tk::ClippedShape> shapes;
    h.set_ui([&](tk::Ui& ui) {
      const size_t first = ui.painter().shape_count();
      tk::Painter p = ui.painter();
      tag(p, anchor, k.align, k.text, fill, ink);
      shapes = ui.painter().shapes_since(first);
    });
    h.run();
    ASSERT_FALSE(shapes.empty());
    const auto* box = std::get_if<tk::shape::RectShape>(&shapes[0].shape);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->fill, fill);
    EXPECT_EQ(box->radius.nw, 4);
    EXPECT_EQ(box->radius.se, 4);
    const tk::Vec2 size = box->rect.size();
    EXPECT_FLOAT_EQ(box->rect.min.x, anchor.x - k.align.x * size.x);
    EXPECT_FLOAT_EQ(box->rect.min.y, anchor.y - k.align.y * size.y);
    const auto* text = shapes.size() > 1 ? std::get_if<tk::shape::Text>(&shapes[1].shape) : nullptr;
    if (*k.text == 0) {
      EXPECT_EQ(shapes.size(), 1u);
      EXPECT_FLOAT_EQ(size.x, 12);
      continue;
    }
    ASSERT_TRUE(text);
    EXPECT_EQ(text->galley->text(), k.text);
    EXPECT_FLOAT_EQ(size.x, text->galley->size().x + 12);
    EXPECT_FLOAT_EQ(size.y, text->galley->size().y + 4);
    EXPECT_FLOAT_EQ(text->pos.x, box->rect.min.x + 6);
    EXPECT_FLOAT_EQ(text->pos.y, box->rect.min.y + 2);
  }
}

// One canvas filling an 800 × 600 screen, on a 200 mm film.
struct Canvas {
  tk::testing::Harness h{{800, 600}};
  CanvasState state;
  Layout layout;
  std::map<std::string, uint64_t> thumbs;
  std::optional<MarkContext> marks;
  double label = 0;
  bool changed = false, any_change = false;
  std::vector<tk::ClippedShape> shapes;

  explicit Canvas(Layout l) : layout(std::move(l)) {
    h.set_ui([this](tk::Ui& ui) {
      const size_t first = ui.painter().shape_count();
      changed = show(ui, state, layout, thumbs, marks, {}, label);
      any_change = any_change || changed;
      shapes = ui.painter().shapes_since(first);
    });
    h.run();
  }
  tk::Vec2 screen(double x, double y) const {
    const auto& v = state.viewport;
    const auto s = state.camera.to_screen({{v[0], v[1]}, {v[2], v[3]}}, {x, y});
    return {static_cast<float>(s.x), static_cast<float>(s.y)};
  }
  // Presses at `from`, moves to `to` in a few steps and lets go.
  void drag(tk::Vec2 from, tk::Vec2 to) {
    h.move_to(from);
    h.run();
    h.press(from);
    h.run();
    for (int i = 1; i <= 4; ++i) {
      h.move_to(from + (to - from) * (i / 4.0f));
      h.run();
    }
    h.release(to);
    h.run();
  }
  void click(tk::Vec2 p) {
    h.click_at(p);
    h.run();
    h.run();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : shapes)
      if (const auto* t = std::get_if<tk::shape::Text>(&s.shape)) out.push_back(t->galley->text());
    return out;
  }
};

TEST(SheetCanvas, FitsTheFilmWidthFirst) {
  Canvas c(sheet(200, {{50, 30}}, {at(0, 10, 10)}));
  EXPECT_NEAR(c.state.camera.scale, (778.0 - 64) / 200, 1e-9);
  const tk::Vec2 origin = c.screen(0, 0);
  EXPECT_NEAR(origin.x, 22 + 32, 1e-3);
  EXPECT_NEAR(origin.y, 22 + 24, 1e-3);
  EXPECT_FALSE(c.state.fit_requested);
  EXPECT_TRUE(c.state.fitted);
}

TEST(SheetCanvas, MovesOnWholeMillimetresWithinTheFilm) {
  Canvas c(sheet(200, {{50, 30}, {20, 20}}, {at(0, 10.3, 12.7), at(1, 120, 60)}));
  c.state.fit_requested = false;
  c.state.fitted = false;
  c.layout.items[1].copies = 7;  // disagrees with its one placement
  const tk::Vec2 grab = c.screen(30, 25);
  c.drag(grab, c.screen(30 + 17.26, 25 + 3.4));
  EXPECT_TRUE(c.any_change);
  EXPECT_EQ(c.state.selection, 0u);
  EXPECT_EQ(c.layout.placements[0].x_mm, 28);  // 10.3 + 17.26 rounded
  EXPECT_EQ(c.layout.placements[0].y_mm, 16);
  EXPECT_EQ(c.layout.items[1].copies, 1u);
  EXPECT_EQ(c.state.drag.kind, CanvasDrag::None);

  c.drag(c.screen(40, 30), c.screen(400, -50));  // far right, above the top
  EXPECT_EQ(c.layout.placements[0].x_mm, 150);
  EXPECT_EQ(c.layout.placements[0].y_mm, 0);

  c.drag(c.screen(160, 10), c.screen(160, 110));  // below the sheet's end
  EXPECT_EQ(c.layout.placements[0].y_mm, 100);
  EXPECT_EQ(c.layout.sheet_length_mm, 100 + 30 + 10);
}

TEST(SheetCanvas, APieceWiderThanTheFilmStaysAtZero) {
  Canvas c(sheet(200, {{250, 30}}, {at(0, 0, 10)}));
  c.drag(c.screen(100, 20), c.screen(150, 20));
  EXPECT_EQ(c.layout.placements[0].x_mm, 0);
}

TEST(SheetCanvas, ResizeKeepsFiveMillimetresAndStaysOnTheFilm) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10), at(0, 100, 60)}));
  c.state.fit_requested = c.state.fitted = false;
  c.state.selection = 0;
  c.h.run();
  c.drag(c.screen(50, 30), c.screen(12, 80));  // the handle, dragged left of the piece
  EXPECT_EQ(c.layout.items[0].width_mm, 5);
  EXPECT_EQ(c.layout.items[0].height_mm, 2.5);
  c.drag(c.screen(15, 12.5), c.screen(400, 12.5));
  EXPECT_EQ(c.layout.items[0].width_mm, 190);
  EXPECT_EQ(c.layout.items[0].height_mm, 95);
  EXPECT_EQ(c.layout.placements[0].x_mm, 10);  // the resize never moves the piece
  EXPECT_EQ(c.layout.sheet_length_mm, 60 + 95 + 10);  // the second copy follows
}

TEST(SheetCanvas, HandleWinsOverAPieceOnTop) {
  // The second piece covers the first one's handle.
  Canvas c(sheet(200, {{40, 20}, {40, 40}}, {at(0, 10, 10), at(1, 45, 25)}));
  c.state.fit_requested = c.state.fitted = false;
  c.state.selection = 0;
  c.h.run();
  c.drag(c.screen(50, 30) + tk::Vec2{3, 3}, c.screen(90, 30));
  EXPECT_EQ(c.state.selection, 0u);
  EXPECT_NEAR(c.layout.items[0].width_mm, 80, 1);
  EXPECT_EQ(c.layout.placements[1].x_mm, 45);

  // Without a selection the same press moves the piece on top.
  c.state.selection.reset();
  c.h.run();
  c.drag(c.screen(60, 40), c.screen(70, 40));
  EXPECT_EQ(c.state.selection, 1u);
  EXPECT_EQ(c.layout.placements[1].x_mm, 55);
}

// A press and a move past the drag threshold can reach the canvas in one frame (a slow frame whose
// input arrives in a burst): the gesture starts where the button went down, not where the
// pointer ended up.
TEST(SheetCanvas, AGestureStartsWhereTheButtonWentDown) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10)}));
  c.state.fit_requested = c.state.fitted = false;
  c.h.move_to(c.screen(20, 20));
  c.h.run();
  c.h.press(c.screen(20, 20));
  c.h.move_to(c.screen(100, 100));  // empty film
  c.h.run();
  EXPECT_EQ(c.state.drag.kind, CanvasDrag::Move);
  EXPECT_EQ(c.state.selection, 0u);
  EXPECT_EQ(c.layout.placements[0].x_mm, 90);  // grabbed 10 mm into the piece
  EXPECT_EQ(c.layout.placements[0].y_mm, 90);
  c.h.release(c.screen(100, 100));
  c.h.run();
}

// A quarter turn puts the item's height across the sheet: the drag sets the height, and the
// width follows through the aspect ratio.
TEST(SheetCanvas, AQuarterTurnedResizeSetsTheItemsHeight) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10, 1)}));
  c.state.fit_requested = c.state.fitted = false;
  c.state.selection = 0;
  c.h.run();
  // On the sheet the piece is 20 wide and 40 high: its handle is at (30, 50).
  c.drag(c.screen(30, 50), c.screen(40, 90));
  EXPECT_NEAR(c.layout.items[0].height_mm, 30, 1e-4);
  EXPECT_NEAR(c.layout.items[0].width_mm, 60, 1e-4);
}

TEST(SheetCanvas, EmptyFilmPansAndClicksClear) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10)}));
  c.state.selection = 0;
  const Layout before = c.layout;
  const double pan_x = c.state.camera.pan.x;
  c.drag(c.screen(150, 100), c.screen(120, 80));
  EXPECT_EQ(c.layout, before);
  EXPECT_FALSE(c.any_change);
  EXPECT_EQ(c.state.selection, 0u);
  EXPECT_FALSE(c.state.fitted);
  EXPECT_NE(c.state.camera.pan.x, pan_x);
  c.click(c.screen(150, 100));
  EXPECT_FALSE(c.state.selection);
  c.click(c.screen(20, 20));
  EXPECT_EQ(c.state.selection, 0u);
}

TEST(SheetCanvas, CursorShowsTheGesture) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10)}));
  c.h.move_to(c.screen(20, 20));
  c.h.run();
  EXPECT_EQ(c.h.run().cursor(), tk::CursorIcon::Grab);
  c.state.selection = 0;
  c.h.move_to(c.screen(50, 30));
  c.h.run();
  EXPECT_EQ(c.h.run().cursor(), tk::CursorIcon::ResizeNwSe);
  c.h.move_to(c.screen(150, 150));
  c.h.run();
  EXPECT_EQ(c.h.run().cursor(), tk::CursorIcon::Default);
  // The hand closes while the piece moves.
  c.h.move_to(c.screen(20, 20));
  c.h.run();
  c.h.press(c.screen(20, 20));
  c.h.run();
  c.h.move_to(c.screen(26, 24));
  c.h.run();
  c.h.move_to(c.screen(30, 26));
  EXPECT_EQ(c.h.run().cursor(), tk::CursorIcon::Grabbing);
  c.h.release(c.screen(30, 26));
  c.h.run();
}

template <typename S>
std::vector<const S*> all(const std::vector<tk::ClippedShape>& shapes) {
  std::vector<const S*> out;
  for (const auto& s : shapes)
    if (const auto* x = std::get_if<S>(&s.shape)) out.push_back(x);
  return out;
}

TEST(SheetCanvas, DrawsTheEmptySheet) {
  const corvel_gui::ThemeKept kept;
  kept.look(false);
  Canvas c(sheet(200, {}, {}));
  c.h.run();
  const auto t = c.texts();
  EXPECT_NE(std::find(t.begin(), t.end(), "Drop artwork here"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "PNG, JPEG, WebP, TIFF, SVG or PDF. Or press Add artwork."), t.end());
  for (const auto& s : t) EXPECT_EQ(s.find("End of job"), std::string::npos);
  EXPECT_TRUE(all<tk::shape::Dashed>(c.shapes).empty());
  // The film roll, in the light mode's colour, before the checkerboard.
  const auto rects = all<tk::shape::RectShape>(c.shapes);
  ASSERT_GE(rects.size(), 3u);
  EXPECT_EQ(rects[1]->fill, tk::Color::premultiplied(0xC4, 0xC9, 0xCF, 255));
  bool light_cell = false;
  for (const auto* r : rects) light_cell = light_cell || r->fill == tk::Color::premultiplied(0xEC, 0xEF, 0xF2, 255);
  EXPECT_TRUE(light_cell);
  kept.look(true);
  c.h.run();
  EXPECT_EQ(all<tk::shape::RectShape>(c.shapes)[1]->fill, tk::Color::premultiplied(0x3A, 0x3F, 0x46, 255));
}

// On the night look a black garment lies on the canvas nearly unseen: the sheet gets a
// hairline edge. A white one, far from both the canvas and the roll, gets none.
TEST(SheetCanvas, AGarmentCloseToTheCanvasGetsAHairlineEdge) {
  // The night tokens with the night appearance, whatever an App before this test left.
  const corvel_gui::ThemeKept kept;
  kept.look(true);
  const std::pair<std::array<uint8_t, 3>, bool> cases[] = {{{0x19, 0x19, 0x19}, true}, {{0xFF, 0xFF, 0xFF}, false}};
  for (const auto& [garment, edged] : cases) {
    SCOPED_TRACE(garment[0]);
    Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10)}));
    c.layout.sheet_length_mm = 100;
    c.state.backdrop = garment;
    c.h.run();
    const tk::Color fill = tk::Color::premultiplied(garment[0], garment[1], garment[2], 255);
    std::optional<tk::Rect> sheet_rect;
    bool edge = false;
    for (const auto* r : all<tk::shape::RectShape>(c.shapes)) {
      if (r->fill == fill && !sheet_rect) sheet_rect = r->rect;
      if (sheet_rect && r->rect == *sheet_rect && r->stroke.width == 1) edge = true;
    }
    ASSERT_TRUE(sheet_rect);
    EXPECT_EQ(edge, edged);
  }
}

TEST(SheetCanvas, DrawsLayersInOrder) {
  Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10, 1)}));
  c.layout.sheet_length_mm = 0;
  c.thumbs[app::thumb_key(c.layout.items[0], false)] = 77;
  c.state.selection = 0;
  c.h.run();
  const auto t = c.texts();
  EXPECT_NE(std::find(t.begin(), t.end(), "End of job  0 mm"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "logo   20 × 40 mm   90°"), t.end());
  // The piece is a textured quad with texture corner (0, 1) at its top-left for a quarter turn.
  const auto meshes = all<tk::shape::MeshShape>(c.shapes);
  ASSERT_EQ(meshes.size(), 1u);
  const tk::Mesh& m = *meshes[0]->mesh;
  EXPECT_EQ(m.texture, 77u);
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.vertices[0].uv.x, 0);
  EXPECT_EQ(m.vertices[0].uv.y, 1);
  EXPECT_EQ(m.vertices[1].uv.x, 0);
  EXPECT_EQ(m.vertices[1].uv.y, 0);
  // The job area is one millimetre long at L = 0; the handle is drawn after the piece, the
  // dashed end line after that.
  size_t mesh_at = 0, handle_at = 0, dash_at = 0;
  for (size_t i = 0; i < c.shapes.size(); ++i) {
    if (std::holds_alternative<tk::shape::MeshShape>(c.shapes[i].shape)) mesh_at = i;
    if (const auto* circle = std::get_if<tk::shape::Circle>(&c.shapes[i].shape); circle && circle->radius == 5) handle_at = i;
    if (std::holds_alternative<tk::shape::Dashed>(c.shapes[i].shape)) dash_at = i;
  }
  EXPECT_LT(mesh_at, handle_at);
  EXPECT_LT(handle_at, dash_at);
  const auto* dash = all<tk::shape::Dashed>(c.shapes)[0];
  EXPECT_EQ(dash->dash, 6);
  EXPECT_EQ(dash->gap, 4);
  EXPECT_NEAR(dash->points[0].y, c.screen(0, 0).y, 1e-3);
  // The length as the status strip prints it.
  c.layout.sheet_length_mm = 112.5;
  c.h.run();
  const auto later = c.texts();
  EXPECT_NE(std::find(later.begin(), later.end(), "End of job  112 mm"), later.end());
}

// A piece that only touches the inner area from the left or above is still drawn: its
// outline, stroked just outside it, reaches into the view.
TEST(SheetCanvas, APieceTouchingTheRulerBandIsDrawn) {
  struct Case {
    const char* name;
    double dx, dy;  // where the piece's right and bottom edges land from the inner top-left
    bool drawn;
  };
  const Case cases[] = {
      {"right edge on the left band", 0, 40, true},
      {"right edge a point beyond it", -1, 40, false},
      {"bottom edge on the top band", 40, 0, true},
      {"bottom edge a point above it", 40, -1, false},
  };
  for (const Case& k : cases) {
    Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 30)}));
    c.state.fit_requested = false;
    c.state.fitted = false;
    c.state.camera.scale = 1;
    c.h.run();
    const tk::Vec2 corner = c.screen(50, 50);
    c.state.camera.pan.x += c.state.viewport[0] + kRuler + k.dx - corner.x;
    c.state.camera.pan.y += c.state.viewport[1] + kRuler + k.dy - corner.y;
    c.h.run();
    ASSERT_EQ(c.screen(50, 50).x, c.state.viewport[0] + kRuler + k.dx) << k.name;
    size_t pieces = 0;
    for (const auto* r : all<tk::shape::RectShape>(c.shapes))
      pieces += r->fill == tk::Color::premultiplied(0xB4, 0xBE, 0xD2, 255);
    EXPECT_EQ(pieces, k.drawn ? 1u : 0u) << k.name;
  }
}

// The toolkit strokes a rectangle inside its edge: each outline is drawn on the piece's rect
// grown by its width, so none of it covers the piece's edge pixels.
TEST(SheetCanvas, OutlinesLieJustOutsideThePiece) {
  const corvel_gui::ThemeKept kept;
  kept.look(false);
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const tk::Color accent = vask_theme::to_toolkit(t.accent);
  auto at70 = [](tk::Color c) {
    auto k = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.7)); };
    return tk::Color::premultiplied(k(c.r), k(c.g), k(c.b), k(c.a));
  };
  struct Case {
    const char* name;
    std::vector<Placement> placements;
    std::optional<size_t> selection, highlight;
    float width;
    tk::Color colour;
  };
  const Case cases[] = {
      {"plain", {at(0, 10, 10)}, {}, {}, 1, tk::Color::premultiplied(0, 0, 0, 40)},
      {"selected", {at(0, 10, 10)}, 0, {}, 1.5f, accent},
      {"overlapping", {at(0, 10, 10), at(0, 30, 20)}, {}, {}, 2, vask_theme::to_toolkit(t.warning)},
      {"highlighted", {at(0, 10, 10)}, {}, 0, 1, at70(accent)},
  };
  for (const Case& k : cases) {
    Canvas c(sheet(200, {{40, 20}}, k.placements));
    c.state.selection = k.selection;
    c.state.highlight = k.highlight;
    c.h.run();
    const tk::Vec2 a = c.screen(10, 10), b = c.screen(50, 30);
    std::optional<tk::Rect> outline;
    for (const auto* r : all<tk::shape::RectShape>(c.shapes))
      if (r->stroke.width == k.width && r->stroke.color == k.colour && !outline) outline = r->rect;
    ASSERT_TRUE(outline) << k.name;
    EXPECT_NEAR(outline->min.x, a.x - k.width, 1e-3) << k.name;
    EXPECT_NEAR(outline->min.y, a.y - k.width, 1e-3) << k.name;
    EXPECT_NEAR(outline->max.x, b.x + k.width, 1e-3) << k.name;
    EXPECT_NEAR(outline->max.y, b.y + k.width, 1e-3) << k.name;
  }
}

TEST(SheetCanvas, WhiteMarksHaveADarkOutline) {
  Canvas c(sheet(300, {{40, 20}}, {at(0, 30, 30)}));
  c.layout.marks.cut = true;
  c.layout.sheet_length_mm = 100;
  MarkContext m;
  m.cutter.caps.registration = corvel_core::cutter::registration::Registration::CornerSquares{5, 2};
  m.ink.channel = corvel_core::cutter::registration::MarkChannel::White;
  c.marks = m;
  c.h.run();
  const tk::Color white = tk::Color::premultiplied(255, 255, 255, 255);
  const tk::Color dark = tk::Color::premultiplied(0x19, 0x19, 0x19, 255);
  size_t filled = 0, outlined = 0;
  for (const auto* r : all<tk::shape::RectShape>(c.shapes)) {
    if (r->fill == white) ++filled;
    if (r->stroke.width == 1 && r->stroke.color == dark) ++outlined;
  }
  EXPECT_GT(filled, 0u);
  EXPECT_EQ(filled, outlined);
  // White under black shows its black top.
  for (auto channel : {corvel_core::cutter::registration::MarkChannel::Black,
                       corvel_core::cutter::registration::MarkChannel::WhiteUnderBlack}) {
    c.marks->ink.channel = channel;
    c.h.run();
    size_t black = 0, whites = 0, rings = 0;
    for (const auto* r : all<tk::shape::RectShape>(c.shapes)) {
      black += r->fill == dark;
      whites += r->fill == white;
      rings += r->stroke.width == 1 && r->stroke.color == dark;
    }
    EXPECT_EQ(black, filled);
    EXPECT_EQ(whites, 0u);
    EXPECT_EQ(rings, 0u);
  }
}

// A stored viewport with an edge that is not a finite number says nothing of where the film
// was: the film is put back 24 points from the rulers. The width changed (and the view fits
// again) only when the old width can't be read.
TEST(SheetCanvas, ANonFiniteViewportStartsTheFilmAfresh) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::array<float, 4> stored;
    bool refit;
  };
  const Case cases[] = {{{0, 0, inf, 600}, true},
                        {{0, 0, std::nanf(""), 600}, true},
                        {{-inf, 0, 800, 600}, true},
                        {{0, 0, 800, inf}, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.stored));
    Canvas c(sheet(200, {{40, 20}}, {at(0, 10, 10)}));
    c.state.fit_requested = false;
    c.state.camera.scale = 2;
    c.state.viewport = k.stored;
    c.h.run();
    EXPECT_NEAR(c.state.camera.scale, k.refit ? (778.0 - 64) / 200 : 2, 1e-9);
    EXPECT_NEAR(c.screen(0, 0).x, 22 + (k.refit ? 32 : 24), 1e-3);
    EXPECT_NEAR(c.screen(0, 0).y, 22 + 24, 1e-3);
  }
}

// Marks that don't fit are said on the film, from world (2, 2) mm, in the warning colour, in
// the proportional font at 12 points; the pieces are drawn all the same.
TEST(SheetCanvas, AMarkLayoutThatFailsIsSaidOnTheFilm) {
  const corvel_gui::ThemeKept kept;
  kept.look(false);
  Canvas c(sheet(300, {{40, 20}}, {at(0, 30, 0)}));  // no room above the piece for the squares
  c.layout.marks.cut = true;
  c.layout.sheet_length_mm = 100;
  MarkContext m;
  m.cutter.caps.registration = corvel_core::cutter::registration::Registration::CornerSquares{5, 2};
  c.marks = m;
  c.h.run();
  const tk::shape::Text* said = nullptr;
  for (const auto* t : all<tk::shape::Text>(c.shapes))
    if (t->galley->text().starts_with("contour cut needs 7 mm free above the first pieces")) said = t;
  ASSERT_TRUE(said);
  EXPECT_NEAR(said->pos.x, c.screen(2, 2).x, 0.5);
  EXPECT_NEAR(said->pos.y, c.screen(2, 2).y, 0.5);
  const auto& section = said->galley->job.sections.at(0).format;
  EXPECT_EQ(section.font.size, 12);
  EXPECT_EQ(section.font.family, "Proportional");
  EXPECT_EQ(section.color, vask_theme::to_toolkit(vask_theme::Tokens::current().warning));
  size_t pieces = 0;
  for (const auto* r : all<tk::shape::RectShape>(c.shapes)) pieces += r->fill == tk::Color::premultiplied(0xB4, 0xBE, 0xD2, 255);
  EXPECT_EQ(pieces, 1u);
}

TEST(SheetCanvas, WidthRefitRules) {
  tk::testing::Harness h{{800, 600}};
  CanvasState state;
  Layout l = sheet(200, {{40, 20}}, {at(0, 10, 10)});
  tk::Vec2 size{800, 600};
  h.set_ui([&](tk::Ui& ui) {
    auto child = ui.child(tk::Rect({0, 0}, size), tk::Direction::TopDown);
    show(child, state, l, {}, std::nullopt, {}, 0);
  });
  h.run();
  const double first = state.camera.scale;
  size = {800, 400};  // shorter: no re-fit
  state.camera.scale = 2;
  h.run();
  EXPECT_EQ(state.camera.scale, 2);
  size = {800.5f, 400};
  h.run();
  EXPECT_EQ(state.camera.scale, 2);
  size = {801.5f, 400};
  h.run();
  EXPECT_NEAR(state.camera.scale, (801.5 - 22 - 64) / 200, 1e-6);
  EXPECT_NE(state.camera.scale, first);
  // A fit asked of a 40-point canvas waits for room.
  state.fit_requested = true;
  state.camera.scale = 2;
  size = {40 + 22, 400};
  h.run();
  EXPECT_EQ(state.camera.scale, 2);
  EXPECT_TRUE(state.fit_requested);
  size = {800, 400};
  h.run();
  EXPECT_FALSE(state.fit_requested);
  // A drag in progress holds the fitted view's scale while the window widens.
  ASSERT_TRUE(state.fitted);
  state.drag.kind = CanvasDrag::Move;
  state.camera.scale = 2;
  size = {810, 400};
  h.run();
  EXPECT_EQ(state.camera.scale, 2);
  EXPECT_TRUE(state.fitted);
  state.drag = {};
}

}  // namespace
}  // namespace corvel_gui::canvas
