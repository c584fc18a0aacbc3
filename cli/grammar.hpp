// cli/grammar.hpp: the command line of corvel and the records it is read into.
//
//   ConfigArgs                              the optional --printer/--media pair of the commands that
//                                           build a RIP engine
//   InspectPrn, ViewPrn, RoundTrip, Nest, Preview, Synth, Rip, Estimate
//                                           one record per subcommand, one field per argument
//   Chart, ProfileInfo, Hotfolder, SupportBundle   the operator commands' records
//   Calibrate (CalibrateCmd), Printer (PrinterCmd), Job (JobCmd)   commands with subcommands
//   Update (UpdateCmd), SelfUpdate (SelfUpdateCmd)    commands with subcommands of their own; the
//                                           installer's `self-update` is hidden from the help
//   Cmd / Cli                               the parsed subcommand; the global --json-logs flag
//   Parsed                                  a Cli to run, or the exit status when the parser
//                                           has answered already (help, version, usage error)
//   parse                                   reads the arguments (program name first); every
//                                           command with subcommands has a `help` of its own
//   argument_help, command_paths            the grammar walked, for the help pages' tests
//   value readers                           the typed values the grammar accepts (u32 decimal
//                                           only, exactly true/false, non-empty paths, UTF-8)
//
// A subcommand is added by a record here, a variant in Cmd, and its declaration in
// grammar.cpp's table; the dispatcher (run.cpp) gets one more arm.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvel {

inline constexpr std::string_view kProgram = "corvel";
inline constexpr std::string_view kVersion = "0.3.0";

struct ConfigArgs {
  std::optional<std::filesystem::path> printer;
  std::optional<std::filesystem::path> media;
  bool operator==(const ConfigArgs&) const = default;
};

struct InspectPrn {
  std::filesystem::path file;
  bool drops = false;
  bool operator==(const InspectPrn&) const = default;
};

struct ViewPrn {
  std::filesystem::path file;
  std::filesystem::path out;
  std::optional<std::filesystem::path> printer;
  uint32_t max_size = 0;
  std::string background;
  bool unmirror = false;
  std::optional<std::string> crop;
  bool operator==(const ViewPrn&) const = default;
};

struct RoundTrip {
  std::filesystem::path file;
  std::filesystem::path out;
  bool operator==(const RoundTrip&) const = default;
};

struct Nest {
  std::vector<std::string> files;  // item specs: PATH[@WIDTH][*COPIES]
  std::filesystem::path out;
  ConfigArgs config;
  std::optional<std::string> name;
  std::optional<double> width_mm;
  uint32_t copies = 1;
  bool no_rotate = false;
  bool crop_marks = false;
  bool label = false;
  bool trim = false;
  std::optional<double> cut_offset_mm;
  bool shapes = false;
  bool operator==(const Nest&) const = default;
};

struct Preview {
  std::filesystem::path input;
  std::filesystem::path out;
  ConfigArgs config;
  double dpi = 40;
  std::string background;
  bool white_mask = false;
  bool operator==(const Preview&) const = default;
};

struct Chart {
  std::string kind;  // read by the command
  std::filesystem::path out;
  ConfigArgs config;
  bool operator==(const Chart&) const = default;
};

struct CalibrateCmd {
  struct Linearize {
    std::filesystem::path input;
    std::filesystem::path out;
    std::string kind;  // "density" or "lab-l"
    bool operator==(const Linearize&) const = default;
  };
  struct Icc {
    std::filesystem::path input;
    std::filesystem::path out;
    std::string description;
    bool operator==(const Icc&) const = default;
  };
  std::variant<Linearize, Icc> cmd;
  bool operator==(const CalibrateCmd&) const = default;
};

struct Calibrate {
  CalibrateCmd cmd;
  bool operator==(const Calibrate&) const = default;
};

struct ProfileInfo {
  std::filesystem::path file;
  bool operator==(const ProfileInfo&) const = default;
};

struct Synth {
  std::filesystem::path out;
  double width_mm = 0;
  double height_mm = 0;
  double dpi = 0;
  uint32_t seed = 0;
  bool operator==(const Synth&) const = default;
};

struct Rip {
  std::filesystem::path input;
  std::filesystem::path out;
  ConfigArgs config;
  std::optional<double> width_mm;
  bool preview = false;
  bool no_sidecar = false;
  bool trim = false;
  bool operator==(const Rip&) const = default;
};

struct Hotfolder {
  std::filesystem::path config;
  bool once = false;
  bool operator==(const Hotfolder&) const = default;
};

struct Serve {
  std::string listen;
  std::filesystem::path out;
  std::vector<std::filesystem::path> allow_dirs;
  ConfigArgs config;
  bool operator==(const Serve&) const = default;
};

struct Estimate {
  std::filesystem::path file;
  std::optional<std::filesystem::path> printer;
  bool operator==(const Estimate&) const = default;
};

struct PrinterCmd {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Status {
    std::optional<std::filesystem::path> printer;
    bool operator==(const Status&) const = default;
  };
  struct Import {
    std::filesystem::path prn;
    std::optional<std::string> like;
    std::optional<std::filesystem::path> out;
    bool operator==(const Import&) const = default;
  };
  std::variant<List, Status, Import> cmd;
  bool operator==(const PrinterCmd&) const = default;
};

struct Printer {
  PrinterCmd cmd;
  bool operator==(const Printer&) const = default;
};

struct JobCmd {
  struct List {
    std::optional<std::filesystem::path> out;
    bool operator==(const List&) const = default;
  };
  struct Mark {
    std::string job;
    std::string state;  // read by the command
    std::optional<std::filesystem::path> out;
    std::optional<std::string> note;
    bool operator==(const Mark&) const = default;
  };
  struct Reprint {
    std::string job;
    std::optional<std::filesystem::path> out;
    bool operator==(const Reprint&) const = default;
  };
  std::variant<List, Mark, Reprint> cmd;
  bool operator==(const JobCmd&) const = default;
};

struct Job {
  JobCmd cmd;
  bool operator==(const Job&) const = default;
};

struct SupportBundle {
  std::filesystem::path out;
  ConfigArgs config;
  std::optional<std::filesystem::path> jobs;
  bool include_artwork = false;
  bool operator==(const SupportBundle&) const = default;
};

struct UpdateCmd {
  struct Check {
    bool json = false;
    bool operator==(const Check&) const = default;
  };
  struct Download {
    bool json = false;
    bool operator==(const Download&) const = default;
  };
  struct Apply {
    bool operator==(const Apply&) const = default;
  };
  struct Rollback {
    bool operator==(const Rollback&) const = default;
  };
  struct Settings {
    std::optional<bool> auto_check;
    std::optional<bool> auto_download;
    std::optional<bool> install_on_quit;
    bool json = false;
    bool operator==(const Settings&) const = default;
  };
  std::variant<Check, Download, Apply, Rollback, Settings> cmd;
  bool operator==(const UpdateCmd&) const = default;
};

struct Update {
  UpdateCmd cmd;
  bool operator==(const Update&) const = default;
};

struct SelfUpdateCmd {
  struct Apply {
    std::filesystem::path staged;
    std::string sha256;
    std::string version;
    std::string from;
    std::string notes;
    std::filesystem::path target;
    std::optional<uint32_t> pid;
    bool relaunch = false;
    bool operator==(const Apply&) const = default;
  };
  struct Rollback {
    bool operator==(const Rollback&) const = default;
  };
  std::variant<Apply, Rollback> cmd;
  bool operator==(const SelfUpdateCmd&) const = default;
};

struct SelfUpdate {
  SelfUpdateCmd cmd;
  bool operator==(const SelfUpdate&) const = default;
};

using Cmd = std::variant<InspectPrn, ViewPrn, RoundTrip, Nest, Preview, Chart, Calibrate, ProfileInfo, Synth, Rip,
                         Hotfolder, Serve, Estimate, Printer, Job, SupportBundle, Update, SelfUpdate>;

struct Cli {
  bool json_logs = false;
  Cmd cmd;
};

struct Parsed {
  std::optional<Cli> cli;  // absent when the parser answered
  int status = 0;          // 0 for help and version, 2 for usage errors
};

// args[0] is the program name. Help and version go to out, usage errors and the help of a
// bare command line to err.
Parsed parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Every argument of every command, for checking the help pages: the command ("corvel job
// list"), the argument's name, its help line and its default as text (none without one).
struct ArgumentHelp {
  std::string command;
  std::string name;
  std::string help;
  std::optional<std::string> default_text;
  bool flag = false;
};
std::vector<ArgumentHelp> argument_help();
// Every command's words after the program name, the top level ({}) included.
std::vector<std::vector<std::string>> command_paths();

// The value types; each gives the value or nullopt.
std::optional<uint32_t> read_u32(std::string_view text);
std::optional<double> read_f64(std::string_view text);
// Why a text is no width in mm (a finite number above 0), as the grammar refuses `--width-mm`:
// "invalid value 'nan': a width must be a finite number of mm above 0"; none for a width.
std::optional<std::string> width_problem(std::string_view text);
std::optional<bool> read_bool(std::string_view text);
bool valid_utf8(std::string_view text);

}  // namespace corvel
