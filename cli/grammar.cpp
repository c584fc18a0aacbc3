#include "cli/grammar.hpp"
#include "vask/base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <memory>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "vask/base/number.hpp"

namespace corvel {

std::optional<uint32_t> read_u32(std::string_view t) {
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;  // leading zeros add nothing, so this bound holds at every digit
  }
  return static_cast<uint32_t>(v);
}

std::optional<double> read_f64(std::string_view t) {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
  }
  return vask_base::read_decimal(t);
}

std::optional<bool> read_bool(std::string_view t) {
  if (t == "true") return true;
  if (t == "false") return false;
  return std::nullopt;
}

bool valid_utf8(std::string_view s) { return vask_base::valid_utf8(s); }

std::optional<std::string> width_problem(std::string_view t) {
  const std::optional<double> v = read_f64(t);
  if (!v) return fmt::format("invalid value '{}': not a number", t);
  if (!(std::isfinite(*v) && *v > 0)) return fmt::format("invalid value '{}': a width must be a finite number of mm above 0", t);
  return std::nullopt;
}

namespace {

constexpr const char* kJsonLogsHelp = "Log as JSON lines instead of text";
constexpr const char* kJsonHelp = "Print the result as one JSON object";
constexpr const char* kPrinterHelp = "Printer config (.toml). Default: printers/rezura-dtf-60.toml";
constexpr const char* kJobsFolderHelp =
    "The output folder holding the jobs. Default: Documents/corvel/prn in the home folder (out/prn in a source tree)";

// Validators for the value types. CLI11 shows the returned text after the option's name.
const CLI::Validator& path_type() {
  static const CLI::Validator v(
      [](std::string& s) { return s.empty() ? std::string("a value is required (an empty path is not one)") : ""; },
      "");
  return v;
}
const CLI::Validator& text_type() {
  static const CLI::Validator v([](std::string& s) { return valid_utf8(s) ? "" : std::string("invalid UTF-8"); },
                                "");
  return v;
}
const CLI::Validator& u32_type() {
  static const CLI::Validator v(
      [](std::string& s) {
        return read_u32(s) ? "" : fmt::format("invalid value '{}': not a decimal integer from 0 to 4294967295", s);
      },
      "");
  return v;
}
const CLI::Validator& bool_type() {
  static const CLI::Validator v(
      [](std::string& s) {
        return read_bool(s) ? "" : fmt::format("invalid value '{}': expected true or false", s);
      },
      "");
  return v;
}
const CLI::Validator& f64_type() {
  static const CLI::Validator v(
      [](std::string& s) { return read_f64(s) ? "" : fmt::format("invalid value '{}': not a number", s); }, "");
  return v;
}

const CLI::Validator& width_type() {
  static const CLI::Validator v([](std::string& s) { return width_problem(s).value_or(""); }, "");
  return v;
}

const CLI::Validator& kind_type() {
  static const CLI::Validator v(
      [](std::string& s) {
        return s == "density" || s == "lab-l"
                   ? std::string()
                   : fmt::format("invalid value '{}' [possible values: density, lab-l]", s);
      },
      "");  // help_line says the values; CLI11 would add them again after the value name
  return v;
}

// CLI11 reads a value in brackets given to a list ("[a,b]", "[]") as the list's items, so nest
// took the file "[draft]" for "draft" and dropped "[]". Such a value goes to the parser with a NUL
// after it, which no argument can hold, and every argument takes the NUL off again.
constexpr char kKept = '\0';
bool bracketed(std::string_view t) { return t.size() >= 2 && t.front() == '[' && t.back() == ']'; }
std::string kept(std::string t) {
  if (bracketed(t)) t += kKept;
  return t;
}
std::string unkept(std::string t) {
  std::erase(t, kKept);
  return t;
}
const CLI::Validator& unkept_type() {
  static const CLI::Validator v(
      [](std::string& s) {
        if (!s.empty() && s.back() == kKept) s.pop_back();
        return std::string();
      },
      "");
  return v;
}

std::string upper(std::string_view id) {
  std::string s(id);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Numeric defaults as the help shows them: shortest form, no ".0".
const std::string& default_text(double v) {
  static std::mutex mu;
  static std::map<double, std::string> texts;
  std::lock_guard lock(mu);
  auto [it, fresh] = texts.try_emplace(v);
  if (fresh) it->second = vask_base::fmt_f64(v);
  return it->second;
}

// An argument's help line: its text, the values it accepts and its default.
std::string help_line(std::string_view help, const CLI::Validator& type, const std::optional<std::string>& def) {
  std::string line(help);
  auto add = [&](const std::string& part) { line += (line.empty() ? "" : " ") + part; };
  if (&type == &bool_type()) add("[possible values: true, false]");
  if (&type == &kind_type()) add("[possible values: density, lab-l]");
  if (def) add(fmt::format("[default: {}]", def->empty() ? "(empty)" : *def));
  return line;
}

// The help pages: defaults stand in the help line (help_line), not after the value name.
class HelpFormat : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    if (opt->get_type_size() != 0) {
      if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
      if (opt->get_required()) out += " " + get_label("REQUIRED");
    }
    return out;
  }
  // A positional in the usage line goes by its value name, as in the listing: `<FILE>`, `[<FILES>...]`.
  std::string make_option_usage(const CLI::Option* opt) const override {
    const std::string name = opt->get_type_name().empty() ? opt->get_name() : opt->get_type_name();
    return opt->get_required() ? name : "[" + name + "]";
  }
};

// One subcommand's arguments as the parser fills them; read() turns them into a Cmd.
class Args {
 public:
  Args(CLI::App* app, bool* json_logs) : app_(app), json_logs_(json_logs) {}
  CLI::App* app() const { return app_; }

  // A nested subcommand, with the global flag; its parent now requires one.
  Args& child(std::string_view name, std::string_view about) {
    CLI::App* sub = app_->add_subcommand(std::string(name), std::string(about));
    sub->group("Subcommands");  // not the hidden parent's empty group, which it would inherit
    sub->add_flag("--json-logs", *json_logs_, kJsonLogsHelp);
    app_->require_subcommand(1);
    children_.push_back(std::make_unique<Args>(sub, json_logs_));
    return *children_.back();
  }
  // The nested subcommand that was given, if any.
  const Args* chosen() const {
    for (const auto& c : children_)
      if (c->app()->parsed()) return c.get();
    return nullptr;
  }
  const std::vector<std::unique_ptr<Args>>& children() const { return children_; }

  // Every positional value given, in order; none is fine.
  // An option that may be given again and again; its values in command-line order.
  std::vector<std::string>* repeated(std::string_view id, std::string_view long_name, const CLI::Validator& type,
                                     std::string_view help) {
    lists_.push_back(std::make_unique<std::vector<std::string>>());
    app_->add_option("--" + std::string(long_name), *lists_.back(), help_line(help, type, std::nullopt))
        ->check(type)
        ->transform(unkept_type())
        ->type_name("<" + upper(id) + ">")
        ->take_all()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->allow_extra_args(false);
    return lists_.back().get();
  }
  std::vector<std::string>* positionals(std::string_view id, const CLI::Validator& type, std::string_view help) {
    lists_.push_back(std::make_unique<std::vector<std::string>>());
    app_->add_option(std::string(id), *lists_.back(), std::string(help))
        ->check(type)
        ->transform(unkept_type())
        ->type_name("<" + upper(id) + ">...");
    return lists_.back().get();
  }
  std::string* positional(std::string_view id, const CLI::Validator& type, std::string_view help) {
    auto* s = slot();
    app_->add_option(std::string(id), *s, std::string(help))
        ->required()
        ->check(type)
        ->transform(unkept_type())
        ->type_name("<" + upper(id) + ">");
    return s;
  }
  // An option with a value; `def` for a default, `shorts` like "-o".
  std::string* option(std::string_view id, const CLI::Validator& type, std::string_view help,
                      std::optional<std::string> def = std::nullopt, std::string_view shorts = "",
                      bool required = false) {
    auto* s = slot();
    std::string long_name(id);
    for (auto& c : long_name)
      if (c == '_') c = '-';
    std::string names = shorts.empty() ? "--" + long_name : std::string(shorts) + ",--" + long_name;
    auto* o = app_->add_option(names, *s, help_line(help, type, def))
                  ->check(type)
                  ->transform(unkept_type())
                  ->type_name("<" + upper(id) + ">");
    if (def) o->default_val(*def);
    if (required) o->required();
    return s;
  }
  bool* flag(std::string_view id, std::string_view help) {
    flags_.push_back(std::make_unique<bool>(false));
    std::string long_name(id);
    for (auto& c : long_name)
      if (c == '_') c = '-';
    app_->add_flag("--" + long_name, *flags_.back(), std::string(help));
    return flags_.back().get();
  }

  std::function<Cmd()> read;

 private:
  std::string* slot() {
    slots_.push_back(std::make_unique<std::string>());
    return slots_.back().get();
  }
  CLI::App* app_;
  bool* json_logs_;
  std::vector<std::unique_ptr<std::string>> slots_;
  std::vector<std::unique_ptr<bool>> flags_;
  std::vector<std::unique_ptr<std::vector<std::string>>> lists_;
  std::vector<std::unique_ptr<Args>> children_;
};

uint32_t as_u32(const std::string* s) { return *read_u32(*s); }
double as_f64(const std::string* s) { return *read_f64(*s); }
std::optional<std::filesystem::path> as_path(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::filesystem::path(*s);
}

// An optional value: absent unless the option was given.
struct Opt {
  CLI::Option* option;
  std::string* value;
  std::optional<std::string> get() const {
    if (option->count() == 0) return std::nullopt;
    return *value;
  }
};

Opt optional_option(Args& a, std::string_view id, const CLI::Validator& type, std::string_view help,
                    std::string_view shorts = "") {
  std::string* v = a.option(id, type, help, std::nullopt, shorts);
  std::string long_name(id);
  for (auto& c : long_name)
    if (c == '_') c = '-';
  return {a.app()->get_option("--" + long_name), v};
}

// The subcommands in the order the top level offers them.
void inspect_prn(Args& a) {
  auto* file = a.positional("file", path_type(), "The PRN file");
  auto* drops = a.flag("drops", "Also count drops (reads the whole file)");
  a.read = [=] { return Cmd(InspectPrn{*file, *drops}); };
}

void view_prn(Args& a) {
  auto* file = a.positional("file", path_type(), "The PRN file");
  auto* out = a.option("out", path_type(), "Output folder", "out/view", "-o");
  auto printer = optional_option(a, "printer", path_type(), "Printer config, for channel names/colours and drop strengths", "-p");
  auto* max_size = a.option("max_size", u32_type(), "Longest side of each preview image, in pixels (at least 1)",
                             std::to_string(1600u));
  auto* background = a.option("background", text_type(), "Background colour as hex (e.g. 000000 for a black shirt)", "c8c8c8");
  auto* unmirror = a.flag("unmirror", "Show as it will look on the garment (undo the mirror)");
  auto crop = optional_option(a, "crop", text_type(), "Write a 1:1 crop of one channel: CH,X,Y,W,H in device pixels");
  a.read = [=] {
    return Cmd(ViewPrn{*file, *out, as_path(printer.get()), as_u32(max_size), *background, *unmirror, crop.get()});
  };
}

void round_trip(Args& a) {
  auto* file = a.positional("file", path_type(), "The PRN file");
  auto* out = a.positional("out", path_type(), "Where the re-encoded PRN goes");
  a.read = [=] { return Cmd(RoundTrip{*file, *out}); };
}

std::optional<double> as_f64(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return read_f64(*s);
}

// The --printer/--media pair, declared where a command's table puts it.
struct ConfigOpts {
  Opt printer, media;
  ConfigArgs get() const { return ConfigArgs{as_path(printer.get()), as_path(media.get())}; }
};

ConfigOpts config_args(Args& a) {
  auto printer = optional_option(a, "printer", path_type(), kPrinterHelp, "-p");
  auto media = optional_option(a, "media", path_type(), "Media preset (.toml). Default: media/dtf-standard.toml", "-m");
  return {printer, media};
}

// nest's --help shows a longer about text than the listing's one line.
class LongAbout : public HelpFormat {
 public:
  explicit LongAbout(std::string text) : text_(std::move(text)) {}
  std::string make_description(const CLI::App*) const override { return text_ + "\n\n"; }

 private:
  std::string text_;
};

void nest(Args& a) {
  a.app()->formatter(std::make_shared<LongAbout>(
      "Nest artwork onto the roll and save the layout (.json) for `rip`/`preview`.\n\n"
      "Each file can carry a width and copy count: `logo.png@120*5` = 120 mm wide, 5 copies."));
  auto* files = a.positionals("files", text_type(), "Artwork files, each optionally FILE@WIDTH*COPIES");
  auto* out = a.option("out", path_type(), "Where the layout (.json) goes", std::nullopt, "-o", true);
  auto config = config_args(a);
  auto name = optional_option(a, "name", text_type(), "Job name (label strip and file names)");
  auto width = optional_option(a, "width_mm", width_type(), "Default width for files without @WIDTH");
  auto* copies = a.option("copies", u32_type(), "Default copies for files without *COPIES", std::to_string(1u));
  auto* no_rotate = a.flag("no_rotate", "Never turn items 90°");
  auto* crop_marks = a.flag("crop_marks", "Draw crop marks at the corners of each piece");
  auto* label = a.flag("label", "Print a label strip with the job name along the sheet");
  auto* trim = a.flag("trim", "Trim empty edges (transparent, or a plain border colour) off each file first");
  auto cut_offset = optional_option(a, "cut_offset_mm", f64_type(),
                                    "Contour cut, with the cut line this many mm outside each piece: adds "
                                    "registration marks, and `rip` writes a cut file (.plt and .cut.svg) next to the PRN");
  auto* shapes = a.flag("shapes", "Nest by shape (pieces' outlines, not their rectangles). Never longer than the rectangle nesting");
  a.read = [=] {
    return Cmd(Nest{*files, *out, config.get(), name.get(), as_f64(width.get()), as_u32(copies), *no_rotate,
                    *crop_marks, *label, *trim, as_f64(cut_offset.get()), *shapes});
  };
}

void preview(Args& a) {
  auto* input = a.positional("input", path_type(), "An image/PDF/SVG file, or a layout .json");
  auto* out = a.option("out", path_type(), "Where the proof image (.png) goes", std::nullopt, "-o", true);
  auto config = config_args(a);
  auto* dpi = a.option("dpi", f64_type(), "Resolution of the proof image, in dots per inch", default_text(40.0));
  auto* background = a.option("background", text_type(), "Garment colour as hex", "282828");
  auto* white_mask = a.flag("white_mask", "Show where white ink goes (blue) and where colour has no white (red)");
  a.read = [=] { return Cmd(Preview{*input, *out, config.get(), as_f64(dpi), *background, *white_mask}); };
}

void rip(Args& a) {
  auto* input = a.positional("input", path_type(), "An image/PDF/SVG file, or a layout .json");
  auto* out = a.option("out", path_type(), "Where the PRN goes; its sidecar and preview go beside it", std::nullopt,
                       "-o", true);
  auto config = config_args(a);
  auto width = optional_option(a, "width_mm", width_type(), "Print width in mm for a single file (height follows the aspect ratio)");
  auto* preview = a.flag("preview", "Also write a preview PNG next to the PRN");
  auto* no_sidecar = a.flag("no_sidecar", "Don't write the sidecar .json / queue entry");
  auto* trim = a.flag("trim", "Trim empty edges (transparent, or a plain border colour) off a single file first");
  a.read = [=] {
    return Cmd(Rip{*input, *out, config.get(), as_f64(width.get()), *preview, *no_sidecar, *trim});
  };
}

void chart(Args& a) {
  auto* kind = a.positional("kind", text_type(),
                            "channel-id, orientation, drop-sizes, ink-limits, linearization, white-tests, icc-target, "
                            "hue-sectors (printers with hue inks), or all");
  auto* out = a.option("out", path_type(), "Output folder", "test-prints", "-o");
  auto config = config_args(a);
  a.read = [=] { return Cmd(Chart{*kind, *out, config.get()}); };
}

void calibrate(Args& a) {
  auto& lin = a.child("linearize", "Measured ramps (CSV: channel,percent,value) \u2192 linearization curves JSON");
  auto* lin_in = lin.option("input", path_type(), "The measurements (.csv)", std::nullopt, "-i", true);
  auto* lin_out = lin.option("out", path_type(), "Where the curves (.json) go", std::nullopt, "-o", true);
  auto* kind = lin.option("kind", kind_type(), "What the value column holds", "density");
  auto& icc = a.child("icc", "CGATS measurements (CMYK + Lab/XYZ) \u2192 ICC profile via ArgyllCMS colprof");
  auto* icc_in = icc.option("input", path_type(), "The measurements (CGATS .ti3 or .txt)", std::nullopt, "-i", true);
  auto* icc_out = icc.option("out", path_type(), "Where the profile (.icc) goes", std::nullopt, "-o", true);
  auto* description =
      icc.option("description", text_type(), "The profile's description (its name in other programs)", "DTF film (corvel)");
  a.read = [=, &a, &lin] {
    if (a.chosen() == &lin) return Cmd(Calibrate{{CalibrateCmd::Linearize{*lin_in, *lin_out, *kind}}});
    return Cmd(Calibrate{{CalibrateCmd::Icc{*icc_in, *icc_out, *description}}});
  };
}

void profile_info(Args& a) {
  auto* file = a.positional("file", path_type(), "The ICC profile");
  a.read = [=] { return Cmd(ProfileInfo{*file}); };
}

void synth(Args& a) {
  auto* out = a.positional("out", path_type(), "Where the PNG goes");
  auto* width = a.option("width_mm", f64_type(), "Width in mm", default_text(100.0));
  auto* height = a.option("height_mm", f64_type(), "Height in mm", default_text(100.0));
  auto* dpi = a.option("dpi", f64_type(), "Resolution, in dots per inch", default_text(300.0));
  auto* seed = a.option("seed", u32_type(), "Seed of the pattern: the same seed gives the same picture",
                        std::to_string(0u));
  a.read = [=] { return Cmd(Synth{*out, as_f64(width), as_f64(height), as_f64(dpi), as_u32(seed)}); };
}

void hotfolder(Args& a) {
  auto* config = a.option("config", path_type(), "The hot-folder configuration", "hotfolder.toml", "-c");
  auto* once = a.flag("once",
                      "Process what is ready now and exit. Files changed in the last settle_seconds are left for a "
                      "later run; their count is printed");
  a.read = [=] { return Cmd(Hotfolder{*config, *once}); };
}

void serve(Args& a) {
  auto* listen = a.option("listen", text_type(),
                          "Address to listen on. Use 0.0.0.0:8790 to accept other machines (set CORVEL_API_KEY)",
                          "127.0.0.1:8790");
  auto* out = a.option("out", path_type(), "Where PRNs, sidecars and previews go", "out/prn", "-o");
  auto* allow = a.repeated("allow_dirs", "allow-dir", path_type(),
                           "Folder artwork paths may be read from (repeatable). Without any, a localhost server "
                           "accepts any path and a network server accepts inline uploads only");
  auto config = config_args(a);
  a.read = [=] {
    std::vector<std::filesystem::path> dirs(allow->begin(), allow->end());
    return Cmd(Serve{*listen, *out, std::move(dirs), config.get()});
  };
}

void estimate(Args& a) {
  auto* file = a.positional("file", path_type(), "The PRN file");
  auto printer = optional_option(a, "printer", path_type(), kPrinterHelp, "-p");
  a.read = [=] { return Cmd(Estimate{*file, as_path(printer.get())}); };
}

void printer(Args& a) {
  auto& list = a.child("list", "Every printer pack, its version and how many calibration items are still open");
  auto& status =
      a.child("status", "Calibration items still open for a printer (after this computer's overrides)");
  auto status_printer = optional_option(status, "printer", path_type(), kPrinterHelp, "-p");
  auto& import = a.child("import",
                         "Draft a printer config from a PRN that RIIN made on the owner's machine: the file proves the "
                         "format, resolution, passes and channel count");
  auto* prn = import.positional("prn", path_type(), "A PRN exported by RIIN");
  auto like = optional_option(import, "like", text_type(),
                              "Pack to start from (id, e.g. rezura-dtf-60); default: the closest match");
  auto out = optional_option(import, "out", path_type(), "Write the draft here instead of printing it", "-o");
  a.read = [=, &a, &list, &status] {
    const Args* c = a.chosen();
    if (c == &list) return Cmd(Printer{{PrinterCmd::List{}}});
    if (c == &status) return Cmd(Printer{{PrinterCmd::Status{as_path(status_printer.get())}}});
    return Cmd(Printer{{PrinterCmd::Import{*prn, like.get(), as_path(out.get())}}});
  };
}

void job(Args& a) {
  auto& list = a.child("list", "Every job: state, film, cost");
  auto list_out = optional_option(list, "out", path_type(), kJobsFolderHelp, "-o");
  auto& mark = a.child("mark", "Set a job's state: queued, ripped, sent, printed or failed");
  auto* mark_job = mark.positional("job", text_type(), "The job's name");
  auto* state = mark.positional("state", text_type(), "queued, ripped, sent, printed or failed");
  auto mark_out = optional_option(mark, "out", path_type(), kJobsFolderHelp, "-o");
  auto note = optional_option(mark, "note", text_type(), "A note (shown with the state)");
  auto& reprint = a.child("reprint", "Print a job again without re-ripping: copies its PRN under a new name for PrintExp");
  auto* reprint_job = reprint.positional("job", text_type(), "The job's name");
  auto reprint_out = optional_option(reprint, "out", path_type(), kJobsFolderHelp, "-o");
  a.read = [=, &a, &list, &mark] {
    const Args* c = a.chosen();
    if (c == &list) return Cmd(Job{{JobCmd::List{as_path(list_out.get())}}});
    if (c == &mark) return Cmd(Job{{JobCmd::Mark{*mark_job, *state, as_path(mark_out.get()), note.get()}}});
    return Cmd(Job{{JobCmd::Reprint{*reprint_job, as_path(reprint_out.get())}}});
  };
}

void support_bundle(Args& a) {
  auto* out = a.option("out", path_type(), "Where the bundle (.zip) goes", "tavelon-support.zip", "-o");
  auto config = config_args(a);
  auto jobs = optional_option(a, "jobs", path_type(), "The output folder whose jobs to include");
  auto* include_artwork = a.flag("include_artwork", "Also put the artwork files of those jobs into the bundle");
  a.read = [=] { return Cmd(SupportBundle{*out, config.get(), as_path(jobs.get()), *include_artwork}); };
}

std::optional<bool> as_bool(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return read_bool(*s);
}

void update(Args& a) {
  auto& check = a.child("check", "Ask the update feed now whether a newer release is out");
  auto* check_json = check.flag("json", kJsonHelp);
  auto& download = a.child("download", "Download the newest release and check its fingerprint (SHA-256)");
  auto* download_json = download.flag("json", kJsonHelp);
  auto& apply = a.child("apply", "Download (if needed) and install the update");
  auto& rollback = a.child("rollback", "Go back to the version kept before the last update (macOS)");
  auto& settings = a.child("settings", "Show or change the update settings the app uses too");
  auto auto_check = optional_option(settings, "auto_check", bool_type(), "Check for updates at launch and once a day");
  auto auto_download =
      optional_option(settings, "auto_download", bool_type(), "Download an allowed update in the background");
  auto install_on_quit =
      optional_option(settings, "install_on_quit", bool_type(), "Install a downloaded update when the app quits");
  auto* settings_json = settings.flag("json", kJsonHelp);
  a.read = [=, &a, &check, &download, &apply, &rollback] {
    const Args* c = a.chosen();
    if (c == &check) return Cmd(Update{{UpdateCmd::Check{*check_json}}});
    if (c == &download) return Cmd(Update{{UpdateCmd::Download{*download_json}}});
    if (c == &apply) return Cmd(Update{{UpdateCmd::Apply{}}});
    if (c == &rollback) return Cmd(Update{{UpdateCmd::Rollback{}}});
    return Cmd(Update{{UpdateCmd::Settings{as_bool(auto_check.get()), as_bool(auto_download.get()),
                                           as_bool(install_on_quit.get()), *settings_json}}});
  };
}

void self_update(Args& a) {
  auto& apply = a.child("apply", "");
  auto* staged = apply.option("staged", path_type(), "The downloaded update", std::nullopt, "", true);
  auto* sha256 = apply.option("sha256", text_type(), "Its SHA-256 digest, in hexadecimal", std::nullopt, "", true);
  auto* version = apply.option("version", text_type(), "The version being installed", std::nullopt, "", true);
  auto* from = apply.option("from", text_type(), "The version installed now", std::nullopt, "", true);
  auto* notes = apply.option("notes", text_type(), "Release notes to show after the update", std::string());
  auto* target = apply.option("target", path_type(), "The application bundle to replace", std::nullopt, "", true);
  auto pid = optional_option(apply, "pid", u32_type(), "The app's process, waited for before installing");
  auto* relaunch = apply.flag("relaunch", "Start the app again once installed");
  a.child("rollback", "");
  a.read = [=, &a, &apply] {
    if (a.chosen() != &apply) return Cmd(SelfUpdate{{SelfUpdateCmd::Rollback{}}});
    std::optional<uint32_t> p;
    if (auto v = pid.get()) p = read_u32(*v);
    return Cmd(SelfUpdate{{SelfUpdateCmd::Apply{*staged, *sha256, *version, *from, *notes, *target, p, *relaunch}}});
  };
}

struct Declared {
  const char* name;
  const char* about;
  void (*declare)(Args&);
};

constexpr Declared kSubcommands[] = {
    {"inspect-prn", "Print a PRN file's header and per-channel drop counts", inspect_prn},
    {"view-prn", "Render a PRN to PNG previews: a simulated composite plus one coverage map per channel", view_prn},
    {"round-trip", "Re-encode a PRN from its decoded pixels and check the result is byte-identical", round_trip},
    {"nest", "Nest artwork onto the roll and save the layout (.json) for `rip`/`preview`", nest},
    {"preview", "Soft-proof a layout (or one file) to PNG: colours through the output profile, white underbase, on a garment colour", preview},
    {"chart", "Write calibration charts (PRN + preview + instructions) for the printer", chart},
    {"calibrate", "Turn measurements into calibration files", calibrate},
    {"profile-info", "Check an ICC profile: name and whether it can be used as a printer (CMYK) profile", profile_info},
    {"synth", "Write synthetic test artwork (transparent PNG logo) of a given physical size", synth},
    {"rip", "RIP artwork (one file at its natural size, or a saved layout) to a PRN", rip},
    {"hotfolder", "Watch hot folders and RIP whatever is dropped in (see hotfolder.example.toml)", hotfolder},
    {"serve", "Run the local HTTP/JSON job API, for other systems", serve},
    {"estimate", "Ink and film cost of an existing PRN", estimate},
    {"printer", "Printer packs: list them, check one's calibration status, or draft a config from a RIIN PRN", printer},
    {"job", "The job list in an output folder, and changing a job's state", job},
    {"support-bundle",
     "Save a support bundle (zip): versions, printer and media configs with this computer's calibration, the last log "
     "lines and crash reports, the 20 newest jobs and their PRN headers. No artwork unless --include-artwork. Nothing "
     "is sent anywhere",
     support_bundle},
    {"update", "Tavelon's own updates: check, download, install, go back, and the settings", update},
    {"self-update", "Installs a downloaded update once the app has quit (the app starts it; not for typing)",
     self_update},
};

// Hidden from the top-level help, run like any other when named.
constexpr std::string_view kHidden = "self-update";

std::string full_name(const CLI::App* app) {
  std::string name;
  for (const CLI::App* a = app; a; a = a->get_parent()) name = name.empty() ? a->get_name() : a->get_name() + " " + name;
  return name;
}

// A command's usage line, without the blank lines around it.
std::string usage_line(const CLI::App* at, const std::string& name) {
  std::string usage = HelpFormat().make_usage(at, name);
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  while (!usage.empty() && usage.front() == '\n') usage.erase(usage.begin());
  return usage;
}

// The one-line error, the usage of the command concerned and the pointer to --help.
std::string usage_error(const CLI::App& top, const CLI::Error& e) {
  const CLI::App* at = &top;
  std::string name = std::string(kProgram);
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : at->get_subcommands()) {
      at = sub;
      name += " " + at->get_name();
      deeper = true;
      break;
    }
  }
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", unkept(e.what()), usage_line(at, name));
}

// A mistake found outside the parser, said as the parser says its own: with the usage of `at`.
std::string usage_error(const CLI::App* at, std::string_view message) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                     usage_line(at, full_name(at)));
}

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The commands a name may be: listed ones (not the hidden installer) and "help".
std::vector<const CLI::App*> offered(const CLI::App* at) {
  std::vector<const CLI::App*> out;
  for (const CLI::App* s : at->get_subcommands({}))
    if (s->get_name() != kHidden) out.push_back(s);
  return out;
}

std::string unrecognized(const CLI::App* at, std::string_view name, std::string_view path) {
  const CLI::App* best = nullptr;
  size_t best_d = 0;
  for (const CLI::App* s : offered(at)) {
    const size_t d = edit_distance(name, s->get_name());
    if (!best || d < best_d) best = s, best_d = d;
  }
  std::string message = fmt::format("unrecognized subcommand '{}' of {}", name, path);
  if (best) message += fmt::format("; the closest is '{}'", best->get_name());
  return message;
}

const CLI::App* subcommand_named(const CLI::App* at, std::string_view name) {
  for (const CLI::App* s : at->get_subcommands({}))
    if (s->get_name() == name) return s;
  return nullptr;
}

// A command line that goes wrong before it reaches a subcommand that takes arguments: a name
// that is no subcommand, or an option standing before the subcommand it belongs to. CLI11
// would report both as a missing subcommand; this says what happened.
struct Mistake {
  std::string message;
  const CLI::App* at;  // the command whose usage goes with it
};
std::optional<Mistake> misplaced(const CLI::App& top, const std::vector<std::string>& args) {
  const CLI::App* at = &top;
  std::string path(kProgram);
  for (size_t i = 1; i < args.size(); ++i) {
    if (at->get_subcommands({}).empty()) return std::nullopt;  // a command with arguments: CLI11 reads them
    const std::string& t = args[i];
    if (t == "--") return std::nullopt;
    if (t.size() > 1 && t.front() == '-') {
      const std::string name = t.substr(0, t.find('='));
      if (name == "--json-logs" || name == "-h" || name == "--help" ||
          (at == &top && (name == "-V" || name == "--version")))
        continue;
      for (size_t j = i + 1; j < args.size(); ++j) {
        const CLI::App* sub = subcommand_named(at, args[j]);
        if (!sub) continue;
        const std::string where = path + " " + sub->get_name();
        bool takes = false;
        try {
          takes = sub->get_option_no_throw(name) != nullptr;
        } catch (const std::exception&) {
        }
        if (takes)
          return Mistake{fmt::format("'{}' goes after the subcommand it belongs to: {} {} ...", name, where, t), sub};
        return Mistake{fmt::format("'{}' is not an option of {} (options go after their subcommand; see '{} --help')",
                                   name, path, where),
                       at};
      }
      return Mistake{
          fmt::format("unexpected argument '{}' of {}: options go after the subcommand they belong to", name, path), at};
    }
    const CLI::App* sub = subcommand_named(at, t);
    if (!sub) return Mistake{unrecognized(at, t, path), at};
    at = sub;
    path += " " + t;
  }
  return std::nullopt;
}

// What -h/--help (anywhere before a "--") and the top level's -V/--version ask for, read
// without the parser: they still answer when a mistake ahead of the parser stops it.
struct Asked {
  const CLI::App* help = nullptr;  // the deepest command named
  bool version = false;
};
Asked asked_for(const CLI::App& top, const std::vector<std::string>& args) {
  Asked asked;
  const CLI::App* at = &top;
  bool help = false;
  for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    const std::string& t = args[i];
    if (t == "-h" || t == "--help") help = true;
    else if (at == &top && (t == "-V" || t == "--version")) asked.version = true;
    else if (const CLI::App* sub = subcommand_named(at, t)) at = sub;
  }
  if (help) asked.help = at;
  return asked;
}

// The commands chosen, the top level first.
std::vector<const CLI::App*> chosen_chain(const CLI::App& top) {
  std::vector<const CLI::App*> chain{&top};
  for (auto chosen = top.get_subcommands(); !chosen.empty(); chosen = chain.back()->get_subcommands())
    chain.push_back(chosen.front());
  return chain;
}

// The option of the chosen commands that an argument names exactly ("--out", "--out=x", "-o"),
// the nearest command first; with the command that owns it.
std::pair<const CLI::Option*, const CLI::App*> named_option(const std::vector<const CLI::App*>& chain,
                                                            std::string_view t) {
  if (t.size() < 2 || t.front() != '-' || t == "--") return {nullptr, nullptr};
  const std::string name(t.starts_with("--") ? t.substr(0, t.find('=')) : t);
  if (!t.starts_with("--") && t.size() != 2) return {nullptr, nullptr};
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    const CLI::Option* o = nullptr;
    try {
      o = (*at)->get_option_no_throw(name);
    } catch (const std::exception&) {
    }
    if (o) return {o, *at};
  }
  if (name == "-h" || name == "--help") return {chain.back()->get_help_ptr(), chain.back()};
  return {nullptr, nullptr};
}

// "--name=" gives the option the empty value. CLI11 would take the argument after it for the
// value instead, so "nest -o s.json --name= a.png" named the job "a.png" and nested nothing; the
// name and its empty value are handed over as two arguments. The commands are the ones named in
// the arguments, as the parser will choose them.
std::vector<std::string> empty_values_apart(const CLI::App& top, const std::vector<std::string>& args) {
  std::vector<const CLI::App*> chain{&top};
  std::vector<std::string> out;
  bool options = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& t = args[i];
    if (t == "--") options = false;
    if (options && t.size() > 3 && t.starts_with("--") && t.back() == '=' && t.find('=') == t.size() - 1) {
      const CLI::Option* o = named_option(chain, std::string_view(t).substr(0, t.size() - 1)).first;
      if (o && o->get_expected_max() > 0) {
        out.push_back(t.substr(0, t.size() - 1));
        out.emplace_back();
        continue;
      }
    }
    if (options)
      if (const CLI::App* sub = subcommand_named(chain.back(), t)) chain.push_back(sub);
    out.push_back(t);
  }
  return out;
}

// A short option with its value joined to it ("-ox.json", "-pp.toml") is an option all the same.
bool joined_short_option(const std::vector<const CLI::App*>& chain, std::string_view t) {
  if (t.size() <= 2 || t[0] != '-' || t[1] == '-') return false;
  const CLI::Option* o = named_option(chain, t.substr(0, 2)).first;
  return o && o->get_expected_max() > 0;
}

// A flag is given or not: CLI11 would take "--preview=false" as the flag turned off.
std::optional<Mistake> flag_with_value(const CLI::App& top, const std::vector<std::string>& args) {
  const auto chain = chosen_chain(top);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& t = args[i];
    if (t == "--") break;
    const size_t eq = t.find('=');
    if (!t.starts_with("--") || eq == std::string::npos) continue;
    // The nearest command that has the name owns it (self-update apply's --version takes a value).
    const auto [o, at] = named_option(chain, t);
    if (o && o->get_expected_max() == 0)
      return Mistake{fmt::format("{}: invalid value '{}': the flag takes no value", t.substr(0, eq), t.substr(eq + 1)), at};
  }
  return std::nullopt;
}

// An option that takes a value followed by another option ("--note --help", "-o --shapes",
// "-o -pp.toml") or by the "--" that ends the options: the parser would take that for the value,
// so a job got marked with the note "--help" and a layout was written to a file named "--shapes".
// Its value is missing;
// -h/--help there still asks for the help (`help` set).
std::optional<Mistake> value_missing(const CLI::App& top, const std::vector<std::string>& args, bool* help) {
  const auto chain = chosen_chain(top);
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& t = args[i];
    if (t == "--") break;
    const auto [o, at] = named_option(chain, t);
    if (!o || o->get_expected_max() == 0 || t.find('=') != std::string::npos) continue;  // a flag, or its value given
    const auto [next, next_at] = named_option(chain, args[i + 1]);
    // "--" there ends the options: it is no value ("rip -o -- art.png" wrote a PRN named "--").
    if (!next && !joined_short_option(chain, args[i + 1]) && args[i + 1] != "--") {
      ++i;  // the value
      continue;
    }
    if (next && next == next_at->get_help_ptr()) {
      *help = true;
      return Mistake{"", chain.back()};
    }
    return Mistake{fmt::format("a value is required for '{} {}' but none was supplied", t, o->get_type_name()), at};
  }
  return std::nullopt;
}

// After the "--" that ends the options every argument is a value, a later "--" too. CLI11 takes
// a "--" that comes once the command's positionals are full for its parent's end of the options
// and drops it, so "inspect-prn a.prn -- --" ran as "inspect-prn a.prn".
bool later_mark_dropped(const CLI::App& top, const std::vector<std::string>& args) {
  const auto first = std::find(args.begin() + 1, args.end(), "--");
  if (first == args.end()) return false;
  const auto later = static_cast<size_t>(std::count(first + 1, args.end(), "--"));
  if (later == 0) return false;
  size_t taken = 0;
  for (const CLI::App* at : chosen_chain(top))
    for (const CLI::Option* o : at->get_options())
      if (o->get_positional())
        for (const std::string& value : o->results()) taken += value == "--";
  return taken < later;
}

// The parser and the declared subcommands, built once per parse.
struct Grammar {
  CLI::App app{"Tavelon: the RIP for Rezura DTF and eco-solvent printers (Hoson boards, PrintExp)",
               std::string(kProgram)};
  bool json_logs = false;
  std::vector<std::unique_ptr<Args>> subs;
  // Every command with subcommands has a `help` of its own: (the help subcommand, the names given).
  std::vector<std::pair<CLI::App*, std::unique_ptr<std::vector<std::string>>>> helps;

  Grammar() {
    app.formatter(std::make_shared<HelpFormat>());
    app.set_version_flag("-V,--version", fmt::format("{} {}", kProgram, kVersion));
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);
    app.add_flag("--json-logs", json_logs, kJsonLogsHelp);
    for (const Declared& d : kSubcommands) {
      CLI::App* sub = app.add_subcommand(d.name, d.about);
      sub->add_flag("--json-logs", json_logs, kJsonLogsHelp);  // global: accepted after the subcommand too
      if (d.name == kHidden) sub->group("");
      subs.push_back(std::make_unique<Args>(sub, &json_logs));
      d.declare(*subs.back());
      if (!subs.back()->children().empty()) add_help(sub);
    }
    add_help(&app);
  }

  void add_help(CLI::App* parent) {
    CLI::App* help = parent->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    if (parent != &app) help->group("Subcommands");
    help->add_flag("--json-logs", json_logs, kJsonLogsHelp);  // global here too
    auto names = std::make_unique<std::vector<std::string>>();
    help->add_option("command", *names, "The subcommand whose help to show")
        ->transform(unkept_type())
        ->type_name("<COMMAND>...");
    helps.emplace_back(help, std::move(names));
  }

  std::string page(const CLI::App* target, const std::string& name) const {
    return target->get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal);
  }
};

// The deepest command reached, when -h/--help was given to it or to a command above it.
const CLI::App* help_asked(const CLI::App& top) {
  bool asked = false;
  const CLI::App* at = &top;
  for (;;) {
    const CLI::Option* help = at->get_help_ptr();
    if (help && help->count() > 0) asked = true;
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) break;
    at = chosen.front();
  }
  return asked ? at : nullptr;
}

}  // namespace

Parsed parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Grammar g;
  CLI::App& app = g.app;

  if (args.size() <= 1) {
    err << app.help();
    return {std::nullopt, 2};
  }
  // A command with subcommands given no arguments of its own shows its help, whether or not the
  // global flag stands before it ("corvel --json-logs job" as "corvel job").
  if (std::all_of(args.begin() + 1, args.end() - 1, [](const std::string& a) { return a == "--json-logs"; }))
    for (const auto& a : g.subs)
      if (a->app()->get_name() == args.back() && !a->children().empty()) {
        err << g.page(a->app(), std::string(kProgram) + " " + args.back());
        return {std::nullopt, 2};
      }
  if (const auto wrong = misplaced(app, args)) {
    // Help and version win over it, as over the parser's own mistakes ("corvel -h frob").
    if (const Asked asked = asked_for(app, args); asked.help) {
      out << g.page(asked.help, full_name(asked.help));
      return {std::nullopt, 0};
    } else if (asked.version) {
      out << kProgram << " " << kVersion << "\n";
      return {std::nullopt, 0};
    }
    err << usage_error(wrong->at, wrong->message);
    return {std::nullopt, 2};
  }
  // An option given no value, whether or not the parser stopped at something else.
  auto value_missing_said = [&]() -> std::optional<Parsed> {
    bool help = false;
    const auto wrong = value_missing(app, args, &help);
    if (!wrong) return std::nullopt;
    if (help) {
      out << g.page(wrong->at, full_name(wrong->at));
      return Parsed{std::nullopt, 0};
    }
    err << usage_error(wrong->at, wrong->message);
    return Parsed{std::nullopt, 2};
  };
  std::vector<std::string> rest = empty_values_apart(app, args);
  for (auto& a : rest) a = kept(std::move(a));
  std::reverse(rest.begin(), rest.end());  // CLI11 takes them reversed
  try {
    app.parse(rest);
  } catch (const CLI::Success& e) {  // --help, --version
    app.exit(e, out, err);
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& e) {
    // A help flag wins over the mistakes around it: the parser checks values before it looks at help.
    if (const CLI::App* asked = help_asked(app)) {
      out << g.page(asked, full_name(asked));
      return {std::nullopt, 0};
    }
    if (asked_for(app, args).version) {  // the parser stops at a missing value before it answers
      out << kProgram << " " << kVersion << "\n";
      return {std::nullopt, 0};
    }
    if (auto done = value_missing_said()) return *done;
    // Arguments the command doesn't take are said before what is missing (a mistyped `--out` would
    // otherwise read as "--out is required"), in the order given.
    std::vector<std::string> extra = app.remaining(true);
    for (auto& x : extra) x = unkept(x);
    std::reverse(extra.begin(), extra.end());  // the error lists them last first
    // CLI11 keeps the "--" that ended the options among them; a later "--" is a value.
    if (const auto mark = std::find(extra.begin(), extra.end(), "--"); mark != extra.end()) extra.erase(mark);
    if ((dynamic_cast<const CLI::RequiredError*>(&e) || dynamic_cast<const CLI::ExtrasError*>(&e)) && !extra.empty()) {
      err << usage_error(app, CLI::ExtrasError(extra));
      return {std::nullopt, 2};
    }
    err << usage_error(app, e);
    return {std::nullopt, 2};
  }
  if (auto done = value_missing_said()) return *done;
  if (const auto wrong = flag_with_value(app, args)) {
    err << usage_error(wrong->at, wrong->message);
    return {std::nullopt, 2};
  }
  if (later_mark_dropped(app, args)) {
    err << usage_error(app, CLI::ExtrasError(std::vector<std::string>{"--"}));
    return {std::nullopt, 2};
  }
  for (const auto& [help, names] : g.helps) {
    if (!help->parsed()) continue;
    const CLI::App* target = help->get_parent();
    for (const auto& n : *names) {
      const CLI::App* next = subcommand_named(target, n);
      if (!next) {
        err << usage_error(target, unrecognized(target, n, full_name(target)));
        return {std::nullopt, 2};
      }
      target = next;
    }
    // help() of an app shows its selected subcommand's page: ask the formatter for this one's.
    out << g.page(target, full_name(target));
    return {std::nullopt, 0};
  }
  for (const auto& a : g.subs)
    if (a->app()->parsed()) return {Cli{g.json_logs, a->read()}, 0};
  err << usage_error(&app, "a subcommand is required but one was not provided");
  return {std::nullopt, 2};
}

std::vector<ArgumentHelp> argument_help() {
  Grammar g;
  std::vector<ArgumentHelp> out;
  std::vector<const CLI::App*> todo = {&g.app};
  while (!todo.empty()) {
    const CLI::App* at = todo.back();
    todo.pop_back();
    for (const CLI::Option* o : at->get_options()) {
      ArgumentHelp h;
      h.command = full_name(at);
      h.name = o->get_name();
      h.help = o->get_description();
      if (!o->get_default_str().empty()) h.default_text = o->get_default_str();
      h.flag = o->get_type_size() == 0;
      out.push_back(std::move(h));
    }
    for (const CLI::App* s : at->get_subcommands({})) todo.push_back(s);
  }
  return out;
}

std::vector<std::vector<std::string>> command_paths() {
  Grammar g;
  std::vector<std::vector<std::string>> out;
  std::vector<std::pair<const CLI::App*, std::vector<std::string>>> todo = {{&g.app, {}}};
  while (!todo.empty()) {
    auto [at, path] = todo.back();
    todo.pop_back();
    out.push_back(path);
    for (const CLI::App* s : at->get_subcommands({})) {
      if (s->get_name() == "help") continue;
      auto p = path;
      p.push_back(s->get_name());
      todo.emplace_back(s, std::move(p));
    }
  }
  return out;
}

}  // namespace corvel
