#include "vask/commands/registry.hpp"

#include <fmt/format.h>

namespace vask_commands::registry {
namespace {

std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace

Error Error::no_command(std::string id, std::optional<std::string> nearest) {
  Error e;
  e.kind_ = Kind::NoCommand;
  e.subject_ = std::move(id);
  e.nearest_ = std::move(nearest);
  return e;
}

Error Error::params(std::vector<std::string> problems) {
  Error e;
  e.kind_ = Kind::Params;
  e.problems_ = std::move(problems);
  return e;
}

Error Error::reply(std::vector<std::string> problems) {
  Error e;
  e.kind_ = Kind::Reply;
  e.problems_ = std::move(problems);
  return e;
}

Error Error::disabled(std::string reason) {
  Error e;
  e.kind_ = Kind::Disabled;
  e.subject_ = std::move(reason);
  return e;
}

Error Error::failed(std::string text) {
  Error e;
  e.kind_ = Kind::Failed;
  e.subject_ = std::move(text);
  return e;
}

Error Error::window_only(std::string id) {
  Error e;
  e.kind_ = Kind::WindowOnly;
  e.subject_ = std::move(id);
  return e;
}

Error Error::needs_person(std::string id) {
  Error e;
  e.kind_ = Kind::NeedsPerson;
  e.subject_ = std::move(id);
  return e;
}

Error Error::not_for_agents(std::string id) {
  Error e;
  e.kind_ = Kind::NotForAgents;
  e.subject_ = std::move(id);
  return e;
}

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
  return subject_;
}

search::Candidate candidate(const Row& row) {
  return search::Candidate{row.id, row.label, row.help, row.words, row.group, !row.reason.has_value()};
}

}  // namespace vask_commands::registry
