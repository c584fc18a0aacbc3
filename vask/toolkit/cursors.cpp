/*
 * Builds small RGBA pointer images from simple geometry. drawn_cursor picks a shape and its hot
 * spot, a Drawing gathers strokes and rings, and rasterise asks that Drawing for its distance at
 * each pixel and turns the answer into colour and alpha. Coordinates are pixels on a kSize square,
 * with y counting rows. Nothing is kept between calls, so each request draws its image anew.
 */
#include "vask/toolkit/cursors.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

namespace {

constexpr int kSize = 24;

// A cursor is strokes (capsules) and discs, drawn black with a 1.5 px white rim.
struct Stroke2 {
  Vec2 a, b;
  float half_width;
};

// Projects p onto the line and clamps t so that the ends stay round. A dot has a equal to b, so
// len2 is 0 and the test avoids dividing by it.
float segment_distance(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 ab = b - a, ap = p - a;
  float len2 = ab.x * ab.x + ab.y * ab.y;
  float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0;
  return (p - (a + ab * t)).length();
}

struct Drawing {
  std::vector<Stroke2> strokes;
  struct Ring {
    Vec2 c;
    float r, half_width;
  };
  std::vector<Ring> rings;
  void line(Vec2 a, Vec2 b, float w = 1.0f) { strokes.push_back({a, b, w}); }
  void dot(Vec2 c, float r) { strokes.push_back({c, c, r}); }
  void arrow(Vec2 tip, Vec2 dir) {  // a head at `tip` pointing along `dir`
    // `dir` must have unit length or the head changes size. For tip {12, 3} and dir {0, -1}, back
    // is {12, 8} and side is {4, 0}, so the barbs end at {16, 8} and {8, 8}.
    Vec2 back = tip - dir * 5.0f, side{-dir.y * 4.0f, dir.x * 4.0f};
    line(tip, back + side);
    line(tip, back - side);
  }
  // Negative inside a piece and positive outside; taking the minimum merges overlapping pieces
  // into one outline. An empty drawing stays at 1e9 and comes out transparent.
  float distance(Vec2 p) const {
    float d = 1e9f;
    for (const auto& s : strokes) d = std::min(d, segment_distance(p, s.a, s.b) - s.half_width);
    for (const auto& r : rings) d = std::min(d, std::abs((p - r.c).length() - r.r) - r.half_width);
    return d;
  }
};

CursorImage rasterise(const Drawing& d, int hot_x, int hot_y) {
  CursorImage out;
  out.hot_x = hot_x;
  out.hot_y = hot_y;
  out.image.width = out.image.height = kSize;
  out.image.rgba.resize(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      float dist = d.distance({x + 0.5f, y + 0.5f});
      // Coverage falls from 1 to 0 across one pixel centred on the edge, which smooths it.
      float core = std::clamp(0.5f - dist, 0.0f, 1.0f);
      // The same ramp moved 1.5 px outwards, so rim is never below core. At dist 0, core is 0.5
      // and rim 1, giving grey 128 at alpha 255; at dist 1.5 the pixel is white at alpha 128.
      float rim = std::clamp(0.5f - (dist - 1.5f), 0.0f, 1.0f);
      // Black over white: the colour is white where only the rim covers.
      float white = rim > 0 ? (rim - core) / rim : 0;
      uint8_t* px = &out.image.rgba[(y * kSize + x) * 4];
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::lround(white * 255));
      px[3] = static_cast<uint8_t>(std::lround(rim * 255));
    }
  return out;
}

Drawing hand(bool closed) {
  Drawing d;
  d.strokes.push_back({{9.5f, 16}, {14.5f, 16}, 4.0f});  // palm
  // Closing lowers the fingertips while their bases stay put, so the fingers get shorter.
  float top = closed ? 10.5f : 5.5f;
  for (float x : {8.0f, 11.0f, 14.0f}) d.line({x, top + (x == 8.0f ? 1 : 0)}, {x, 14}, 1.2f);
  d.line({17, top + 2}, {17, 15}, 1.2f);
  d.line({5.5f, closed ? 14.0f : 12.0f}, {8, 17}, 1.2f);  // thumb
  return d;
}

Drawing magnifier(bool plus) {
  Drawing d;
  d.rings.push_back({{10, 10}, 6, 1.0f});
  d.line({14.5f, 14.5f}, {20, 20}, 1.8f);
  d.line({7, 10}, {13, 10});
  if (plus) d.line({10, 7}, {10, 13});
  return d;
}

Drawing diagonal(bool nw_se) {
  Drawing d;
  Vec2 a = nw_se ? Vec2{5, 5} : Vec2{19, 5}, b = nw_se ? Vec2{19, 19} : Vec2{5, 19};
  // Unit vector from b towards a: it points outwards at a, and is negated for the head at b.
  Vec2 dir = (a - b) / (a - b).length();
  d.line(a, b);
  d.arrow(a, dir);
  d.arrow(b, dir * -1.0f);
  return d;
}

}  // namespace

std::optional<CursorImage> drawn_cursor(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Grab: return rasterise(hand(false), 12, 12);
    case CursorIcon::Grabbing: return rasterise(hand(true), 12, 13);
    case CursorIcon::ZoomIn: return rasterise(magnifier(true), 10, 10);
    case CursorIcon::ZoomOut: return rasterise(magnifier(false), 10, 10);
    case CursorIcon::ResizeNwSe: return rasterise(diagonal(true), 12, 12);
    case CursorIcon::ResizeNeSw: return rasterise(diagonal(false), 12, 12);
    case CursorIcon::Move: {
      Drawing d;
      d.line({12, 3}, {12, 21});
      d.line({3, 12}, {21, 12});
      d.arrow({12, 3}, {0, -1});
      d.arrow({12, 21}, {0, 1});
      d.arrow({3, 12}, {-1, 0});
      d.arrow({21, 12}, {1, 0});
      return rasterise(d, 12, 12);
    }
    case CursorIcon::NotAllowed: {
      Drawing d;
      d.rings.push_back({{12, 12}, 7.5f, 1.3f});
      // The ends lie 5.3 px from the centre on both axes, about 7.5 away, so the bar meets the
      // ring.
      d.line({6.7f, 17.3f}, {17.3f, 6.7f}, 1.3f);
      return rasterise(d, 12, 12);
    }
    default: return std::nullopt;
  }
}

}  // namespace vask_toolkit
