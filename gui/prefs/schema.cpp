/*
 * Builds the preferences schema: a shared base of fields, two changes to it, then the printer,
 * media and hot folder pages with the product's own fields. The default values are worked out
 * first, from the printer and media lists and the output folder, and handed to the schema builder
 * as plain data. The two make_ functions take their inputs as arguments; defaults() and schema()
 * feed them the real ones and keep one result for the life of the process. The first call to
 * schema() therefore also settles the defaults.
 */
#include <mutex>

#include "core/paths/paths.hpp"
#include "gui/prefs/prefs.hpp"

namespace corvel_gui::prefs {

namespace vp = vask_product::prefs;
namespace fs = std::filesystem;

namespace {

// A path's own bytes, as the values the window edits hold it: restoring a default names the
// very file or folder, whatever its name.
std::string schema_path_text(const fs::path& p) { return p.string(); }

// Returns the path of the first entry whose stem is the wanted one, else the path of the first
// entry in the list. With stems "a" and "b" and "c" wanted, the path of "a" comes back.
std::string pick(const std::vector<corvel_core::paths::ConfigEntry>& list, std::string_view wanted) {
  for (const auto& e : list)
    if (e.stem == wanted) return schema_path_text(e.path);
  // front() on an empty vector is undefined, so emptiness is tested first; the default is then an
  // empty string.
  return list.empty() ? std::string() : schema_path_text(list.front().path);
}

// The page and section come before the help here, unlike in the Field below. The neighbouring
// strings share one type, so two swapped arguments still compile.
vp::Field product_field(std::string key, std::string label, std::string page, std::string section, std::string help,
                        size_t max_chars, std::string fallback, std::vector<std::string> words) {
  return vp::Field{.key = std::move(key),
                   .label = std::move(label),
                   .help = std::move(help),
                   .page = std::move(page),
                   .section = std::move(section),
                   .keywords = std::move(words),
                   .kind = vp::kind::Text{max_chars},
                   .default_value = std::move(fallback),
                   .control = vp::Control::Custom,
                   .visibility = vp::Visibility::Always,
                   .on_release = false};
}

}  // namespace

Defaults make_defaults(const std::vector<corvel_core::paths::ConfigEntry>& printers,
                       const std::vector<corvel_core::paths::ConfigEntry>& media, const fs::path& output) {
  // The braces fill Defaults by position: printer, media, output. The first two are full paths of
  // config entries, not stems.
  return Defaults{pick(printers, "rezura-dtf-60"), pick(media, "dtf-standard"), schema_path_text(output)};
}

// The static is filled on the first call, and the language makes concurrent first calls wait for
// it. Config files added afterwards don't alter these defaults until the process restarts.
const Defaults& defaults() {
  static const Defaults D = make_defaults(corvel_core::paths::list_configs("printers"),
                                          corvel_core::paths::list_configs("media"),
                                          corvel_core::paths::default_output_dir());
  return D;
}

Schema make_schema(const Defaults& d) {
  Schema s = vp::shared(vp::SharedDefaults{.theme = std::string(app::kDarkTheme),
                                           .theme_day = std::string(app::kLightTheme),
                                           .theme_night = std::string(app::kDarkTheme),
                                           .wheel_pans = true,
                                           .auto_check = true,
                                           .auto_download = true,
                                           .install_on_quit = false});
  s.remove_field("updates.channel");
  // The lookup can give null, in which case the scale field is left as it was.
  if (const vp::Field* scale = s.field("appearance.ui_scale")) {
    // The lookup gives a pointer to const, so the change is made on a copy, handed back under the
    // same key.
    vp::Field f = *scale;
    f.help = "Everything bigger or smaller, as ⌘= and ⌘− make it. It changes when you let go.";
    // The old precision is read before kind is replaced, since n points into f.kind. A kind that
    // isn't a Number leaves it at 0.
    uint8_t decimals = 0;
    if (const auto* n = std::get_if<vp::kind::Number>(&f.kind)) decimals = n->decimals;
    // From 50 to 250 in tens gives 21 settings.
    f.kind = vp::kind::Number{.min = 50, .max = 250, .step = 10, .unit = " %", .decimals = decimals};
    s.add_field(std::move(f));
  }
  s.add_page({.id = "printer",
              .title = "Printer",
              .icon = "printer",
              .summary = "The printer Tavelon RIPs for, where its jobs go, and its setup and calibration.",
              .keywords = {"printer", "pack", "setup", "calibrate", "calibration", "output", "folder", "share",
                           "printexp", "prn", "rezura", "inks"},
              .group = vp::Group::Work});
  s.add_page({.id = "media",
              .title = "Media",
              .icon = "t_shirt",
              .summary = "The media preset sheets start from, and the garment proofs show the print on.",
              .keywords = {"media", "film", "preset", "garment", "proof", "backdrop", "shirt"},
              .group = vp::Group::Work});
  s.add_page({.id = "hot_folders",
              .title = "Hot folders",
              .icon = "hot_folder",
              .summary = "Folders Tavelon RIPs by itself while they're on: what lands in them is printed.",
              .keywords = {"hot folder", "hot folders", "watch", "watched", "automatic", "hotfolder.toml", "drop"},
              .group = vp::Group::Extend});
  s.add_field(product_field(
      "printer.printer", "Printer", "printer", "Printer",
      "The printer Tavelon RIPs for: its inks, resolution, roll and calibration (the toolbar's Printer).", 4096,
      d.printer, {"pack", "inks", "resolution", "roll", "model", "machine"}));
  s.add_field(product_field(
      "printer.output", "Output folder", "printer", "Output",
      "Where a RIP writes its PRN and the job log: PrintExp's folder, or a share the PrintExp PC opens.", 4096,
      d.output, {"folder", "share", "prn", "printexp", "jobs", "save to", "output"}));
  s.add_field(product_field("media.preset", "Media preset", "media", "Media",
                            "The preset a sheet starts from: the white underbase, colour, ink limits and screening "
                            "(the toolbar's Media). Edits in the inspector apply to the next proof and RIP.",
                            4096, d.media,
                            {"preset", "film", "white", "underbase", "ink limits", "screening", "colour", "icc"}));
  // Seven characters hold a hash and six hex digits, as in the default.
  s.add_field(product_field("media.garment", "Garment", "media", "Proof",
                            "The garment colour a proof shows the print on (the Proof bar's garments).", 7, "#191919",
                            {"backdrop", "shirt", "colour", "color", "proof", "preview", "black"}));
  return s;
}

const Schema& schema() {
  static const Schema SCHEMA = make_schema(defaults());
  return SCHEMA;
}

}  // namespace corvel_gui::prefs
