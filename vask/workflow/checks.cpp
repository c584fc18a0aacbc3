// The `expect` checks, against the controls of the previous frame, the menu bar and the
// application's counts.
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow::driver {

namespace {

using script::CheckKind;

// Whole-text match on a control's name or its value. The key must already have been through
// tree::plain, because values are put through it here while names are compared as they stand.
bool matched(const std::vector<Control>& controls, const std::string& key) {
  for (const auto& c : controls)
    if (c.name == key || (c.value && tree::plain(*c.value) == key)) return true;
  return false;
}

// The first control, in list order, whose name or value has the key somewhere inside it. The
// pointer leads into the caller's list, so it is good only as long as that list is left alone.
const Control* containing(const std::vector<Control>& controls, const std::string& key) {
  for (const auto& c : controls)
    if (c.name.find(key) != std::string::npos || (c.value && tree::plain(*c.value).find(key) != std::string::npos))
      return &c;
  return nullptr;
}

// A failure text for kinds that nothing passed to check_one can answer; being a string, it makes
// the result a failure.
std::string doesnt_say(std::string_view what) { return fmt::format("this app doesn't say {}", what); }

// Compares the control that tree::value_holder finds for check.text with the wanted check.text2,
// as numbers when both sides have one and otherwise as text. Either way shown carries what was
// found, for the pass note or the failure message.
CheckResult value_check(const Check& check, const std::vector<Control>& controls) {
  auto field = tree::value_holder(controls, check.text);
  if (!field) return fmt::format("no field after {}", vask_base::quoted(check.text));
  std::string shown;
  bool ok = false;
  auto wanted = script::read_number(check.text2);
  if (field->number && wanted) {
    // 120.4 against 120 differs by 0.4: it passes within 0.5 but fails under the default 1e-6,
    // which leaves room for little more than rounding.
    ok = std::fabs(*field->number - *wanted) <= check.within.value_or(1e-6);
    shown = vask_base::fmt_f64(*field->number);
  } else {
    const auto value = tree::shown_value(*field);
    shown = value.value_or("");
    // A field keeps no value while it is empty; a check box without a state holds nothing.
    const bool holds = value || tree::is_field_role(field->role) || field->role == vask_toolkit::Role::ComboBox;
    ok = holds && tree::plain(shown) == tree::plain(check.text2);
  }
  if (ok) return Passed{shown};
  return fmt::format("the field after {} holds {}, not {}", vask_base::quoted(check.text), vask_base::quoted(shown), vask_base::quoted(check.text2));
}

}  // namespace

// Answers one check from the state handed in: Passed, with a note where there is something to
// report, or a string saying why it failed. The menu kinds and the file kind look further, at the
// platform and the disk, at the moment of the call.
CheckResult check_one(const Check& check, const std::vector<Control>& controls,
                      std::optional<uint64_t> keyboard, uint64_t selected, uint64_t pieces,
                      Platform& platform) {
  const std::string key = tree::plain(check.text);
  switch (check.kind) {
    case CheckKind::Focused: {
      const Control* owner = nullptr;
      if (keyboard)
        for (const auto& c : controls)
          if (c.id == *keyboard) {
            owner = &c;
            break;
          }
      // Reached both when no id was given and when no control in the list has that id.
      if (!owner) return fmt::format("nothing has the keyboard (wanted {})", vask_base::quoted(check.text));
      if (owner->name == key) return Passed{};
      return fmt::format("{} has the keyboard, not {}", vask_base::quoted(owner->name), vask_base::quoted(check.text));
    }
    case CheckKind::Objects:
      if (pieces == check.count) return Passed{};
      return fmt::format("{} {}, not {}", pieces, "pieces", check.count);
    case CheckKind::ObjectsOver:
      if (pieces > check.count) return Passed{std::to_string(pieces)};
      return fmt::format("{} {}, not over {}", pieces, "pieces", check.count);
    case CheckKind::Selected:
      if (selected == check.count) return Passed{};
      return fmt::format("{} {}, not {}", selected, "selected", check.count);
    case CheckKind::Shown:
      if (matched(controls, key)) return Passed{};
      return fmt::format("{} isn't on screen", vask_base::quoted(check.text));
    case CheckKind::Hidden:
      if (!matched(controls, key)) return Passed{};
      return fmt::format("{} is still on screen", vask_base::quoted(check.text));
    case CheckKind::Contains:
      if (containing(controls, key)) return Passed{};
      return fmt::format("no text on screen contains {}", vask_base::quoted(check.text));
    case CheckKind::Lacks:
      if (const Control* c = containing(controls, key)) return fmt::format("{} is on screen", vask_base::quoted(c->name));
      return Passed{};
    case CheckKind::Disabled:
      for (const auto& c : controls) {
        // Only the name counts here, not the value, and a control without a rect is passed over;
        // the first one left decides.
        if (c.name != key || !c.rect) continue;
        if (c.disabled) return Passed{};
        return fmt::format("{} can be used", vask_base::quoted(check.text));
      }
      return fmt::format("{} isn't on screen", vask_base::quoted(check.text));
    case CheckKind::Value:
      return value_check(check, controls);
    case CheckKind::Saved:
    case CheckKind::Unsaved:
      return doesnt_say("whether its work is saved");
    case CheckKind::File: {
      std::error_code ec;
      // file_size refuses a folder: the size the file system gives one is no bytes written.
      const auto size = std::filesystem::file_size(check.text, ec);
      // On an error file_size returns the largest uintmax_t, not 0, so ec has to be tested as well
      // for a missing file to fail.
      if (!ec && size != 0) return Passed{fmt::format("{} bytes", size)};
      return fmt::format("{} wasn't written", check.text);
    }
    case CheckKind::Tool:
      return doesnt_say("which tool is active");
    case CheckKind::Toast:
      return fmt::format("no message saying {}; showing: []", vask_base::quoted(check.text));
    case CheckKind::Font:
      return std::string("no lettering is selected");
    case CheckKind::Tabs:
      return doesnt_say(fmt::format("how many {} there are", "documents open"));
    case CheckKind::Front:
      return doesnt_say("which document is in front");
    case CheckKind::Menu:
      // Tests that there is an answer, not what it is: an unticked item holds false and still
      // passes.
      if (platform.menu_item(check.text)) return Passed{};
      return fmt::format("the menu bar has no {}", vask_base::quoted(check.text));
    case CheckKind::Checked:
    case CheckKind::Unchecked: {
      auto ticked = platform.menu_item(check.text);
      if (!ticked) return fmt::format("the menu bar has no {}", vask_base::quoted(check.text));
      // An unticked item gives false; under Unchecked the right side is false too, so the two
      // agree and the check passes.
      if (*ticked == (check.kind == CheckKind::Checked)) return Passed{};
      return fmt::format("{} is {}", vask_base::quoted(check.text), *ticked ? "ticked" : "not ticked");
    }
    case CheckKind::Greyed: {
      auto enabled = platform.menu_item_enabled(check.text);
      if (!enabled) return fmt::format("the menu bar has no {}", vask_base::quoted(check.text));
      if (!*enabled) return Passed{};
      return fmt::format("{} can be chosen", vask_base::quoted(check.text));
    }
  }
  return std::string("unknown check");
}

}  // namespace vask_workflow::driver
