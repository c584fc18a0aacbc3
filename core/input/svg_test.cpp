// SVG: document sizes, raster sizes, straight alpha, limits and what may be loaded.
#include "core/input/svg.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/input/internal/decode.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

using testing::pixel;
using testing::TempDir;

// Wraps `body` in a root element that declares both the SVG and the xlink namespace, so a body can
// use xlink:href. Both strings go in unescaped, and attributes use single quotes, so test data
// must not hold a stray quote or angle bracket.
std::string svg(const std::string& attributes, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + attributes + ">" +
         body + "</svg>";
}

// Runs `f` and turns a vask_base::Error into its display text, so one comparison covers both
// outcomes. An exception of another type passes through and fails the test.
std::string svg_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// The path "a.svg" need not exist: svg_tree_from reads only the bytes it is given and uses the
// path just to resolve links.
TEST(Svg, DocumentSizeInUserUnits) {
  struct Case {
    std::string attributes;
    float width, height;
  };
  // Physical units go through the inch: 25.4mm and 72pt are each one inch, so both give 96 units.
  const Case cases[] = {
      {"width='100' height='50'", 100, 50},
      {"width='100px' height='50px'", 100, 50},
      {"width='1in' height='0.5in'", 96, 48},
      {"width='25.4mm' height='72pt'", 96, 96},
      {"viewBox='0 0 200 100'", 200, 100},  // no width and height: the viewBox
      {"width='100%' height='100%' viewBox='0 0 30 40'", 30, 40},
      {"", 100, 100},  // no size at all: percentages of 100, as the cut-line reader takes it
  };
  for (const Case& c : cases) {
    const SvgTree tree = svg_tree_from("a.svg", svg(c.attributes, ""));
    EXPECT_FLOAT_EQ(tree.width(), c.width) << c.attributes;
    EXPECT_FLOAT_EQ(tree.height(), c.height) << c.attributes;
  }
  EXPECT_EQ(svg_error_of([] { svg_tree_from("a.svg", svg("width='0' height='5'", "")); }), "SVG has an invalid size");
  // Above 0 in double precision but not in single: a page 0 wide, refused the same way.
  EXPECT_EQ(svg_error_of([] { svg_tree_from("a.svg", svg("width='1e-300' height='5'", "")); }), "SVG has an invalid size");
  // 11e-300% of the viewBox height 40 is 4.4e-300, which a double holds but a float rounds to 0,
  // so percentages meet the same check as plain lengths.
  EXPECT_EQ(svg_error_of([] { svg_tree_from("a.svg", svg("width='5' height='11e-300%' viewBox='0 0 20 40'", "")); }),
            "SVG has an invalid size");
  // The wording belongs to the XML parser, so only the fact of a failure is checked.
  EXPECT_NE(svg_error_of([] { svg_tree_from("a.svg", "<svg"); }), "no error");
}

// Files written without the SVG namespace (GNU libplot's, ImageMagick's) draw as SVG; XML
// that isn't SVG says so rather than blaming its size.
TEST(Svg, RootWithoutNamespaceDrawsAndOtherXmlIsNamed) {
  TempDir dir;
  const std::string plain =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg version=\"1.1\" width=\"96\" height=\"48\" "
      "viewBox=\"0 0 96 48\"><rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" fill=\"#ff0000\"/>"
      "<g><circle cx=\"72\" cy=\"24\" r=\"20\" style=\"fill:#0000ff\"/></g></svg>\n";
  // At 96 dpi one user unit is one pixel, so the coordinates checked below are those of the
  // drawing. Pixel (94, 2) lies about 31 units from the circle's centre, beyond its radius of 20,
  // and stays clear.
  const Artwork art = load_svg_data(dir / "plot.svg", plain, 96);
  ASSERT_EQ(art.width, 96u);
  ASSERT_EQ(art.height, 48u);
  EXPECT_EQ(pixel(art, 10, 10), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 72, 24), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(art, 94, 2)[3], 0);
  EXPECT_EQ(svg_error_of([] { svg_tree_from("a.svg", "<html><body/></html>"); }),
            "this isn't an SVG: its root element is <html>, not <svg>");
  EXPECT_EQ(svg_error_of([] { svg_tree_from("a.svg", "<?xml version='1.0'?><plot width='5' height='5'/>"); }),
            "this isn't an SVG: its root element is <plot>, not <svg>");
}

// The renderer draws a path up to its first bad number: data holding one is refused, the
// value named, rather than printed in part.
TEST(Svg, PathDataThatIsNotANumberIsRefused) {
  // `bad` is the exact slice the scan stops at. A sign isn't part of it, since the scan steps over
  // "-" before it sees a letter or digit: "-inf" is reported as "inf" and "-1.5e309" as "1.5e309".
  // The second row packs numbers together without separators and must still pass.
  const struct {
    const char* d;
    const char* bad;  // nullptr: drawn
  } cases[] = {
      {"M0 0 L 10 10 Z", nullptr},
      {"M0,0l.5.5e2 1E+1-2e-1z", nullptr},
      {"M0 0 L NaN 10 L 20 20 Z", "NaN"},
      {"M0 0 L nan 10", "nan"},
      {"M0 0 L 5 Infinity", "Infinity"},
      {"M0 0 L -inf 5", "inf"},
      {"M0 0 L 1e999 5", "1e999"},
      {"M0 0 L 5 -1.5e309", "1.5e309"},
  };
  for (const auto& c : cases) {
    const std::string text = svg("width='20' height='20'", std::string("<path d='") + c.d + "' fill='red'/>");
    EXPECT_EQ(svg_error_of([&] { svg_tree_from("a.svg", text); }),
              c.bad ? fmt::format("a path's data \"{}\" holds \"{}\", which isn't a number the drawing can use", c.d, c.bad)
                    : "no error")
        << c.d;
  }
  // Long data is shown in part.
  const std::string tail(100, '1');
  EXPECT_EQ(svg_error_of([&] { svg_tree_from("a.svg", svg("width='20' height='20'", "<path d='M0 0 L NaN " + tail + "'/>")); }),
            "a path's data \"M0 0 L NaN " + tail.substr(0, 49) + "…\" holds \"NaN\", which isn't a number the drawing can use");
}

TEST(Svg, RasterSizeRoundsUpAtTheDensity) {
  struct Case {
    std::string attributes;
    double dpi;
    uint32_t width, height;
  };
  // 100 × 300 / 96 is 312.5 and 50 × 300 / 96 is 156.25, which round up to 313 and 157. Zero and
  // negative densities give sizes of 0 or below, which are raised to one pixel.
  const Case cases[] = {
      {"width='100' height='50'", 300, 313, 157},
      {"width='100' height='50'", 96, 100, 50},
      {"width='0.1' height='0.1'", 96, 1, 1},
      {"width='10' height='10'", 0, 1, 1},
      {"width='10' height='10'", -5, 1, 1},
      // A scale whose square is 0 in a double draws nothing rather than failing.
      {"width='10' height='10'", 1e-160, 1, 1},
  };
  for (const Case& c : cases) {
    const Artwork art = load_svg_data("a.svg", svg(c.attributes, ""), c.dpi);
    EXPECT_EQ(art.width, c.width) << c.attributes << " at " << c.dpi;
    EXPECT_EQ(art.height, c.height) << c.attributes << " at " << c.dpi;
    ASSERT_TRUE(art.dpi);
    // The density is stored as asked for, even when it is 0 or negative and nothing is drawn.
    EXPECT_EQ(*art.dpi, (Dpi{c.dpi, c.dpi}));
    EXPECT_FALSE(art.icc_profile);
    EXPECT_FALSE(art.cmyk);
  }
}

TEST(Svg, ScalesAroundTheOriginOverTransparency) {
  // Right half red at 192 dpi: 20 × 20 pixels, the left ten columns untouched.
  const Artwork art =
      load_svg_data("a.svg", svg("width='10' height='10'", "<rect x='5' y='0' width='5' height='10' fill='red'/>"), 192);
  ASSERT_EQ(art.width, 20u);
  // The edge at x = 5 lands on pixel 10 exactly at a scale of 2, so no column is partly covered
  // and both neighbours can be compared for equality.
  EXPECT_EQ(pixel(art, 9, 5), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(art, 10, 5), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(art, 19, 19), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(Svg, HalfTransparentPixelsComeOutStraight) {
  // fill-opacity 128/255 renders as premultiplied 128, 0, 0, 128.
  const Artwork art = load_svg_data(
      "a.svg", svg("width='2' height='2'", "<rect width='2' height='2' fill='#ff0000' fill-opacity='0.50196'/>"), 96);
  // Also pins the channel order: red must come first, although cairo keeps each pixel as a
  // native-endian ARGB word.
  EXPECT_EQ(pixel(art, 1, 1), (std::vector<uint8_t>{255, 0, 0, 128}));
}

TEST(Svg, Unpremultiply) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {
      {{128, 0, 0, 128}, {255, 0, 0, 128}},
      {{1, 1, 0, 2}, {128, 128, 0, 2}},        // (1 × 255 + 1) / 2
      {{200, 10, 0, 100}, {255, 26, 0, 100}},  // capped at 255; (2550 + 50) / 100
      {{7, 7, 7, 0}, {7, 7, 7, 0}},            // alpha 0 and 255 are left alone
      {{7, 7, 7, 255}, {7, 7, 7, 255}},
  };
  for (const Case& c : cases) {
    // unpremultiply works in place, so it gets a copy of the constant input.
    std::vector<uint8_t> px = c.in;
    internal::unpremultiply(px);
    EXPECT_EQ(px, c.out);
  }
}

// Wider than one cairo surface may be: the tiles must meet without a seam.
TEST(Svg, WidePagesRenderInTiles) {
  const Artwork art = load_svg_data("a.svg", svg("width='17000' height='2'", "<rect width='17000' height='2' fill='#0080ff'/>"), 96);
  ASSERT_EQ(art.width, 17000u);
  // Tiles are 16384 pixels wide: 16383 is the last column of the first and 16384 the first of the
  // second, which is only 616 wide. A wrong offset or stride would show at one of these columns.
  for (uint32_t x : {0u, 16383u, 16384u, 16999u})
    EXPECT_EQ(pixel(art, x, 1), (std::vector<uint8_t>{0, 128, 255, 255})) << x;
}

TEST(Svg, SizeLimits) {
  // 536870912 is 2^29, the first width refused. This check comes before the memory budget, so its
  // message wins.
  EXPECT_EQ(svg_error_of([] { load_svg_data("a.svg", svg("width='536870912' height='1'", ""), 96); }),
            "SVG is too large to render");
  // The same limit reached through the density: one unit scaled by 2^29.
  EXPECT_EQ(svg_error_of([] { load_svg_data("a.svg", svg("width='1' height='1'", ""), 96 * 536870912.0); }),
            "SVG is too large to render");
  // 20000 × 20000 × 4 bytes is 1600000000. The width passes its own limit, so the budget refuses
  // the page before its pixels are allocated.
  EXPECT_THAT(svg_error_of([] { load_svg_data("a.svg", svg("width='20000' height='20000'", ""), 96); }),
              ::testing::StartsWith("memory limit exceeded: the SVG page needs 1600000000 bytes"));
  // The height has no row-length limit, but it must fit an unsigned 32-bit integer.
  EXPECT_THAT(svg_error_of([] { load_svg_data("a.svg", svg("width='1' height='1e30'", ""), 96); }),
              ::testing::HasSubstr("the SVG height of"));
}

// A one-pixel listener on 127.0.0.1 that counts the connections it gets.
class Listener {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // socket is non-blocking so that contacted() returns at once when nobody has called.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Takes one waiting connection off the queue, so each call answers for one connection. The
  // system completes connections in the backlog by itself, so one made earlier is still found
  // here.
  bool contacted() const {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with "=" for digits that
// have no input byte: "M" (77) gives 19 and 16, so "TQ==".
std::string base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to uint8_t comes first: PNG bytes of 128 and above could be negative as char and
    // would fill the upper bits.
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

TEST(Svg, LinkedImagesOnlyFromDataAndTheOwnFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "art");
  testing::write_file(dir / "art" / "inside.png", testing::png_filled(1, 1, {0, 255, 0, 255}));
  // The same valid image as inside.png, so a blank result comes from where the file lies and not
  // from what it holds.
  testing::write_file(dir / "outside.png", testing::png_filled(1, 1, {0, 255, 0, 255}));
  const std::string data_png = "data:image/png;base64," + base64(testing::png_filled(1, 1, {0, 255, 0, 255}));
  const Listener listener;
  const std::string http = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.png";
  struct Case {
    std::string href;
    bool drawn;
  };
  const Case cases[] = {
      {"inside.png", true},
      {(dir / "art" / "inside.png").string(), true},
      {data_png, true},
      {"../outside.png", false},
      {"file://" + (dir / "outside.png").string(), false},
      {http, false},
  };
  for (const Case& c : cases) {
    const std::string doc = svg("width='4' height='4'", "<image width='4' height='4' xlink:href='" + c.href + "'/>");
    // A refused link isn't an error: the page still loads, and the image's area stays transparent.
    const Artwork art = load_svg_data(dir / "art" / "a.svg", doc, 96);
    EXPECT_EQ(pixel(art, 2, 2)[3] != 0, c.drawn) << c.href;
  }
  // Checked after all cases have rendered. A blank image alone wouldn't show that no connection
  // was tried.
  EXPECT_FALSE(listener.contacted());
}

TEST(Svg, LoadPageReadsTheFile) {
  TempDir dir;
  testing::write_file(dir / "a.SVG", svg("width='100' height='50'", "<circle cx='50' cy='25' r='20' fill='blue'/>"));
  const Artwork art = load_page(dir / "a.SVG", 7, 300);
  EXPECT_EQ(art.width, 313u);
  EXPECT_EQ(art.height, 157u);
  // load_svg_data leaves the source unset, so it has to be filled in on load_page's way.
  EXPECT_EQ(art.source, dir / "a.SVG");
  // The circle's centre (50, 25) scaled by 300 / 96 = 3.125 is (156.25, 78.125), inside pixel
  // (156, 78).
  EXPECT_EQ(pixel(art, 156, 78), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(art, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  testing::write_file(dir / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'");
  // load_page puts the file's path before the parser's message, which svg_tree_from alone doesn't
  // do.
  EXPECT_THAT(svg_error_of([&] { load_page(dir / "bad.svg", 0, 72); }),
              ::testing::StartsWith("loading " + (dir / "bad.svg").string() + ": "));
}

}  // namespace
}  // namespace corvel_core::input
