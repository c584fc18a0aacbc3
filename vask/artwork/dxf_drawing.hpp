// vask/artwork/dxf_drawing.hpp: the ASCII DXF group-code reader.
//
//   Drawing        what the importer takes from a file: the insertion-units code, the LAYER
//                  table, the block definitions and the ENTITIES section in file order.
//   Entity         one entity: type, layer, paper-space and visibility flags, and the fields
//                  of its type (LineData, ArcData, …); unknown types are not kept.
//   read_drawing   parses the bytes; throws DrawingError with a short description.
//
// Text is windows-1252 up to AutoCAD 2004 files ($ACADVER below AC1021) and UTF-8 from 2007
// on (falling back to windows-1252 for a value that is not UTF-8); names are returned as
// UTF-8. Only the group codes the importer uses are converted; a malformed or non-finite
// number among them, a file that ends inside a section or an input over the size budget is
// a parse error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vask_artwork::dxf {

// Parse failure; what() is the description shown to the user inside the unreadable message.
class DrawingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits that keep a hostile file from exhausting memory.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;
// Entities plus vertices, control points, fit points, knots and weights of the whole file.
inline constexpr std::size_t kMaxItems = 8'000'000;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct LineData {
  Vec3 start, end;
};
struct CircleData {  // CIRCLE and ARC
  Vec3 centre;
  double radius = 0;
  double start = 0, end = 0;  // degrees (ARC only)
  Vec3 normal{0, 0, 1};
};
struct EllipseData {
  Vec3 centre;
  Vec3 major;  // end of the major axis, from the centre
  double ratio = 1;
  double start = 0, end = 6.283185307179586;
  Vec3 normal{0, 0, 1};
};
struct Vertex {
  double x = 0, y = 0;
  double bulge = 0;
  int flags = 0;
};
struct PolylineData {  // LWPOLYLINE and POLYLINE
  std::vector<Vertex> vertices;
  int flags = 0;
  double elevation = 0;  // LWPOLYLINE: code 38; POLYLINE: the location's z
  Vec3 normal{0, 0, 1};
};
struct XY {
  double x = 0, y = 0;
};
struct SplineData {
  std::int32_t degree = 0;
  int flags = 0;
  std::vector<XY> control;
  std::vector<XY> fit;
  std::vector<double> knots;
  std::vector<double> weights;
};
struct InsertData {
  std::string block;
  Vec3 at;
  double sx = 1, sy = 1;
  double rotation = 0;  // degrees
  std::int16_t columns = 1, rows = 1;
  double column_spacing = 0, row_spacing = 0;
  Vec3 normal{0, 0, 1};
};

enum class EntityType : std::uint8_t {
  Line,
  Arc,
  Circle,
  Ellipse,
  LwPolyline,
  Polyline,
  Spline,
  Insert,
  Text,  // TEXT, MTEXT, ATTRIB, ATTDEF, RTEXT, ARCALIGNEDTEXT
};

struct Entity {
  EntityType type = EntityType::Text;
  bool paper = false;      // code 67 = 1
  bool invisible = false;  // code 60 = 1
  std::string layer = "0";
  std::variant<std::monostate, LineData, CircleData, EllipseData, PolylineData, SplineData, InsertData> data;
};

struct Block {
  std::string name;
  Vec3 base;
  std::vector<Entity> entities;
};

struct LayerEntry {
  std::string name;
  std::int32_t colour = 7;  // the on/off sign removed
};

struct Drawing {
  std::int32_t insunits = 0;
  std::vector<LayerEntry> layers;
  std::vector<Block> blocks;
  std::vector<Entity> entities;
};

Drawing read_drawing(std::span<const std::uint8_t> bytes);

// windows-1252 text as UTF-8 (bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D as the C1 controls).
std::string cp1252_to_utf8(std::string_view text);

}  // namespace vask_artwork::dxf
