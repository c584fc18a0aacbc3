// view-prn, and the colour and crop texts it reads.
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/config/printer.hpp"
#include "core/packs/overrides.hpp"
#include "core/prn/reader.hpp"
#include "core/view/png.hpp"
#include "core/view/view.hpp"
#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace view = corvel_core::view;

}  // namespace

// Through a temporary name, so a picture cut off halfway never stands under its final name.
void save_png(const std::filesystem::path& path, uint32_t w, uint32_t h, int comps, const std::vector<uint8_t>& px) {
  // Refused before anything is encoded or written, so an empty picture leaves no file behind.
  if (w == 0 || h == 0) throw vask_base::Error::format("cannot save an empty image to {}", vask_product::text::utf8_lossy(path.native()));
  on_file("writing", path, [&] { vask_product::write_atomic(path, corvel_core::view::encode_png(w, h, comps, px)); });
}

// Takes exactly six digits in either case, after dropping any leading '#'. "#ff8000" gives 255,
// 128, 0; the three-digit short form is refused.
std::array<uint8_t, 3> parse_hex_rgb(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) throw vask_base::Error("colour must be 6 hex digits");
  uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else throw vask_base::Error(std::vector<std::string>{"bad hex colour", "invalid digit found in string"});
    // Six digits fill 24 bits at most, so v can't overflow.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  // The casts keep the low eight bits: for ff8000, v >> 8 is ff80 and the cast leaves 80, which is
  // 128.
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Splits at commas, so "0, 10, 20, 300, 200" gives channel 0, corner 10,20 and size 300 by 200.
// Whether the values fit the picture isn't checked here.
CropRequest parse_crop(std::string_view text) {
  std::vector<uint32_t> v;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(',', start);
    // Unicode white space too: a pasted list may hold no-break spaces.
    const std::string piece(
        vask_base::trim_white_space(text.substr(start, end == std::string_view::npos ? end : end - start)));
    const auto n = read_u32(piece);
    if (!n) throw vask_base::Error(std::vector<std::string>{"--crop must be CH,X,Y,W,H", u32_message(piece)});
    v.push_back(*n);
    if (end == std::string_view::npos) break;
    // After a trailing comma, start equals the length of the text. substr allows that and gives an
    // empty piece, so the comma isn't silently dropped.
    start = end + 1;
  }
  // Counted after the loop, so a piece that isn't a number is reported before a wrong number of
  // pieces.
  if (v.size() != 5) throw vask_base::Error("--crop must be CH,X,Y,W,H");
  return {v[0], v[1], v[2], v[3], v[4]};
}

void view_prn(const ViewPrn& cmd) {
  if (cmd.max_size == 0) throw vask_base::Error("--max-size must be at least 1");
  std::error_code ec;
  // An existing folder isn't an error here. The error_code form lets the message below name the
  // folder in the program's own words.
  std::filesystem::create_directories(cmd.out, ec);
  if (ec) throw vask_base::Error({"creating " + vask_product::text::utf8_lossy(cmd.out.native()), vask_base::io_error(ec.value())});
  // Opens the file early for its channel count, which default_channels needs when no printer is
  // given. A file that can't be read is also reported before any rendering starts.
  const uint32_t channels =
      on_file("reading", cmd.file, [&] { return corvel_core::prn::open_file(cmd.file).header().channels; });
  const auto background = parse_hex_rgb(cmd.background);
  view::ViewOptions opt;
  opt.max_side_px = cmd.max_size;
  opt.background = background;
  opt.mirror = cmd.unmirror;
  // These weights hold when no printer is given; a printer's own replace them below.
  opt.level_weights = {0.4f, 0.7f, 1.0f};
  std::vector<corvel_core::config::ChannelDef> defs;
  if (cmd.printer) {
    const auto printer = corvel_core::packs::load_printer(*cmd.printer);
    defs = printer.channels;
    opt.level_weights = printer.drops.level_strength;
  } else {
    defs = view::default_channels(channels);
  }
  // Without a crop the whole print is rendered: one composite in colour (3 components) and one
  // grey picture (1 component) for each channel.
  if (!cmd.crop) {
    const view::Rendered r = view::render(cmd.file, defs, opt);
    save_png(cmd.out / "composite.png", r.composite.width, r.composite.height, 3, r.composite.pixels);
    for (size_t i = 0; i < r.channels.size(); ++i) {
      const auto& g = r.channels[i];
      // Names are paired with pictures by index, so defs must be in the same order as the rendered
      // channels.
      save_png(cmd.out / fmt::format("ch{}_{}.png", i, defs[i].name), g.width, g.height, 1, g.pixels);
    }
    fmt::print("wrote previews to {}\n", vask_product::text::utf8_lossy(cmd.out.native()));
    return;
  }
  const CropRequest c = parse_crop(*cmd.crop);
  // The crop reads the channel's levels straight from the file. Neither opt nor defs is passed, so
  // the background, mirroring, size limit and printer have no effect on it.
  const view::GrayImage g = view::crop_levels(cmd.file, c.channel, c.x, c.y, c.width, c.height);
  // The name holds the channel and corner but not the size, so a second crop from the same corner
  // replaces the first.
  const auto path = cmd.out / fmt::format("crop_ch{}_{}_{}.png", c.channel, c.x, c.y);
  save_png(path, g.width, g.height, 1, g.pixels);
  fmt::print("wrote {}\n", vask_product::text::utf8_lossy(path.native()));
}

}  // namespace corvel
