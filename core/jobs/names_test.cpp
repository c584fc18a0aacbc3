#include "core/jobs/names.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "core/jobs/status.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/time.hpp"

namespace corvel_core::jobs {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// A producer writing a file: a descriptor of its own with the shared lock the PRN sink takes.
class Held {
 public:
  explicit Held(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) { ::flock(fd_, LOCK_SH); }
  Held(Held&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Held& operator=(Held&&) = delete;
  ~Held() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

TEST(SafeName, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"../My Job (1).png", "My-Job--1--png"},
      {"Caf\xc3\xa9", "Caf"},
      {"***", "job"},
      {"", "job"},
      {"-a-b-", "a-b"},
      {"run_7-B", "run_7-B"},
      {"a b", "a-b"},
      {"a\xe2\x82\xac" "b", "a-b"},  // one character of three bytes gives one "-"
      {"a\xff" "b", "a-b"},          // a stray byte counts as one character
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_name(in), want) << in;
}

TEST(UniqueName, LooksForEveryFileOfAJob) {
  struct Case {
    std::vector<std::string> files;
    std::string wanted, want;
  };
  const Case cases[] = {
      {{"job.prn", "job-2.prn"}, "job", "job-3"},
      {{"job.json", "job.preview.png"}, "job", "job-2"},
      {{"job.prn.part", "job-2.cut.svg", "job-3.plt"}, "job", "job-4"},
      {{"job.txt", "job-x.prn"}, "job", "job"},
      {{"My-Job.prn"}, "My Job", "My-Job-2"},
      {{"a-reprint.prn"}, "a-reprint", "a-reprint-2"},
      {{}, "***", "job"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<Held> producers;
    for (const auto& f : c.files) {
      write_file(dir / f, "x");
      if (f.ends_with(".prn.part")) producers.emplace_back(dir / f);  // its producer is alive
    }
    EXPECT_EQ(unique_name(dir.path(), c.wanted), c.want) << c.wanted;
  }
  EXPECT_EQ(unique_name("/nonexistent-folder-of-jobs", "a"), "a");
}

// A part file keeps its name only while a producer holds it: a claim, or the PRN sink writing
// it. One nobody holds (its producer was killed) is removed and the name used again; a link by
// that name is neither followed nor removed.
TEST(PartFile, OnlyALiveProducerKeepsItsName) {
  enum class Holder { None, Claim, Writer, Link };
  struct Case {
    Holder holder;
    std::string want;
    bool part_left;  // by unique_name
  } cases[] = {
      {Holder::None, "job", false},
      {Holder::Claim, "job-2", true},
      {Holder::Writer, "job-2", true},
      {Holder::Link, "job-2", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path part = dir / "job.prn.part";
    PartClaim claim;
    std::optional<Held> writer;
    switch (c.holder) {
      case Holder::None: write_file(part, "half a PRN"); break;
      case Holder::Claim: claim = claim_part(dir.path(), "job"); break;
      case Holder::Writer:
        write_file(part, "");
        writer.emplace(part);
        break;
      case Holder::Link:
        write_file(dir / "elsewhere", "x");
        fs::create_symlink("elsewhere", part);
        break;
    }
    const int n = static_cast<int>(c.holder);
    EXPECT_EQ(unique_name(dir.path(), "job"), c.want) << n;
    EXPECT_EQ(fs::exists(fs::symlink_status(part)), c.part_left) << n;
    const auto [name, second] = claim_name(dir.path(), "job");
    EXPECT_EQ(name, c.want) << n;
    EXPECT_TRUE(second) << n;
    // Two live claims never share a name.
    EXPECT_FALSE(claim_part(dir.path(), name)) << n;
  }
}

// A run that starts removes the part files of every job nobody holds, whatever its name,
// with what such a job had put in place without its PRN; a live job's parts stay.
TEST(PartFile, DeadJobsPartsAreReclaimed) {
  TempDir dir;
  const PartClaim live = claim_part(dir.path(), "live");
  ASSERT_TRUE(live);
  write_file(dir / "live.json.part", "{");
  write_file(dir / "dead.prn.part", "a whole PRN");
  write_file(dir / "dead.preview.png.part", "png");
  fs::create_directories(dir / "dead.cut.part");
  write_file(dir / "dead.cut.part/dead.plt", "PU;");
  write_file(dir / "dead.json", "{}");  // put in place after its PRN part, just before it died
  write_file(dir / "orphan.json.part", "{");  // a part whose job has no PRN part any more
  write_file(dir / "kept.prn", "P");          // a finished job's files are not parts
  write_file(dir / "kept.json", "{}");
  write_file(dir / "kept.cut.part", "");       // ... its leftover part is
  write_file(dir / "notes.txt.part", "mine");  // not a job's
  reclaim_parts(dir.path());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"kept.json", "kept.prn", "live.json.part", "live.prn.part", "notes.txt.part"}));
  // The names are free again; the live one is not.
  EXPECT_EQ(unique_name(dir.path(), "dead"), "dead");
  EXPECT_EQ(unique_name(dir.path(), "live"), "live-2");
}

// An output folder that isn't UTF-8 is named as text when the part can't be made, each
// ill-formed byte one U+FFFD.
TEST(PartFile, AFolderThatIsntUtf8IsShownAsText) {
  TempDir dir;
  std::string message = "(no error)";
  try {
    (void)claim_part(dir / "gone\xe9", "job");
  } catch (const vask_base::Error& e) {
    message = e.display();
  }
  EXPECT_EQ(message, "creating " + (dir / "gone\uFFFD/job.prn.part").string() + ": No such file or directory (os error 2)");
}

TEST(CutCode, EightCharactersOfTheBase32Alphabet) {
  const std::regex form("^[a-z2-7]{8}$");
  std::set<char> used;
  std::set<std::string> codes;
  for (int i = 0; i < 2000; ++i) {
    const std::string c = random_code();
    ASSERT_TRUE(std::regex_match(c, form)) << c;
    used.insert(c.begin(), c.end());
    codes.insert(c);
  }
  EXPECT_EQ(used.size(), 32u);  // every character of the alphabet turns up
  EXPECT_EQ(codes.size(), 2000u);
}

TEST(CutCode, CodesInTheQueue) {
  TempDir dir;
  EXPECT_TRUE(codes_in(dir.path()).empty());
  const std::regex form("^[a-z2-7]{8}$");
  EXPECT_TRUE(std::regex_match(mint_code(dir.path()), form));
  write_file(dir / "jobs.jsonl",
             "{\"job\":\"a\",\"cut_code\":\"aaaaaaaa\"}\n"
             "\n"
             "{broken\n"
             "[\"cut_code\",\"notthis1\"]\n"
             "{\"cut_code\":7}\n"
             "{\"cut_code\":null}\n"
             "{\"job\":\"b\",\"cut_code\":\"bbbbbbbb\",\"cut_status\":\"cut\",\"updated_utc\":\"x\",\"update\":true}\r\n"
             "{\"cut_code\":\"cccccccc\"}");
  EXPECT_EQ(codes_in(dir.path()), (std::set<std::string>{"aaaaaaaa", "bbbbbbbb", "cccccccc"}));
}

TEST(FileSha256, DigestOrNone) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  write_file(dir / "empty", "");
  // FIPS 180-2 example and the digest of no bytes.
  EXPECT_EQ(file_sha256(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(file_sha256(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_sha256(dir / "missing"), std::nullopt);
  EXPECT_EQ(file_sha256(dir.path()), std::nullopt);  // a folder can't be read as a file
  // Asked to stop: none, whatever the file; not asked: the digest.
  std::atomic<bool> stop{true};
  EXPECT_EQ(file_sha256(dir / "abc", &stop), std::nullopt);
  EXPECT_EQ(file_sha256(dir / "empty", &stop), std::nullopt);
  stop = false;
  EXPECT_EQ(file_sha256(dir / "abc", &stop), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(NowUtc, Form) {
  EXPECT_TRUE(std::regex_match(now_utc(), std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))) << now_utc();
  EXPECT_EQ(vask_product::time::stamp_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(vask_product::time::stamp_utc(9 * 3600 + 5 * 60 + 7), "1970-01-01T09:05:07Z");
}

TEST(States, OnlyLowerCaseNamesRead) {
  EXPECT_EQ(vask_base::from_json<JobStatus>("\"printed\""), JobStatus::Printed);
  EXPECT_EQ(vask_base::from_json<CutStatus>("\"written\""), CutStatus::Written);
  EXPECT_EQ(vask_base::from_json<CutStatus>("{\"cut\":null}"), CutStatus::Cut);
  for (const char* bad : {"\"Done\"", "\"DONE\"", "\"finished\"", "1"})
    EXPECT_THROW(vask_base::from_json<JobStatus>(bad), vask_base::Error) << bad;
  EXPECT_THROW(vask_base::from_json<CutStatus>("\"Planned\""), vask_base::Error);
  EXPECT_EQ(vask_base::to_json(CutStatus::Failed), "\"failed\"");
}

}  // namespace
}  // namespace corvel_core::jobs
