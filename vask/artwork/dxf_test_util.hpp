// Small DXF texts made in code for the reader's tests and benchmark.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vask_artwork::dxf::testing {

// The {} format gives the shortest decimal text that reads back as the same double, so a
// coordinate such as 0.1 is written as 0.1 and loses no precision in the text.
inline std::string num(double v) { return fmt::format("{}", v); }

// Group pairs, one per line each for code and value.
inline std::string pairs(std::initializer_list<std::pair<int, std::string>> gs) {
  std::string out;
  for (const auto& [code, value] : gs) out += fmt::format("{}\n{}\n", code, value);
  return out;
}

// The closing ENDSEC pair follows the body directly, so a body must be empty or end in a newline,
// as the output of pairs does.
inline std::string section(std::string_view name, std::string_view body) {
  return fmt::format("0\nSECTION\n2\n{}\n{}0\nENDSEC\n", name, body);
}

struct DrawingText {
  std::string header;
  std::string tables;
  std::string blocks;
  std::string entities;

  std::string text() const {
    std::string out;
    if (!header.empty()) out += section("HEADER", header);
    if (!tables.empty()) out += section("TABLES", tables);
    if (!blocks.empty()) out += section("BLOCKS", blocks);
    // ENTITIES is written even when it is empty, whereas the three sections before it are left out
    // when they have no text.
    out += section("ENTITIES", entities);
    return out + "0\nEOF\n";
  }
};

inline std::string drawing(std::string_view entities) { return DrawingText{"", "", "", std::string(entities)}.text(); }

// The result is a bare header variable without its section, meant for DrawingText::header.
inline std::string insunits(int code) { return pairs({{9, "$INSUNITS"}, {70, std::to_string(code)}}); }

inline std::string line(double x1, double y1, double x2, double y2, std::string_view layer = "0") {
  return pairs({{0, "LINE"}, {8, std::string(layer)}, {10, num(x1)}, {20, num(y1)}, {30, "0"}, {11, num(x2)},
                {21, num(y2)}, {31, "0"}});
}

inline std::string arc(double cx, double cy, double r, double start, double end, std::string_view layer = "0") {
  return pairs({{0, "ARC"}, {8, std::string(layer)}, {10, num(cx)}, {20, num(cy)}, {40, num(r)}, {50, num(start)},
                {51, num(end)}});
}

inline std::string circle(double cx, double cy, double r, std::string_view layer = "0") {
  return pairs({{0, "CIRCLE"}, {8, std::string(layer)}, {10, num(cx)}, {20, num(cy)}, {40, num(r)}});
}

struct V {
  double x, y, bulge = 0;
};

inline std::string lwpolyline(const std::vector<V>& vs, int flags = 0, std::string_view layer = "0",
                              std::string_view extra = "") {
  std::string out = pairs({{0, "LWPOLYLINE"}, {8, std::string(layer)}, {90, std::to_string(vs.size())},
                           {70, std::to_string(flags)}});
  // Extra pairs land after the entity's own fields and before the first vertex, so they must be
  // complete code and value lines with a final newline.
  out += extra;
  for (const V& v : vs) {
    out += pairs({{10, num(v.x)}, {20, num(v.y)}});
    // A bulge follows the 10/20 pair of the vertex where its arc starts; a zero bulge is left out
    // altogether.
    if (v.bulge != 0) out += pairs({{42, num(v.bulge)}});
  }
  return out;
}

struct Insert {
  std::string block;
  double x = 0, y = 0;
  double sx = 1, sy = 1;
  double rotation = 0;
  std::string layer = "0";
  int columns = 1, rows = 1;
  double column_spacing = 0, row_spacing = 0;

  // Scale, rotation and array fields are written even at their defaults, so a plain insert still
  // carries a 1 by 1 array with zero spacing.
  std::string text() const {
    return pairs({{0, "INSERT"}, {8, layer}, {2, block}, {10, num(x)}, {20, num(y)}, {41, num(sx)}, {42, num(sy)},
                  {50, num(rotation)}, {70, std::to_string(columns)}, {71, std::to_string(rows)},
                  {44, num(column_spacing)}, {45, num(row_spacing)}});
  }
};

// The entities sit between BLOCK and ENDBLK, and several results can be concatenated to fill
// DrawingText::blocks.
inline std::string block(std::string_view name, double bx, double by, std::string_view entities) {
  return pairs({{0, "BLOCK"}, {8, "0"}, {2, std::string(name)}, {70, "0"}, {10, num(bx)}, {20, num(by)}, {30, "0"}}) +
         std::string(entities) + pairs({{0, "ENDBLK"}, {8, "0"}});
}

inline std::string layer_table(const std::vector<std::pair<std::string, int>>& layers) {
  std::string out = pairs({{0, "TABLE"}, {2, "LAYER"}, {70, std::to_string(layers.size())}});
  // The colour number keeps its sign, so a negative value, which DXF uses for a layer that is off,
  // can be passed as it is.
  for (const auto& [name, colour] : layers) out += pairs({{0, "LAYER"}, {2, name}, {70, "0"}, {62, std::to_string(colour)}});
  return out + pairs({{0, "ENDTAB"}});
}

}  // namespace vask_artwork::dxf::testing
