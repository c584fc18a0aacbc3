// The keyboard of the built program under real X input: xdotool types into the window of a
// run on the test's own X server, beside the same steps sent by a workflow script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/program.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/image.hpp"

namespace corvel_gui::testing {
namespace {

namespace fixture = corvel_core::pipeline::testing;
using namespace std::chrono_literals;

constexpr const char* kXdotool = "/usr/bin/xdotool";

// A child with these variables and this output file, ended (if it still runs) when it goes.
class Child {
 public:
  Child(const fs::path& exe, std::vector<std::string> args, std::map<std::string, std::string> env,
        const fs::path& out) {
    std::vector<std::string> pairs;
    for (auto& [k, v] : env) pairs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& p : pairs) envp.push_back(p.data());
    envp.push_back(nullptr);
    std::string program = exe.string();
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(o, 2);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once it ended within the limit (-1: killed by a signal); none otherwise.
  std::optional<int> wait(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < until) {
      int ws = 0;
      if (waitpid(pid_, &ws, WNOHANG) == pid_) {
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  bool running() { return !wait(0s); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs xdotool on the display with these arguments; its exit status.
int xdotool(const std::string& display, std::vector<std::string> args, const fs::path& log) {
  Child c(kXdotool, std::move(args), {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}}, log);
  return c.wait(60s).value_or(-2);
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// corvel-gui on the test's X server in the background, its output gathered in one file.
class Keys : public OnXvfb {
 protected:
  void SetUp() override {
    OnXvfb::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
  }

  std::unique_ptr<Child> start(const Scratch& dir, std::map<std::string, std::string> env) {
    env["DISPLAY"] = x_->display();
    env.try_emplace("CORVEL_GUI_SIZE", "1500x940");
    env.try_emplace("PATH", "/usr/bin:/bin");
    env.try_emplace("HOME", (dir / "home").string());
    env.try_emplace("TMPDIR", (dir / "tmp").string());
    env.try_emplace("CORVEL_USER_DIR", (dir / "user").string());
    env.try_emplace("CORVEL_HOME", VASK_SOURCE_DIR);
    env.try_emplace("CORVEL_UPDATE_SERVER", "http://127.0.0.1:9");
    env.try_emplace("CORVEL_UPDATE_FEED", "http://127.0.0.1:9/updates.json");
    out_ = dir / "output";
    return std::make_unique<Child>(CORVEL_GUI_EXE, std::vector<std::string>{}, std::move(env), out_);
  }
  std::string output() const { return fs::exists(out_) ? vask_base::read_file(out_) : std::string(); }

  // Real X input to the window: found by its title, given the keyboard, then the steps.
  void x(const Scratch& dir, std::vector<std::string> args) {
    const fs::path log = dir / "xdotool.log";
    ASSERT_EQ(xdotool(x_->display(), std::move(args), log), 0) << (fs::exists(log) ? vask_base::read_file(log) : "");
  }
  void focus_window(const Scratch& dir) {
    ASSERT_TRUE(wait_for(
        [&] {
          return xdotool(x_->display(), {"search", "--onlyvisible", "--name", "Tavelon"}, dir / "xdotool.log") == 0;
        },
        120s))
        << "no window";
    x(dir, {"search", "--onlyvisible", "--name", "Tavelon", "windowfocus"});
  }
  // Waits until the script has passed the step written `step`.
  void after_step(const std::string& step) {
    ASSERT_TRUE(wait_for(
        [&] {
          const std::string out = output();
          return out.find(step + "  [") != std::string::npos || out.find("driver: done") != std::string::npos;
        },
        240s))
        << output();
    ASSERT_EQ(output().find("FAIL"), std::string::npos) << output();
  }

  fs::path out_;
};

// A sheet of one piece at 10, 10 mm (50 × 25 mm), opened as the window starts.
std::map<std::string, std::string> with_sheet(const Scratch& dir) {
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  sheet.name = "keys";
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  return env;
}

// A number field that has the keyboard keeps End, Backspace, the arrows, digits and Ctrl+Z:
// the piece stays, doesn't move, the canvas doesn't zoom and the sheet isn't undone.
TEST_F(Keys, ANumberFieldKeepsItsKeys) {
  const std::string setup = "wait Gap 120;click-at 35,22;expect selected 1;click Gap;expect focused Gap";
  // A script passes the person's input on only while it holds.
  const std::string checks =
      ";expect value Gap 12.2;expect objects 1;expect selected 1;expect value \"Position x\" 10;"
      "expect value \"Position y\" 10";
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real ? "xdotool" : "script");
    Scratch dir("keys-number");
    auto env = with_sheet(dir);
    env["CORVEL_GUI_SCREENSHOT"] = (dir / "shot.png").string();
    env["CORVEL_GUI_SCRIPT"] =
        setup +
        (real ? ";hold 10" : ";key End;key Backspace;key Backspace;key Backspace;key Backspace;type 12;key Up;key Right;key Ctrl+Z;key Enter") +
        checks;
    auto run = start(dir, env);
    if (real) {
      after_step("expect focused Gap");
      focus_window(dir);
      x(dir, {"key", "--delay", "20", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
      x(dir, {"type", "--delay", "20", "12"});
      x(dir, {"key", "--delay", "20", "Up", "Right", "ctrl+z", "Return"});
    }
    ASSERT_EQ(run->wait(300s), 0) << output();
    EXPECT_NE(output().find("driver: done\n"), std::string::npos) << output();
  }
}

// Typed at a barcode scanner's speed and more, the whole name is in the field before Ctrl+R
// RIPs under it: the PRN, its job line and the field say BATCH-5512.
TEST_F(Keys, CtrlRRipsUnderTheWholeTypedName) {
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real ? "xdotool" : "script");
    Scratch dir("keys-rip");
    auto env = with_sheet(dir);
    env["CORVEL_GUI_SCREENSHOT"] = (dir / "shot.png").string();
    env["CORVEL_GUI_SCRIPT"] = std::string("wait \"Job name\" 120;click \"Job name\";expect focused \"Job name\"") +
                               (real ? ";hold 10" : ";key Ctrl+A;type BATCH-5512;key Ctrl+R") +
                               ";wait \"Show in folder\" 240;expect value \"Job name\" BATCH-5512";
    auto run = start(dir, env);
    if (real) {
      after_step("expect focused \"Job name\"");
      focus_window(dir);
      x(dir, {"key", "ctrl+a"});
      x(dir, {"type", "--delay", "20", "BATCH-5512"});
      x(dir, {"key", "ctrl+r"});
    }
    ASSERT_EQ(run->wait(300s), 0) << output();
    EXPECT_TRUE(fs::exists(dir / "out" / "BATCH-5512.prn")) << output();
    ASSERT_TRUE(fs::exists(dir / "out" / "jobs.jsonl")) << output();
    const std::string queue = vask_base::read_file(dir / "out" / "jobs.jsonl");
    EXPECT_NE(queue.find("BATCH-5512.prn"), std::string::npos) << queue;
  }
}

// The save dialog has the keyboard as it opens: the path typed at 20 ms a key is all in its
// field, and Enter there saves under it.
TEST_F(Keys, TheSaveDialogTakesTheKeyboardAndItsButtonsTheirKeys) {
  Scratch dir("keys-dialog");
  fs::create_directories(dir / "saved");
  auto run = start(dir, with_sheet(dir));
  focus_window(dir);
  std::this_thread::sleep_for(3s);  // the sheet opened and drawn
  struct Way {
    std::string name;
    std::vector<std::string> keys;
  } ways[] = {
      {"by-enter", {"Return"}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const fs::path want = dir / "saved" / (w.name + "-with-a-long-name.dtfjob");
    x(dir, {"key", "ctrl+s"});
    std::this_thread::sleep_for(500ms);  // the sheet opens with its field
    x(dir, {"key", "ctrl+a"});
    x(dir, {"type", "--delay", "20", want.string()});
    std::vector<std::string> keys{"key", "--delay", "40"};
    keys.insert(keys.end(), w.keys.begin(), w.keys.end());
    x(dir, keys);
    EXPECT_TRUE(wait_for([&] { return fs::exists(want); }, 60s)) << output();
    ASSERT_TRUE(run->running()) << output();
  }
  // Nothing else was saved: no path typed only in part.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "saved")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Scripted clipboard and undo keys work in a text field as the person's do: Ctrl+A, Ctrl+C,
// Ctrl+V (a paste is one undo step), Ctrl+Z, Ctrl+Shift+Z, Ctrl+X.
TEST_F(OnXvfb, ScriptedClipboardAndUndoKeysWorkInATextField) {
  Scratch dir("keys-clipboard");
  auto env = with_sheet(dir);
  env["CORVEL_GUI_SCRIPT"] =
      "wait \"Job name\" 120;click \"Job name\";expect focused \"Job name\";key Ctrl+A;type abc;"
      "key Ctrl+A;key Ctrl+C;key End;key Ctrl+V;expect value \"Job name\" abcabc;"
      "key Ctrl+Z;expect value \"Job name\" abc;key Ctrl+Shift+Z;expect value \"Job name\" abcabc;"
      "key Ctrl+A;key Ctrl+X;expect value \"Job name\" \"\";key Ctrl+V;expect value \"Job name\" abcabc;"
      "expect objects 1";
  const Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The sheet's number fields read expressions, and lengths in other units in millimetres.
TEST_F(OnXvfb, NumberFieldsReadExpressionsWithUnits) {
  Scratch dir("keys-expressions");
  auto env = with_sheet(dir);
  env["CORVEL_GUI_SCRIPT"] =
      "wait Gap 120;set Gap 10+5;expect value Gap 15;set Gap 1in;expect value Gap 25.4;"
      "set Gap (3+2)*2;expect value Gap 10;"
      "click-at 35,22;expect selected 1;set \"Width, all copies\" 2in;expect value \"Width, all copies\" 50.8";
  const Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The focus of each kind of control, in both looks, for a person to look at: a card, an
// icon button, a number field, a text field, a dropdown, a check box and a workspace segment.
TEST_F(OnXvfb, EveryKindOfControlShowsItsFocus) {
  const std::vector<std::pair<std::string, std::string>> controls = {
      {"card", "Select art"},   {"icon-button", "One more copy of art"}, {"number", "Gap"},
      {"text", "Job name"},     {"dropdown", "Print"},                   {"check", "Knock out black (dark garments)"},
      {"segment", "Proof"},
  };
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    Scratch dir("keys-focus");
    auto env = with_sheet(dir);
    env["CORVEL_GUI_SIZE"] = "1500x940";
    env["CORVEL_GUI_THEME"] = look;
    std::string script = "wait Gap 120;click-at 35,22;expect selected 1";
    for (const auto& [kind, name] : controls)
      script += ";focus \"" + name + "\";expect focused \"" + name + "\";screenshot " +
                (dir / ("focus-" + kind + ".png")).string();
    env["CORVEL_GUI_SCRIPT"] = script;
    const Outcome r = shot(dir, dir / "shot.png", env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> kinds;
    for (const auto& c : controls) kinds.push_back(c.first);
    for (const std::string& kind : kinds) {
      const fs::path png = dir / ("focus-" + kind + ".png");
      ASSERT_TRUE(fs::exists(png)) << kind;
      const vask_toolkit::ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
      EXPECT_EQ(img.width, 1500) << kind;
      fs::copy_file(png, screenshots_dir() / ("focus-" + kind + "-" + look + ".png"),
                    fs::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
}  // namespace corvel_gui::testing
