/*
 * Copies an updater's state into plain values and turns that copy into one status sentence.
 * UpdateFacts::of maps the updater's state to a page state, then lets a download phase replace it
 * only while an offer stands. UpdateFacts::line reads just the copy and the product name, so it
 * needs no updater. Both Visit lists name their alternatives one by one, so a variant that gains
 * one stops compiling here until it is handled.
 */
#include "vask/ui/update_facts.hpp"

#include "vask/product/product.hpp"
#include "vask/update/config.hpp"
#include "vask/update/updater.hpp"

namespace vask_ui::sheets {

namespace up = vask_update::updater;

namespace {

// Joins the call operators of several lambdas in one object, so that std::visit picks the lambda
// whose parameter matches the alternative held.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;  // clang 14 deduces no aggregate's arguments by itself

}  // namespace

UpdateFacts UpdateFacts::of(const up::Updater& updater, const std::optional<Download>& download) {
  UpdateFacts f;
  f.current_version = vask_update::installed().product.version;
  f.held_version = updater.held;
  f.checking = updater.job.has_value();
  f.auto_check = updater.settings.auto_check;
  // std::visit needs one return type for all lambdas, so each names the whole variant instead of
  // its own alternative.
  f.state.is = std::visit(
      Visit{[](const up::State::Idle&) -> decltype(UpdateState::is) { return UpdateState::NotChecked{}; },
            [](const up::State::Checking&) -> decltype(UpdateState::is) { return UpdateState::Checking{}; },
            [](const up::State::UpToDate&) -> decltype(UpdateState::is) { return UpdateState::UpToDate{}; },
            [](const up::State::Offered& o) -> decltype(UpdateState::is) { return UpdateState::Available{o.release}; },
            [](const up::State::Failed& e) -> decltype(UpdateState::is) { return UpdateState::Failed{e.message}; }},
      updater.state.is);
  // Read from the updater's state, not from f.state: a failed download ends as Failed with
  // check_error still empty.
  if (const auto* failed = std::get_if<up::State::Failed>(&updater.state.is)) f.check_error = failed->message;
  // A download only follows an offer; a new check or a failure tells more than a stale phase.
  if (download && std::holds_alternative<UpdateState::Available>(f.state.is))
    std::visit([&](const auto& phase) { f.state.is = phase; }, *download);
  return f;
}

std::string UpdateFacts::line(std::string_view product) const {
  const std::string name(product);
  // The lambdas that return bare literals spell out std::string, or their const char* would clash
  // with the strings built by the others.
  return std::visit(
      Visit{[](const UpdateState::NotChecked&) -> std::string { return "Not checked yet."; },
            [](const UpdateState::Checking&) -> std::string { return "Checking for updates\u2026"; },
            [&](const UpdateState::UpToDate&) { return "Up to date: " + current_version + " is the newest."; },
            [&](const UpdateState::Available& a) { return name + " " + a.release.version + " is available."; },
            [&](const UpdateState::Downloading& d) { return "Downloading " + name + " " + d.release.version + "\u2026"; },
            [&](const UpdateState::Ready& r) { return name + " " + r.release.version + " is ready to install."; },
            [&](const UpdateState::Failed&) { return "Couldn't update " + name + "."; }},
      state.is);
}

}  // namespace vask_ui::sheets
