// gui/app/choices.hpp: what the start-up chooses from the environment, the saved record and
// the files found, kept apart from the window so each rule can be tried on its own.
//
//   Tab            the five workspaces, in order
//   Env            reads one start variable (none when unset); `process_env` reads the process
//   config_named   the listed entry whose stem the value names exactly (valid UTF-8 only)
//   choose_config  the variable's entry, the saved path while it exists, the fallback stem,
//                  the first listed, else none
//   theme_look     the look CORVEL_GUI_THEME asks for: "dark", "light" or "id:<built-in id>";
//                  none keeps the saved look
//   choose_start   look, printer, media, output folder and how the setup sheet opens
//   select_index   CORVEL_GUI_SELECT as a placement index below the count
//   tab_named      CORVEL_GUI_TAB as a workspace (Layout for anything else)
//   extension_of   the lower-cased text after the last "." of the file name (none for
//                  ".prn", "..", "name")
//   arguments      the command line's existing regular files, in order, each with what
//                  opens it; artwork is gathered to be added in one batch after the rest
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths/paths.hpp"
#include "gui/app/saved.hpp"
#include "vask/ui/look.hpp"

namespace corvel_gui::app {

enum class Tab : uint8_t { Layout = 0, Proof = 1, Cut = 2, Inspect = 3, Jobs = 4 };

using Env = std::function<std::optional<std::string>(std::string_view name)>;
Env process_env();

using Entries = std::vector<corvel_core::paths::ConfigEntry>;
using Exists = std::function<bool(const std::filesystem::path&)>;

inline constexpr std::string_view kDefaultPrinter = "rezura-dtf-60";
inline constexpr std::string_view kDefaultMedia = "dtf-standard";

std::optional<std::filesystem::path> config_named(const std::optional<std::string>& value, const Entries& list);
std::optional<std::filesystem::path> choose_config(const std::optional<std::string>& value,
                                                   const std::optional<std::filesystem::path>& saved,
                                                   std::string_view fallback, const Entries& list,
                                                   const Exists& exists);

// `is_builtin`: whether a built-in theme has the id.
std::optional<vask_ui::look::Look> theme_look(const std::optional<std::string>& value,
                                              const std::function<bool(std::string_view)>& is_builtin);

enum class SetupOpen : uint8_t { No, FirstRun, Asked };

struct StartChoice {
  vask_ui::look::Look look;
  std::optional<std::filesystem::path> printer, media;
  std::filesystem::path out_dir;
  SetupOpen setup = SetupOpen::No;
};

struct StartFacts {
  Entries printers, media;
  Exists exists;
  std::function<bool(std::string_view)> is_builtin;
  std::function<std::filesystem::path()> default_out;
};

StartChoice choose_start(const Env& env, const Saved& saved, const StartFacts& facts);

std::optional<size_t> select_index(const std::optional<std::string>& value, size_t count);
Tab tab_named(const std::optional<std::string>& value);

std::optional<std::string> extension_of(const std::filesystem::path& path);

struct Opening {
  enum class Kind : uint8_t { Prn, Layout } kind;
  std::filesystem::path path;
  friend bool operator==(const Opening&, const Opening&) = default;
};
struct Arguments {
  std::vector<Opening> open;                 // in the order given
  std::vector<std::filesystem::path> artwork;  // one batch, after the rest
  std::vector<std::filesystem::path> skipped;  // naming no regular file: reported, not opened
};
// `args` without the program's own path.
Arguments arguments(const std::vector<std::string>& args,
                    const std::function<bool(const std::filesystem::path&)>& is_regular_file);

}  // namespace corvel_gui::app
