#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

using testing::Harness;

TextFormat body(float size = 14) {
  TextFormat f;
  f.font = {size, "Proportional"};
  return f;
}

TEST(Text, OneLetterIsOneRowWithAFiniteInkBox) {
  Harness h;
  std::shared_ptr<const Galley> g;
  h.set_ui([&](Ui& ui) { g = ui.ctx().layout(LayoutJob::single("H", body())); });
  h.run();
  ASSERT_EQ(g->rows.size(), 1u);
  EXPECT_GT(g->rows[0].rect.height(), 10);
  Rect ink = g->ink();
  ASSERT_TRUE(ink.is_positive());
  EXPECT_TRUE(std::isfinite(ink.min.x) && std::isfinite(ink.max.y));
  EXPECT_LE(ink.height(), g->rows[0].rect.height());
}

TEST(Text, RowsCutWithTheOverflowCharacterStayWithinTheWidth) {
  Harness h;
  struct Case {
    float width;
    size_t max_rows;
    bool anywhere;
  } cases[] = {{80, 1, false}, {80, 2, false}, {55, 1, true}, {200, 1, false}};
  for (const auto& c : cases) {
    std::shared_ptr<const Galley> g;
    h.set_ui([&](Ui& ui) {
      LayoutJob j = LayoutJob::single("Cutter calibration chart for the roll", body());
      j.wrap_width = c.width;
      j.max_rows = c.max_rows;
      j.break_anywhere = c.anywhere;
      g = ui.ctx().layout(std::move(j));
    });
    h.run();
    ASSERT_EQ(g->rows.size(), c.max_rows) << c.width;
    EXPECT_TRUE(g->elided);
    EXPECT_EQ(g->rows.back().glyphs.back().codepoint, 0x2026u) << g->text();
    for (const Row& r : g->rows) EXPECT_LE(r.rect.width(), c.width + 0.01f) << g->text();
  }
}

TEST(Text, LetterSpacingWidensAndSectionsMix) {
  Harness h;
  std::shared_ptr<const Galley> plain, spaced, mixed;
  h.set_ui([&](Ui& ui) {
    plain = ui.ctx().layout(LayoutJob::single("ABCD", body()));
    TextFormat f = body();
    f.letter_spacing = 2;
    spaced = ui.ctx().layout(LayoutJob::single("ABCD", f));
    LayoutJob j = LayoutJob::single("Big", body(20));
    j.append("small", body(10));
    mixed = ui.ctx().layout(std::move(j));
  });
  h.run();
  h.run();  // the 20- and 10-point sizes are in the atlas from the second pass on
  EXPECT_NEAR(spaced->size().x - plain->size().x, 8, 0.01);
  ASSERT_EQ(mixed->rows.size(), 1u);
  EXPECT_EQ(mixed->text(), "Bigsmall");
}

TEST(Text, GlyphMissingFromTheFirstFontComesFromTheNext) {
  Harness h;
  // A family whose first font lacks every glyph we ask for: the default atlas font
  // (ProggyClean) has no "…"; Hack has it.
  FontDefinitions defs = FontDefinitions::defaults();
  defs.families["Proportional"] = {"Hack"};
  h.ctx().set_fonts(defs);
  std::shared_ptr<const Galley> g;
  h.set_ui([&](Ui& ui) { g = ui.ctx().layout(LayoutJob::single("\u2318\u2026", body())); });
  h.run();
  ASSERT_EQ(g->rows[0].glyphs.size(), 2u);
  EXPECT_TRUE(g->rows[0].glyphs[0].quad.is_positive());
  // A family that names an unknown font first still draws from the known one after it.
  defs.families["Proportional"] = {"missing", "Hack"};
  h.ctx().set_fonts(defs);
  h.run();
  h.run();
  EXPECT_TRUE(g->rows[0].glyphs[1].quad.is_positive());
}

// A recorded text cut at the foot of a scroll area that has more below is marked as such;
// the same rows in an area tall enough for them are not.
TEST(Painter, TextsCutAtAScrollAreasFootAreMarkedScrolled) {
  for (const float tall : {50.0f, 1000.0f}) {
    SCOPED_TRACE(tall);
    Harness h({300, 400});
    h.ctx().record_painted_texts();
    h.set_ui([&](Ui& ui) {
      ScrollArea(Id::from("rows")).max_height(tall).show(ui, [](Ui& in) {
        for (int i = 0; i < 8; ++i) label(in, "row " + std::to_string(i));
      });
    });
    h.run();
    h.run();
    bool cut = false, marked = false;
    for (const auto& t : h.ctx().painted_texts()) {
      if (t.rect.min.y >= t.clip.max.y) continue;  // wholly below: not shown
      const bool crosses = t.rect.max.y > t.clip.max.y + 0.5f && t.rect.min.y < t.clip.max.y;
      cut = cut || crosses;
      if (crosses) marked = t.scrolled;
      if (!crosses) {
        EXPECT_FALSE(t.scrolled) << t.text;
      }
    }
    EXPECT_EQ(cut, tall < 100);
    EXPECT_EQ(marked, tall < 100);
  }
}

TEST(Painter, SlotsShapeCountAndMirroredReplacement) {
  Harness h;
  size_t before = 0, after = 0;
  Rect mirrored_bounds, original_bounds;
  h.set_ui([&](Ui& ui) {
    Painter p = ui.painter();
    ShapeIdx slot = p.add_empty();
    before = p.shape_count();
    p.rect_filled(Rect({10, 10}, {40, 30}), CornerRadius{0, 8, 0, 0}, Color::rgb(0x26, 0x78, 0xda));
    p.dotted_line({{10, 50}, {90, 50}}, Color::white(), 6, 1);
    after = p.shape_count();
    p.set(slot, shape::RectShape{Rect({0, 0}, {5, 5}), {}, Color::white(), {}});
    // Replace what was added since `before` by its mesh mirrored about x = 100.
    std::vector<ClippedShape> mirrored;
    original_bounds = Rect::nothing();
    mirrored_bounds = Rect::nothing();
    for (ClippedShape cs : p.shapes_since(before)) {
      Mesh m = tessellate(cs.shape, ui.ctx().pixels_per_point());
      original_bounds = original_bounds.union_with(m.bounds());
      for (Vertex& v : m.vertices) v.pos.x = 200 - v.pos.x;
      mirrored_bounds = mirrored_bounds.union_with(m.bounds());
      mirrored.push_back({cs.clip, shape::MeshShape{std::make_shared<const Mesh>(std::move(m))}});
    }
    p.replace_since(before, std::move(mirrored));
  });
  h.run();
  EXPECT_EQ(after - before, 2u);
  EXPECT_NEAR(mirrored_bounds.min.x, 200 - original_bounds.max.x, 1e-3);
  EXPECT_NEAR(mirrored_bounds.max.x, 200 - original_bounds.min.x, 1e-3);
}

TEST(Painter, DottedLineHasGapsAndRoundCornersCutTheFill) {
  Harness h;
  Mesh dots, square, round;
  h.set_ui([&](Ui& ui) {
    float ppp = ui.ctx().pixels_per_point();
    dots = tessellate(shape::Dotted{{{0, 0}, {40, 0}}, Color::white(), 10, 1}, ppp);
    square = tessellate(shape::RectShape{Rect({0, 0}, {20, 20}), {}, Color::white(), {}}, ppp);
    round = tessellate(shape::RectShape{Rect({0, 0}, {20, 20}), CornerRadius{8, 0, 0, 0}, Color::white(), {}}, ppp);
  });
  h.run();
  // Five dots: x = 0, 10, 20, 30, 40; nothing lies between them.
  int between = 0;
  for (const Vertex& v : dots.vertices)
    if (std::fmod(std::abs(v.pos.x) + 5, 10) < 2.5f) ++between;
  EXPECT_EQ(between, 0);
  // The square's corner vertex (0,0) is inside its fill; the rounded one keeps it out.
  auto has_corner = [](const Mesh& m) {
    for (const Vertex& v : m.vertices)
      if (v.pos.x < 1 && v.pos.y < 1 && v.color.a == 255) return true;
    return false;
  };
  EXPECT_TRUE(has_corner(square));
  EXPECT_FALSE(has_corner(round));
}

// Arcs too small to see (a rounded rectangle a millionth of a point wide, a circle of such a
// radius, one of a NaN radius) are left out or drawn square: ImGui's arc code divided by zero.
TEST(Painter, ArcsTooSmallToSeeAreDrawnSafely) {
  Harness h;
  std::vector<Mesh> meshes;
  h.set_ui([&](Ui& ui) {
    const float ppp = ui.ctx().pixels_per_point();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Stroke line{1, Color::white()};
    meshes.push_back(tessellate(shape::RectShape{Rect({10, 10}, {10 + 1e-6f, 14}), CornerRadius::same(3),
                                                 Color::white(), line},
                                ppp));
    meshes.push_back(tessellate(shape::RectShape{Rect({0, 0}, {4, 4}), CornerRadius::same(5e-7f), Color::white(), {}}, ppp));
    for (float radius : {5e-7f, 1e-9f, nan})
      meshes.push_back(tessellate(shape::Circle{{20, 20}, radius, Color::white(), line}, ppp));
  });
  h.run();
  ASSERT_EQ(meshes.size(), 5u);
  // The square-cornered 4-point square keeps its corner in the fill.
  bool corner = false;
  for (const Vertex& v : meshes[1].vertices) corner = corner || (v.pos.x < 1 && v.pos.y < 1 && v.color.a == 255);
  EXPECT_TRUE(corner);
  for (size_t i = 2; i < meshes.size(); ++i) EXPECT_TRUE(meshes[i].vertices.empty()) << i;
}

// A square-cornered fill takes a shorter road than a path of its four corners: the vertices
// and indices must stay exactly those of the path, or pixels would move.
TEST(Painter, ASquareFillIsExactlyThePathOfItsCorners) {
  Harness h;
  const Rect rects[] = {
      Rect({0, 0}, {20, 20}),         Rect({3.25f, 7.5f}, {11.75f, 8.125f}), Rect({-40, -3}, {-1.0f / 3, 90}),
      Rect({1e-3f, 0}, {2e-3f, 1e-3f}), Rect({5, 5}, {5, 9}),                Rect({9, 9}, {2, 2}),
      Rect({0.1f, 0.7f}, {4096.3f, 3000.9f}), Rect({12345.5f, 7.0f / 9}, {12351.5f, 13.0f / 7}),
      Rect({300.5f, -7.25f}, {320.5f, 12.75f}), Rect({8, 0}, {16, 8}), Rect({16.5f, 8.5f}, {24.5f, 16.5f}),
  };
  const Color fills[] = {Color::premultiplied(236, 239, 242, 255), Color::premultiplied(20, 30, 40, 128)};
  const CornerRadius corners[] = {{}, {-1, 0, -2, 0}};
  size_t compared = 0;
  h.set_ui([&](Ui& ui) {
    const float ppp = ui.ctx().pixels_per_point();
    for (const Rect& r : rects)
      for (const Color fill : fills)
        for (const CornerRadius c : corners) {
          const Mesh fast = tessellate(shape::RectShape{r, c, fill, {}}, ppp);
          const Mesh path = tessellate(
              shape::Path{{r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}}, true, fill, {}}, ppp);
          SCOPED_TRACE(::testing::Message() << r.min.x << "," << r.min.y << " " << r.max.x << "," << r.max.y);
          ASSERT_EQ(fast.vertices.size(), path.vertices.size());
          for (size_t i = 0; i < fast.vertices.size(); ++i) {
            EXPECT_EQ(std::bit_cast<uint32_t>(fast.vertices[i].pos.x), std::bit_cast<uint32_t>(path.vertices[i].pos.x));
            EXPECT_EQ(std::bit_cast<uint32_t>(fast.vertices[i].pos.y), std::bit_cast<uint32_t>(path.vertices[i].pos.y));
            EXPECT_EQ(fast.vertices[i].uv, path.vertices[i].uv);
            EXPECT_EQ(fast.vertices[i].color, path.vertices[i].color);
          }
          EXPECT_EQ(fast.indices, path.indices);
          ++compared;
        }
  });
  h.run();
  EXPECT_EQ(compared, std::size(rects) * std::size(fills) * std::size(corners));
}

// A panel paints the frame it is given, as a frame shown in a scope does: its shadow, then
// its fill with the stroke and corners over its rectangle less the outer margin (a negative
// one reaching past the panel, over the band above it), the clip giving room for both. The
// content keeps to the panel inside the inner margin.
TEST(Panels, PaintTheWholeFrameTheyAreGiven) {
  Frame f;
  f.fill = Color::rgb(20, 40, 60);
  f.stroke = {1, Color::rgb(200, 10, 10)};
  f.corner_radius = CornerRadius{0, 0, 0, 4};
  f.outer_margin = Margin{-1, 0, -1, 0};
  f.inner_margin = Margin::same(6);
  f.shadow.blur = 3;
  f.shadow.color = Color::premultiplied(0, 0, 0, 40);
  enum class Kind { Side, Bottom, Central };
  const struct {
    const char* what;
    Kind kind;
  } cases[] = {{"right side panel", Kind::Side}, {"bottom band", Kind::Bottom}, {"central area", Kind::Central}};
  for (const auto& c : cases) {
    Harness h;
    Rect panel, content;
    std::vector<ClippedShape> shapes;
    h.set_context_ui([&](Context& ctx) {
      TopBottomPanel(TopBottom::Top, Id::from("top")).exact_height(40).show(ctx, [](Ui&) {});
      auto body = [&](Ui& ui) {
        content = ui.max_rect();
        shapes = ui.painter().shapes_since(0);
      };
      if (c.kind == Kind::Side) panel = SidePanel(Side::Right, Id::from("panel")).frame(f).show(ctx, body);
      if (c.kind == Kind::Bottom) panel = TopBottomPanel(TopBottom::Bottom, Id::from("panel")).frame(f).show(ctx, body);
      if (c.kind == Kind::Central) panel = CentralPanel().frame(f).show(ctx, body);
    });
    h.run();
    const Rect frame({panel.min.x - 1, panel.min.y - 1}, panel.max);
    const ClippedShape* fill = nullptr;
    const ClippedShape* shadow = nullptr;
    for (const ClippedShape& s : shapes) {
      if (const auto* r = std::get_if<shape::RectShape>(&s.shape); r && r->fill == f.fill) fill = &s;
      if (std::holds_alternative<shape::ShadowShape>(s.shape)) shadow = &s;
    }
    ASSERT_TRUE(fill) << c.what;
    const auto& r = std::get<shape::RectShape>(fill->shape);
    EXPECT_EQ(r.rect, frame) << c.what;
    EXPECT_EQ(r.stroke.width, 1) << c.what;
    EXPECT_EQ(r.stroke.color, f.stroke.color) << c.what;
    EXPECT_EQ(r.radius, f.corner_radius) << c.what;
    // Past the panel, not past the window (the harness's is 800 by 600).
    EXPECT_LE(fill->clip.min.x, std::max(frame.min.x, 0.0f)) << c.what;
    EXPECT_LE(fill->clip.min.y, frame.min.y) << c.what;
    ASSERT_TRUE(shadow) << c.what;
    EXPECT_EQ(std::get<shape::ShadowShape>(shadow->shape).rect, frame) << c.what;
    EXPECT_LE(shadow->clip.min.y, frame.min.y - 3) << c.what;
    EXPECT_EQ(content, panel.shrink(6)) << c.what;
  }
}

TEST(Widgets, LaterWidgetWinsOverTheTextEditAndTheTextEditOverEarlier) {
  Harness h;
  std::string text = "abc";
  Response edit, over, under;
  h.set_ui([&](Ui& ui) {
    under = ui.interact(Rect({0, 0}, {400, 100}), Id::from("under"), Sense::click_only());
    edit = text_edit_singleline(ui, text, "Name", Id::from("edit"));
    over = ui.interact(Rect({0, 0}, {30, 100}), Id::from("over"), Sense::click_only());
  });
  h.run();
  h.click_at({10, 8});
  h.run_until_still();
  EXPECT_FALSE(edit.has_focus) << "the later widget on top took the click";
  h.click_at({150, 8});
  h.run_until_still();
  EXPECT_TRUE(edit.has_focus);
  h.type("d");
  h.run_until_still();
  EXPECT_EQ(text, "abcd");
  EXPECT_FALSE(under.clicked());
}

TEST(Widgets, ModalClosesOnBackdropOrEscapeAndHidesWhatIsBehind) {
  Harness h;
  Response behind;
  bool close = false;
  h.set_context_ui([&](Context& c) {
    c.show_root([&](Ui& ui) { behind = ui.interact(Rect({0, 0}, {50, 50}), Id::from("behind"), Sense::click_only()); });
    close = Modal(Id::from("confirm")).title("Confirm").size({200, 100}).show(c, [](Ui& ui) { button(ui, "OK"); }).should_close;
  });
  h.run();
  h.move_to({20, 20});
  h.run();
  EXPECT_FALSE(behind.hovered);
  EXPECT_FALSE(close);
  h.click_at({20, 20});
  h.run();
  EXPECT_TRUE(close);
  EXPECT_FALSE(behind.clicked());
  h.key(Key::Escape);
  h.run();
  EXPECT_TRUE(close);
  h.click_at({400, 300});  // inside the dialog
  h.run();
  EXPECT_FALSE(close);
}

TEST(Widgets, ScrollToRectShowsADistantRowLayingOutOnlyVisibleRows) {
  Harness h({400, 300});
  size_t laid_out = 0, first_seen = 0;
  bool ask = false;
  h.set_ui([&](Ui& ui) {
    ScrollArea(Id::from("rows")).max_height(200).show_rows(ui, 20, 10000, [&](Ui& rows, size_t first, size_t last) {
      laid_out = last - first;
      first_seen = first;
      for (size_t i = first; i < last; ++i) {
        Response r = rows.allocate_response({100, 20}, Sense::hover());
        if (ask && i == first) {
          // Row 5,000's rectangle, in this pass's coordinates.
          Rect target = r.rect.translate({0, (5000.0f - i) * 20});
          scroll_to_rect(rows, target);
        }
      }
    });
  });
  h.run();
  ask = true;
  h.run();
  ask = false;
  h.run();
  EXPECT_LE(first_seen, 5000u);
  EXPECT_GT(first_seen + laid_out, 5000u);
  EXPECT_LE(laid_out, 12u);
  // Shown once, the row no longer holds the area: the wheel moves it away and it stays.
  h.move_to({50, 100});
  h.run();
  h.push(event::Scroll{{0, 1e6f}});
  h.run();
  h.run();
  h.run();
  EXPECT_EQ(first_seen, 0u);
}

// A script asks for a control below the fold: the area scrolls it into view, once.
TEST(Widgets, AnAccessibilityScrollRequestBringsTheWidgetIntoView) {
  Harness h({400, 300});
  std::optional<Rect> far;
  h.set_ui([&](Ui& ui) {
    ScrollArea(Id::from("page")).max_height(200).show(ui, [&](Ui& page) {
      page.allocate_space({300, 900});
      far = button(page, "Far below").rect;
      page.allocate_space({300, 300});
    });
  });
  h.run_until_still();
  ASSERT_TRUE(far);
  const Rect before = *far;
  ASSERT_GT(before.min.y, 200) << "the button starts below the fold";
  Id id;
  const vask_toolkit::testing::FrameResult shown = h.run();
  for (const auto& [nid, node] : shown.tree().nodes)
    if (node.label == "Far below") id = nid;
  h.push(event::A11y{id, A11yAction::ScrollIntoView, {}});
  h.run();
  h.run_until_still();
  EXPECT_GE(far->min.y, 0);
  EXPECT_LE(far->max.y, 200);
  const float offset = ScrollArea(Id::from("page")).offset(h.ctx());
  EXPECT_GT(offset, 0);
  h.run();
  EXPECT_FLOAT_EQ(ScrollArea(Id::from("page")).offset(h.ctx()), offset) << "answered once";
}

TEST(Widgets, TheWheelScrollsOnlyTheInnermostAreaUnderThePointer) {
  Harness h({400, 300});
  const Id outer = Id::from("outer"), inner = Id::from("inner");
  h.set_ui([&](Ui& ui) {
    ScrollArea(outer).max_height(200).show(ui, [&](Ui& page) {
      page.allocate_space({300, 50});
      auto box = page.child(Rect::from_min_size(page.cursor(), {300, 100}), Direction::TopDown);
      ScrollArea(inner).max_height(100).show(box, [&](Ui& rows) { rows.allocate_space({200, 1000}); });
      page.allocate_space({300, 100});
      page.allocate_space({300, 1000});
    });
  });
  h.run_until_still();
  const struct {
    Vec2 at;
    float outer, inner;
  } cases[] = {{{50, 100}, 0, 40}, {{50, 20}, 40, 40}, {{50, 100}, 40, 80}};
  for (const auto& c : cases) {
    h.move_to(c.at);
    h.run();
    h.push(event::Scroll({0, -40}));
    h.run();
    EXPECT_FLOAT_EQ(ScrollArea(outer).offset(h.ctx()), c.outer) << c.at.y;
    EXPECT_FLOAT_EQ(ScrollArea(inner).offset(h.ctx()), c.inner) << c.at.y;
  }
}

}  // namespace
}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

TEST(Text, GalleysAreKeptWhileAskedForAndLaidOutAnewWhenAnythingChanges) {
  testing::Harness h;
  TextFormat f{FontId{14, "Proportional"}, Color::white()};
  std::vector<std::shared_ptr<const Galley>> got;
  auto ask = [&](LayoutJob job) {
    h.set_ui([&, job](Ui& ui) { got.push_back(ui.ctx().layout(job)); });
    h.run();
    return got.back();
  };
  LayoutJob job = LayoutJob::single("Cached text", f);
  ask(job);  // the first frame may load the size into the atlas, which moves the glyphs
  auto first = ask(job);
  EXPECT_EQ(ask(job), first);  // the next frame: the same galley
  LayoutJob wrapped = job;
  wrapped.wrap_width = 30;
  EXPECT_NE(ask(wrapped), first);
  EXPECT_GT(got.back()->rows.size(), 1u);
  LayoutJob recoloured = job;
  recoloured.sections[0].format.color = Color::black();
  auto other = ask(recoloured);
  EXPECT_EQ(other->rows[0].glyphs[0].color, Color::black());
  // Not asked for in the frames between: laid out anew.
  EXPECT_NE(ask(job), first);
  // New fonts rebuild the atlas, and the glyphs' places in it move.
  auto before = ask(job);
  h.ctx().set_fonts(FontDefinitions::defaults());
  h.run();
  EXPECT_NE(ask(job), before);
}

}  // namespace
}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

TEST(Widgets, TabMovesFocusInOrderAndShiftTabBackKeepingTypingInTheFocusedField) {
  testing::Harness h;
  std::string text;
  Id a, c;
  h.set_ui([&](Ui& ui) {
    a = button(ui, "A").id;
    text_edit_singleline(ui, text, {}, Id::from("B"));
    c = button(ui, "C").id;
  });
  h.run();
  const Id b = Id::from("B");
  struct Step {
    bool shift;
    Id want;
  };
  // From nothing: A; then B, C, round to A; back from A to C.
  for (Step s : std::vector<Step>{{false, a}, {false, b}, {false, c}, {false, a}, {true, c}, {true, b}}) {
    h.key(Key::Tab, s.shift ? Modifiers::shift_only() : Modifiers{});
    h.run_until_still();
    EXPECT_EQ(h.ctx().focused(), s.want);
  }
  h.type("xy");
  h.run_until_still();
  EXPECT_EQ(text, "xy");
  // Tab away: the field no longer takes what is typed.
  h.key(Key::Tab);
  h.run_until_still();
  EXPECT_EQ(h.ctx().focused(), c);
  h.type("z");
  h.run_until_still();
  EXPECT_EQ(text, "xy");
}

TEST(Widgets, TabStaysInsideAnOpenModal) {
  testing::Harness h;
  Id behind, inside1, inside2;
  h.set_context_ui([&](Context& ctx) {
    ctx.show_root([&](Ui& ui) { behind = button(ui, "Behind").id; });
    Modal(Id::from("m")).show(ctx, [&](Ui& ui) {
      inside1 = button(ui, "One").id;
      inside2 = button(ui, "Two").id;
    });
  });
  h.run();
  std::vector<Id> seen;
  for (int i = 0; i < 4; ++i) {
    h.key(Key::Tab);
    h.run_until_still();
    seen.push_back(h.ctx().focused().value_or(Id{}));
  }
  EXPECT_EQ(seen, (std::vector<Id>{inside1, inside2, inside1, inside2}));
}

// A drop-down list or colour picker opened inside a dialog: drawn over the dialog, its items
// take the clicks and Tab over the dialog's widgets, and a dialog opened later covers it.
TEST(Widgets, APopupOpenedInAModalStandsOverItUnderALaterModal) {
  testing::Harness h({400, 300});
  h.ctx().record_painted_texts();
  const Id pop = Id::from("pop");
  Response opener, pick;
  bool later = false, picked = false;
  h.set_context_ui([&](Context& ctx) {
    Modal(Id::from("m")).size({300, 200}).show(ctx, [&](Ui& ui) {
      opener = button(ui, "Open");
      if (opener.clicked()) open_popup(ctx, pop);
      popup_below(opener, pop, [&](Ui& list) {
        pick = button(list, "Pick");
        picked = picked || pick.clicked();
      });
    });
    if (later) Modal(Id::from("n")).size({300, 200}).show(ctx, [&](Ui& ui) { button(ui, "Later"); });
  });
  h.run();
  h.click_at(opener.rect.center());
  h.run_until_still();
  ASSERT_TRUE(is_popup_open(h.ctx(), pop));
  // Painted after the dialog's own texts.
  auto painted_at = [&](std::string_view text) {
    const auto& texts = h.ctx().painted_texts();
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i].text == text) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_GE(painted_at("Pick"), 0);
  EXPECT_GT(painted_at("Pick"), painted_at("Open"));
  EXPECT_EQ(h.ctx().layer_at(pick.rect.center()), (LayerId{Order::Foreground, pop}));

  // Tab walks the dialog and its list, and nothing else (the click gave the opener the keyboard).
  std::vector<Id> seen;
  for (int i = 0; i < 3; ++i) {
    h.key(Key::Tab);
    h.run_until_still();
    seen.push_back(h.ctx().focused().value_or(Id{}));
  }
  EXPECT_EQ(seen, (std::vector<Id>{pick.id, opener.id, pick.id}));

  h.click_at(pick.rect.center());
  h.run_until_still();
  EXPECT_TRUE(picked);

  picked = false;
  later = true;
  h.run_until_still();
  h.click_at(pick.rect.center());
  h.run_until_still();
  EXPECT_FALSE(picked) << "the later dialog stands over the first one's list";
  EXPECT_LT(painted_at("Pick"), painted_at("Later"));
}

TEST(Widgets, APasteLongerThanAnyBufferArrivesWhole) {
  testing::Harness h;
  std::string text = "start ";
  h.set_ui([&](Ui& ui) { text_edit_singleline(ui, text, {}, Id::from("field")); });
  h.run();
  h.click_at({20, 10});
  h.run_until_still();
  std::string big(5000, 'x');
  h.push(event::Paste{big});
  h.run_until_still();
  EXPECT_EQ(text.size(), 6 + big.size());
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 5000);
}

}  // namespace
}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

// A pop-up under its anchor stays inside the window: shifted left off the right edge and
// flipped above the anchor at the bottom, from the frame after its first.
TEST(Widgets, APopupStaysInsideTheWindowAtItsEdges) {
  struct Case {
    const char* what;
    Rect anchor;
  };
  const Case cases[] = {
      {"top left", Rect({0, 0}, {100, 20})},
      {"right edge", Rect({740, 280}, {800, 300})},
      {"bottom edge", Rect({300, 575}, {400, 595})},
      {"bottom right", Rect({740, 575}, {800, 595})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Harness h({800, 600});
    const Id popup = Id::from("popup");
    Rect shown;
    h.set_context_ui([&](Context& ctx) {
      ctx.show_root([&](Ui& ui) {
        const Response anchor = ui.allocate_rect(c.anchor, Sense::click_only());
        popup_below(anchor, popup, [&](Ui& p) {
          p.allocate_space({200, 150});
          shown = p.min_rect();
        });
      });
    });
    open_popup(h.ctx(), popup);
    for (int i = 0; i < 3; ++i) h.run();
    EXPECT_GE(shown.min.x, 0);
    EXPECT_GE(shown.min.y, 0);
    EXPECT_LE(shown.max.x, 800);
    EXPECT_LE(shown.max.y, 600);
    if (c.anchor.max.y > 500) EXPECT_LE(shown.max.y, c.anchor.min.y);
    else EXPECT_GE(shown.min.y, c.anchor.max.y);
  }
}

// A floating window stays inside the window: where it was put past an edge, and where it is
// dragged past one (it stops there and comes back with the pointer at once). So does a modal
// dialog larger than the window, its top left kept in it.
TEST(Widgets, AFloatingWindowAndAModalStayInsideTheWindow) {
  struct Case {
    const char* what;
    Vec2 at;
    std::optional<Vec2> drag;  // from the title bar, by this much
  };
  const Case cases[] = {
      {"put past the bottom right", {760, 570}, {}},
      {"put past the top left", {-50, -30}, {}},
      {"dragged past the left edge", {100, 100}, Vec2{-300, 0}},
      {"dragged past the bottom edge", {100, 100}, Vec2{0, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Harness h({800, 600});
    Rect shown;
    h.set_context_ui([&](Context& ctx) {
      shown = Window("Tool").default_pos(c.at).default_size({220, 110}).show(ctx, [](Ui& ui) {
        ui.allocate_space({200, 80});
      });
    });
    h.run();
    if (c.drag) {
      const Vec2 grip = shown.min + Vec2{20, 12};
      h.move_to(grip);
      h.press(grip);
      h.run();
      for (int i = 1; i <= 4; ++i) {
        h.move_to(grip + *c.drag * (i / 4.0f));
        h.run();
      }
      h.move_to(grip + *c.drag * 0.9f);  // a little back: the window follows at once
      h.run();
      h.release(grip + *c.drag * 0.9f);
      h.run();
      if (c.drag->x < 0) {
        EXPECT_GT(shown.min.x, 0);
      }
      if (c.drag->y > 0) {
        EXPECT_LT(shown.max.y, 600);
      }
    }
    h.run();
    EXPECT_GE(shown.min.x, 0);
    EXPECT_GE(shown.min.y, 0);
    EXPECT_LE(shown.max.x, 800);
    EXPECT_LE(shown.max.y, 600);
  }
  testing::Harness h({300, 200});
  ModalResponse m;
  h.set_context_ui([&](Context& ctx) {
    m = Modal(Id::from("modal")).size({480, 170}).show(ctx, [](Ui& ui) { ui.allocate_space({100, 20}); });
  });
  h.run();
  EXPECT_GE(m.rect.min.x, 0);
  EXPECT_GE(m.rect.min.y, 0);
}

// The plain tooltip is kept inside the window too, above the pointer at the bottom.
TEST(Widgets, APlainTooltipStaysInsideTheWindow) {
  const std::pair<const char*, Vec2> cases[] = {{"right edge", {795, 300}}, {"bottom right", {795, 595}}};
  for (const auto& [what, where] : cases) {
    SCOPED_TRACE(what);
    const Vec2 at = where;  // a copy the lambda can take (clang refuses a structured binding)
    testing::Harness h({800, 600});
    h.set_ui([&, at = at](Ui& ui) {
      ui.interact(Rect(at - Vec2{20, 10}, at + Vec2{5, 5}), Id::from("w"), Sense::click_only())
          .on_hover_text("A tip long enough to pass the edge");
    });
    h.run();
    h.move_to(at);
    h.run();
    h.advance(1);
    std::optional<Rect> bounds;
    const auto frame = h.run();  // held: the tree lives in it
    for (const auto& [id, n] : frame.tree().nodes)
      if (n.role == Role::Tooltip) bounds = n.bounds;
    ASSERT_TRUE(bounds);
    EXPECT_LE(bounds->max.x, 800);
    EXPECT_LE(bounds->max.y, 600);
    EXPECT_GE(bounds->min.x, 0);
    if (at.y > 500) { EXPECT_LE(bounds->max.y, at.y); }
  }
}

TEST(Widgets, APopupCoversWhatIsBehindItFromItsFirstFrame) {
  testing::Harness h;
  const Id popup = Id::from("popup");
  bool behind_hovered = true;
  h.set_context_ui([&](Context& ctx) {
    ctx.show_root([&](Ui& ui) {
      Response anchor = ui.allocate_response({100, 20}, Sense::click_only());
      behind_hovered = ui.allocate_response({300, 300}, Sense::click_only()).hovered;
      popup_below(anchor, popup, [](Ui& p) {
        label(p, "First choice");
        label(p, "Second choice");
      });
    });
  });
  h.move_to({30, 40});
  h.run();
  h.run();
  EXPECT_TRUE(behind_hovered);
  open_popup(h.ctx(), popup);
  h.run();  // the popup's first frame
  EXPECT_FALSE(behind_hovered);
}

}  // namespace
}  // namespace vask_toolkit
