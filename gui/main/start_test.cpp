#include "gui/main/start.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/app/app.hpp"
#include "vask/base/error.hpp"
#include "gui/main/icon.hpp"
#include "gui/testing/scratch.hpp"
#include "gui/testing/theme_kept.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::main {
namespace {

namespace fs = std::filesystem;

TEST(CoreLog, EventsAsTheAppLogWritesThem) {
  using corvel_core::jobs::LogEvent;
  using corvel_core::jobs::LogLevel;
  struct Case {
    LogEvent event;
    // None means the event must not reach the log at all, which is different from an empty line.
    std::optional<std::string> line;
  };
  // The fields follow the message in the order they were given, not sorted: "job" comes before
  // "film_mm" in the second case.
  const Case cases[] = {
      {{LogLevel::Warn, "corvel_core::color", "passing CMYK through unchanged", {}},
       "WARN corvel_core::color: passing CMYK through unchanged"},
      {{LogLevel::Info, "corvel_core::hotfolder", "ripped a.prn", {{"job", "a"}, {"film_mm", "120"}}},
       "INFO corvel_core::hotfolder: ripped a.prn job=a film_mm=120"},
      {{LogLevel::Error, "corvel_core::api", "API job failed: no printer", {}},
       "ERROR corvel_core::api: API job failed: no printer"},
      {{LogLevel::Debug, "corvel_core::input", "raw TIFF read failed", {}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core_log_line(c.event), c.line) << c.event.message;
}

TEST(SaveScreenshot, TheFormatIsTheOneTheExtensionNames) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvel-shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vask_toolkit::ColorImage image;
  image.width = 3;
  image.height = 2;
  // Four bytes a pixel, 24 in all. The alpha is 200 as well, so the JPEG case also covers a
  // picture that isn't opaque, though JPEG has no alpha channel.
  image.rgba.assign(3 * 2 * 4, 200);
  const struct {
    const char* name;
    std::string magic;  // the first bytes from `at`; empty: refused with `why`
    // WebP needs the offset: its file starts with "RIFF" and a four-byte size, so "WEBP" stands at
    // byte 8. The upper-case "b.JPG" shows that the extension's case doesn't matter.
    size_t at;
    const char* why;
  } cases[] = {
      {"a.png", "\x89PNG", 0, ""},
      {"b.JPG", "\xFF\xD8\xFF", 0, ""},
      {"c.webp", "WEBP", 8, ""},
      {"d.tiff", "II*", 0, ""},
      {"e.bmp", "", 0, "\".bmp\" is no picture format (.png, .jpg, .webp or .tif)"},
      {"f", "", 0, "it has no extension naming a picture format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    if (c.magic.empty()) {
      try {
        corvel_gui::main::save_screenshot(image, path);
        // Reached only when nothing was thrown; without it a format wrongly accepted would pass
        // unnoticed.
        ADD_FAILURE() << "saved";
      } catch (const vask_base::Error& e) {
        EXPECT_EQ(e.display(), c.why);
      }
      // The refusal has to come before the file is created, or an empty file would be left behind.
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    corvel_gui::main::save_screenshot(image, path);
    std::ifstream in(path, std::ios::binary);
    // Reads from the start of the file up to the end of the magic, 8 + 4 = 12 bytes for WebP. A
    // file shorter than that leaves zeros in the buffer, so the comparison fails instead of
    // reading past the end.
    std::string head(c.at + c.magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(c.at), c.magic);
  }
  std::filesystem::remove_all(dir);
}

TEST(InnerSize, WidthXHeightOrTheDefault) {
  // Both halves must parse to their last character as finite numbers above zero. "8e2" is a valid
  // height of 800, while "0x800" is no hexadecimal number here but a width of 0 and a height of
  // 800, hence the default. The last two values hold bytes that aren't valid UTF-8.
  struct Case {
    std::optional<std::string> value;
    vask_toolkit::Vec2 want;
  } cases[] = {
      {"1280x800", {1280, 800}},
      {"1280.5x8e2", {1280.5f, 800}},
      {std::nullopt, kDefaultSize},
      {"", kDefaultSize},
      {"1280X800", kDefaultSize},
      {"1280", kDefaultSize},
      {"x800", kDefaultSize},
      {"1280x", kDefaultSize},
      {"1280x800x2", kDefaultSize},  // split at the first x: the height "800x2" fails
      {"1280 x800", kDefaultSize},
      {"1280x800pt", kDefaultSize},
      {"nanx800", kDefaultSize},
      {"-5x800", kDefaultSize},
      {"0x800", kDefaultSize},
      {std::string("1280x800\xFF"), kDefaultSize},
      {std::string("\xC3\x28x800"), kDefaultSize},
  };
  for (const auto& c : cases) {
    const auto got = inner_size(c.value);
    EXPECT_EQ(got, c.want) << c.value.value_or("(unset)");
  }
}

TEST(AppIcon, TheEmbeddedPictureIsTheMarkAt256) {
  const vask_toolkit::ColorImage icon = vask_toolkit::decode_png(app_icon_png());
  // Fatal on purpose: the pixels read below, as far down as row 180, exist only if the picture has
  // this size.
  ASSERT_EQ(icon.width, 256);
  ASSERT_EQ(icon.height, 256);
  // Packs a pixel so that the constants below read as 0xRRGGBBAA. Each byte is widened before its
  // shift, because 0xC5 shifted by 24 doesn't fit a signed int.
  auto rgba = [&](int x, int y) {
    const uint8_t* p = icon.pixel(x, y);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  EXPECT_EQ(rgba(128, 76), 0x1FA8D6FFu);   // the top bar
  EXPECT_EQ(rgba(128, 180), 0xC5F200FFu);  // the bottom bar
  EXPECT_EQ(rgba(30, 128), 0x1A1D21FFu);
  // Only the alpha is compared, since the colour of a fully transparent pixel is never seen.
  EXPECT_EQ(rgba(1, 1) & 0xFF, 0u);  // the rounded corner lets the desktop through
}

TEST(Flags, SetMeansPresentEvenEmpty) {
  // Cleared before every case, so neither the caller's environment nor the case before can set a
  // flag.
  const char* vars[] = {"CORVEL_GUI_THEMES", "CORVEL_GUI_BACKGROUND", "CORVEL_GUI_SCREENSHOT", "CORVEL_GUI_SIZE",
                        "CORVEL_GUI_SCRIPT"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* v : vars) {
    // Copied into a string because the pointer from getenv may not survive a later setenv or
    // unsetenv.
    saved[v] = std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt;
    unsetenv(v);
  }
  struct Case {
    // The values hardly matter, only that the variable is present: "0" for the background still
    // turns it on. A size, a script or a screenshot each make the run scripted.
    std::vector<std::pair<const char*, const char*>> set;
    bool themes, background, scripted;
  } cases[] = {
      {{}, false, false, false},
      {{{"CORVEL_GUI_THEMES", ""}}, true, false, false},
      {{{"CORVEL_GUI_BACKGROUND", ""}}, false, true, false},
      {{{"CORVEL_GUI_SIZE", "1280X800"}}, false, false, true},  // a size that doesn't parse still scripts
      {{{"CORVEL_GUI_SIZE", "\xFF"}}, false, false, true},
      {{{"CORVEL_GUI_SCRIPT", ""}}, false, false, true},
      {{{"CORVEL_GUI_SCREENSHOT", "a.png"}, {"CORVEL_GUI_BACKGROUND", "0"}}, false, true, true},
  };
  for (const auto& c : cases) {
    for (const char* v : vars) unsetenv(v);
    for (const auto& [k, v] : c.set) setenv(k, v, 1);
    const Flags f = Flags::from_env();
    EXPECT_EQ(f.list_themes, c.themes) << c.set.size();
    EXPECT_EQ(f.background, c.background) << c.set.size();
    EXPECT_EQ(f.scripted, c.scripted) << c.set.size();
  }
  // A variable that was absent is removed again rather than set to empty text, which would count
  // as present.
  for (auto& [k, v] : saved) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
}

struct Scratch : corvel_gui::Scratch {
  Scratch() : corvel_gui::Scratch("start") {}
};

TEST(StorePath, TheUserFolderOrOurOwnTemporaryFolder) {
  Scratch dir;
  const std::string tmp = (dir / "tmp").string();
  fs::create_directories(tmp);
  const char* old_tmp = std::getenv("TMPDIR");
  // The text is copied before the variable changes; after that old_tmp serves only to tell whether
  // it was set.
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  const char* old_user = std::getenv("CORVEL_USER_DIR");
  const std::string saved_user = old_user ? old_user : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("CORVEL_USER_DIR", (dir / "user").c_str(), 1);

  EXPECT_EQ(store_path(false), dir / "user" / "corvel");
  const fs::path scripted = store_path(true);
  EXPECT_EQ(scripted.filename(), "corvel-gui-test");
  // Two levels up, because a private folder stands between the temporary folder and the store.
  EXPECT_EQ(scripted.parent_path().parent_path(), fs::path(tmp));
  struct stat st {};
  ASSERT_EQ(stat(scripted.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // nobody else may enter, so nobody can plant the store

  // A folder someone else could have made is refused: no store at all.
  fs::remove_all(scripted.parent_path());
  fs::create_directories(scripted.parent_path());
  // Set explicitly because the mode given at creation is narrowed by the umask; this makes it
  // exactly 0777.
  fs::permissions(scripted.parent_path(), fs::perms::all);
  EXPECT_EQ(store_path(true), fs::path());

  old_tmp ? setenv("TMPDIR", saved_tmp.c_str(), 1) : unsetenv("TMPDIR");
  old_user ? setenv("CORVEL_USER_DIR", saved_user.c_str(), 1) : unsetenv("CORVEL_USER_DIR");
}

// A Links writing to files, with PATH pointing at `bin` while it opens.
struct LinkRun {
  std::string out, err;
};
// The order matters: PATH changes before anything is opened, the Links is destroyed while its
// streams are still open, and the files are read only after fclose has flushed them.
LinkRun open_links(const std::vector<std::string>& links, bool print_only, const fs::path& bin) {
  Scratch files;
  FILE* out = std::fopen((files / "out").c_str(), "w+");
  FILE* err = std::fopen((files / "err").c_str(), "w+");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Replaces PATH instead of extending it, so the desktop's real xdg-open can't be found and a
  // folder without the script means no opener.
  setenv("PATH", bin.c_str(), 1);
  {
    Links l(out, err, print_only);
    l.open(links);
  }
  setenv("PATH", old_path.c_str(), 1);
  std::fclose(out);
  std::fclose(err);
  return {vask_base::read_file(files / "out"), vask_base::read_file(files / "err")};
}

TEST(Links, OnlyHttpsAndMailtoAndTheLinkIsTheOpenersOneArgument) {
  Scratch dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "empty");
  const fs::path calls = dir / "calls";
  fs::create_directories(calls);
  {
    // Each call leaves one whole file: its argument count and arguments.
    std::ofstream s(dir / "bin" / "xdg-open");
    s << "#!/bin/sh\nPATH=/usr/bin:/bin\nf='" << (calls / "call").string() << ".'$$\n"
      << "{ printf '%s|' \"$#\" \"$@\"; } > \"$f.part\" && mv \"$f.part\" \"$f\"\n";
  }
  auto recorded = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(calls))
      if (e.path().extension() != ".part") out.push_back(vask_base::read_file(e.path()));
    // Sorted because neither the openers' finishing order nor the directory's listing order is
    // fixed.
    std::sort(out.begin(), out.end());
    return out;
  };
  // A newly written file has no execute permission, and without it the script couldn't be started.
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);

  // Printed, not opened.
  auto printed = open_links({"https://x", "mailto:a@b", "http://x"}, true, dir / "bin");
  EXPECT_EQ(printed.out, "open-url: https://x\nopen-url: mailto:a@b\n");
  EXPECT_EQ(printed.err, "not opening http://x: only https and mailto links are opened\n");
  EXPECT_TRUE(recorded().empty());

  // Opened: one argument each, shell characters and all.
  const std::string tricky = "https://x/a b;$(touch " + (dir / "pwned").string() + ")&'\"";
  // If a shell ever interpreted the link, its $(touch …) would create the "pwned" file looked for
  // below.
  auto opened = open_links({"https://x", tricky, "file:///x", "mailto:a@b"}, false, dir / "bin");
  EXPECT_EQ(opened.out, "");
  EXPECT_EQ(opened.err, "not opening file:///x: only https and mailto links are opened\n");
  // The openers are not waited for: wait here until all three have been called.
  std::vector<std::string> got = recorded();
  // Waits at most 1000 × 20 ms, about 20 seconds, and then lets the comparison below fail with
  // whatever has arrived.
  for (int i = 0; i < 1000 && got.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = recorded();
  }
  std::vector<std::string> want = {"1|https://x|", "1|" + tricky + "|", "1|mailto:a@b|"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fs::exists(dir / "pwned"));

  // No opener to start.
  auto missing = open_links({"https://x"}, false, dir / "empty");
  EXPECT_EQ(missing.err, "could not open https://x: No such file or directory (os error 2)\n");
}

TEST(App, TakesTheFramesLinksAndTheScreenshotAfter31Frames) {
  const ThemeKept kept;  // first: the Apps here leave their theme on the thread
  vask_toolkit::testing::Harness h({400, 300});
  std::vector<std::string> links;
  std::vector<uint64_t> shots;
  app::Hooks hooks;
  hooks.open_links = [&](const std::vector<std::string>& l) { links.insert(links.end(), l.begin(), l.end()); };
  // Declared before the App exists because the screenshot hook captures it by reference; the hook
  // may run only once it has been filled in.
  std::unique_ptr<app::App> a;
  hooks.screenshot = [&](vask_toolkit::Context&, bool) { shots.push_back(a->frames()); };
  app::StartInput shot_run;
  // Stands in for the process environment, so this test has no variables to set and restore.
  shot_run.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_SCREENSHOT") return "shot.png";
    return std::nullopt;
  };
  a = std::make_unique<app::App>(h.ctx(), app::Saved{}, hooks, shot_run);
  bool ask = true;
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    // As a click asks it: in the frame's first pass only (a pass run again sees no input; the
    // setup sheet's first showing runs one).
    if (ask && ctx.pass_in_frame() == 0) ctx.open_url("https://example.com/a");
    a->frame_ui(ctx);
  });
  auto first = h.run();
  EXPECT_TRUE(first.output.platform.open_urls.empty());  // the toolkit is left nothing to open
  EXPECT_EQ(first.output.repaint_delay, 0);              // a screenshot run keeps drawing
  EXPECT_EQ(links, std::vector<std::string>{"https://example.com/a"});
  ask = false;
  // With the first frame this makes 41, well past the 31st, so a second screenshot or a repeated
  // link would show up below.
  for (int i = 0; i < 40; ++i) h.run();
  EXPECT_EQ(shots, std::vector<uint64_t>{31});
  EXPECT_EQ(links.size(), 1u);

  // Without a screenshot nothing is taken and nothing keeps the frames coming.
  app::StartInput plain_run;
  plain_run.env = [](std::string_view) { return std::optional<std::string>(); };
  // Shares the hooks with the first App, so a screenshot taken here would add to the same list and
  // raise its size above 1.
  app::App plain(h.ctx(), app::Saved{}, hooks, plain_run);
  h.set_context_ui([&](vask_toolkit::Context& ctx) { plain.frame_ui(ctx); });
  for (int i = 0; i < 40; ++i) h.run();
  EXPECT_EQ(shots.size(), 1u);
  // More than a second until the next repaint, against 0 in the screenshot run, shows that the App
  // has come to rest.
  EXPECT_GT(h.run().output.repaint_delay, 1);
}

}  // namespace
}  // namespace corvel_gui::main
