// vask/workflow/script.hpp: the workflow script language.
//
// A script is one step a line: click a control by its name, type text, drag on the sheet,
// run a command, check what the window shows. `parse` turns the text into numbered `Line`s
// or one message "line N: …" naming the first bad line. The application's parser is offered
// every line first (App::parse_step); what it leaves goes to the framework's own steps.
//
//   words      splits a line: double quotes group (no escapes), white space separates
//   expand     $NAME and ${NAME} from the environment
//   combo      "Cmd+Shift+Z" into modifiers and one of the toolkit's 145 keys
//   point      "x,y" in millimetres
//   run_step   the `run` line: a command id and its JSON parameters
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/toolkit/input.hpp"
#include "vask/toolkit/keys.hpp"

namespace vask_workflow {

class App;

namespace script {

using vask_toolkit::Key;
using vask_toolkit::Modifiers;

// A sheet position in millimetres.
struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class CheckKind : uint8_t {
  Focused, Objects, ObjectsOver, Selected, Shown, Hidden, Contains, Lacks, Disabled, Value,
  Saved, Unsaved, File, Tool, Toast, Font, Tabs, Front, Menu, Checked, Unchecked, Greyed,
};

// One `expect` check. `text` is the name, text or path; `text2` the wanted value of
// `value`; `count` the number of `objects`, `selected` and `tabs`.
struct Check {
  CheckKind kind = CheckKind::Shown;
  std::string text, text2;
  uint64_t count = 0;
  std::optional<double> within;
};

namespace step {
// click (1 click), double-click (2)
struct Click { std::string name; size_t index = 1; int clicks = 1; };
// tap, quick-tap
struct Tap { std::string name; size_t index = 1; bool quick = false; };
struct Press { std::string name; };
struct Focus { std::string name; };
struct KeyPress { Modifiers modifiers; Key key = Key::A; };
struct Type { std::string text; };
struct Set { std::string label, value; };
// click-at (primary, 1), right-click-at (secondary, 1), double-click-at (primary, 2)
struct ClickAt {
  Point at;
  Modifiers modifiers;
  vask_toolkit::PointerButton button = vask_toolkit::PointerButton::Primary;
  int clicks = 1;
};
struct HoverAt { Point at; Modifiers modifiers; };
struct Drag { Point from, to; Modifiers modifiers; bool hold = false; };
struct DragControl {
  enum class How : uint8_t { To, By, ToAngle };
  std::string name;
  How how = How::To;
  Point to;                // To: sheet mm
  float dx = 0, dy = 0;    // By: screen points
  double degrees = 0;      // ToAngle
  bool hold = false;
};
struct Release {};
struct Drop { std::vector<std::filesystem::path> paths; };
struct OpenInFinder { std::vector<std::filesystem::path> paths; };
struct Answer { std::optional<std::filesystem::path> path; };  // none: cancel
struct Menu { std::string name; };
struct CloseWindow {};
struct Terminate {};
struct Wait { std::string name; std::optional<double> seconds; };
struct WaitGone { std::string name; };
struct Hold { double seconds = 0; };
struct Screenshot { std::filesystem::path path; };
struct Expect { Check check; };
struct ExpectExit {};
struct Run { std::string id; vask_base::Node params; };
// The application's own step, opaque here; std::any copies it with its own copy.
struct Own { std::any value; };
}  // namespace step

using Step = std::variant<step::Click, step::Tap, step::Press, step::Focus, step::KeyPress,
                          step::Type, step::Set, step::ClickAt, step::HoverAt, step::Drag,
                          step::DragControl, step::Release, step::Drop, step::OpenInFinder,
                          step::Answer, step::Menu, step::CloseWindow, step::Terminate,
                          step::Wait, step::WaitGone, step::Hold, step::Screenshot,
                          step::Expect, step::ExpectExit, step::Run, step::Own>;

struct Line {
  Step step;
  std::string text;     // as written, comment cut and trimmed
  size_t number = 0;    // counting from 1; blank and comment lines count
};

// The script's lines, or the message of its first bad line ("line 3: unknown step clik").
// `app` may be null: then every line goes to the framework.
std::variant<std::vector<Line>, std::string> parse(std::string_view text, App* app = nullptr);

std::vector<std::string> words(std::string_view line);
std::string expand(std::string_view text);
std::variant<std::pair<Modifiers, Key>, std::string> combo(std::string_view text);
std::variant<Modifiers, std::string> modifiers(const std::vector<std::string>& words);
std::variant<Point, std::string> point(std::string_view text);
std::variant<std::pair<std::string, vask_base::Node>, std::string> run_step(std::string_view line);

// The text with its comment (from the first " #" outside double quotes) cut off.
std::string_view cut_comment(std::string_view line);
// A decimal number in the usual text form (an optional leading "+"); beyond the double range,
// infinity or zero.
std::optional<double> read_number(std::string_view text);
// A seconds figure a duration can hold: finite and not negative.
std::optional<double> seconds(std::string_view text);

}  // namespace script
}  // namespace vask_workflow
