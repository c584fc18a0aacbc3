/*
 * Checks the job queue on real files in temporary folders, from the text of a single line up to a
 * whole reprint. Raw text is written where a test needs lines the writer wouldn't give: torn,
 * misspelt, or with keys repeated. The folded result of read_queue then serves as the measure, and
 * QueueReader must agree with it however the file grew or was replaced. The later tests go through
 * the calls that append, and look both at the bytes in the file and at the entries folded from
 * them. Refused calls are checked by their exact message and, for several of them, by a queue that
 * stays as it was.
 */
#include "core/jobs/queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "core/jobs/names.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

namespace fs = std::filesystem;
using testing::entry;
using testing::LogCapture;
using vask_product::internal::read_file;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// Gives the text a user would see for a failed call. Only vask_base::Error is caught, so another
// exception ends the test, and a call that unexpectedly succeeds returns a text that matches none
// of the expected messages.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

// [SECTION] Lines

TEST(QueueLine, CompactFormInKeyOrder) {
  QueueEntry e = entry("a\"b\n\t\x1f\\\xc3\xa9");
  e.prn = "/out/a.prn";
  e.film_length_mm = 1250;
  e.total_cost = 0.1;
  // Unset prn, sidecar and error are written as null, while the keys after source are left out
  // when unset or false. The whole number 1250 keeps its ".0", and 0.1 is written in its shortest
  // form.
  EXPECT_EQ(queue_line(e),
            "{\"job\":\"a\\\"b\\n\\t\\u001f\\\\\xc3\xa9\",\"created_utc\":\"2025-01-31T08:05:09Z\",\"status\":\"done\","
            "\"prn\":\"/out/a.prn\",\"sidecar\":null,\"film_length_mm\":1250.0,\"total_cost\":0.1,\"error\":null,"
            "\"source\":\"corvel\"}\n");
  e.update = true;
  e.updated_utc = "2025-02-01T00:00:00Z";
  e.reprint_of = "old";
  e.cut_code = "abcdefgh";
  e.cut_status = CutStatus::Sent;
  e.cut_error = "jam";
  // Set so that the expected text below, which closes its brace right after cut_error, shows that
  // this field stays out of the file.
  e.cut_updated_utc = "never written";
  const std::string line = queue_line(e);
  EXPECT_NE(line.find(",\"source\":\"corvel\",\"updated_utc\":\"2025-02-01T00:00:00Z\",\"update\":true,"
                      "\"reprint_of\":\"old\",\"cut_code\":\"abcdefgh\",\"cut_status\":\"sent\",\"cut_error\":\"jam\"}\n"),
            std::string::npos)
      << line;
  e.total_cost = std::numeric_limits<double>::infinity();
  EXPECT_THROW(queue_line(e), vask_base::Error);
}

// Job lines read as the record reader reads them, whatever their form: the plain form the
// writer gives, other spellings of the same, and lines that fail.
TEST(ParseLine, ReadsEveryFormAsTheRecordReaderDoes) {
  // The yardstick for parse_line: the same text through the general record reader, first as a job
  // line, then as a cut update, and none when both fail. The order matches the one in which the
  // two kinds are told apart.
  const auto reader = [](std::string_view text) -> std::optional<Line> {
    try {
      return Line(vask_base::from_json<QueueEntry>(text));
    } catch (const vask_base::Error&) {
    }
    try {
      return Line(vask_base::from_json<CutUpdate>(text));
    } catch (const vask_base::Error&) {
    }
    return std::nullopt;
  };
  // Every one of the 15 keys gets a value, so the longest form the writer can give is among the
  // cases.
  QueueEntry full = entry("tee-\xc3\xa9");
  full.prn = "/out/a.prn";
  full.sidecar = "/out/a.json";
  full.error = "jam";
  full.updated_utc = "2025-02-01T00:00:00Z";
  full.update = true;
  full.reprint_of = "old";
  full.cut_code = "abcdefgh";
  full.cut_status = CutStatus::Failed;
  full.cut_error = "blade";
  full.film_length_mm = 1234.5;
  full.total_cost = 2.47;
  std::string written = queue_line(full);
  // Lines reach parse_line without their line feed, since the file is split at it.
  written.pop_back();
  // Head and tail close around film_length_mm and whatever keys follow it, so that each case built
  // from them departs from a good line in one place only.
  const std::string head = R"({"job":"a","created_utc":"2025-01-31T08:05:09Z","status":"done",)";
  const std::string tail = R"(,"total_cost":0.1,"source":"corvel"})";
  // The table names no expected results: a line may read or fail, as long as both readers agree.
  // The numbers include some JSON doesn't allow (01 and 1.), one past the range of a double
  // (1e400) and one too small for it (1e-400). The rest vary spacing, escapes, nulls, unknown and
  // repeated keys, missing keys, and text after the object.
  const std::string cases[] = {
      written,
      queue_line(entry("plain")).substr(0, queue_line(entry("plain")).size() - 1),
      R"( { "job" : "a\"b\u00e9" , "created_utc":"t","status":"sent","film_length_mm":1,"total_cost":2,"source":"s" } )",
      head + R"("film_length_mm":1250)" + tail,
      head + R"("film_length_mm":-0)" + tail,
      head + R"("film_length_mm":-0.0)" + tail,
      head + R"("film_length_mm":12345678901234567890)" + tail,
      head + R"("film_length_mm":1e3)" + tail,
      head + R"("film_length_mm":1E-2)" + tail,
      head + R"("film_length_mm":1e-400)" + tail,
      head + R"("film_length_mm":1e400)" + tail,
      head + R"("film_length_mm":01)" + tail,
      head + R"("film_length_mm":1.)" + tail,
      head + R"("film_length_mm":"1")" + tail,
      head + R"("film_length_mm":null)" + tail,
      head + R"("film_length_mm":1,"prn":null,"cut_status":null,"update":false)" + tail,
      head + R"("film_length_mm":1,"update":null)" + tail,
      head + R"("film_length_mm":1,"cut_status":"sent","cut_code":"k")" + tail,
      head + R"("film_length_mm":1,"cut_status":"torn")" + tail,
      head + R"("film_length_mm":1,"more":{"x":[1,2]})" + tail,
      head + R"("film_length_mm":1,"job":"b")" + tail,
      head + R"("film_length_mm":1,"prn":"a	b")" + tail,
      R"({"job":"a","created_utc":"t","status":{"printed":null},"film_length_mm":1,"total_cost":2,"source":"s"})",
      R"({"job":"a","created_utc":"t","status":"lost","film_length_mm":1,"total_cost":2,"source":"s"})",
      R"({"job":"a","created_utc":"t","status":"done","film_length_mm":1,"total_cost":2})",
      R"({"job":"a","created_utc":"t","status":"done","film_length_mm":1,"total_cost":2,"source":"s"} x)",
      R"({"job":"a","created_utc":"t","status":"done","film_length_mm":1,"total_cost":2,"source":"s",})",
      R"({"job":"a","cut_status":"cut","updated_utc":"t","update":true})",
      R"({})",
      R"([])",
      "",
  };
  // The comparison covers the kind of line as well as its fields, because Line is a variant. Two
  // empty results are equal too, which is how lines that fail in both readers pass.
  for (const std::string& text : cases) EXPECT_EQ(parse_line(text), reader(text)) << text;
}

TEST(QueueLine, CutUpdateForm) {
  CutUpdate u;
  u.job = "a";
  u.cut_status = CutStatus::Cut;
  u.updated_utc = "2025-02-01T00:00:00Z";
  // An unset cut_code or cut_error is left out altogether, unlike the null that a job line writes
  // for an unset prn, sidecar or error.
  EXPECT_EQ(cut_update_line(u), "{\"job\":\"a\",\"cut_status\":\"cut\",\"updated_utc\":\"2025-02-01T00:00:00Z\",\"update\":true}\n");
  u.cut_code = "abcdefgh";
  u.cut_error = "x";
  EXPECT_EQ(cut_update_line(u),
            "{\"job\":\"a\",\"cut_code\":\"abcdefgh\",\"cut_status\":\"cut\",\"cut_error\":\"x\","
            "\"updated_utc\":\"2025-02-01T00:00:00Z\",\"update\":true}\n");
  // Both forms read back as what they are.
  const auto back = parse_line(cut_update_line(u));
  // The kind is checked before the fields because std::get throws on the wrong alternative.
  ASSERT_TRUE(back && std::holds_alternative<CutUpdate>(*back));
  EXPECT_EQ(std::get<CutUpdate>(*back), u);
  QueueEntry e = entry("j");
  const auto job = parse_line(queue_line(e));
  ASSERT_TRUE(job && std::holds_alternative<QueueEntry>(*job));
  EXPECT_EQ(std::get<QueueEntry>(*job), e);
}

// [SECTION] Folding

TEST(ReadQueue, FoldsUpdatesIntoTheirJobs) {
  TempDir dir;
  // Two jobs share the name "b", and differ in their error and cut fields, so the checks can tell
  // which of them an update reached.
  QueueEntry a = entry("a"), b = entry("b"), b2 = entry("b");
  b.cut_code = "codeaaaa";
  b.cut_status = CutStatus::Planned;
  b.error = "first";
  b2.error = "kept";
  // A status update repeats the whole job line. This one has no updated_utc, so its changed
  // created_utc must become the time of the update.
  QueueEntry status = b2;
  status.update = true;
  status.status = JobStatus::Printed;
  status.error.reset();  // an update without error leaves the entry's error
  status.created_utc = "2025-03-03T00:00:00Z";
  QueueEntry early = entry("c");  // an update before its job's line is dropped
  early.update = true;
  early.status = JobStatus::Failed;
  QueueEntry unknown = entry("nobody");
  unknown.update = true;
  // Of these 15 lines four are jobs: "a", both "b" and the last "c". A cut update with `update`
  // false changes nothing, and three lines that look like jobs named "a" don't read: the status
  // "Done" with a capital, a null `update`, and a repeated job key. Were one of them accepted, the
  // count of four would be off.
  std::string text = queue_line(early) + queue_line(a) + "\n{broken\r\n" + queue_line(b) + queue_line(b2) +
                     queue_line(status) + queue_line(unknown) +
                     "{\"job\":\"b\",\"cut_code\":\"other123\",\"cut_status\":\"cut\",\"updated_utc\":\"U\",\"update\":true}\n"
                     "{\"job\":\"a\",\"cut_status\":\"cut\",\"updated_utc\":\"V\",\"update\":false}\n"
                     "{\"job\":\"a\",\"created_utc\":\"x\",\"status\":\"Done\",\"film_length_mm\":1,\"total_cost\":1,\"source\":\"s\"}\n"
                     "{\"job\":\"a\",\"created_utc\":\"x\",\"status\":\"done\",\"film_length_mm\":1,\"total_cost\":1,\"source\":\"s\",\"update\":null}\n"
                     "{\"job\":\"a\",\"created_utc\":\"x\",\"status\":\"done\",\"film_length_mm\":1,\"total_cost\":1,\"source\":\"s\",\"job\":\"d\"}\n"
                     "  \t\n" +
                     queue_line(entry("c"));
  write_file(dir / "jobs.jsonl", text);

  auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 4u);
  // A last line without its line feed is no line: its writer died in it, or is still at it.
  text.pop_back();
  write_file(dir / "jobs.jsonl", text);
  // Only this new reading sees the shortened file and loses "c". The checks below go on with q,
  // read while the last line was still whole, which is why q[3] exists.
  EXPECT_EQ(read_queue(dir.path()).size(), 3u);
  EXPECT_EQ(q[0], a);
  EXPECT_EQ(q[1], b);  // the first "b" is untouched
  EXPECT_EQ(q[2].job, "b");  // the second "b" gets both updates
  EXPECT_EQ(q[2].status, JobStatus::Printed);
  EXPECT_EQ(q[2].error, "kept");
  EXPECT_EQ(q[2].updated_utc, "2025-03-03T00:00:00Z");  // no updated_utc: the update's created_utc
  EXPECT_EQ(q[2].cut_status, CutStatus::Cut);
  // The second "b" had no code of its own, so it takes the one in the update. The first "b" keeps
  // "codeaaaa", as the comparison with b above shows.
  EXPECT_EQ(q[2].cut_code, "other123");
  EXPECT_EQ(q[2].cut_updated_utc, "U");
  // Still in the state entry() gives it: the failed update that stood before this job's line was
  // dropped, not kept until the job appeared.
  EXPECT_EQ(q[3], entry("c"));
}

TEST(QueueReader, ReadingOnGivesWhatAWholeReadGivesWhereverTheWriterStopped) {
  TempDir dir;
  QueueEntry a = entry("a"), b = entry("b");
  b.cut_code = "codeaaaa";
  b.cut_status = CutStatus::Planned;
  QueueEntry printed = a;
  printed.update = true;
  printed.status = JobStatus::Printed;
  // Holds each kind of line the folding treats differently, a broken one included, so that the
  // loop below stops the writer inside every one of them.
  const std::string text = queue_line(a) + "{broken\r\n" + queue_line(b) + queue_line(printed) +
                           "{\"job\":\"b\",\"cut_status\":\"cut\",\"updated_utc\":\"U\",\"update\":true}\n" +
                           queue_line(entry("c"));
  write_file(dir / "jobs.jsonl", text);
  const auto whole = read_queue(dir.path());
  ASSERT_EQ(whole.size(), 3u);
  // The file as a writer may leave it at any byte, then complete.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    write_file(dir / "jobs.jsonl", text.substr(0, cut));
    QueueReader r;
    r.read(dir.path());
    write_file(dir / "jobs.jsonl", text);
    // What this second read returns isn't checked, as it depends on the cut: at text.size() the
    // first read has already taken everything, while one byte earlier the last line still lacked
    // its line feed.
    r.read(dir.path());
    ASSERT_EQ(r.entries(), whole) << "cut at " << cut;
    EXPECT_FALSE(r.read(dir.path()));  // nothing new
  }

  // What changed: the entries from the first one added or folded into.
  {
    write_file(dir / "jobs.jsonl", queue_line(a) + queue_line(b));
    QueueReader r;
    r.read(dir.path());
    EXPECT_EQ(r.changed_from(), 0u);
    // Opened in append mode so that the bytes already read stay in place and the reader can go on
    // from its offset. The unnamed stream closes at the end of the statement, so the line is in
    // the file before the next read.
    std::ofstream(dir / "jobs.jsonl", std::ios::app) << queue_line(entry("c"));
    r.read(dir.path());
    // "a" and "b" are entries 0 and 1, so the added "c" is the first one changed.
    EXPECT_EQ(r.changed_from(), 2u);
    // One reading with two changes: the update folds into "a" at 0 and "d" is added at 3. The
    // lower index must win, or a caller that refreshes from changed_from would miss the new state
    // of "a".
    std::ofstream(dir / "jobs.jsonl", std::ios::app) << queue_line(printed) << queue_line(entry("d"));
    r.read(dir.path());
    EXPECT_EQ(r.changed_from(), 0u);  // "a" printed
    EXPECT_FALSE(r.read(dir.path()));
    // After a reading without news the index equals the number of entries (a, b, c, d), so the
    // range from it to the end is empty.
    EXPECT_EQ(r.changed_from(), 4u);
  }

  // A file that shrank is read from its start, another folder on its own.
  QueueReader r;
  EXPECT_TRUE(r.read(dir.path()));
  // One line in place of the longer queue above: the file now ends before the reader's offset.
  write_file(dir / "jobs.jsonl", queue_line(entry("z")));
  EXPECT_TRUE(r.read(dir.path()));
  EXPECT_EQ(r.entries(), std::vector<QueueEntry>{entry("z")});
  TempDir other;
  // This folder has no queue file. Going from one entry to none still counts as a change, and a
  // second look at the same empty folder doesn't.
  EXPECT_TRUE(r.read(other.path()));
  EXPECT_TRUE(r.entries().empty());
  EXPECT_FALSE(r.read(other.path()));
}

TEST(QueueReader, AFileReplacedByAnotherOfTheSameOrLargerSizeIsReadFromItsStart) {
  const auto lines = [](const std::string& prefix, int from, int to) {
    std::string text;
    // Adding 100 keeps each number at three digits, so all lines have the same length. Texts with
    // the same number of lines are then equal in size and their line breaks fall at the same
    // offsets, which makes a replaced file look as much like the old one as possible.
    for (int i = from; i < to; ++i) text += queue_line(entry(prefix + std::to_string(100 + i)));
    return text;
  };
  const auto jobs = [](const std::vector<QueueEntry>& q) {
    std::string names;
    for (const QueueEntry& e : q) names += e.job + " ";
    return names;
  };
  struct Case {
    const char* what;
    std::string before, after;
    bool renamed;  // another file put in its place, else rewritten in place
  };
  const std::string many = lines("a", 0, 60);  // past the bytes kept from either end
  // Guards the last two cases: if the lines became shorter, the bytes kept from both ends could
  // cover the whole file, and the middle would no longer go unseen.
  ASSERT_GT(many.size(), 2u * 4096);
  // The larger cases show what goes wrong when size alone decides. Reading on from the end of a100
  // a101 a102 in a file of b100 to b104 would give a100 a101 a102 b103 b104. In the last two cases
  // only one end tells: 40 equal lines followed by 20 others need the kept last bytes, and 10
  // different lines followed by 50 equal ones need the kept first bytes.
  const Case cases[] = {
      {"another file of the same size", lines("a", 0, 3), lines("b", 0, 3), true},
      {"another file, larger", lines("a", 0, 3), lines("b", 0, 5), true},
      {"rewritten, same size", lines("a", 0, 3), lines("b", 0, 3), false},
      {"rewritten, larger", lines("a", 0, 3), lines("b", 0, 5), false},
      {"rewritten, the same first line", lines("a", 0, 3), lines("a", 0, 1) + lines("b", 1, 5), false},
      {"rewritten, the same first bytes", many, lines("a", 0, 40) + lines("b", 40, 60), false},
      {"rewritten, the same last bytes", many, lines("b", 0, 10) + lines("a", 10, 60), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "jobs.jsonl", c.before);
    QueueReader r;
    ASSERT_TRUE(r.read(dir.path()));
    if (c.renamed) {
      // Written under another name while the old queue still exists, so the two are different
      // files on the device. The rename then puts the new one in place in a single step.
      write_file(dir / "new.jsonl", c.after);
      fs::rename(dir / "new.jsonl", dir / "jobs.jsonl");
    } else {
      write_file(dir / "jobs.jsonl", c.after);
    }
    EXPECT_TRUE(r.read(dir.path()));
    // A file read from its start counts as changed from the first entry, even where some lines are
    // equal to the old ones.
    EXPECT_EQ(r.changed_from(), 0u);
    EXPECT_EQ(jobs(r.entries()), jobs(read_queue(dir.path())));
    EXPECT_FALSE(r.read(dir.path()));
  }

  // A file that only grew, past the bytes kept, is still read on.
  TempDir dir;
  write_file(dir / "jobs.jsonl", lines("a", 0, 30));
  QueueReader r;
  r.read(dir.path());
  std::ofstream(dir / "jobs.jsonl", std::ios::app) << lines("a", 30, 60);
  EXPECT_TRUE(r.read(dir.path()));
  // Tells reading on from starting over: both give the same 60 entries, but a restart would report
  // 0 here instead of 30.
  EXPECT_EQ(r.changed_from(), 30u);
  EXPECT_EQ(r.entries(), read_queue(dir.path()));
}

TEST(ReadQueue, StatusUpdateTakesItsOwnTimeAndError) {
  TempDir dir;
  QueueEntry u = entry("a");
  u.update = true;
  u.status = JobStatus::Failed;
  // With a time of its own, the update's updated_utc is used rather than its created_utc, and the
  // error it carries replaces the job's.
  u.updated_utc = "2025-05-05T05:05:05Z";
  u.error = "ink out";
  write_file(dir / "jobs.jsonl", queue_line(entry("a")) + queue_line(u));
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].status, JobStatus::Failed);
  EXPECT_EQ(q[0].updated_utc, "2025-05-05T05:05:05Z");
  EXPECT_EQ(q[0].error, "ink out");
  // The entry is still the job and not the update: folding doesn't carry the `update` mark over.
  EXPECT_FALSE(q[0].update);
}

TEST(ReadQueue, CutUpdateKeepsCodeAndClearsError) {
  TempDir dir;
  // The two jobs differ in whether they already have a cut code. Both get an update that carries
  // one, and only the job without a code may take it.
  QueueEntry a = entry("a");
  a.cut_code = "keepcode";
  a.cut_status = CutStatus::Failed;
  a.cut_error = "jam";
  QueueEntry b = entry("b");
  b.cut_status = CutStatus::Planned;
  write_file(dir / "jobs.jsonl",
             queue_line(a) + queue_line(b) +
                 "{\"job\":\"a\",\"cut_code\":\"newcode2\",\"cut_status\":\"sent\",\"updated_utc\":\"W\",\"update\":true}\n"
                 "{\"job\":\"b\",\"cut_code\":\"bcode234\",\"cut_status\":\"sent\",\"updated_utc\":\"W\",\"update\":true}\n");
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].cut_code, "keepcode");
  EXPECT_EQ(q[0].cut_status, CutStatus::Sent);
  // A cut update without a reason clears the old one. A status update differs: without an error,
  // it leaves the job's error as it is.
  EXPECT_EQ(q[0].cut_error, std::nullopt);
  EXPECT_EQ(q[1].cut_code, "bcode234");  // a job without a code takes the update's
}

TEST(ReadQueue, BadLinesAreSkippedWithAWarning) {
  TempDir dir;
  EXPECT_TRUE(read_queue(dir.path()).empty());
  LogCapture log;
  std::string torn = queue_line(entry("torn"));
  torn.resize(torn.size() / 2);
  write_file(dir / "jobs.jsonl", queue_line(entry("a")) + "\xff\xfe\n" + torn + "\n\n" + queue_line(entry("b")));
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 2u);  // one bad line never empties the queue
  EXPECT_EQ(q[0].job, "a");
  EXPECT_EQ(q[1].job, "b");
  const auto events = log.events();
  ASSERT_EQ(events.size(), 2u);  // the blank line is no warning
  EXPECT_EQ(events[0].level, LogLevel::Warn);
  EXPECT_EQ(events[0].message, "skipping line 2 of " + (dir / "jobs.jsonl").string() + ": not UTF-8");
  EXPECT_NE(events[1].message.find("skipping line 3 of "), std::string::npos) << events[1].message;
}

// Lines that begin in the writer's plain form and leave it late: the quick reader has filled
// part of an entry by then, and the line must read as the record reader reads it, or not at
// all, with the next line read as if it were the first.
TEST(ReadQueue, LinesThatLeaveThePlainFormLateReadWhole) {
  const std::string head =
      R"({"job":"a","created_utc":"2025-02-02T00:00:00Z","status":"sent","prn":"/out/a-with-a-longer-name.prn",)"
      R"("sidecar":null,"film_length_mm":1,)";
  const QueueEntry a = entry("a");
  // Differs from "a" in nearly every field the line sets, so a value left over from the quick
  // reader, or from the line before, would show in the comparison.
  QueueEntry again = a;  // the line's own fields
  again.created_utc = "2025-02-02T00:00:00Z";
  again.status = JobStatus::Sent;
  again.prn = "/out/a-with-a-longer-name.prn";
  again.film_length_mm = 1;
  again.total_cost = 2;
  again.source = "s";
  const auto with = [&](auto change) {
    QueueEntry e = again;
    change(e);
    return e;
  };
  // An update changes only the state and its time here. The line's own prn, film length, cost and
  // source must not reach the job, nor must its reprint_of.
  QueueEntry printed = a;  // a status update folded into "a"
  printed.status = JobStatus::Sent;
  printed.updated_utc = "2025-02-02T00:00:00Z";
  struct Case {
    std::string tail;
    std::vector<QueueEntry> want;  // before "b"
    bool skipped;
  };
  // Each tail departs from the plain form at a different late point: an escape, an unknown key, an
  // integer past the signed 64-bit range, or keys after source. The last two, with source given
  // twice or not at all, don't read in any form and cost one warning each.
  const Case cases[] = {
      {R"("total_cost":2,"error":null,"source":"s\"q"})", {a, with([](QueueEntry& e) { e.source = "s\"q"; })}, false},
      {R"("total_cost":2,"error":null,"source":"s","more":[1]})", {a, again}, false},
      {R"("total_cost":12345678901234567890,"error":null,"source":"s"})",
       {a, with([](QueueEntry& e) { e.total_cost = 12345678901234567890.0; })}, false},
      {R"("total_cost":2,"error":null,"source":"s","update":true,"reprint_of":"\u00e9"})", {printed}, false},
      {R"("total_cost":2,"error":null,"source":"s","update":true})", {printed}, false},
      {R"("total_cost":2,"error":null,"source":"s","source":"t"})", {a}, true},
      {R"("total_cost":2,"error":null})", {a}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The job before gives the update cases something to fold into, and the one after shows that
    // nothing of a half-read line passes into the next.
    write_file(dir / "jobs.jsonl", queue_line(a) + head + c.tail + "\n" + queue_line(entry("b")));
    LogCapture log;
    std::vector<QueueEntry> want = c.want;
    want.push_back(entry("b"));
    EXPECT_EQ(read_queue(dir.path()), want) << c.tail;
    EXPECT_EQ(log.events().size(), c.skipped ? 1u : 0u) << c.tail;
  }
}

// [SECTION] Appending and state changes

TEST(AppendQueue, AppendsWholeLinesAndNeedsTheFolder) {
  TempDir dir;
  append_queue(dir.path(), entry("a"));
  append_queue(dir.path(), entry("b"));
  EXPECT_EQ(read_file(dir / "jobs.jsonl"), queue_line(entry("a")) + queue_line(entry("b")));
  EXPECT_EQ(fs::status(dir / "jobs.jsonl").permissions() & fs::perms::others_write, fs::perms::none);
  // The folder isn't created on the way, and the message carries both the path and the system's
  // own reason.
  EXPECT_EQ(error_of([&] { append_queue(dir / "missing", entry("a")); }),
            "appending to " + (dir / "missing/jobs.jsonl").string() + ": No such file or directory (os error 2)");
}

// A queue that is a FIFO or a device would swallow the line, and the job would be in no log:
// refused, and the job that writes it fails instead of reporting success.
TEST(AppendQueue, OnlyAFileTakesTheLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Opening a FIFO for writing normally waits until someone reads from it, and no one does here,
  // so the refusal must also come without that wait. Writes to /dev/null succeed and keep nothing,
  // so no write error would give that case away.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& q) { ASSERT_EQ(::mkfifo(q.c_str(), 0644), 0); }},
      {"a link to /dev/null", [](const fs::path& q) { fs::create_symlink("/dev/null", q); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir / "jobs.jsonl");
    EXPECT_EQ(error_of([&] { append_queue(dir.path(), entry("a")); }),
              "appending to " + (dir / "jobs.jsonl").string() + ": not a regular file")
        << c.name;
  }
}

// A line torn by a writer that died costs only itself: the next line, a job line or a cut
// update, starts on a line of its own.
TEST(AppendQueue, ALineNeverJoinsATornOne) {
  TempDir dir;
  // Given a cut code and state because set_cut_status below refuses a job that was RIPped without
  // contour cut.
  QueueEntry cut = entry("cut");
  cut.cut_code = "aaaaaaaa";
  cut.cut_status = CutStatus::Written;
  append_queue(dir.path(), cut);
  std::string torn = queue_line(entry("torn"));
  // Half of the line, without its line feed, is what a writer leaves when it dies in the middle of
  // a write.
  torn.resize(torn.size() / 2);
  write_file(dir / "jobs.jsonl", read_file(dir / "jobs.jsonl") + torn);
  append_queue(dir.path(), entry("second"));
  write_file(dir / "jobs.jsonl", read_file(dir / "jobs.jsonl") + torn);
  set_cut_status(dir.path(), "cut", CutStatus::Cut, std::nullopt);
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].job, "cut");
  EXPECT_EQ(q[0].cut_status, CutStatus::Cut);
  EXPECT_EQ(q[1].job, "second");
  // A whole last line gets nothing added before the next.
  EXPECT_EQ(read_file(dir / "jobs.jsonl").find("\n\n"), std::string::npos);
}

TEST(JobStatusWords, AnyMixOfAsciiCaseAndNothingElse) {
  using namespace std::string_literals;
  // "ripped" is a second word for Done. The s suffix gives the literal its full length of seven
  // characters: without it the text would end at the zero byte, and the plain word "ripped" would
  // be tested instead.
  const std::pair<std::string, std::optional<JobStatus>> cases[] = {
      {"queued", JobStatus::Queued}, {"QUEUED", JobStatus::Queued}, {"done", JobStatus::Done},
      {"Ripped", JobStatus::Done},   {"rIpPeD", JobStatus::Done},   {"sent", JobStatus::Sent},
      {"Printed", JobStatus::Printed}, {"FAILED", JobStatus::Failed},
      // No trimming, no other spelling.
      {"", std::nullopt}, {" sent", std::nullopt}, {"sent ", std::nullopt}, {"sent\n", std::nullopt},
      {"rip", std::nullopt}, {"cut", std::nullopt}, {"ripped\0"s, std::nullopt},
      // Only ASCII capitals fold: a dotted capital I or full-width letters are other words.
      {"PR\u0130NTED", std::nullopt}, {"\uFF33\uFF25\uFF2E\uFF34", std::nullopt}};
  for (const auto& [word, want] : cases) EXPECT_EQ(parse_job_status(word), want) << word;
}

TEST(SetStatus, AppendsAnUpdateOfTheLastJobOfThatName) {
  TempDir dir;
  QueueEntry a = entry("a");
  a.prn = "/o/a.prn";
  a.sidecar = "/o/a.json";
  a.film_length_mm = 812.5;
  a.total_cost = 3.25;
  a.cut_code = "aaaaaaaa";
  a.cut_status = CutStatus::Written;
  // An earlier job of the same name, which must stay Done while the updates go to the later one.
  append_queue(dir.path(), entry("a"));
  append_queue(dir.path(), a);
  set_status(dir.path(), "a", JobStatus::Printed, std::nullopt);
  set_status(dir.path(), "a", JobStatus::Printed, "again");

  const std::string text = read_file(dir / "jobs.jsonl");
  // The update repeats the job's paths, length and cost, and leaves the cut fields out even though
  // the job has them. The time is that of the call, so only its shape can be checked.
  const std::regex update(
      R"(\{"job":"a","created_utc":"2025-01-31T08:05:09Z","status":"printed","prn":"/o/a.prn","sidecar":"/o/a.json",)"
      R"("film_length_mm":812.5,"total_cost":3.25,"error":null,"source":"corvel","updated_utc":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","update":true\}\n)");
  const size_t third = text.find('\n', text.find('\n') + 1) + 1;
  const std::string line3 = text.substr(third, text.find('\n', third) + 1 - third);
  EXPECT_TRUE(std::regex_match(line3, update)) << line3;
  const auto q = read_queue(dir.path());
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].status, JobStatus::Done);
  EXPECT_EQ(q[1].status, JobStatus::Printed);
  EXPECT_EQ(q[1].error, "again");
  EXPECT_EQ(q[1].cut_status, CutStatus::Written);  // a status update leaves the cut alone

  // Quotes and backslashes in the name are escaped in the message, so that the end of the name
  // stays clear.
  EXPECT_EQ(error_of([&] { set_status(dir.path(), "no \"such\"\\job", JobStatus::Sent, std::nullopt); }),
            "no job named \"no \\\"such\\\"\\\\job\" in " + (dir / "jobs.jsonl").string());
  EXPECT_EQ(read_file(dir / "jobs.jsonl"), text);  // the queue is left as it was
}

TEST(SetCutStatus, RulesAndLines) {
  TempDir dir;
  QueueEntry cut = entry("cut");
  cut.cut_code = "cccccccc";
  cut.cut_status = CutStatus::Planned;
  append_queue(dir.path(), cut);
  append_queue(dir.path(), entry("plain"));
  const auto d = dir.path();

  EXPECT_EQ(error_of([&] { set_cut_status(d, "plain", CutStatus::Cut, std::nullopt); }),
            "plain wasn't RIPped with contour cut: it has nothing to cut");
  EXPECT_EQ(error_of([&] { set_cut_status(d, "cut", CutStatus::Failed, "  \t "); }), "say why cut's cut failed");
  // White space is judged by Unicode and not by ASCII alone: a reason made only of U+3000 counts
  // as none.
  EXPECT_EQ(error_of([&] { set_cut_status(d, "cut", CutStatus::Failed, "\xe3\x80\x80"); }),  // ideographic space
            "say why cut's cut failed");
  EXPECT_EQ(error_of([&] { set_cut_status(d, "cut", CutStatus::Failed, std::nullopt); }), "say why cut's cut failed");
  EXPECT_EQ(error_of([&] { set_cut_status(d, "ghost", CutStatus::Cut, std::nullopt); }),
            "no job named \"ghost\" in " + (dir / "jobs.jsonl").string());

  set_cut_status(d, "cut", CutStatus::Cut, "ignored");
  set_cut_status(d, "cut", CutStatus::Failed, " blade broke ");
  const std::string text = read_file(dir / "jobs.jsonl");
  // The first two lines are the jobs themselves, so a line written by one of the refused calls
  // above would break the match. Both updates carry the job's code, and the reason given with Cut
  // is missing from its line.
  const std::regex lines(
      R"([^\n]*\n[^\n]*\n)"
      R"(\{"job":"cut","cut_code":"cccccccc","cut_status":"cut","updated_utc":"[^"]+","update":true\}\n)"
      R"(\{"job":"cut","cut_code":"cccccccc","cut_status":"failed","cut_error":" blade broke ","updated_utc":"[^"]+","update":true\}\n)");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
  const auto q = read_queue(d);
  EXPECT_EQ(q[0].cut_status, CutStatus::Failed);
  EXPECT_EQ(q[0].cut_error, " blade broke ");  // stored untrimmed
}

// [SECTION] Reprints

struct OldJob {
  TempDir dir;
  fs::path out() const { return dir.path(); }

  // Job "a" with a preview, a GP-GL cut file, its SVG, a plan, and an encoded file kept
  // outside the output folder; the cut failed when it was RIPped.
  OldJob() {
    // Each file holds its own name, so a copy can be traced to the file it was made from. No
    // sidecar field set below names a.cut.svg, yet a reprint has to bring it along.
    for (const char* f : {"a.prn", "a.preview.png", "a.gpgl", "a.cut.svg", "a.cut.json"})
      write_file(dir / f, std::string("bytes of ") + f);
    fs::create_directory(dir / "share");
    write_file(dir / "share/a.gpgl", "share copy");
    Sidecar s;
    s.job = "a";
    s.created_utc = "2025-01-31T08:05:09Z";
    s.prn = (dir / "a.prn").string();
    s.preview = (dir / "a.preview.png").string();
    s.printer = "P";
    s.media = "M";
    s.color = "cmyk";
    s.layout.name = "a";
    s.cut_file = (dir / "a.gpgl").string();
    CutLink link;
    link.code = "abcdefgh";
    link.cutter_id = "c1";
    link.plan = (dir / "a.cut.json").string();
    // One encoded file is the cut file itself, one lies in the folder "share", and one doesn't
    // exist. Only the first gets a copy and a new path when the job is printed again.
    link.encoded = {(dir / "a.gpgl").string(), (dir / "share/a.gpgl").string(), (dir / "a-missing.plt").string()};
    // Failed both here and in the queue entry, so the tests can see a reprint go back to planned
    // in both places.
    link.state = CutStatus::Failed;
    link.error = "The cut file couldn't go to the cutter's share: full";
    s.cut = link;
    write_file(dir / "a.json", s.serialize());
    QueueEntry e = entry("a");
    e.prn = s.prn;
    e.sidecar = (dir / "a.json").string();
    e.film_length_mm = 400;
    e.total_cost = 1.5;
    e.cut_code = "abcdefgh";
    e.cut_status = CutStatus::Failed;
    append_queue(out(), e);
  }
};

TEST(Reprint, CopiesTheJobUnderANewName) {
  OldJob old;
  const fs::path d = old.out();
  const QueueEntry e = reprint(d, "a");

  EXPECT_EQ(e.job, "a-reprint");
  EXPECT_EQ(e.status, JobStatus::Done);
  EXPECT_EQ(e.source, "reprint");
  EXPECT_EQ(e.reprint_of, "a");
  EXPECT_EQ(e.film_length_mm, 400);
  EXPECT_EQ(e.total_cost, 1.5);
  EXPECT_EQ(e.prn, (d / "a-reprint.prn").string());
  EXPECT_EQ(e.sidecar, (d / "a-reprint.json").string());
  EXPECT_EQ(e.cut_code, "abcdefgh");
  EXPECT_EQ(e.cut_status, CutStatus::Planned);
  EXPECT_EQ(e.cut_error, std::nullopt);
  const auto q = read_queue(d);
  ASSERT_EQ(q.size(), 2u);
  // The returned entry must equal the one read back from the file, so a caller can use it without
  // reading the queue again.
  EXPECT_EQ(q[1], e);

  EXPECT_EQ(read_file(d / "a-reprint.prn"), "bytes of a.prn");
  EXPECT_EQ(read_file(d / "a-reprint.preview.png"), "bytes of a.preview.png");
  EXPECT_EQ(read_file(d / "a-reprint.gpgl"), "bytes of a.gpgl");  // the cut file keeps its extension
  EXPECT_FALSE(fs::exists(d / "a-reprint.plt"));
  EXPECT_EQ(read_file(d / "a-reprint.cut.svg"), "bytes of a.cut.svg");
  EXPECT_EQ(read_file(d / "a-reprint.cut.json"), "bytes of a.cut.json");

  const Sidecar s = Sidecar::deserialize(vask_base::read_file(d / "a-reprint.json"));
  EXPECT_EQ(s.job, "a-reprint");
  EXPECT_NE(s.created_utc, "2025-01-31T08:05:09Z");
  EXPECT_EQ(s.prn, (d / "a-reprint.prn").string());
  EXPECT_EQ(s.preview, (d / "a-reprint.preview.png").string());
  EXPECT_EQ(s.cut_file, (d / "a-reprint.gpgl").string());
  ASSERT_TRUE(s.cut);
  EXPECT_EQ(s.cut->code, "abcdefgh");
  EXPECT_EQ(s.cut->state, CutStatus::Planned);
  EXPECT_EQ(s.cut->error, std::nullopt);
  EXPECT_EQ(s.cut->plan, (d / "a-reprint.cut.json").string());
  // Outside the output folder, or missing: the old path stays.
  EXPECT_EQ(s.cut->encoded, (std::vector<std::string>{(d / "a-reprint.gpgl").string(), (d / "share/a.gpgl").string(),
                                                      (d / "a-missing.plt").string()}));
  // Both fields named the same old file, so they must name the same copy too.
  EXPECT_EQ(s.cut_file, s.cut->encoded[0]);
  EXPECT_EQ(s.layout.name, "a");  // everything else as it was

  // The old job is untouched; the next reprints count on.
  EXPECT_EQ(read_queue(d)[0].cut_status, CutStatus::Failed);
  // The name "a-reprint" is taken by now, so the next one gets "-2". Printing the reprint again
  // adds the suffix to its full name instead of counting up.
  EXPECT_EQ(reprint(d, "a").job, "a-reprint-2");
  EXPECT_EQ(reprint(d, "a-reprint").job, "a-reprint-reprint");
}

// A reprint that fails part-way leaves nothing under the new job's names, not even its PRN.
TEST(Reprint, AFailedReprintLeavesNothing) {
  OldJob old;
  const fs::path d = old.out();
  fs::remove(d / "a.cut.svg");
  // A folder under this name exists but can't be copied as a file, which makes the reprint fail at
  // a known step.
  fs::create_directory(d / "a.cut.svg");  // can't be read as a file
  std::vector<std::string> before;
  for (const auto& f : fs::directory_iterator(d)) before.push_back(f.path().filename().string());
  // The order in which a directory is listed isn't specified, so both lists are sorted before they
  // are compared.
  std::sort(before.begin(), before.end());
  // rfind from position 0 finds the text only at the very start, so this checks the beginning of
  // the message and leaves the system's reason after it open.
  EXPECT_EQ(error_of([&] { reprint(d, "a"); }).rfind("copying " + (d / "a.cut.svg").string() + ": ", 0), 0u);
  std::vector<std::string> after;
  for (const auto& f : fs::directory_iterator(d)) after.push_back(f.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_queue(d).size(), 1u);
}

TEST(Reprint, WithoutSidecarAndWithoutPrn) {
  OldJob old;
  const fs::path d = old.out();
  fs::remove(d / "a.json");
  // The queue entry still has a cut code and state, but without a sidecar to copy, the new job
  // gets neither.
  const QueueEntry e = reprint(d, "a");
  EXPECT_EQ(e.sidecar, std::nullopt);
  EXPECT_EQ(e.cut_code, std::nullopt);
  EXPECT_EQ(e.cut_status, std::nullopt);
  EXPECT_EQ(read_file(d / "a-reprint.prn"), "bytes of a.prn");
  EXPECT_NE(read_file(d / "jobs.jsonl").find("\"sidecar\":null"), std::string::npos);

  write_file(d / "a-reprint-2.json", "{not a sidecar");
  fs::remove(d / "a.prn");
  EXPECT_EQ(error_of([&] { reprint(d, "a"); }), "a has no PRN file to print again");
  // This job never had a PRN path, whereas the path of "a" leads to a file that is gone. Both give
  // the same message.
  QueueEntry none = entry("none");
  append_queue(d, none);
  EXPECT_EQ(error_of([&] { reprint(d, "none"); }), "none has no PRN file to print again");
  EXPECT_EQ(error_of([&] { reprint(d, "ghost"); }), "no job named \"ghost\" in " + (d / "jobs.jsonl").string());
  // The three are "a", its one successful reprint, and "none".
  EXPECT_EQ(read_queue(d).size(), 3u);  // a failed reprint appends nothing
}

}  // namespace
}  // namespace corvel_core::jobs
