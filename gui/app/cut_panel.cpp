// The Cut tab's left panel: which cutter, how the cut reaches it (the few transport settings
// the user edits here), and what its description says of marks, passes and knife settings.
// It changes only its three edit texts; what it asks for goes into the frame's slots.
#include <algorithm>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/cut_section.hpp"
#include "gui/cut/draw.hpp"
#include "gui/panels/display.hpp"
#include "vask/base/number.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/tooltip.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;
namespace cc = corvel_core::cutter;
using cc::transport::TransportSpec;

namespace {

// Indexed by the transport's kind() cast to size_t, so the order must follow that enum; an entry
// out of place mislabels a transport without any error. The lookup has no bounds check, so a new
// kind needs a new entry here.
constexpr std::array<std::string_view, 6> kKinds{"File", "Share", "Network", "Serial", "Print queue", "Simulated"};
// Position is the value of caps.registration.system(). Test expectations match these texts
// literally, "four points and a QR code" among them.
constexpr std::array<std::string_view, 6> kSystems{"no marks",           "four corner squares", "four points and a QR code",
                                                   "Graphtec ARMS marks", "Summa OPOS X marks", "Roland crop marks"};
constexpr std::array<std::string_view, 3> kChannels{"Black", "White", "White under black"};
// Indexed by caps.reading.kind; says who starts the reading of the marks, and stands at the foot
// of the Transport section whatever the transport is.
constexpr std::array<std::string_view, 4> kReadings{
    "The cutter reads the marks and the QR code as the film loads.",
    "Have the cutter read the marks from its panel, then send.", "Tavelon asks the cutter to read the marks.",
    "No marks: a cut-only job."};
constexpr std::array<std::string_view, 6> kPasses{"draw", "score", "perforate", "kiss", "weed", "through"};
// The middle letter of the serial line's short form: 8 data bits, parity 0 and 1 stop bit give
// "8N1".
constexpr std::array<std::string_view, 3> kParity{"N", "O", "E"};
constexpr std::array<std::string_view, 3> kFlows{"no flow control", "XON/XOFF", "RTS/CTS"};
constexpr std::array<std::string_view, 4> kDialects{"HP-GL", "GP-GL", "DM/PL", "CAMM-GL"};

std::string num(double v) { return vask_base::fmt_f64(v); }

void label_row(tk::Ui& ui, std::string_view label, const std::string& text) {
  theme::row(ui, label, [&](tk::Ui& c) { return tk::label(c, text); });
}

// Hands back the response so that the caller can hang a tooltip on the line, as the list of
// unloaded cutter files does.
tk::Response warning_label(tk::Ui& ui, const std::string& text, const theme::Palette& palette) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  return theme::job_label(ui, tk::LayoutJob::single(text, {tk::FontId{t.size[6], "Proportional"}, palette.warning_ink}));
}

}  // namespace

// Has no default case, so a compiler that checks enum switches can point out a tone added later.
vask_theme::Color chip_tone(cut::ChipTone tone, const vask_theme::Tokens& t) {
  switch (tone) {
    case cut::ChipTone::Active: return t.accent;
    case cut::ChipTone::Ready: return t.form_success;
    case cut::ChipTone::Attention: return t.warning;
    case cut::ChipTone::Missing: return t.error;
  }
  // Reached only by a value that is none of the four tones; it gets the dim form colour.
  return t.form_dim;
}

// Builds the text beside a pass's dot. Speed and force are printed only when the description sets
// them: pen 2 with a force of 80 and no speed gives "pen 2, 80 g". The test is for presence, so a
// force set to 0 is still printed.
std::string pass_line(const cc::caps::PassSettings& p) {
  std::string s = fmt::format("pen {}", p.pen);
  if (p.speed) s += fmt::format(", {} cm/s", num(*p.speed));
  if (p.force) s += fmt::format(", {} g", num(*p.force));
  return s;
}

// Draws the whole panel anew on each call. Title, cutter pick and load problems come first because
// they work without a readable cutter; the rest needs its config. Requests are only written to
// `out`, and the caller applies them after drawing. A slot holds one request, so a second one in
// the same frame replaces the first.
void App::cutter_panel(tk::Ui& ui, CutterPanelOut& out) {
  const theme::Palette palette = theme::current();
  const vask_theme::Tokens tokens = vask_theme::Tokens::current();
  // `cutter` holds either a shared config or a string saying why there is none. A string and a
  // null pointer both leave `config` null. `config` only borrows, so `cutter` must not be replaced
  // while the panel draws; leaving a pick in `out` respects that.
  const auto* shared = std::get_if<std::shared_ptr<const cc::config::CutterConfig>>(&cutter);
  const cc::config::CutterConfig* config = shared && *shared ? shared->get() : nullptr;
  std::optional<uint8_t> header;
  // Simulation goes before the cutter's own transport and gives a chip even without a config. With
  // neither, `header` stays empty and no chip is drawn.
  if (cut.simulate) {
    // The place of "Simulated" in kKinds; it has to move if the kinds are reordered.
    header = 5;
  } else if (config) {
    header = static_cast<uint8_t>(config->transport.kind());
  }
  const cc::library::Library& library = cut_library();

  tk::ScrollArea(ui.id().with("cutter-scroll")).show(ui, [&](tk::Ui& in) {
    // The title row and the drop-down widths are both reckoned from this, which keeps them 6
    // points short of the right edge.
    const float width = in.available_width() - 6;
    // The title row is one control high, its title and chip on its centre line.
    const tk::Rect title = in.allocate_space({width, in.style().spacing.interact_size.y});
    tk::Ui row = in.child(title, tk::Direction::LeftToRight, in.make_id("cutter-title"));
    theme::on_centre(row, title.center().y, [&](tk::Ui& at) {
      theme::job_label(at, tk::LayoutJob::single("Cutter", {tk::FontId{15, "ui-semibold"}, palette.text}));
    });
    if (header) {
      const cut::Chip chip = cut_status_chip(*header);
      theme::on_centre(row, title.center().y,
                       [&](tk::Ui& at) { vask_ui::swatches::tone_chip(at, chip.text, chip_tone(chip.tone, tokens)); });
    }
    in.add_space(6);

    // The cutter pick.
    std::vector<std::string> names;
    // Runs in step with `names`: the drop-down answers with an index, and the id at that index is
    // what gets picked. Two cutters of the same name therefore stay distinct.
    std::vector<std::string> ids;
    // Stays empty when the cutter in use isn't in the library, as can happen with the printer's
    // own cut settings; the drop-down then marks no entry but still shows the name.
    std::optional<size_t> current;
    for (const auto& [id, entry] : library.cutters) {
      // Taken before the push, so the size is this entry's own index: a match on the third cutter
      // gives 2.
      if (config && id == config->caps.id) current = names.size();
      names.push_back(entry.config.caps.name);
      ids.push_back(id);
    }
    const std::string shown = config ? config->caps.name
                                     : fmt::format("Can't read: {}", std::get_if<std::string>(&cutter)
                                                                         ? *std::get_if<std::string>(&cutter)
                                                                         : std::string("no cutter"));
    theme::row(in, "Cutter", [&](tk::Ui& c) {
      if (auto picked = theme::dropdown(c, tk::Id::from("cutter-pick"), "Cutter", shown, names,
                                        std::min(width - theme::kRowLabelWidth - in.style().spacing.item_spacing.x, 260.0f),
                                        current))
        out.picked_cutter = ids.at(*picked);
      return 0;
    });
    if (printer && !printer->default_cutter)
      theme::hint(in, "The printer's own [cut] settings (generic HP-GL to a file). Pick a cutter to cut with it.");
    // Comes before the return below, so a file that failed to load is reported even when no cutter
    // can be read. The line shows only the file's name; the full error is its hover text.
    for (const auto& [path, error] : library.problems) {
      const tk::Response r = warning_label(in, fmt::format("\ue4e0  {} didn't load", file_name(path)), palette);
      vask_ui::container::backing_on_hover_text(r, error);
    }
    // Leaves only the scroll area's callback. From here on `config` is dereferenced without a
    // check.
    if (!config) return;

    if (theme::button(in, "Calibrate the cutter\u2026", "check_circle")
            .on_hover_text("The calibration wizard's cutter steps: print and cut the chart, measure it")
            .clicked())
      out.pending_command = {"cut.calibrate", "{}"};

    const cc::caps::CutterCaps& caps = config->caps;
    cut_section(in, "cut-transport", "Transport", true, [&](tk::Ui& body) {
      // A copy, so ticking the box doesn't change cut.simulate. The click only asks for the
      // command, and the next frame shows whatever state that has led to.
      bool simulate = cut.simulate;
      if (theme::checkbox(body, "Simulate (no cutter)", simulate)
              .on_hover_text("Send to Tavelon's simulator instead of the cutter: it times the cut and plays it on the canvas")
              .changed)
        out.pending_command = {"cut.simulator", "{}"};
      // Names the cutter's own transport even while simulating, unlike the chip in the title.
      label_row(body, "Sends by", std::string(kKinds[static_cast<size_t>(config->transport.kind())]));
      // The branches must be `if constexpr`: `t` has a different type in each, and fields such as
      // path or host exist only in their own, so a plain `if` wouldn't compile.
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, TransportSpec::File>) {
              theme::hint(body, fmt::format("Written next to the PRN, in {}", panels::short_path(out_dir, 40)));
            } else if constexpr (std::is_same_v<T, TransportSpec::Share>) {
              // Runs every frame, so an emptied box is refilled from the stored path before the
              // comparison at focus loss, and clearing it stores nothing. Only an empty text is
              // filled: code that changes the stored path must empty share_text for the box to
              // follow.
              if (cut.share_text.empty()) cut.share_text = t.path;
              theme::row(body, "Share folder", [&](tk::Ui& c) {
                const tk::Response r = theme::text_box(c, "Share folder", cut.share_text, "the cutter's qrplt share",
                                                       c.available_width() - 34);
                // Stores once, on leaving the box, and only a text that differs; typing alone
                // requests nothing.
                if (r.lost_focus && cut.share_text != t.path)
                  out.transport_edit = {{"path", vask_base::Node::string(cut.share_text)}};
                return r;
              });
              body.horizontal([&](tk::Ui& row) {
                theme::to_field_column(row);
                if (theme::button(row, "Choose\u2026", "folder_open").clicked()) out.pending_command = {"cut.share", "{}"};
              });
              label_row(body, "File name", t.name);
            } else if constexpr (std::is_same_v<T, TransportSpec::TcpRaw>) {
              // Same refill as the share folder: an emptied host comes back from the stored one,
              // and leaving the box then requests no edit.
              if (cut.host_text.empty()) cut.host_text = t.host;
              theme::row(body, "Host", [&](tk::Ui& c) {
                const tk::Response r = theme::text_box(c, "Host", cut.host_text, "the cutter's address", 150);
                if (r.lost_focus && cut.host_text != t.host)
                  out.transport_edit = {{"host", vask_base::Node::string(cut.host_text)}};
                return r;
              });
              // The number field edits a double. Unlike the text boxes, this starts from the
              // stored port on every frame and keeps no edit text of its own.
              double port = t.port;
              theme::row(body, "Port", [&](tk::Ui& c) {
                vask_ui::fields::NumberFieldOptions o;
                o.decimals = 0;
                o.speed = 1;
                const tk::Response r = theme::number(c, "Port", port, {1, 65535}, o);
                // A drag ends without the field losing focus, and typing ends without a drag, so
                // both count as the end of an edit.
                if (r.drag_stopped || r.lost_focus) {
                  // A plain cast of a double outside the integer's range is undefined, hence the
                  // saturating one; the minimum then caps at the highest port, so 70000 would
                  // become 65535.
                  const auto value = std::min<uint64_t>(vask_base::saturating_cast<uint64_t>(port), 65535);
                  // With 9100 stored, leaving the field at 9100 requests nothing, while 9101
                  // requests the integer 9101.
                  if (value != t.port) out.transport_edit = {{"port", vask_base::Node::integer(static_cast<int64_t>(value))}};
                }
                return r;
              });
            } else if constexpr (std::is_same_v<T, TransportSpec::Serial>) {
              // Asked for anew each frame. The pick below is looked up in this same list, so it
              // can't be off by a port that came or went between frames.
              const std::vector<std::string> list = cut::ports();
              // This extra first entry shifts the ports by one: item n is list[n - 1], and item 0
              // stands for no port.
              std::vector<std::string> items{"(choose)"};
              items.insert(items.end(), list.begin(), list.end());
              // Empty when no port is stored or the stored one isn't listed. Otherwise the list
              // position plus one: the second port, at position 1, is item 2.
              std::optional<size_t> at;
              // A port listed twice is current at its first place.
              if (!t.port.empty())
                if (const auto it = std::find(list.begin(), list.end(), t.port); it != list.end())
                  at = static_cast<size_t>(it - list.begin()) + 1;
              theme::row(body, "Serial port", [&](tk::Ui& c) {
                // A stored port that is no longer listed is still shown as the value. Picking
                // "(choose)" gives index 0 and requests no edit, so it doesn't clear a stored
                // port.
                if (auto picked = theme::dropdown(c, tk::Id::from("cut-port"), "Serial port",
                                                  t.port.empty() ? std::string("Choose its port") : t.port, items,
                                                  width - 120, at))
                  if (*picked >= 1) out.transport_edit = {{"port", vask_base::Node::string(list.at(*picked - 1))}};
                return 0;
              });
              if (t.port.empty()) warning_label(body, "No port chosen: sending waits for one.", palette);
              label_row(body, "Line",
                        fmt::format("{} baud, {}{}{}, {}", t.baud, t.data_bits, kParity[static_cast<size_t>(t.parity)],
                                    t.stop_bits, kFlows[static_cast<size_t>(t.flow)]));
            } else if constexpr (std::is_same_v<T, TransportSpec::OsQueue>) {
              if (cut.queue_text.empty()) cut.queue_text = t.queue;
              theme::row(body, "Print queue", [&](tk::Ui& c) {
                const tk::Response r = theme::text_box(c, "Print queue", cut.queue_text, "the queue's name", 150);
                if (r.lost_focus && cut.queue_text != t.queue)
                  out.transport_edit = {{"queue", vask_base::Node::string(cut.queue_text)}};
                return r;
              });
            } else {
              theme::hint(body, "No cutter: Tavelon's simulator cuts it.");
            }
          },
          config->transport.value);
      theme::hint(body, kReadings[static_cast<size_t>(caps.reading.kind)]);
    });

    cut_section(in, "cut-marks", "Marks", true, [&](tk::Ui& body) {
      const auto system = caps.registration.system();
      label_row(body, "System", std::string(kSystems[static_cast<size_t>(system)]));
      // The get calls return null unless the description uses that mark system, so at most one of
      // the two detail blocks appears; the other systems show only their name.
      if (const auto* sq = caps.registration.get<cc::registration::Registration::CornerSquares>())
        label_row(body, "Squares", fmt::format("{} mm, {} mm clear", num(sq->size_mm), num(sq->gap_mm)));
      if (const auto* pq = caps.registration.get<cc::registration::Registration::PointsQr>()) {
        label_row(body, "Points", fmt::format("{} mm, {} mm out", num(pq->mark.size_mm), num(pq->mark.outset_mm)));
        label_row(body, "QR code", fmt::format("{} mm, {} mm from mark 1", num(pq->code.size_mm), num(pq->code.gap_mm)));
        if (pq->per_page) theme::hint(body, "Every page has its own marks and code.");
      }
      const auto& kind = media.kind;
      // The ink can depend on the film: in the tests one cutter gives white under black for dtf,
      // but black for pet and for no kind at all. With no kind set, the hint reads "on this film".
      const cc::registration::MarkInk& ink =
          caps.mark_ink.for_kind(kind ? std::optional<std::string_view>(*kind) : std::nullopt);
      theme::value_row_with_hint(body, "Ink",
                                 fmt::format("{} {} %", kChannels[static_cast<size_t>(ink.channel)], num(ink.percent)),
                                 fmt::format("on {} film", kind ? *kind : std::string("this")));
    });

    cut_section(in, "cut-passes", "Passes", true, [&](tk::Ui& body) {
      // Turns true as soon as one pass sets a speed or a force. The hint after the loop appears
      // only if none did, which includes an empty list of passes.
      bool presets = false;
      for (const auto& p : caps.passes) {
        presets = presets || p.speed || p.force;
        theme::row(body, kPasses[static_cast<size_t>(p.pass)], [&](tk::Ui& c) {
          // As tall as the text's row, so the dot sits on the text's centre line.
          const tk::Rect dot = c.allocate_space({10, c.ctx().row_height(c.style().font(tk::TextStyle::body()))});
          // A radius of 4 in the 10-point-wide space leaves 1 point free on either side.
          c.painter().circle_filled(dot.center(), 4, cut::pass_colour(p.pass, palette));
          return tk::label(c, pass_line(p));
        });
      }
      if (!presets) theme::hint(body, "Speed and force are the cutter panel's presets.");
    });

    cut_section(in, "cut-presets", "Knife presets", false, [&](tk::Ui& body) {
      // The blade's millimetres are shown only when the offset is made on the host; otherwise the
      // cutter applies its own and the stored figure would mislead.
      label_row(body, "Blade offset",
                caps.offset.kind == cc::caps::OffsetMode::Kind::Host
                    ? fmt::format("{} mm, by Tavelon", num(caps.offset.blade_mm))
                    : std::string("the cutter's own"));
      label_row(body, "Overcut", fmt::format("{} mm", num(config->filters.overcut_mm)));
      label_row(body, "Language", fmt::format("{}, {} units/mm", kDialects[static_cast<size_t>(caps.dialect.kind)],
                                              num(caps.units_per_mm)));
      // The config keeps mm/s, so 300 is shown as 30 cm/s. This is the motion setting, separate
      // from the speeds of the passes above.
      label_row(body, "Cutting speed", fmt::format("{} cm/s (simulator)", num(config->motion.cut_mm_s / 10)));
      theme::hint(body, "The calibration wizard sets the blade offset, the overcut and the scale from the chart.");
    });
  });
}

}  // namespace corvel_gui::app
