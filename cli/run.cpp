/*
 * Sends a parsed command to the handler for its type, and holds the lookup of default files and
 * the wording for a rejected integer. Nothing here catches, so an error thrown by a handler or by
 * the lookup reaches the caller.
 */
#include <variant>

#include "cli/commands.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"

namespace corvel {

void run(Cmd cmd) {
  std::visit(
      [](auto&& c) {
        using T = std::decay_t<decltype(c)>;
        // The decay turns a deduced type such as Serve&& into Serve, so the comparisons match.
        // Branches not taken are discarded for each T, and the last assert depends on T, so it
        // stops the build only when an alternative of Cmd has no branch.
        if constexpr (std::is_same_v<T, InspectPrn>) inspect_prn(c);
        else if constexpr (std::is_same_v<T, ViewPrn>) view_prn(c);
        else if constexpr (std::is_same_v<T, RoundTrip>) round_trip(c);
        else if constexpr (std::is_same_v<T, Nest>) nest(c);
        else if constexpr (std::is_same_v<T, Preview>) preview(c);
        else if constexpr (std::is_same_v<T, Chart>) chart(c.kind, c.out, engine(c.config));
        else if constexpr (std::is_same_v<T, Calibrate>) calibrate(c);
        else if constexpr (std::is_same_v<T, ProfileInfo>) profile_info(c);
        else if constexpr (std::is_same_v<T, Synth>) synth(c);
        else if constexpr (std::is_same_v<T, Rip>) rip(c);
        else if constexpr (std::is_same_v<T, Hotfolder>) hotfolder(c);
        else if constexpr (std::is_same_v<T, Serve>) serve(c);
        else if constexpr (std::is_same_v<T, Estimate>) estimate(c);
        else if constexpr (std::is_same_v<T, Printer>) printer_command(c);
        else if constexpr (std::is_same_v<T, Job>) job_command(c);
        else if constexpr (std::is_same_v<T, SupportBundle>)
          support_bundle(c.out, c.config.printer, c.config.media, c.jobs, c.include_artwork);
        else if constexpr (std::is_same_v<T, Update>) update_command(c);
        else if constexpr (std::is_same_v<T, SelfUpdate>) self_update(c);
        else static_assert(sizeof(T) == 0, "a subcommand without a handler");
      },
      std::move(cmd));
}

std::filesystem::path find_default(std::string_view relative) {
  return find_default(relative, corvel_core::paths::Places::current());
}

// Returns a path only when the search finds one; otherwise it throws, so callers need no check for
// an empty result.
std::filesystem::path find_default(std::string_view relative, const corvel_core::paths::Places& at) {
  if (auto p = corvel_core::paths::find(at, std::filesystem::path(relative))) return *p;
  throw vask_base::Error::format("could not find {}; pass it explicitly or set CORVEL_HOME", relative);
}

// Explains text that has already failed to parse; it doesn't test the range itself, so "12" would
// also be called too large. A bad character wins over length: "99999999999x" gives the invalid
// digit message.
std::string u32_message(std::string_view t) {
  if (t.empty()) return "cannot parse integer from empty string";
  // read_u32 takes digits only: a leading "+" is no digit either.
  for (char c : t)
    if (c < '0' || c > '9') return "invalid digit found in string";
  // Only digits remain here, as in "4294967296", one above the 32-bit maximum.
  return "number too large to fit in target type";
}

}  // namespace corvel
