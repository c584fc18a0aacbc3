/*
 * Builds the errors a run can end in, words them for the reader, and turns a row into a search
 * candidate. Each maker fills just the parts its kind needs, and text() chooses its wording by
 * that kind, so a new kind needs both.
 */
#include "vask/commands/registry.hpp"

#include <fmt/format.h>

namespace vask_commands::registry {
namespace {

// Puts "; " before each problem but the first: "a" and "b" give "a; b", and an empty list gives an
// empty text.
std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace

Error Error::no_command(std::string id, std::optional<std::string> nearest) {
  return Error(Kind::NoCommand, std::move(id), {}, std::move(nearest));
}
// Params and Reply errors carry a list of problems and leave the subject empty.
Error Error::params(std::vector<std::string> problems) { return Error(Kind::Params, {}, std::move(problems)); }
Error Error::reply(std::vector<std::string> problems) { return Error(Kind::Reply, {}, std::move(problems)); }
Error Error::disabled(std::string reason) { return Error(Kind::Disabled, std::move(reason)); }
Error Error::failed(std::string text) { return Error(Kind::Failed, std::move(text)); }
Error Error::window_only(std::string id) { return Error(Kind::WindowOnly, std::move(id)); }
Error Error::needs_person(std::string id) { return Error(Kind::NeedsPerson, std::move(id)); }
Error Error::not_for_agents(std::string id) { return Error(Kind::NotForAgents, std::move(id)); }

// The subject is an identifier, a reason or a finished message, depending on the kind; Failed
// returns it unchanged.
std::string Error::text() const {
  switch (kind_) {
    case Kind::NoCommand:
      if (nearest_) return fmt::format("there's no command {} (did you mean {}?)", subject_, *nearest_);
      return fmt::format("there's no command {}", subject_);
    case Kind::Params: return fmt::format("the params don't fit: {}", joined(problems_));
    case Kind::Disabled: return fmt::format("it can't run now: {}", subject_);
    case Kind::WindowOnly: return fmt::format("{} needs the window; it can't run from here", subject_);
    case Kind::NeedsPerson:
      return fmt::format("{} works a machine or sends work out: a person confirms it in the window", subject_);
    case Kind::NotForAgents: return fmt::format("{} isn't offered to agents", subject_);
    case Kind::Failed: return subject_;
    case Kind::Reply: return fmt::format("its reply doesn't fit its schema: {}", joined(problems_));
  }
  // Reached only if the kind is none of the listed values.
  return subject_;
}

search::Candidate candidate(const Row& row) {
  // The last value is true when the row has no reason against running.
  return search::Candidate{row.id, row.label, row.help, row.words, row.group, !row.reason.has_value()};
}

}  // namespace vask_commands::registry
