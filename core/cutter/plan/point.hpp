// core/cutter/plan/point.hpp: a point on the sheet.
//
//   Point   (x, y) in millimetres: x across the film, y along the feed from the lead edge;
//           stored as an array of two numbers.
#pragma once

#include "vask/base/record.hpp"

namespace corvel_core::cutter::plan {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

}  // namespace corvel_core::cutter::plan

template <>
struct vask_base::Codec<corvel_core::cutter::plan::Point> {
  static void read(const Node& n, corvel_core::cutter::plan::Point& v, const Reader& r) {
    std::pair<double, double> p;
    Codec<std::pair<double, double>>::read(n, p, r);
    v = {p.first, p.second};
  }
  static Node write(const corvel_core::cutter::plan::Point& v) { return Node::array({Node::f64(v.x), Node::f64(v.y)}); }
  static std::string expected() { return Codec<std::pair<double, double>>::expected(); }
};
