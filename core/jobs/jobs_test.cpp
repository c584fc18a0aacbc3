/*
 * Pins down the text forms of a job: its safe name, its queue line, the queue file as read_queue
 * folds it, and the sidecar JSON. The queue tests write jobs.jsonl from queue_line output and raw
 * text, then compare the entries read back. The sidecar tests share one sample, which must survive
 * a read and a write byte for byte and from which the broken inputs are mostly derived.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// A character other than an ASCII letter, a digit, "_" or "-" turns into one "-", runs aren't
// merged, and dashes at both ends are dropped: "../My Job (1).png" passes through
// "---My-Job--1--png". When nothing is left, as with "***", the name is "job".
TEST(SafeName, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"../My Job (1).png", "My-Job--1--png"},
      {"Caf\xc3\xa9", "Caf"},
      {"***", "job"},
      {"", "job"},
      {"-a-b-", "a-b"},
      {"run_7-B", "run_7-B"},
      {"Summer Sale.png", "Summer-Sale-png"},
      {"a\xe2\x82\xac" "b", "a-b"},  // one character of three bytes, one "-"
      {"a\xff" "b", "a-b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_name(in), want) << in;
}

QueueEntry entry(std::string job) {
  QueueEntry e;
  e.job = std::move(job);
  e.created_utc = "2025-01-31T08:05:09Z";
  e.source = "corvel";
  return e;
}

// Unset prn, sidecar and error are written as null, while updated_utc, update and the cut fields
// are left out until they are set. Doubles keep a fraction, so 1250 is written as 1250.0.
TEST(QueueLine, CompactFormInKeyOrder) {
  QueueEntry e = entry("a\"b\n");
  e.prn = "/out/a.prn";
  e.film_length_mm = 1250;
  e.total_cost = 0.1;
  EXPECT_EQ(queue_line(e),
            "{\"job\":\"a\\\"b\\n\",\"created_utc\":\"2025-01-31T08:05:09Z\",\"status\":\"done\",\"prn\":\"/out/a.prn\","
            "\"sidecar\":null,\"film_length_mm\":1250.0,\"total_cost\":0.1,\"error\":null,\"source\":\"corvel\"}\n");
  e.update = true;
  e.updated_utc = "2025-02-01T00:00:00Z";
  e.cut_code = "abcdefgh";
  e.cut_status = CutStatus::Sent;
  const std::string line = queue_line(e);
  EXPECT_NE(line.find(",\"source\":\"corvel\",\"updated_utc\":\"2025-02-01T00:00:00Z\",\"update\":true,"
                      "\"cut_code\":\"abcdefgh\",\"cut_status\":\"sent\"}\n"),
            std::string::npos)
      << line;
  // JSON has no form for infinity, so the writer throws instead of producing a line.
  e.total_cost = std::numeric_limits<double>::infinity();
  EXPECT_THROW(queue_line(e), vask_base::Error);
}

std::string line_of(const QueueEntry& e) { return queue_line(e); }

TEST(ReadQueue, FoldsUpdatesIntoTheirJobs) {
  TempDir dir;
  QueueEntry a = entry("a"), b = entry("b"), b2 = entry("b");
  b.cut_code = "codeaaaa";
  b.cut_status = CutStatus::Planned;
  b.error = "first";
  QueueEntry status = b2;
  // This update has no updated_utc of its own; its created_utc becomes the job's updated_utc, as
  // checked below.
  status.update = true;
  status.status = JobStatus::Printed;
  status.created_utc = "2025-03-03T00:00:00Z";
  QueueEntry early = entry("c");  // an update before its job's line is dropped
  early.update = true;
  early.status = JobStatus::Failed;
  // Of the four raw job lines just the first counts, as a cut update for the later "b". The other
  // three name "a" and are dropped: one has update false and lacks a job's fields, one spells the
  // status "Done", one has update null.
  std::string text = line_of(early) + line_of(a) + "\n{broken\r\n" + line_of(b) + line_of(b2) + line_of(status) +
                     "{\"job\":\"b\",\"cut_code\":\"other123\",\"cut_status\":\"cut\",\"updated_utc\":\"U\",\"update\":true}\n"
                     "{\"job\":\"a\",\"cut_status\":\"cut\",\"updated_utc\":\"V\",\"update\":false}\n"
                     "{\"job\":\"a\",\"created_utc\":\"x\",\"status\":\"Done\",\"film_length_mm\":1,\"total_cost\":1,\"source\":\"s\"}\n"
                     "{\"job\":\"a\",\"created_utc\":\"x\",\"status\":\"done\",\"film_length_mm\":1,\"total_cost\":1,\"source\":\"s\",\"update\":null}\n" +
                     line_of(entry("c"));
  text.pop_back();  // a last line without its line feed counts too
  write_file(dir / "jobs.jsonl", text);

  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], a);
  EXPECT_EQ(q[1].job, "b");
  EXPECT_EQ(q[1].status, JobStatus::Done);
  EXPECT_EQ(q[1].error, "first");
  EXPECT_EQ(q[2].job, "b");  // the second "b" gets both updates
  EXPECT_EQ(q[2].status, JobStatus::Printed);
  EXPECT_EQ(q[2].updated_utc, "2025-03-03T00:00:00Z");
  EXPECT_EQ(q[2].cut_status, CutStatus::Cut);
  EXPECT_EQ(q[2].cut_code, "other123");
  EXPECT_EQ(q[2].cut_updated_utc, "U");
  EXPECT_EQ(q[3].job, "c");
  // Done, not Failed: the early update found no job to change.
  EXPECT_EQ(q[3].status, JobStatus::Done);
}

// A job that has a cut code keeps it when an update brings another; the second "b" in the test
// above had none and took "other123". An update without cut_error clears the earlier "jam".
TEST(ReadQueue, CutUpdateKeepsCodeAndClearsError) {
  TempDir dir;
  QueueEntry a = entry("a");
  a.cut_code = "keepcode";
  a.cut_status = CutStatus::Failed;
  a.cut_error = "jam";
  write_file(dir / "jobs.jsonl",
             line_of(a) + "{\"job\":\"a\",\"cut_code\":\"newcode2\",\"cut_status\":\"sent\",\"updated_utc\":\"W\",\"update\":true}\n");
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].cut_code, "keepcode");
  EXPECT_EQ(q[0].cut_status, CutStatus::Sent);
  EXPECT_EQ(q[0].cut_error, std::nullopt);
}

TEST(ReadQueue, MissingOrNonUtf8FileIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(read_queue(dir.path()).empty());
  // One invalid byte on a line of its own makes the whole file read as empty, the valid lines
  // around it included.
  write_file(dir / "jobs.jsonl", line_of(entry("a")) + "\xff\n" + line_of(entry("b")));
  EXPECT_TRUE(read_queue(dir.path()).empty());
}

// Indentation, key order and number forms must match what serialize writes, and the failure cases
// below search for exact pieces of this text.
const char* kSidecar = R"({
  "job": "Summer Sale.png",
  "created_utc": "2025-01-31T08:05:09Z",
  "prn": "/out/Summer-Sale-png.prn",
  "preview": null,
  "printer": "P",
  "media": "M",
  "color": "cmyk",
  "sources": [
    {
      "id": "i1",
      "path": "/art/a.png",
      "width_mm": 100.0,
      "height_mm": 50.5,
      "copies": 2,
      "sha256": null
    }
  ],
  "sheet_width_mm": 300.0,
  "film_length_mm": 120.0,
  "pieces": 2,
  "result": {
    "width_mm": 300.0
  },
  "layout": {
    "items": []
  },
  "device": {
    "xdpi": 720,
    "ydpi": 1440,
    "passes": 4,
    "mirror": false,
    "channels": []
  }
})";

TEST(Sidecar, ReadsAndWritesThePrettyForm) {
  const Sidecar s = Sidecar::deserialize(kSidecar);
  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_EQ(s.sources[0].path, "/art/a.png");
  EXPECT_EQ(s.device.ydpi, 1440u);
  EXPECT_EQ(s.serialize(), kSidecar);
}

TEST(Sidecar, ReadingFailures) {
  const std::string full = kSidecar;
  auto without = [&](const std::string& key_line) {
    std::string t = full;
    t.erase(t.find(key_line), key_line.size());
    return t;
  };
  const std::pair<std::string, std::string> cases[] = {
      {without("  \"layout\": {\n    \"items\": []\n  },\n"), "missing field `layout` at line "},
      {"{\"job\":\"a\",\"job\":\"b\"}", "duplicate field `job` at line 1 column "},
      {full + " {}", "trailing characters at line "},
      {std::string(kSidecar).replace(full.find("\"pieces\": 2"), 11, "\"pieces\": 2.0"), "invalid type"},
      {std::string(kSidecar).replace(full.find("\"copies\": 2"), 11, "\"copies\": -1"), "expected u32 at line 15"},
      {std::string(kSidecar).replace(full.find("\"result\": {"), 37, "\"result\": 1"), "expected struct RipResult"},
  };
  for (const auto& [text, want] : cases) {
    try {
      Sidecar::deserialize(text);
      ADD_FAILURE() << "read: " << want;
    } catch (const vask_base::Error& e) {
      EXPECT_NE(e.display().find(want), std::string::npos) << e.display();
    }
  }
  // Whitespace after the object is accepted, unlike the second object in the cases above.
  EXPECT_NO_THROW(Sidecar::deserialize(full + "\n\n"));
}

}  // namespace
}  // namespace corvel_core::jobs
