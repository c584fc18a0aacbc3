// Shared by the look's tests: a painter that records, and shapes as short texts.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_look::testing {

using namespace vask_toolkit;

// The shapes `paint` adds, painted in one pass of `h`; later passes of `h` paint nothing.
inline std::vector<ClippedShape> record(vask_toolkit::testing::Harness& h, const std::function<void(Painter&)>& paint) {
  std::vector<ClippedShape> out;
  h.set_ui([&](Ui& ui) {
    Painter p = ui.painter();
    const size_t first = p.shape_count();
    paint(p);
    out = p.shapes_since(first);
  });
  h.run();
  h.set_ui([](Ui&) {});  // the closure above refers to this call's locals
  return out;
}

inline std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::round(v * 100) / 100 + 0.0);
  return buf;
}
inline std::string pt(Vec2 p) { return num(p.x) + "," + num(p.y); }

// "line 90,100 110,100 fill=0 stroke=2": the kind, the points, the fill's alpha and the
// stroke's width (0 when the stroke would not show).
inline std::string describe(const Shape& s) {
  auto stroke = [](const Stroke& st) { return " stroke=" + num(st.is_empty() ? 0 : st.width); };
  if (const auto* p = std::get_if<shape::Path>(&s)) {
    std::string out = p->closed ? "poly" : "line";
    for (Vec2 v : p->points) out += " " + pt(v);
    return out + " fill=" + std::to_string(p->fill.a) + stroke(p->stroke);
  }
  if (const auto* r = std::get_if<shape::RectShape>(&s))
    return "rect " + pt(r->rect.min) + " " + pt(r->rect.max) + " r=" + num(r->radius.nw) +
           " fill=" + std::to_string(r->fill.a) + stroke(r->stroke);
  if (const auto* c = std::get_if<shape::Circle>(&s))
    return "circle " + pt(c->center) + " r=" + num(c->radius) + " fill=" + std::to_string(c->fill.a);
  if (const auto* m = std::get_if<shape::MeshShape>(&s)) return "mesh " + std::to_string(m->mesh->vertices.size());
  if (const auto* t = std::get_if<shape::Text>(&s)) return "text " + pt(t->pos);
  return "other";
}

inline std::vector<std::string> describe_all(const std::vector<ClippedShape>& shapes) {
  std::vector<std::string> out;
  for (const auto& cs : shapes) out.push_back(describe(cs.shape));
  return out;
}

}  // namespace vask_look::testing
