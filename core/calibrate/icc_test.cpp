#include "core/calibrate/icc.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/calibrate/measure.hpp"
#include "core/calibrate/test_support.hpp"
#include "core/charts/chart.hpp"
#include "core/icc/describe.hpp"
#include "core/icc/test_profiles.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::calibrate {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_program;

std::string error_of(const auto& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

const char* kMeasurements =
    "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
    "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\n\"A 2\" 100 0 0 0 55 -37 -50\nEND_DATA\n";

// A stand-in colprof that records its arguments beside itself, one a line.
const char* kRecorder = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/args.txt\"\nexit 0\n";

TEST(FindArgyll, FolderOrderAndWhatCounts) {
  TempDir dir;
  for (const char* d : {"argyll", "dir-entry", "bin", "first"}) std::filesystem::create_directories(dir / d);
  std::filesystem::create_directories(dir / "dir-entry/colprof");  // a directory is passed over
  write_program(dir / "bin/colprof", kRecorder);
  const std::string path = (dir / "dir-entry").string() + "::" + (dir / "bin").string();
  {
    ScopedEnv argyll("CORVEL_ARGYLL", (dir / "argyll").string());  // set, but without colprof
    ScopedEnv p("PATH", path);
    EXPECT_EQ(find_argyll("colprof"), dir / "bin/colprof");
    EXPECT_EQ(find_argyll("profcheck"), std::nullopt);
  }
  {
    write_file(dir / "first/colprof", "not even executable");  // executability is not checked
    std::filesystem::create_symlink(dir / "first/colprof", dir / "argyll/colprof");
    ScopedEnv argyll("CORVEL_ARGYLL", (dir / "argyll").string());
    ScopedEnv p("PATH", path);
    EXPECT_EQ(find_argyll("colprof"), dir / "argyll/colprof");
  }
  {
    ScopedEnv argyll("CORVEL_ARGYLL", std::nullopt);
    ScopedEnv p("PATH", ":");
    EXPECT_EQ(find_argyll("colprof"), std::nullopt);
  }
}

// A stand-in colprof that records its arguments, and a copy of the .ti3 it was given, beside
// itself.
const char* kTi3Recorder =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/args.txt\"\n"
    "for a; do [ \"$prev\" = -O ] && out=$a; prev=$a; last=$a; done\ncp \"$last.ti3\" \"${0%/*}/seen.ti3\"\n"
    "printf icc > \"$out\"\nexit 0\n";

// The folders under `tmp`: the work folders build_icc left.
std::vector<std::filesystem::path> left_in(const std::filesystem::path& tmp) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) out.push_back(e.path());
  return out;
}

TEST(BuildIcc, RunsColprofWithItsArguments) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "profiles");
  std::filesystem::create_directories(dir / "tmp");
  write_program(dir / "bin/colprof", kTi3Recorder);
  write_file(dir / "m.txt", kMeasurements);
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  // A file that the naming beside the profile would have written over, or paired with.
  write_file(dir / "profiles/rezura.ti3", "stale");
  write_file(dir / "profiles/rezura.v2-film.ti3", "the user's own");
  const auto out = dir / "profiles/rezura.v2-film.icc";
  EXPECT_EQ(build_icc(dir / "m.txt", out, "Rezura 24\" roll"), out);
  const std::string args = read_file(dir / "bin/args.txt");
  // The argument keeps the quote that the .ti3's quoted DESCRIPTOR can't hold.
  const std::string head = "-v\n-qm\n-D\nRezura 24\" roll\n-O\n";
  ASSERT_TRUE(args.starts_with(head)) << args;
  // The profile is made, and the stem lies, in a work folder of its own, gone once colprof has
  // run; the profile is then put in place.
  const size_t built_end = args.find('\n', head.size());
  ASSERT_NE(built_end, std::string::npos) << args;
  const std::filesystem::path built = args.substr(head.size(), built_end - head.size());
  const std::filesystem::path stem = args.substr(built_end + 1, args.size() - built_end - 2);
  EXPECT_EQ(stem.filename(), "rezura.v2-film");
  EXPECT_EQ(built, stem.string() + ".icc");
  EXPECT_EQ(stem.parent_path().parent_path(), dir / "tmp");
  EXPECT_TRUE(left_in(dir / "tmp").empty());
  EXPECT_EQ(read_file(out), "icc");
  const std::string ti3 = read_file(dir / "bin/seen.ti3");
  EXPECT_NE(ti3.find("DESCRIPTOR \"Rezura 24' roll\"\n"), std::string::npos);
  EXPECT_NE(ti3.find("\nA_2 100.0000 0.0000 0.0000 0.0000 55.0000 -37.0000 -50.0000\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "profiles/rezura.ti3"), "stale");
  EXPECT_EQ(read_file(dir / "profiles/rezura.v2-film.ti3"), "the user's own");

  // A tab passes as it is; a NUL, which would cut the argument short, as a space.
  EXPECT_EQ(build_icc(dir / "m.txt", out, std::string("Film\troll\0 B", 12)), out);
  EXPECT_TRUE(read_file(dir / "bin/args.txt").starts_with("-v\n-qm\n-D\nFilm\troll  B\n-O\n"))
      << read_file(dir / "bin/args.txt");
  EXPECT_NE(read_file(dir / "bin/seen.ti3").find("DESCRIPTOR \"Film roll  B\"\n"), std::string::npos);
}

// colprof writes its -D text as the profile's ASCII description: it gets the ASCII form, as
// the measurements it reads do, and the profile it made then holds the text itself as its
// Unicode description beside that form. An ASCII description leaves colprof's profile as it is.
TEST(BuildIcc, TextOutsideAsciiKeepsItsCharacters) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "tmp");
  write_program(dir / "bin/colprof", std::string(kTi3Recorder).replace(std::string(kTi3Recorder).rfind("exit 0"), 6,
                                                                       "while [ \"$1\" != -O ]; do shift; done\n"
                                                                       "cp \"${0%/*}/made.icc\" \"$2\"\n"));
  // What colprof would make: a version 2 profile with an ASCII description.
  std::vector<uint8_t> made = icc::testing::cmyk_output_profile("from colprof");
  {
    cmsHPROFILE h = cmsOpenProfileFromMem(made.data(), static_cast<cmsUInt32Number>(made.size()));
    cmsSetProfileVersion(h, 2.4);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    made.resize(n);
    cmsSaveProfileToMem(h, made.data(), &n);
    cmsCloseProfile(h);
  }
  write_file(dir / "bin/made.icc", std::string(made.begin(), made.end()));
  write_file(dir / "m.txt", kMeasurements);
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  std::string long_e;
  for (int k = 0; k < 300; ++k) long_e += "é";
  const struct {
    std::string text, ascii;
  } cases[] = {
      {"Café ü", "Cafe u"},
      {long_e, std::string(300, 'e')},
      {"Plain film", "Plain film"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ascii);
    const auto out = dir / "film.icc";
    ASSERT_EQ(build_icc(dir / "m.txt", out, c.text), out);
    EXPECT_NE(read_file(dir / "bin/args.txt").find("\n-D\n" + c.ascii + "\n"), std::string::npos);
    EXPECT_NE(read_file(dir / "bin/seen.ti3").find("DESCRIPTOR \"" + c.ascii + "\"\n"), std::string::npos);
    const std::string bytes = read_file(out);
    const std::vector<uint8_t> profile(bytes.begin(), bytes.end());
    if (c.text == c.ascii) {
      EXPECT_EQ(profile, made);
      continue;
    }
    EXPECT_EQ(icc::describe_profile(profile), c.text);
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    ASSERT_NE(h, nullptr);
    std::string ascii(1000, '\0');
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", ascii.data(), static_cast<cmsUInt32Number>(ascii.size()));
    EXPECT_EQ(ascii.c_str(), c.ascii);
    cmsCloseProfile(h);
  }
}

TEST(BuildIcc, NeverWritesTheMeasurementFile) {
  // An instrument's own .ti3 (XYZ columns, keywords) beside the profile it is to give.
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "tmp");
  write_program(dir / "bin/colprof", kTi3Recorder);
  const std::string measured =
      "CTI3\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\nKEYWORD \"DEVICE_CLASS\"\n"
      "DEVICE_CLASS \"OUTPUT\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\n"
      "END_DATA_FORMAT\nBEGIN_DATA\n1 0 0 0 0 90 92 75\n2 100 0 0 0 15 22 50\nEND_DATA\n";
  write_file(dir / "meas.ti3", measured);
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  EXPECT_EQ(build_icc(dir / "meas.ti3", dir / "meas.icc", "d"), dir / "meas.icc");
  EXPECT_EQ(read_file(dir / "meas.ti3"), measured);
  EXPECT_NE(read_file(dir / "bin/seen.ti3").find("LAB_L"), std::string::npos);
  // A profile named as the measurement file would replace it.
  EXPECT_EQ(error_of([&] { build_icc(dir / "meas.ti3", dir / "./meas.ti3", "d"); }),
            fmt::format("the profile {} would replace the measurement file {}", (dir / "./meas.ti3").string(),
                        (dir / "meas.ti3").string()));
  EXPECT_EQ(read_file(dir / "meas.ti3"), measured);
}

TEST(BuildIcc, Failures) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "tmp");
  write_file(dir / "m.txt", kMeasurements);
  const auto out = dir / "p.icc";
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());
  ScopedEnv path("PATH", (dir / "empty").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());

  write_program(dir / "bin/colprof", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(error_of([&] { build_icc(dir / "m.txt", out, "d"); }), "colprof failed (exit status: 3)");
  EXPECT_FALSE(std::filesystem::exists(dir / "p.ti3"));
  EXPECT_TRUE(left_in(dir / "tmp").empty());

  write_program(dir / "bin/colprof", "#!/bin/sh\nkill -9 $$\n");
  EXPECT_EQ(error_of([&] { build_icc(dir / "m.txt", out, "d"); }), "colprof failed (signal: 9 (SIGKILL))");

  std::filesystem::remove(dir / "bin/colprof");
  write_file(dir / "bin/colprof", "#!/bin/sh\nexit 0\n");  // not executable
  EXPECT_EQ(error_of([&] { build_icc(dir / "m.txt", out, "d"); }),
            "running " + (dir / "bin/colprof").string() + ": Permission denied (os error 13)");
  EXPECT_TRUE(left_in(dir / "tmp").empty());

  // Without colprof the work folder stays, and the message names the .ti3 in it.
  std::filesystem::remove(dir / "bin/colprof");
  const std::string message = error_of([&] { build_icc(dir / "m.txt", out, "d"); });
  const auto kept = left_in(dir / "tmp");
  ASSERT_EQ(kept.size(), 1u);
  const std::filesystem::path ti3 = kept[0] / "p.ti3";
  EXPECT_EQ(message,
            "wrote " + ti3.string() +
                " but ArgyllCMS `colprof` was not found. Install ArgyllCMS (macOS: `brew install argyll-cms`; "
                "Windows: https://www.argyllcms.com/) or set CORVEL_ARGYLL to its bin folder, then run again");
  EXPECT_TRUE(std::filesystem::exists(ti3));
  std::filesystem::remove_all(kept[0]);

  // Bad measurements fail before anything is written.
  write_file(dir / "bad.txt", "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\nA 1 2 3\n");
  EXPECT_EQ(error_of([&] { build_icc(dir / "bad.txt", out, "d"); }),
            "reading " + (dir / "bad.txt").string() +
                ": measurement file has no CMYK_C column, which gives the cyan percentage each patch was printed with "
                "(its columns: SAMPLE_ID, LAB_L, LAB_A, LAB_B)");
  EXPECT_EQ(error_of([&] { build_icc(dir / "none.txt", out, "d"); }),
            "reading " + (dir / "none.txt").string() + ": No such file or directory (os error 2)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  std::filesystem::rename(dir / "bad.txt", dir / "caf\xe9.txt");
  const std::string odd = error_of([&] { build_icc(dir / "caf\xe9.txt", out, "d"); });
  EXPECT_EQ(odd.rfind("reading " + (dir / "caf\uFFFD.txt").string() + ": measurement file has no CMYK_C column", 0), 0u)
      << odd;
  EXPECT_TRUE(left_in(dir / "tmp").empty());
}

// A run that fails or is stopped leaves the profile there as it was (colprof empties the file it
// is to write first, as the real one does); a folder that isn't there fails before the
// measurements are read.
TEST(BuildIcc, AFailedOrStoppedRunLeavesTheProfileAsItWas) {
  TempDir dir;
  for (const char* d : {"bin", "tmp", "profiles"}) std::filesystem::create_directories(dir / d);
  write_file(dir / "m.txt", kMeasurements);
  const auto out = dir / "profiles/film.icc";
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  const std::string empties = "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\n: > \"$2\"\n";
  struct Case {
    std::string colprof, error;
  } cases[] = {
      {empties + "exit 1\n", "colprof failed (exit status: 1)"},
      {empties + "exit 0\n", "colprof ended without writing a profile"},
      {empties + "kill -9 $$\n", "colprof failed (signal: 9 (SIGKILL))"},
  };
  for (const Case& c : cases) {
    write_file(out, "the old profile");
    std::filesystem::remove(dir / "bin/colprof");
    write_program(dir / "bin/colprof", c.colprof.c_str());
    EXPECT_EQ(error_of([&] { build_icc(dir / "m.txt", out, "d"); }), c.error);
    EXPECT_EQ(read_file(out), "the old profile") << c.error;
    EXPECT_TRUE(left_in(dir / "tmp").empty()) << c.error;
  }

  // Stopped while colprof runs: colprof is ended, and the call with it.
  std::filesystem::remove(dir / "bin/colprof");
  write_program(dir / "bin/colprof",
                (empties + "echo $$ > \"${0%/*}/pid\"\nexec sleep 600\n").c_str());
  std::atomic<bool> stop{false};
  std::jthread stopper([&] {
    // Once colprof has started; a guard, not a time bound.
    for (int k = 0; k < 60000 && !std::filesystem::exists(dir / "bin/pid"); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
  });
  bool cancelled = false;
  try {
    build_icc(dir / "m.txt", out, "d", &stop);
  } catch (const vask_base::Cancelled&) {
    cancelled = true;
  }
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(read_file(out), "the old profile");
  EXPECT_TRUE(left_in(dir / "tmp").empty());
  const pid_t colprof = std::stoi(read_file(dir / "bin/pid"));
  EXPECT_NE(::kill(colprof, 0), 0) << "colprof still runs";

  EXPECT_EQ(error_of([&] { build_icc(dir / "missing.txt", dir / "nowhere/film.icc", "d"); }),
            "writing " + (dir / "nowhere/film.icc").string() + ": No such file or directory (os error 2)");
}

// The profile's writer names a file whose folder or name isn't UTF-8 as text, each ill-formed
// byte one U+FFFD, as the measurement reader does.
TEST(BuildIcc, NamesThatArentUtf8AreShownAsText) {
  TempDir dir;
  for (const char* d : {"bin", "empty", "tmp"}) std::filesystem::create_directories(dir / d);
  write_file(dir / "m\xe9.ti3", kMeasurements);
  ScopedEnv argyll("CORVEL_ARGYLL", (dir / "bin").string());  // no colprof in it
  ScopedEnv path("PATH", (dir / "empty").string());
  ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  const std::string at = dir.path().string();
  struct Case {
    const char* output;
    std::string shown;
  };
  const Case cases[] = {
      {"gone\xe9/film.icc", "writing " + at + "/gone\uFFFD/film.icc: No such file"},
      {"./m\xe9.ti3", "the profile " + at + "/./m\uFFFD.ti3 would replace the measurement file " + at + "/m\uFFFD.ti3"},
      // The work folder's copy of the measurements takes the profile's name.
      {"f\xe9.icc", "/f\uFFFD.ti3 but ArgyllCMS `colprof` was not found"},
  };
  for (const Case& c : cases) {
    const std::string message = error_of([&] { build_icc(dir / "m\xe9.ti3", dir / c.output, "d"); });
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    EXPECT_TRUE(vask_product::text::valid_utf8(message)) << message;
  }
  // And colprof's own path, when it can't be started.
  std::filesystem::create_directories(dir / "bin\xe9");
  write_file(dir / "bin\xe9/colprof", "#!/bin/sh\nexit 0\n");  // not executable
  ScopedEnv odd_argyll("CORVEL_ARGYLL", (dir / "bin\xe9").string());
  EXPECT_EQ(error_of([&] { build_icc(dir / "m\xe9.ti3", dir / "p.icc", "d"); }),
            "running " + at + "/bin\uFFFD/colprof: Permission denied (os error 13)");
}

TEST(ExitStatus, Wording) {
  EXPECT_EQ(exit_status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(exit_status_text(15), "signal: 15 (SIGTERM)");
  EXPECT_EQ(exit_status_text(11 | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

// An analytic printer: three absorption bands with dot gain, black in all of them, read as
// linear RGB reflectances and taken to L*a*b* (D50).
std::array<double, 3> ink_model(const std::array<float, 4>& percent) {
  const auto g = [&](size_t i) {
    const double v = percent[i] / 100.0;
    return v + 0.15 * v * (1 - v);
  };
  const double c = g(0), m = g(1), y = g(2), k = g(3);
  const double dr = 1.4 * c + 0.10 * m + 0.02 * y + 1.6 * k;
  const double dg = 0.25 * c + 1.3 * m + 0.08 * y + 1.6 * k;
  const double db = 0.05 * c + 0.45 * m + 1.1 * y + 1.6 * k;
  const double r = 0.02 + 0.88 * std::pow(10, -dr), gr = 0.02 + 0.88 * std::pow(10, -dg),
               b = 0.02 + 0.88 * std::pow(10, -db);
  const double X = 0.4360747 * r + 0.3850649 * gr + 0.1430804 * b;
  const double Y = 0.2225045 * r + 0.7168786 * gr + 0.0606169 * b;
  const double Z = 0.0139322 * r + 0.0971045 * gr + 0.7141733 * b;
  const auto f = [](double t) { return t > 0.008856451679035631 ? std::cbrt(t) : (t * 903.2962962962963 + 16) / 116; };
  const double fx = f(X / 0.9642), fy = f(Y), fz = f(Z / 0.8249);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The whole road with the real ArgyllCMS: about 20 s, labelled "slow" in CTest.
TEST(IccSlow, RealColprofBuildsAnOutputProfile) {
  ASSERT_TRUE(find_argyll("colprof").has_value()) << "ArgyllCMS colprof is not on PATH (Debian package argyll)";
  TempDir dir;
  std::string text =
      "CGATS.17\nORIGINATOR \"test\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A "
      "LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
  const auto patches = charts::profiling_patches();
  for (size_t i = 0; i < patches.size(); ++i) {
    const auto lab = ink_model(patches[i]);
    text += fmt::format("P{} {} {} {} {} {:.4f} {:.4f} {:.4f}\n", i + 1, patches[i][0], patches[i][1], patches[i][2],
                        patches[i][3], lab[0], lab[1], lab[2]);
  }
  text += "END_DATA\n";
  write_file(dir / "measured.txt", text);
  std::filesystem::create_directories(dir / "profiles");
  const auto out = dir / "profiles/test-film.icc";
  ASSERT_EQ(build_icc(dir / "measured.txt", out, "Test 24\" film"), out);

  cmsHPROFILE profile = cmsOpenProfileFromFile(out.c_str(), "r");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigCmykData);
  EXPECT_EQ(cmsGetPCS(profile), cmsSigLabData);
  char desc[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", desc, sizeof desc);
  EXPECT_STREQ(desc, "Test 24\" film");
  cmsCloseProfile(profile);

  const auto dump = testing::run({"iccdump", "-v", "3", out.string()});
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("Output"), std::string::npos) << dump.out.substr(0, 2000);
  EXPECT_NE(dump.out.find("CMYK"), std::string::npos);
  EXPECT_NE(dump.out.find("Lab"), std::string::npos);
  EXPECT_NE(dump.out.find("Test 24\" film"), std::string::npos);

  // The measurements as colprof read them, for profcheck (build_icc keeps no copy).
  write_ti3(cgats_cmyk_lab(parse_cgats(text)), "Test 24' film", dir / "profiles/test-film.ti3");
  const auto check = testing::run({"profcheck", (dir / "profiles/test-film.ti3").string(), out.string()});
  EXPECT_EQ(check.status, 0) << check.out;
  const size_t at = check.out.find("avg. = ");
  ASSERT_NE(at, std::string::npos) << check.out;
  const double avg = std::stod(check.out.substr(at + 7));
  EXPECT_LT(avg, 1.0) << check.out;
}

}  // namespace
}  // namespace corvel_core::calibrate
