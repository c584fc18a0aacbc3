// gui/workflow/steps.hpp: the application's own script steps, as read from a line.
//
//   Step      one step: its kind and a payload of a few words, numbers and flags
//   Cutter    "cutter": the simulator (with a pace), the real cutter, a library id, a share
//   Answer    "answer": the calibration wizard's answers; debug_text is its debug form,
//             as in Numbers([1.0, 3.0])
//   Update    "update": check, open, or fake with a state word
//   parse     a line's words to a step, not one of ours (the framework reads it), or the
//             reader's error ("x: missing an argument")
//   limit     the seconds a step may run
//   note      prints "driver:   {text}" and passes with the text
//   holds     a check: prints its description, passes with it or fails "{reason} ({description})"
//   quoted    a text as one word of a script line: double quotes inside become apostrophes
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/workflow/app.hpp"

namespace corvel_gui::workflow {

struct Cutter {
  struct Sim {
    double pace;  // 0 when not given
  };
  struct Real {};
  struct Id {
    std::string id;
  };
  struct Share {
    std::string path;
  };
  std::variant<Sim, Real, Id, Share> is;
};

struct Answer {
  struct Yes {};
  struct No {};
  struct Done {};
  struct Skip {};
  struct Numbers {
    std::vector<double> values;
  };
  struct Order {
    std::vector<size_t> picks;
  };
  struct File {
    std::string path;
  };
  std::variant<Yes, No, Done, Skip, Numbers, Order, File> is;
};
std::string debug_text(const Answer& answer);

struct Update {
  enum class What : uint8_t { Check, Open, Fake };
  What what = What::Check;
  std::string state;
};

enum class Kind : uint8_t {
  Wait, Click, Key, Menu, Shot, DragPiece, ResizePiece, Snapshot, ExpectSame, ExpectDiffers,
  ExpectMoved, ExpectTab, ExpectPieces, ExpectItems, ExpectLength, Tab, Reopen, Backdrop, Log,
  WaitIdle, WaitFile, ExpectFile, ExpectZoom, ExpectFit, ExpectJobs, ExpectJob, ExpectStatus,
  ExpectRipRunning, ExpectHot, MarkProofs, ExpectNewProof, MarkInspector, ExpectInspectorSame,
  Media, Marks, Copy, Setup, Wizard, AnswerStep, ExpectStep, ExpectOpen, ExpectSetup, Once,
  UpdateStep, WaitUpdate, ExpectUpdate, ExpectUpdateDialog, CutterStep, ExpectCutOps, SendCut,
  WaitCut, ExpectCut, ExpectCutFile, CutAt, Knife, CutJob, CutChart,
};

// Which fields a kind reads: `text` and `text2` the names, paths and words (a tab's name,
// the marks' kind, a key combination); `count` frames, indexes and counts; `x`, `y` numbers
// (mm, percent, seconds); `rgb` a backdrop; `on` a flag.
struct Step {
  Kind kind = Kind::Wait;
  std::string text, text2;
  uint64_t count = 0;
  double x = 0, y = 0;
  std::array<uint8_t, 3> rgb{};
  bool on = false;
  Cutter cutter;
  Answer answer;
  Update update;
};

vask_workflow::ParseAnswer parse(const std::vector<std::string>& words);

double limit(const Step& step);

vask_workflow::StepOutcome note(std::string_view text);
vask_workflow::StepOutcome holds(bool condition, std::string_view description, std::string_view reason);
std::string quoted(std::string_view text);

}  // namespace corvel_gui::workflow
