// The toolkit page: every shape, text feature, container and widget of the toolkit once.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_gallery {

using namespace vask_toolkit;

namespace {

// Draws samples of the toolkit's shapes, text, widgets and containers anew each frame from a small
// state. The central panel stacks shapes(), text() and widgets() in that order, with a side list,
// a status band, a tool window, a floating area and a modal dialog around them. The state carries
// what must outlast a frame: the edited text, the counter, the chosen colour, the loaded texture
// and whether the dialog is open.
constexpr Color kBlue = Color::rgb(0x26, 0x78, 0xda);
constexpr Color kOrange = Color::rgb(0xe8, 0x8a, 0x2c);
constexpr Color kGreen = Color::rgb(0x3c, 0xb3, 0x71);

// A checker of 0 means that the texture is not loaded yet. The dialog starts open, so it shows
// without a click.
struct ToolkitPage {
  std::string text = "Text to edit";
  size_t colour = 0;
  int presses = 0;
  bool modal_open = true;
  uint64_t checker = 0;
};

// Builds an 8 by 8 checkerboard with four bytes per pixel, 256 bytes in all, and returns the id
// that shapes() keeps.
uint64_t checker_texture(Context& ctx) {
  constexpr int n = 8;
  std::vector<uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Neighbouring pixels differ because x + y changes parity at each step. An even sum gives
      // red 40 and green 40 / 2 + 60 = 80; an odd one gives 240 and 180, so both fit in a byte.
      uint8_t v = (x + y) % 2 ? 240 : 40;
      // Rows follow each other without gaps: pixel x 3, y 2 starts at byte (2 * 8 + 3) * 4 = 76.
      uint8_t* p = &px[(y * n + x) * 4];
      p[0] = v;
      p[1] = static_cast<uint8_t>(v / 2 + 60);
      p[2] = 90;
      p[3] = 255;
    }
  return ctx.load_texture("gallery checker", n, n, std::move(px));
}

void shapes(Ui& ui, ToolkitPage& st) {
  heading(ui, "Shapes");
  // Painting takes no room in the layout by itself, so the space is reserved first and what
  // follows goes below it.
  Rect area = ui.allocate_space({600, 150});
  Painter p = ui.painter();
  Vec2 o = area.min;
  // Positions below are offsets from the corner of the reserved space, so the whole drawing moves
  // with the layout.
  auto at = [&](float x, float y) { return o + Vec2{x, y}; };
  // Per-corner radii beside a square corner, a stroke, a circle
  p.rect_filled(Rect(at(0, 0), at(70, 50)), CornerRadius{18, 0, 4, 10}, kBlue);
  p.rect_filled(Rect(at(80, 0), at(150, 50)), {}, kBlue);
  p.rect_stroke(Rect(at(160, 0), at(230, 50)), CornerRadius::same(8), Stroke{2, kOrange});
  p.circle_filled(at(270, 25), 22, kGreen);
  p.circle_stroke(at(325, 25), 22, Stroke{1.5f, Color::white()});
  // Paths, dotted and dashed lines
  p.line({at(360, 45), at(380, 5), at(400, 45), at(420, 5)}, Stroke{2, kOrange});
  p.closed_path({at(430, 45), at(455, 5), at(480, 45)}, kGreen, Stroke{1, Color::white()});
  p.dotted_line({at(0, 65), at(230, 65)}, Color::white(), 8, 1.5f);
  p.dashed_line({at(240, 65), at(480, 65)}, Stroke{2, kBlue}, 10, 6);
  // A mesh with a colour per vertex, a texture, rotated text
  auto mesh = std::make_shared<Mesh>();
  mesh->vertices = {{at(0, 145), {}, Color::rgb(255, 0, 0)}, {at(60, 80), {}, Color::rgb(0, 255, 0)},
                    {at(120, 145), {}, Color::rgb(0, 0, 255)}};
  mesh->add_triangle(0, 1, 2);
  mesh->texture = kNoTexture;
  p.mesh(*mesh);
  // Loaded on the first draw and then reused; without the check a new texture would be loaded each
  // frame.
  if (!st.checker) st.checker = checker_texture(ui.ctx());
  // The full texture is stretched over 64 by 64 units, so each of its pixels covers 8 by 8.
  p.image(st.checker, Rect(at(130, 80), at(194, 144)), Rect({0, 0}, {1, 1}), Color::white());
  auto rotated = ui.ctx().layout_no_wrap("Rotated text", ui.style().font(TextStyle::body()), Color::white());
  // The angle is in radians: pi / 6 is 30 degrees.
  p.galley(at(210, 90), rotated, static_cast<float>(M_PI / 6));
  // A shadow, a clipped circle and a half-opaque rectangle
  p.shadow(Rect(at(330, 90), at(400, 140)), CornerRadius::same(6), Shadow{{4, 6}, 12, 0, Color::premultiplied(0, 0, 0, 160)});
  p.rect_filled(Rect(at(330, 90), at(400, 140)), CornerRadius::same(6), Color::gray(90));
  // The clip ends at x 460, which is the centre of the circle, so only its left half shows.
  Painter clipped = p.with_clip_rect(Rect(at(420, 90), at(460, 140)));
  clipped.circle_filled(at(460, 115), 25, kOrange);
  // A copy takes the opacity, so that p still paints the mirrored shapes below at full strength.
  Painter faded = p;
  faded.set_opacity(0.5f);
  faded.rect_filled(Rect(at(480, 90), at(540, 140)), CornerRadius::same(4), Color::white());
  // Shapes replaced by their meshes mirrored about a vertical line
  size_t first = p.shape_count();
  p.text(at(560, 10), {0, 0}, "Mirror", ui.style().font(TextStyle::body()), kGreen);
  p.rect_filled(Rect(at(556, 30), at(576, 50)), CornerRadius{10, 0, 0, 0}, kGreen);
  std::vector<ClippedShape> mirrored;
  float axis = at(590, 0).x;
  for (ClippedShape cs : p.shapes_since(first)) {
    // Shapes are turned into triangles first, because a mesh has plain vertices that can be moved
    // one by one, for text as well as for the rectangle.
    Mesh m = tessellate(cs.shape, ui.ctx().pixels_per_point());
    // Reflects x about the axis: with the axis at offset 590, the rectangle's edges at 556 and 576
    // land at 624 and 604. The y values stay.
    for (Vertex& v : m.vertices) v.pos.x = 2 * axis - v.pos.x;
    mirrored.push_back({cs.clip, shape::MeshShape{std::make_shared<const Mesh>(std::move(m))}});
  }
  p.replace_since(first, std::move(mirrored));
}

void text(Ui& ui) {
  heading(ui, "Text");
  LayoutJob job;
  job.wrap_width = 280;
  job.append("Sections ", {ui.style().font(TextStyle::body()), ui.visuals().text_color()});
  job.append("in colour, ", {ui.style().font(TextStyle::body()), kOrange});
  job.append("spaced out, ", {ui.style().font(TextStyle::body()), kGreen, 2});
  job.append("monospace", {FontId{13, "Monospace"}, kBlue});
  // The weak text colour is optional; the normal text colour stands in when the look sets none.
  job.append(" and a long tail that is cut after two rows with an overflow character",
             {ui.style().font(TextStyle::body()), ui.visuals().weak_text_color.value_or(ui.visuals().text_color())});
  job.max_rows = 2;
  auto galley = ui.ctx().layout(job);
  // Text is laid out before space is reserved, since its size is only known then.
  Rect r = ui.allocate_space(galley->size());
  Painter p = ui.painter();
  p.galley(r.min, galley);
  // Centred rows, each on the middle of the sample column above.
  LayoutJob centred = LayoutJob::single("Centred rows\nunder each other,\non one middle line",
                                        {ui.style().font(TextStyle::body()), ui.visuals().text_color()});
  centred.halign = 0.5f;
  auto g2 = ui.ctx().layout(centred);
  // Reserves the full 280 of the sample above, not just the text's own width, so that both share
  // one middle line.
  Rect r2 = ui.allocate_space({job.wrap_width, g2->size().y});
  // The left edge is the middle minus half the text's width, rounded to a whole number: in a
  // column from 0 to 280, a text 101 wide starts at 140 - 50.5 = 89.5, which becomes 90.
  ui.painter().galley({std::round(r2.center().x - g2->size().x / 2), r2.min.y}, g2);
}

void widgets(Ui& ui, ToolkitPage& st) {
  heading(ui, "Widgets");
  ui.horizontal([&](Ui& row) {
    label(row, "A label beside a button:");
    Response b = button(row, "Press me");
    // Counted before the last label is made, so the new number shows in the same frame as the
    // click.
    if (b.clicked()) ++st.presses;
    b.on_hover_text("Counts the presses");
    label(row, "pressed " + std::to_string(st.presses) + " times");
  });
  ui.horizontal([&](Ui& row) {
    label(row, "Text edit:");
    text_edit_singleline(row, st.text, "Type here", Id::from("gallery text"));
  });
  // Built once and reused by later frames. The state holds the choice as a position in this list,
  // so reordering it changes what a stored choice means.
  static const std::vector<std::string> colours = {"Cyan", "Magenta", "Yellow", "Black"};
  combo(ui, Id::from("gallery colour"), "Colour", st.colour, colours);
  if (button(ui, "Open the modal dialog").clicked()) st.modal_open = true;
  separator(ui);
  Frame f = Frame::group(ui.style());
  f.shadow = Shadow{{3, 4}, 10, 0, Color::premultiplied(0, 0, 0, 120)};
  f.fill = ui.style().visuals.window_fill;  // the look's own fill, so its text reads in day and night
  f.show(ui, [](Ui& inner) { label(inner, "A frame with a shadow"); });
}

void page(Context& ctx, ToolkitPage& st) {
  SidePanel(Side::Left, Id::from("gallery side")).default_width(180).show(ctx, [&](Ui& ui) {
    heading(ui, "Rows");
    // The list needs one fixed height per row, made of the text row and the gap below it, to work
    // out which rows are in view.
    float h = ctx.row_height(ui.style().font(TextStyle::body())) + ui.style().spacing.item_spacing.y;
    ScrollArea(Id::from("gallery rows")).show_rows(ui, h, 10000, [](Ui& rows, size_t a, size_t b) {
      // Only rows a up to but not including b are made, not all 10,000. With a = 0 and b = 3 the
      // labels read Row 1 to Row 3.
      for (size_t i = a; i < b; ++i) label(rows, "Row " + std::to_string(i + 1) + " of 10,000");
    });
  });
  TopBottomPanel(TopBottom::Bottom, Id::from("gallery status")).exact_height(24).show(ctx, [&](Ui& ui) {
    label(ui, "Frame " + std::to_string(ctx.frame_nr()));
  });
  CentralPanel().show(ctx, [&](Ui& ui) {
    shapes(ui, st);
    text(ui);
    widgets(ui, st);
  });
  Window("Tool window").default_pos({760, 470}).default_size({220, 110}).show(ctx, [](Ui& ui) {
    label(ui, "A window above the panels");
    button(ui, "Window button");
  });
  // Above the status band however small the window (its smallest is 1000 × 640).
  const Rect screen = ctx.screen_rect();
  // The area is 200 by 40 by default, so 220 leaves 20 at the right, and 24 for the band plus 48
  // leaves 8 above it. On a 1000 by 640 screen from the origin this gives x = min(780, 780) = 780
  // and y = min(620, 568) = 568.
  const Vec2 area_at{std::min(780.0f, screen.max.x - 220), std::min(620.0f, screen.max.y - 24 - 48)};
  Area(Id::from("gallery area")).order(Order::Foreground).fixed_pos(area_at).default_size({200, 40}).show(ctx, [](Ui& ui) {
    Frame::popup(ui.style()).show(ui, [](Ui& inner) { label(inner, "A floating area"); });
  });
  // Comes after the central panel, so a click on its open button shows the dialog in the same
  // frame.
  if (st.modal_open) {
    ModalResponse m = Modal(Id::from("gallery modal")).title("Modal dialog").size({300, 120})
                          .backdrop(Color::premultiplied(0, 0, 0, 60)).show(ctx, [&](Ui& ui) {
                            label(ui, "Escape or a click outside closes it.");
                            if (button(ui, "Close").clicked()) st.modal_open = false;
                          });
    // Closing by the button or by the dialog's own response only clears the flag; the dialog is
    // left out from the next frame on.
    if (m.should_close) st.modal_open = false;
  }
}

}  // namespace

// The state is made once per page and shared by copies of the returned function.
PageUi make_toolkit_page() {
  auto st = std::make_shared<ToolkitPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
