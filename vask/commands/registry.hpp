// vask/commands/registry.hpp: every user action of the desktop program as a named command.
//
// A Registry<App> holds the CommandSpecs of one application type in catalogue order, built
// once and read-only afterwards. `run_inner` is where menus, key chords, the command search,
// buttons, native menu picks and workflow steps all end: it finds the command, checks the
// caller's right and the parameters, and only then runs the command's own code. Every
// refusal is an Error value; nothing a command throws leaves `run_inner`.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/node.hpp"
#include "vask/commands/keymap.hpp"
#include "vask/commands/menu.hpp"
#include "vask/commands/schema.hpp"
#include "vask/commands/search.hpp"

namespace vask_commands::registry {

using vask_base::Node;

// Who asks for the run.
enum class Caller : uint8_t {
  Window = 0,    // the person at the window: menus, buttons, key chords, the command search
  Headless = 1,  // a caller without the window
  Agent = 2,     // an automated agent, such as a workflow script
};

// What kind of work a command does.
enum class Effect : uint8_t {
  View = 0,     // shows, opens or navigates; changes no data
  Edit = 1,     // changes the open work
  Record = 2,   // writes stored records or files
  Machine = 3,  // works a machine or sends work out: an agent's call needs a person
};

struct Call {
  std::string_view id;
  const Node& params;
  Caller caller;
};

// A command's own failure, given back as its text.
struct Failure {
  std::string text;
};
using ActResult = std::variant<Node, Failure>;

// Why a run produced no reply.
class Error {
 public:
  enum class Kind : uint8_t { NoCommand, Params, Disabled, WindowOnly, NeedsPerson, NotForAgents, Failed, Reply };

  static Error no_command(std::string id, std::optional<std::string> nearest);
  static Error params(std::vector<std::string> problems);
  static Error reply(std::vector<std::string> problems);
  static Error disabled(std::string reason);
  static Error failed(std::string text);
  static Error window_only(std::string id);
  static Error needs_person(std::string id);
  static Error not_for_agents(std::string id);

  Kind kind() const { return kind_; }
  // The identifier, reason or failure text the error carries.
  const std::string& subject() const { return subject_; }
  const std::optional<std::string>& nearest() const { return nearest_; }
  const std::vector<std::string>& problems() const { return problems_; }
  std::string text() const;

 private:
  Error() = default;
  Error(Kind kind, std::string subject, std::vector<std::string> problems = {},
        std::optional<std::string> nearest = std::nullopt)
      : kind_(kind), subject_(std::move(subject)), nearest_(std::move(nearest)), problems_(std::move(problems)) {}

  Kind kind_ = Kind::Failed;
  std::string subject_;
  std::optional<std::string> nearest_;
  std::vector<std::string> problems_;
};

// A reply or an Error.
class Outcome {
 public:
  Outcome(Node reply) : value_(std::move(reply)) {}
  Outcome(Error error) : value_(std::move(error)) {}
  bool ok() const { return value_.index() == 0; }
  const Node& reply() const { return std::get<0>(value_); }
  const Error& error() const { return std::get<1>(value_); }

 private:
  std::variant<Node, Error> value_;
};

// One command as the command search and the shortcuts page list it.
struct Row {
  std::string label;
  std::vector<std::string_view> words;
  std::vector<keys::Chord> keys;
  std::vector<keys::Chord> defaults;
  std::optional<std::string> reason;
  std::string_view id, help, icon, group, scope;
  bool locked = false;
  bool in_search = false;
  bool bare = false;  // needs no arguments
  bool agents = true;
  std::optional<bool> checked;
  Effect effect = Effect::Edit;
};

// The command search's view of a row.
search::Candidate candidate(const Row& row);

// One command of an application type. Texts are static strings that live as long as the
// program. Fields are set with designated initializers; `act` sets the action.
template <class App>
struct CommandSpec {
  using Reason = std::function<std::optional<std::string>(const App&)>;
  using Checked = std::function<bool(const App&, const Node&)>;
  using LabelNow = std::function<std::string(const App&)>;
  using Action = std::function<ActResult(App&, const Call&)>;

  std::string_view id{};
  std::string_view label{};  // ends in "…" when the command asks for more input
  std::string_view help{};
  std::string_view icon{};
  std::string_view group{};
  std::string_view scope{};                // where its chords apply; empty is everywhere
  std::vector<std::string_view> chords{};  // default chord texts ("Cmd+O")
  std::vector<std::string_view> words{};   // extra search words
  std::vector<Node> examples{};            // example params, for documentation
  schema::Schema params = schema::Schema::object();
  schema::Schema reply = schema::Schema::object();  // documentation only, never checked
  Reason enabled{};      // why it can't run now, or nothing
  Reason menu_reason{};  // a further reason for menus and rows; never consulted by a run
  Checked checked{};
  LabelNow label_now{};
  Action action{};  // the command's work; see `act`
  bool headless = false;
  uint8_t check_style = 0;
  bool edits_text = false;
  bool palette = true;
  bool uncounted = false;
  bool agents = true;
  bool typing_blocks = false;
  bool locked = false;
  Effect effect = Effect::Edit;

  // Sets the action: a plain change of the application (replying with an empty object), or
  // a full action that receives the Call and replies with JSON or a failure text.
  template <class F>
  CommandSpec act(F f) && {
    if constexpr (std::is_invocable_v<F&, App&, const Call&>) {
      action = std::move(f);
    } else {
      action = [f = std::move(f)](App& app, const Call&) -> ActResult {
        f(app);
        return Node();
      };
    }
    return std::move(*this);
  }

  std::string label_for(const App& app) const { return label_now ? label_now(app) : std::string(label); }
  // The command needs no arguments.
  bool bare() const { return !params.needs_values(); }
};

template <class App>
class Registry {
 public:
  explicit Registry(std::vector<CommandSpec<App>> specs) : specs_(std::move(specs)) {}
  Registry(Registry&& other) noexcept : specs_(std::move(other.specs_)) {}

  const std::vector<CommandSpec<App>>& specs() const { return specs_; }
  // How many counted edits (Edit commands not marked `uncounted`) are running their action now.
  uint32_t running() const { return running_.load(std::memory_order_acquire); }

  // The spec of exactly `id`, or NoCommand with the nearest identifier offered to `caller`.
  std::variant<const CommandSpec<App>*, Error> lookup(std::string_view id, Caller caller) const {
    for (const auto& spec : specs_)
      if (spec.id == id) return &spec;
    std::vector<std::string_view> offered;
    for (const auto& spec : specs_)
      if (caller != Caller::Agent || spec.agents) offered.push_back(spec.id);
    std::optional<std::string> nearest;
    if (const auto near = search::closest(id, offered)) nearest = std::string(*near);
    return Error::no_command(std::string(id), std::move(nearest));
  }

  Outcome run_inner(App& app, std::string_view id, const Node& params, Caller caller, bool confirmed) const {
    auto found = lookup(id, caller);
    if (auto* e = std::get_if<Error>(&found)) return std::move(*e);
    const CommandSpec<App>& spec = *std::get<0>(found);
    if (caller == Caller::Agent && !spec.agents) return Error::not_for_agents(std::string(spec.id));

    const Node empty = Node::table();
    const Node& effective = params.is_null() ? empty : params;
    std::vector<std::string> problems;
    spec.params.walk(effective, "params", problems);
    if (!problems.empty()) return Error::params(std::move(problems));

    if (caller == Caller::Headless && !spec.headless) return Error::window_only(std::string(spec.id));
    if (caller == Caller::Agent && !confirmed && spec.effect == Effect::Machine)
      return Error::needs_person(std::string(spec.id));

    // A command's callbacks may call into the core, which throws; none of that escapes.
    try {
      if (spec.enabled)
        if (auto reason = spec.enabled(app)) return Error::disabled(std::move(*reason));
      if (!spec.action) return Error::failed(std::string(spec.id) + " isn't wired to anything");
      // Raised around the action only, and lowered however it ends, a throw included.
      struct Counted {
        std::atomic<uint32_t>* n;
        ~Counted() {
          if (n) n->fetch_sub(1, std::memory_order_acq_rel);
        }
      } counted{spec.effect == Effect::Edit && !spec.uncounted ? &running_ : nullptr};
      if (counted.n) counted.n->fetch_add(1, std::memory_order_acq_rel);
      ActResult result = spec.action(app, Call{spec.id, effective, caller});
      if (auto* failure = std::get_if<Failure>(&result)) return Error::failed(std::move(failure->text));
      Node& reply = std::get<Node>(result);
      if (reply.is_null()) return Node::table();
      return std::move(reply);
    } catch (const vask_base::Error& e) {
      return Error::failed(e.display());
    } catch (const std::exception& e) {
      return Error::failed(e.what());
    } catch (...) {
      return Error::failed(std::string(spec.id) + " failed");
    }
  }

  // The keymap of the specs' defaults, scopes and locked commands.
  keymap::Keymap keymap() const {
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> chords;
    std::vector<std::pair<std::string_view, std::string_view>> scopes;
    std::vector<std::string_view> locked;
    for (const auto& spec : specs_) {
      chords.emplace_back(spec.id, spec.chords);
      scopes.emplace_back(spec.id, spec.scope);
      if (spec.locked) locked.push_back(spec.id);
    }
    return keymap::Keymap(chords).with_scopes(scopes).with_locked(locked);
  }

  std::vector<Row> rows(const App& app, const keymap::Keymap& keys) const {
    std::vector<Row> out;
    out.reserve(specs_.size());
    for (const auto& spec : specs_) {
      Row row;
      row.label = spec.label_for(app);
      row.words = spec.words;
      const auto in_force = keys.keys(spec.id);
      row.keys.assign(in_force.begin(), in_force.end());
      const auto defaults = keys.defaults(spec.id);
      row.defaults.assign(defaults.begin(), defaults.end());
      row.reason = reason_of(spec, app);
      row.id = spec.id;
      row.help = spec.help;
      row.icon = spec.icon;
      row.group = spec.group;
      row.scope = spec.scope;
      row.locked = spec.locked;
      row.bare = spec.bare();
      row.in_search = row.bare && spec.palette;
      row.agents = spec.agents;
      if (spec.checked && row.bare) row.checked = spec.checked(app, Node::table());
      row.effect = spec.effect;
      out.push_back(std::move(row));
    }
    return out;
  }

  // The application's menu layout resolved against the commands, the keymap and the state.
  // `typing`: a text field has the keyboard; `modal`: a dialog blocks the whole bar.
  menu::MenuBar menus(const App& app, const keymap::Keymap& keys, const std::vector<menu::MenuDef>& layout,
                      bool modal, bool typing) const {
    std::map<std::string_view, uint32_t> uses;
    menu::MenuBar bar;
    for (const auto& def : layout) bar.menus.push_back(resolve_menu(app, keys, def, typing, uses));
    if (modal) bar.block_because(typing, {}, menu::kFinishDialog);
    return bar;
  }

  // One layout item; `uses` counts each command's entries across the whole bar.
  menu::Entry resolve(const App& app, const keymap::Keymap& keys, const menu::Def& def, bool typing,
                      std::map<std::string_view, uint32_t>& uses) const {
    if (const auto* sub = std::get_if<menu::MenuDef>(&def.item)) return {resolve_menu(app, keys, *sub, typing, uses)};
    if (std::holds_alternative<menu::Def::Separator>(def.item)) return {menu::Entry::Separator{}};
    if (const auto* note = std::get_if<menu::Def::Note>(&def.item))
      return {menu::Entry::Note{std::string(note->text)}};
    const auto& cmd = std::get<menu::Def::Command>(def.item);

    const uint32_t n = ++uses[cmd.id];
    menu::MenuItem item;
    item.key = n == 1 && !cmd.arg ? std::string(cmd.id) : std::string(cmd.id) + "#" + std::to_string(n);
    item.arg = cmd.arg;
    item.command = cmd.id;
    const CommandSpec<App>* spec = nullptr;
    for (const auto& s : specs_)
      if (s.id == cmd.id) {
        spec = &s;
        break;
      }
    if (!spec) {
      item.label = std::string(cmd.label.value_or(cmd.id));
      item.reason = "there's no command " + std::string(cmd.id);
      return {std::move(item)};
    }
    const Node params = cmd.arg ? *cmd.arg : Node::table();
    if (!cmd.arg && spec->params.needs_values())
      item.reason = std::string(cmd.id) + " needs values its item doesn't give";
    else if (typing && spec->typing_blocks)
      item.reason = std::string(menu::kFinishTyping);
    else
      item.reason = reason_of(*spec, app);
    if (spec->checked) {
      item.checked = spec->checked(app, params);
      item.check = static_cast<uint8_t>(spec->check_style + 1);
    }
    item.label = cmd.label ? std::string(*cmd.label) : spec->label_for(app);
    if (n == 1 && !cmd.arg) item.chord = keys.shortcut(cmd.id);
    item.command = spec->id;
    item.icon = spec->icon;
    item.edits_text = spec->edits_text;
    return {std::move(item)};
  }

 private:
  // The `enabled` reason, else the `menu_reason` one.
  static std::optional<std::string> reason_of(const CommandSpec<App>& spec, const App& app) {
    if (spec.enabled)
      if (auto reason = spec.enabled(app)) return reason;
    if (spec.menu_reason) return spec.menu_reason(app);
    return std::nullopt;
  }

  menu::Menu resolve_menu(const App& app, const keymap::Keymap& keys, const menu::MenuDef& def, bool typing,
                          std::map<std::string_view, uint32_t>& uses) const {
    menu::Menu m;
    m.title = std::string(def.title);
    for (const auto& item : def.items) m.entries.push_back(resolve(app, keys, item, typing, uses));
    return m;
  }

  std::vector<CommandSpec<App>> specs_;
  mutable std::atomic<uint32_t> running_{0};
};

}  // namespace vask_commands::registry
