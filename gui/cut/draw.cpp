#include "gui/cut/draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/cutter/marking/marking.hpp"
#include "vask/theme/contrast.hpp"

namespace corvel_gui::cut {

namespace tk = vask_toolkit;
using corvel_core::cutter::plan::Pass;
using corvel_core::cutter::plan::Point;
namespace reg = corvel_core::cutter::registration;

namespace {
vask_theme::Color theme_of(tk::Color c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

tk::Color readable(tk::Color c, const theme::Palette& palette) {
  return vask_theme::contrast_ratio(theme_of(c), theme_of(palette.fixed_fill)) >= 3 ? c : kInk;
}

tk::Color pass_colour(Pass pass, const theme::Palette& p) {
  switch (pass) {
    case Pass::Draw: return p.faint;
    case Pass::Score: return p.success;
    case Pass::Perforate: return p.warning;
    case Pass::Kiss: return p.accent;
    case Pass::Weed: return p.muted;
    case Pass::Through: return p.error;
  }
  return p.accent;
}

tk::Color strength(tk::Color c, double k) {
  auto ch = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255.0, std::round(v * k))); };
  return tk::Color::premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

std::string play_time(double seconds) {
  if (seconds < 60) return fmt::format("{:.1f} s", seconds);
  const double whole = std::round(seconds);
  if (whole < 0x1p64) {
    const auto w = static_cast<uint64_t>(whole);
    return fmt::format("{} min {:02d} s", w / 60, w % 60);
  }
  // A cut file far along the feed can take longer than an integer holds (or for ever).
  return fmt::format("{:.0f} min {:02.0f} s", std::floor(whole / 60), std::fmod(whole, 60));
}

void draw_plan(tk::Painter& painter, const vask_canvas::Camera2d& camera, const vask_canvas::Rect2d& view,
               const Worked& worked, const theme::Palette& palette, double position, bool knife,
               const corvel_core::cutter::config::CutterConfig* cutter) {
  const auto& plan = worked.plan;
  // The camera's mapping with its constant part taken out of the loops, in the same order of
  // operations as Camera2d::to_screen so that every point lands where it would.
  const vask_canvas::Vec2d centre = view.center();
  const double ox = centre.x + camera.pan.x, oy = centre.y + camera.pan.y;
  auto map = [&, scale = camera.scale, pivot = camera.pivot, flip = camera.flip_y](Point p) {
    const double dy = p.y - pivot.y;
    return tk::Vec2{static_cast<float>(ox + scale * (p.x - pivot.x)), static_cast<float>(oy + scale * (flip ? -dy : dy))};
  };
  const double s = camera.scale;
  // What lies wholly outside the clip is left out: it would not show, and a zoomed-in view of
  // a large plan would otherwise lay out every number and path of it each frame.
  const tk::Rect visible = painter.clip_rect().expand(12);
  auto shows = [&](const tk::Rect& r) {
    return r.max.x >= visible.min.x && r.min.x <= visible.max.x && r.max.y >= visible.min.y && r.min.y <= visible.max.y;
  };

  // 1. The sheet on its film, checkered, outlined.
  const tk::Vec2 a = map({0, 0});
  const tk::Vec2 b = map({plan.sheet_mm.first, plan.sheet_mm.second});
  const tk::Rect sheet{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
  painter.rect_filled(sheet, {}, palette.fixed_edge);
  theme::paint_checker(painter, sheet, palette.fixed_fill, palette.fixed_shade, 8);
  painter.rect_stroke(sheet, {}, tk::Stroke{1, palette.border});

  // 2. Pages, when there is more than one or the one carries a code.
  if (plan.pages.size() > 1 || (plan.pages.size() == 1 && plan.pages[0].code)) {
    const tk::Stroke dash{1, readable(palette.faint, palette)};
    const tk::FontId font{11, "Proportional"};
    for (size_t n = 0; n < plan.pages.size(); ++n) {
      const auto& page = plan.pages[n];
      const float y0 = map({0, page.along_mm.first}).y;
      for (const double along : {page.along_mm.first, page.along_mm.second}) {
        const float y = map({0, along}).y;
        painter.dashed_line({{sheet.min.x, y}, {sheet.max.x, y}}, dash, 6, 4);
      }
      const std::string label =
          page.code ? fmt::format("Page {}  {}", n + 1, *page.code) : fmt::format("Page {}", n + 1);
      const bool crowded = y0 - sheet.min.y < 16;
      painter.text({sheet.max.x - 4, (crowded ? sheet.min.y : y0) - 2}, {1, 1}, label, font,
                   crowded ? palette.muted : kInk);
    }
  }

  // 3. Registration marks; 4. codes.
  const tk::Color mark_colour = worked.white_marks ? tk::Color::white() : kInk;
  const tk::Stroke outline{1, kInk};
  auto square_of = [&](Point at, double size) {
    const tk::Vec2 p = map(at), q = map({at.x + size, at.y + size});
    return tk::Rect{{std::min(p.x, q.x), std::min(p.y, q.y)}, {std::max(p.x, q.x), std::max(p.y, q.y)}};
  };
  for (const auto& m : plan.marks.marks) {
    const tk::Rect r = square_of(m.at_mm, m.size_mm);
    if (m.shape == reg::MarkShape::Circle) {
      painter.circle_filled(r.center(), r.width() / 2, mark_colour);
      if (worked.white_marks) painter.circle_stroke(r.center(), r.width() / 2, outline);
    } else {
      painter.rect_filled(r, {}, mark_colour);
      if (worked.white_marks) painter.rect_stroke(r, {}, outline);
    }
  }
  reg::Ecc ecc = reg::Ecc::M;
  if (cutter)
    if (const auto* pq = cutter->caps.registration.get<reg::Registration::PointsQr>()) ecc = pq->code.ecc;
  for (const auto& code : plan.marks.codes) {
    std::shared_ptr<const corvel_core::cutter::marking::QrMatrix> qr;
    try {
      qr = corvel_core::cutter::marking::qr_matrix(code.payload, ecc);
    } catch (const std::exception&) {
      continue;  // a payload that can't be encoded is left out
    }
    if (!qr || qr->width == 0 || !shows(square_of(code.at_mm, code.size_mm))) continue;
    if (worked.white_marks) painter.rect_stroke(square_of(code.at_mm, code.size_mm), {}, outline);
    const uint32_t n = qr->width;
    const double m = code.size_mm / n;
    for (uint32_t r = 0; r < n; ++r)
      for (uint32_t c = 0; c < n; ++c) {
        if (!qr->dark(c, r)) continue;
        const uint32_t col = code.mirrored ? n - 1 - c : c;
        painter.rect_filled(square_of({code.at_mm.x + col * m, code.at_mm.y + r * m}, m), {}, mark_colour);
      }
  }

  // 5. Where playback stands; 6. the line width.
  const auto state = worked.sim.at(position);
  const bool on_op = state.stroke.has_value() && state.segment &&
                     worked.sim.segments[*state.segment].kind != corvel_core::cutter::sim::SegmentKind::Travel;
  // Counted in strokes: the simulation numbers the tool-down paths, and an operation of one
  // point makes none, so an operation's stroke is the count of drawable operations before it.
  const size_t done_limit = on_op ? (state.cutting ? *state.stroke : *state.stroke + 1) : 0;
  const float w = static_cast<float>(std::clamp(0.25 * s, 1.0, 2.0));

  // 7. The cut operations. The pass colours are worked out once (the contrast test is the
  // costly part), and the mapped points go into one reused buffer, copied out only for the
  // paths that show.
  struct Inks {
    tk::Color full, dim;
  };
  std::array<std::optional<Inks>, 6> inks;
  auto inks_of = [&](Pass pass) -> const Inks& {
    auto& slot = inks[std::min<size_t>(static_cast<size_t>(pass), inks.size() - 1)];
    if (!slot) {
      const tk::Color full = readable(pass_colour(pass, palette), palette);
      slot = Inks{full, strength(full, 0.45)};
    }
    return *slot;
  };
  const tk::FontId number_font{10, "Proportional"};
  // A number reaches right of its path's first point, so some of it can show while its path
  // lies just left of the clip. A digit is narrower than the font size.
  auto number_may_show = [&](tk::Vec2 first, size_t number) {
    const auto digits = static_cast<float>(fmt::formatted_size("{}", number));
    return shows(tk::Rect({first.x + 4, first.y - 4 - number_font.size},
                          {first.x + 4 + digits * number_font.size, first.y - 4}));
  };
  std::vector<tk::Vec2> mapped;
  // The start numbers drawn so far, by bands of 16 points down the screen.
  std::unordered_map<int64_t, std::vector<tk::Rect>> numbered;
  size_t strokes = 0;
  for (size_t k = 0; k < plan.ops.size(); ++k) {
    const auto& op = plan.ops[k];
    // The operation's polyline: a closed one returns to its start.
    const size_t count = op.path.size() + (op.closed && !op.path.empty() ? 1 : 0);
    if (count < 2) continue;
    const size_t stroke = strokes++;
    mapped.clear();
    tk::Rect box = tk::Rect::nothing();
    for (const Point& p : op.path) {
      mapped.push_back(map(p));
      box = box.union_with(tk::Rect(mapped.back(), mapped.back()));
    }
    if (count > op.path.size()) mapped.push_back(mapped.front());
    if (!shows(box) && !(s > 1 && number_may_show(mapped[0], k + 1))) continue;
    const Inks& ink = inks_of(op.pass);
    const bool done = position > 0 && on_op && stroke < done_limit;
    const bool dim = position > 0 && !done;
    const tk::Vec2 first = mapped[0], second = mapped[1];
    painter.line(std::vector<tk::Vec2>(mapped.begin(), mapped.end()),
                 tk::Stroke{dim ? w : w + 0.8f, dim ? ink.dim : ink.full});
    painter.circle_filled(first, 2.5f, ink.full);
    if (s > 1) {
      char digits[24];
      const auto end = fmt::format_to_n(digits, sizeof digits, "{}", k + 1).out;
      // Paths that start at one point would hide each other's number: a later one moves
      // right of the numbers it would cover.
      const std::string_view text(digits, static_cast<size_t>(end - digits));
      const float wide = painter.ctx().layout_no_wrap(text, number_font, kInk)->size().x;
      tk::Vec2 at{first.x + 4, first.y - 4};
      const auto band = static_cast<int64_t>(std::floor(at.y / 16));
      for (bool moved = true; moved;) {
        moved = false;
        const tk::Rect box({at.x, at.y - number_font.size}, {at.x + wide, at.y});
        for (int64_t b = band - 1; b <= band + 1; ++b)
          if (auto it = numbered.find(b); it != numbered.end())
            for (const tk::Rect& other : it->second)
              if (box.intersects(other)) {
                at.x = other.max.x + 3;
                moved = true;
              }
      }
      numbered[band].push_back(painter.text(at, {0, 1}, text, number_font, kInk));
    }
    const tk::Vec2 d{second.x - first.x, second.y - first.y};
    const float len = std::hypot(d.x, d.y);
    if (len >= 12) {
      const tk::Vec2 u{d.x / len, d.y / len};
      const tk::Vec2 mid{(first.x + second.x) / 2, (first.y + second.y) / 2};
      const tk::Vec2 tip{mid.x + 4 * u.x, mid.y + 4 * u.y};
      const tk::Vec2 base{tip.x - 7 * u.x, tip.y - 7 * u.y};
      const tk::Vec2 n{-u.y * 3.5f, u.x * 3.5f};
      painter.closed_path({tip, {base.x + n.x, base.y + n.y}, {base.x - n.x, base.y - n.y}}, ink.full, tk::Stroke{});
    }
  }

  // 8. Travel moves.
  const tk::Stroke travel{1, strength(readable(palette.muted, palette), 0.7)};
  for (const TravelMove& seg : worked.travel) {
    const tk::Vec2 p = map(seg.from), q = map(seg.to);
    const tk::Rect box{{std::min(p.x, q.x), std::min(p.y, q.y)}, {std::max(p.x, q.x), std::max(p.y, q.y)}};
    if (std::hypot(q.x - p.x, q.y - p.y) > 3 && shows(box)) painter.dashed_line({p, q}, travel, 5, 4);
  }

  // 9. The knife.
  if (position > 0) {
    const tk::Vec2 at = map(state.at);
    painter.circle_filled(at, 5, readable(state.cutting ? palette.accent : palette.muted, palette));
    painter.circle_stroke(at, 5, tk::Stroke{1.5f, kInk});
  }

  // 10. The knife view: the holder dashed, the blade's tip solid.
  if (knife) {
    const tk::Stroke holder{1.5f, readable(palette.muted, palette)};
    const tk::Stroke tip{1.5f, readable(palette.error, palette)};
    for (const auto& kp : worked.knife_paths) {
      auto mapped = [&](const std::vector<Point>& path) {
        std::vector<tk::Vec2> out;
        out.reserve(path.size());
        for (const Point& p : path) out.push_back(map(p));
        return out;
      };
      if (kp.holder.size() >= 2) painter.dashed_line(mapped(kp.holder), holder, 4, 3);
      if (kp.tip.size() >= 2) painter.line(mapped(kp.tip), tip);
    }
  }
}

}  // namespace corvel_gui::cut
