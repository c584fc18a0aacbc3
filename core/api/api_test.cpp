// Tests of the job service: records, Base64, path policy, worker steps, and the service over
// real HTTP on 127.0.0.1 (cpp-httplib's client, and a raw socket where the client would hide
// what the server sends first).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>

#include "core/api/base64.hpp"
#include "core/api/inbox.hpp"
#include "core/api/records.hpp"
#include "core/api/service.hpp"
#include "core/api/worker.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/jobs/testing.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::api {
namespace {

namespace fs = std::filesystem;
using vask_base::Error;
namespace pt = pipeline::testing;

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.display();
  }
  return "(no error)";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path temp_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("api-test-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return fs::canonical(d);
}

// A test's folder, removed when the test ends. Declared before the service, it goes after the
// service has stopped: a job it accepted may still be writing there until then.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(fs::path dir) : dir_(std::move(dir)) {}
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};

// CORVEL_HOME points at the source tree for the data home (shipped printers and media).
class DataHome {
 public:
  explicit DataHome(const fs::path& home) {
    if (const char* v = std::getenv("CORVEL_HOME")) old_ = v;
    ::setenv("CORVEL_HOME", home.c_str(), 1);
  }
  ~DataHome() {
    if (old_) ::setenv("CORVEL_HOME", old_->c_str(), 1);
    else ::unsetenv("CORVEL_HOME");
  }

 private:
  std::optional<std::string> old_;
};

// [SECTION] Records

TEST(ApiRecords, RequestDefaultsAndRefusals) {
  const JobRequest r = read_job_request(R"({"name":"a","colour":"red"})");
  EXPECT_EQ(r.name, "a");
  EXPECT_FALSE(r.printer || r.media || r.layout);
  EXPECT_TRUE(r.items.empty());
  EXPECT_TRUE(r.allow_rotate && r.preview);
  EXPECT_FALSE(r.crop_marks || r.label || r.trim || r.cut || r.shapes);
  EXPECT_EQ(r.cut_offset_mm, 0.0);

  const JobRequest up = read_job_request(R"( {"name":"a","items":[{"data_base64":"QQ==","copies":0}]} )");
  ASSERT_EQ(up.items.size(), 1u);
  EXPECT_EQ(up.items[0].copies, 0u);

  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":"a"} x)", "trailing"},
      {R"({"name":"a","items":{"path":"x"}})", "invalid type"},
      {R"({"items":[]})", "missing field `name`"},
      {R"({"name":"a","items":[{"copies":-1}]})", "invalid value"},
      {R"({"name":"a","items":[{"copies":4294967296}]})", "invalid value"},
  };
  for (const auto& c : cases)
    EXPECT_NE(message_of([&] { read_job_request(c.body); }).find(c.want), std::string::npos) << c.body;
}

TEST(ApiRecords, StateIsWrittenWithEveryKeyInByteOrder) {
  JobState s;
  s.id = "a-1";
  s.name = "a";
  s.submitted_utc = "2026-01-02T03:04:05Z";
  EXPECT_EQ(vask_base::write_json(job_state_value(s), vask_base::JsonStyle::Compact),
            R"({"error":null,"film_length_mm":null,"id":"a-1","name":"a","preview":null,"prn":null,"progress":0.0,)"
            R"("references":[],"sidecar":null,"state":"queued","submitted_utc":"2026-01-02T03:04:05Z","total_cost":null})");
  s.progress = 0.1f;
  s.state = State::Failed;
  const std::string json = vask_base::write_json(job_state_value(s), vask_base::JsonStyle::Compact);
  EXPECT_NE(json.find(R"("progress":0.10000000149011612)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("state":"failed")"), std::string::npos);
}

// [SECTION] Base64

TEST(ApiBase64, StrictStandardAlphabetWithPadding) {
  struct Case {
    const char* text;
    const char* want;  // decoded text, or nullptr for an error
  } cases[] = {
      {"", ""},          {"QQ==", "A"},          {"QUI=", "AB"},      {"QUJD", "ABC"},
      {"  QUJD\n", "ABC"},  // blanks at both ends
      {"QQ", nullptr},   // padding missing
      {"QQ=", nullptr},  {"Q===", nullptr},      {"QU=D", nullptr},   {"QR==", nullptr},  // stray bits
      {"QU_D", nullptr},  // URL alphabet
      {"QU JD", nullptr},
  };
  for (const auto& c : cases) {
    if (c.want) {
      const auto bytes = decode_base64(c.text);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.want) << c.text;
    } else {
      EXPECT_THROW(decode_base64(c.text), Error) << c.text;
    }
  }
}

// [SECTION] Path policy

TEST(ApiPaths, CheckPathFollowsTheFolderRules) {
  const fs::path root = temp_dir("paths");
  fs::create_directories(root / "art");
  fs::create_directories(root / "artwork");
  fs::create_directories(root / "out/inbox/mine-1");
  fs::create_directories(root / "out/inbox/theirs-2");
  input::testing::write_file(root / "art/a.png", "x");
  input::testing::write_file(root / "artwork/a.png", "x");
  input::testing::write_file(root / "out/inbox/mine-1/u.png", "x");
  input::testing::write_file(root / "out/inbox/theirs-2/secret.png", "x");
  fs::create_symlink(root / "artwork/a.png", root / "art/link.png");
  fs::create_symlink(root / "out/inbox/theirs-2/secret.png", root / "art/theirs.png");

  ApiConfig remote;
  remote.out_dir = root / "out";
  remote.local = false;
  ApiConfig local = remote;
  local.local = true;
  ApiConfig allowed = remote;
  allowed.allow_dirs = {root / "art", root / "missing"};

  const std::string a = (root / "art/a.png").string(), other = (root / "artwork/a.png").string();
  EXPECT_EQ(message_of([&] { remote.check_path(a); }),
            "file paths are not accepted on this server; send the file as data_base64");
  // Of the inbox a job reads only its own folder, wherever it is allowed to read.
  EXPECT_EQ(remote.check_path((root / "out/inbox/mine-1/u.png").string(), "mine-1"), root / "out/inbox/mine-1/u.png");
  ApiConfig everything = local;
  everything.allow_dirs = {root};
  const std::string theirs = (root / "out/inbox/theirs-2/secret.png").string();
  for (const ApiConfig* config : {&local, &everything})
    for (const std::string& p : {theirs, (root / "out/inbox/theirs-2/gone.png").string(),
                                 (root / "out/inbox/mine-1/u.png").string()})
      EXPECT_EQ(message_of([&] { config->check_path(p, "theirs-3"); }), p + " is outside the allowed folders") << p;
  EXPECT_EQ(message_of([&] { remote.check_path(theirs, "mine-1"); }),
            "file paths are not accepted on this server; send the file as data_base64");
  EXPECT_EQ(message_of([&] { local.check_path(theirs); }), theirs + " is outside the allowed folders");
  EXPECT_EQ(message_of([&] { allowed.check_path((root / "art/theirs.png").string(), "mine-1"); }),
            (root / "art/theirs.png").string() + " is outside the allowed folders");
  // Outside the allowed folders a missing file gets the answer an existing one gets.
  for (const fs::path& p : {root / "artwork/a.png", root / "artwork/none.png", root / "none/x.png", fs::path("/root/x")})
    EXPECT_EQ(message_of([&] { allowed.check_path(p.string()); }), p.string() + " is outside the allowed folders") << p;
  EXPECT_EQ(message_of([&] { remote.check_path((root / "none.png").string()); }),
            "file paths are not accepted on this server; send the file as data_base64");
  EXPECT_EQ(message_of([&] { allowed.check_path((root / "art/none.png").string()); }).rfind("no such file ", 0), 0u);
  EXPECT_EQ(local.check_path(other), root / "artwork/a.png");
  // A NUL ends no name early: the path names no file, inside or outside.
  const std::string with_nul = a + std::string("\0", 1) + "x.png";
  EXPECT_EQ(message_of([&] { local.check_path(with_nul); }),
            "no such file " + with_nul + ": " + vask_base::io_error(EINVAL));
  EXPECT_EQ(message_of([&] { allowed.check_path(with_nul); }),
            "no such file " + with_nul + ": " + vask_base::io_error(EINVAL));
  EXPECT_EQ(message_of([&] { local.check_path(""); }), "no such file : " + vask_base::io_error(ENOENT));
  EXPECT_EQ(message_of([&] { allowed.check_path(other + std::string("\0", 1)); }),
            other + std::string("\0", 1) + " is outside the allowed folders");
  EXPECT_EQ(message_of([&] { local.check_path((root / "nope.png").string()); }).rfind("no such file ", 0), 0u);
  EXPECT_EQ(allowed.check_path((root / "art/../art/a.png").string()), root / "art/a.png");
  EXPECT_EQ(message_of([&] { allowed.check_path(other); }), other + " is outside the allowed folders");
  // A link inside an allowed folder that leads out is judged by where it leads.
  EXPECT_EQ(message_of([&] { allowed.check_path((root / "art/link.png").string()); }),
            (root / "art/link.png").string() + " is outside the allowed folders");
  fs::remove_all(root);
}

TEST(ApiPaths, ResolveFindsPresetsByExactName) {
  DataHome home(pt::source_dir());
  EXPECT_EQ(resolve(std::nullopt, "printers", "x.toml"), "x.toml");
  EXPECT_EQ(resolve(std::string("dtf-standard"), "media", "x.toml").filename(), "dtf-standard.toml");
  EXPECT_EQ(message_of([] { resolve(std::string("big\"dtf"), "printers", "x"); }),
            R"(no printers preset named "big\"dtf")");
  EXPECT_EQ(message_of([] { resolve(std::string("DTF-standard"), "media", "x"); }),
            R"(no media preset named "DTF-standard")");
}

// [SECTION] Worker

class ApiWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_dir("worker");
    auto config = std::make_shared<ApiConfig>();
    config->out_dir = root_ / "out";
    config->local = true;
    config->printer = pt::source_dir() / "printers/rezura-dtf-60.toml";
    config->media = pt::source_dir() / "media/dtf-standard.toml";
    fs::create_directories(config->out_dir);
    config_ = config;
    table_ = std::make_shared<JobTable>();
  }
  void TearDown() override { fs::remove_all(root_); }

  AcceptedJob accepted(const std::string& body) {
    Prepared p = Handler::prepare(body);
    EXPECT_FALSE(p.refusal) << (p.refusal ? p.refusal->body : "");
    auto channel = std::make_shared<JobChannel>();
    Handler h(config_, table_, channel);
    const Answer a = h.commit(std::move(p));
    EXPECT_EQ(a.status, 202) << a.body;
    channel->close_sender();
    return *channel->receive();
  }

  fs::path root_;
  std::shared_ptr<const ApiConfig> config_;
  std::shared_ptr<JobTable> table_;
};

TEST_F(ApiWorker, UploadsAreStoredAtAcceptanceUnderTheJobId) {
  const std::string png = input::testing::png_filled(8, 4, {0, 0, 0, 255});
  std::string b64;
  {
    // Encoded here with OpenSSL, an independent encoder.
    std::string out(4 * ((png.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()));
    b64 = out.substr(0, static_cast<size_t>(n));
  }
  const std::string body = R"({"name":"Poster","items":[{"data_base64":")" + b64 +
                           R"("},{"data_base64":")" + b64 + R"(","filename":"../x.png","copies":0},)"
                           R"({"data_base64":")" + b64 + R"(","reference":"third"}]})";
  const AcceptedJob first = accepted(body);
  // Each accepted() starts a new handler, as a restarted service would: the id goes on after
  // the folder that the first run left.
  const AcceptedJob second = accepted(body);
  EXPECT_EQ(first.id, "Poster-1");
  EXPECT_EQ(second.id, "Poster-2");
  ASSERT_EQ(first.uploads.size(), 3u);
  EXPECT_EQ(first.uploads.at(0).file, config_->inbox() / "Poster-1" / "Poster-item0.png");
  EXPECT_EQ(first.uploads.at(1).file, config_->inbox() / "Poster-1" / "Poster-x.png");
  EXPECT_EQ(second.uploads.at(2).file, config_->inbox() / "Poster-2" / "Poster-item2.png");
  for (const auto& j : {first, second})
    for (const auto& [i, up] : j.uploads) EXPECT_TRUE(fs::exists(up.file)) << up.file;
  EXPECT_FALSE(first.request.items[0].data_base64);  // the text is not kept for the worker
  EXPECT_EQ(table_->get("Poster-1")->references, std::vector<std::string>{"third"});

  Worker w(table_, config_);
  const auto engine = pt::engine_of(pt::shipped_printer(), pt::shipped_media());
  const layout::Layout sheet = w.layout_for(first, engine);
  ASSERT_EQ(sheet.items.size(), 3u);
  EXPECT_EQ(sheet.items[0].id, "Poster-item0");
  EXPECT_EQ(sheet.items[1].id, "Poster-x");
  EXPECT_EQ(sheet.items[1].copies, 1u);  // 0 counts as 1
  EXPECT_EQ(sheet.items[2].id, "third");
  EXPECT_EQ(sheet.name, "Poster");
  // An existing PRN of that name moves the job to the next free name.
  input::testing::write_file(config_->out_dir / "Poster.prn", "x");
  EXPECT_EQ(w.layout_for(first, engine).name, "Poster-2");
}

TEST_F(ApiWorker, InboxFoldersAndFilesAreAlwaysNew) {
  const fs::path inbox = config_->inbox();
  // Left by earlier runs: a folder of job 4, a link where job sym-1's folder would go, and a
  // sidecar in the queue that names an upload of job q-9 whose folder was cleared since.
  fs::create_directories(inbox / "pre1-4");
  fs::create_directories(root_ / "elsewhere");
  input::testing::write_file(root_ / "elsewhere/sym-a.png", "victim");
  jobs::Sidecar side;
  side.job = "q";
  side.sources.push_back({"q", (inbox / "q-9" / "q-a.png").string(), 1, 1, 1, std::nullopt});
  const fs::path side_path = config_->out_dir / "q.json";
  input::testing::write_file(side_path, side.serialize());
  jobs::QueueEntry entry;
  entry.job = "q";
  entry.sidecar = side_path.string();
  jobs::append_queue(config_->out_dir, entry);
  EXPECT_EQ(last_job_number(*config_), 9u);

  auto channel = std::make_shared<JobChannel>();
  Handler h(config_, table_, channel);
  EXPECT_EQ(h.counter(), 9u);
  // A link that appears where the next job's folder would go is passed over, never followed.
  fs::create_directory_symlink(root_ / "elsewhere", inbox / "sym-10");
  auto submit = [&](const std::string& body) {
    const Answer ans = h.commit(Handler::prepare(body));
    EXPECT_EQ(ans.status, 202) << ans.body;
    return *channel->receive();
  };
  const AcceptedJob a = submit(R"({"name":"sym","items":[{"data_base64":"QUJD","filename":"a.png"}]})");
  EXPECT_EQ(a.id, "sym-11");
  EXPECT_EQ(a.uploads.at(0).file, inbox / "sym-11" / "sym-a.png");
  EXPECT_EQ(slurp(root_ / "elsewhere/sym-a.png"), "victim");
  EXPECT_FALSE(fs::is_symlink(inbox / "sym-11"));

  // Two uploads of one name: the second never replaces the first.
  const AcceptedJob b = submit(
      R"({"name":"two","items":[{"data_base64":"QUJD","filename":"a.png"},{"data_base64":"QQ==","filename":"x/a.png"}]})");
  EXPECT_EQ(b.id, "two-12");
  EXPECT_FALSE(b.uploads.at(0).error);
  EXPECT_EQ(b.uploads.at(1).error.value_or(""), vask_base::io_error(EEXIST));
  EXPECT_EQ(slurp(b.uploads.at(0).file), "ABC");
}

TEST_F(ApiWorker, FailuresBecomeTheJobsError) {
  DataHome home(pt::source_dir());
  jobs::testing::LogCapture log;
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"name":"a"})", "job has no items and no layout"},
      {R"({"name":"a","printer":"nope"})", R"(no printers preset named "nope")"},
      {R"({"name":"a","items":[{"reference":"r"}]})", "item 0 has neither path nor data_base64"},
      {R"({"name":"a","items":[{"data_base64":"QQ","filename":"a.png"}]})", "item 0: bad base64: "},
      {R"({"name":"a","items":[{"data_base64":"QQ==","filename":".."}]})", "bad filename"},
      {R"({"name":"a","items":[{"data_base64":"QQ==","filename":"a.txt"}]})", "item 0: unsupported file "},
  };
  Worker w(table_, config_);
  for (const auto& c : cases) {
    AcceptedJob job = accepted(c.body);
    const std::string id = job.id;
    w.run(std::move(job));
    const auto s = table_->get(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, State::Failed) << c.body;
    EXPECT_EQ(s->error.value_or("").rfind(c.error, 0), 0u) << s->error.value_or("") << " / " << c.body;
  }
  // Every job with the default printer and media used one engine.
  EXPECT_EQ(w.engines_loaded(), 1u);
  const auto events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().target, "corvel_core::api");
  EXPECT_EQ(events.back().message.rfind("API job failed: ", 0), 0u);
  EXPECT_EQ(events.back().fields.at(0).key, "job");
}

TEST_F(ApiWorker, GivenLayoutPathsAreChecked) {
  auto remote = std::make_shared<ApiConfig>(*config_);
  remote->local = false;
  remote->allow_dirs = {root_ / "art"};
  fs::create_directories(root_ / "art");
  fs::create_directories(root_ / "elsewhere");
  input::testing::write_file(root_ / "art/a.png", input::testing::png_filled(4, 4, {0, 0, 0, 255}));
  input::testing::write_file(root_ / "elsewhere/cut.svg", "<svg/>");
  layout::Layout l = pt::one_item_layout(root_ / "art/a.png", 10, 10, 0, 0, 100, 100);
  AcceptedJob job;
  job.id = "j-1";
  job.request.name = "j";
  job.request.layout = l;
  Worker w(table_, remote);
  const auto engine = pt::engine_of(pt::shipped_printer(), pt::shipped_media());
  EXPECT_EQ(w.layout_for(job, engine).items[0].source, root_ / "art/a.png");
  job.request.layout->items[0].cut_file = root_ / "elsewhere/cut.svg";
  EXPECT_EQ(message_of([&] { w.layout_for(job, engine); }),
            (root_ / "elsewhere/cut.svg").string() + " is outside the allowed folders");
}

// A file of several pages is placed once per page; cut lines are looked for in SVG and PDF
// whatever the letter case of the extension; the cutter is asked for only when cutting.
TEST_F(ApiWorker, ItemsArePlacedPerPageWithTheirCutLines) {
  input::testing::use_built_pdfium();
  const auto square = [](cairo_t* cr) {
    cairo_rectangle(cr, 10, 10, 50, 50);
    cairo_fill(cr);
  };
  input::testing::write_cairo_pdf(root_ / "menu.pdf", {{100, 100, square}, {100, 100, square}, {100, 100, square}});
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50' viewBox='0 0 20 10'>"
                          "<rect width='20' height='10' fill='blue'/>";
  input::testing::write_file(root_ / "cut.SVG", svg + "<rect id='CutContour' x='1' y='1' width='18' height='8' "
                                                      "fill='none' stroke='red'/></svg>");
  input::testing::write_file(root_ / "plain.svg", svg + "</svg>");
  const std::string items = R"("items":[{"path":")" + (root_ / "menu.pdf").string() +
                            R"(","reference":"menu","copies":2},{"path":")" + (root_ / "cut.SVG").string() +
                            R"("},{"path":")" + (root_ / "plain.svg").string() + R"("}])";
  Worker w(table_, config_);
  const auto engine = pt::engine_of(pt::shipped_printer(), pt::shipped_media());
  const layout::Layout sheet = w.layout_for(accepted(R"({"name":"M",)" + items + "}"), engine);
  std::string got;
  for (const layout::JobItem& item : sheet.items)
    got += fmt::format("{}/{}/{}/{} ", item.id, item.copies, item.page ? std::to_string(*item.page) : "-",
                       item.cut_source == layout::CutSource::Contour ? "contour" : "none");
  EXPECT_EQ(got, "menu p1/2/0/none menu p2/2/1/none menu p3/2/2/none cut/1/-/contour plain/1/-/none ");
  // The engine's cutter couldn't be read: a job to be cut fails, saying why.
  EXPECT_EQ(message_of([&] { w.layout_for(accepted(R"({"name":"M","cut":true,)" + items + "}"), engine); }),
            "the printer's cutter couldn't be read: no cutter in the tests");
}

// A link may lead to a file whose name isn't UTF-8; the reference made from it must still be
// text, with each ill-formed sequence one U+FFFD (overlongs, surrogates and cut sequences too).
TEST_F(ApiWorker, AReferenceFromAFileNameIsText) {
  const std::string bad = "\xEF\xBF\xBD";
  const struct {
    std::string stem, reference;
  } cases[] = {
      {"logo\xC0\xAF", "logo" + bad + bad},
      {"logo\xED\xA0\x80", "logo" + bad + bad + bad},
      {"logo\xF5\x80", "logo" + bad + bad},
      {"logo\xE2\x82", "logo" + bad},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  std::string body = R"({"name":"J","items":[)";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const fs::path target = root_ / (cases[i].stem + ".png");
    input::testing::write_file(target, input::testing::png_filled(4, 4, {0, 0, 0, 255}));
    const fs::path link = root_ / ("link" + std::to_string(i) + ".png");
    fs::create_symlink(target, link);
    body += std::string(i ? "," : "") + R"({"path":")" + link.string() + R"("})";
  }
  body += "]}";
  Worker w(table_, config_);
  const auto engine = pt::engine_of(pt::shipped_printer(), pt::shipped_media());
  const layout::Layout sheet = w.layout_for(accepted(body), engine);
  ASSERT_EQ(sheet.items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sheet.items[i].id, cases[i].reference) << i;
}

// The job's error is written as JSON text: a file that a link leads to, named in bytes that
// aren't UTF-8, is named with U+FFFD for them.
TEST_F(ApiWorker, AnUnsupportedFileIsNamedAsText) {
  input::testing::write_file(root_ / "\xFF.txt", "x");
  fs::create_symlink(root_ / "\xFF.txt", root_ / "link.txt");
  Worker w(table_, config_);
  const auto engine = pt::engine_of(pt::shipped_printer(), pt::shipped_media());
  const AcceptedJob job = accepted(R"({"name":"J","items":[{"path":")" + (root_ / "link.txt").string() + R"("}]})");
  EXPECT_EQ(message_of([&] { w.layout_for(job, engine); }),
            "item 0: unsupported file " + (root_ / "\xEF\xBF\xBD.txt").string());
}

// [SECTION] The job table

// Finished states go once enough later jobs have finished or once they are old; queued and
// running ones stay whatever their number or age.
TEST(JobTable, FinishedStatesAreKeptWithinTheRetention) {
  auto now = std::chrono::steady_clock::time_point{};
  JobTable table(Retention{3, std::chrono::seconds(60)}, [&now] { return now; });
  auto job = [](int n) {
    JobState s;
    s.id = "j-" + std::to_string(n);
    return s;
  };
  auto held = [&] {
    std::vector<std::string> ids;
    for (int n = 1; n <= 8; ++n)
      if (table.get("j-" + std::to_string(n))) ids.push_back("j-" + std::to_string(n));
    return ids;
  };
  for (int n = 1; n <= 8; ++n) table.insert(job(n));
  // Finished in the order 2, 1, 3, 4, 5: the oldest finished go first, the others wait.
  for (int n : {2, 1, 3, 4, 5}) table.update("j-" + std::to_string(n), [n](JobState& s) {
      s.state = n == 4 ? State::Failed : State::Done;
    });
  EXPECT_EQ(held(), (std::vector<std::string>{"j-3", "j-4", "j-5", "j-6", "j-7", "j-8"}));
  // Another change of a finished state neither counts it twice nor keeps it longer.
  table.update("j-3", [](JobState& s) { s.progress = 1; });
  table.update("j-6", [](JobState& s) { s.state = State::Running; });
  EXPECT_EQ(held(), (std::vector<std::string>{"j-3", "j-4", "j-5", "j-6", "j-7", "j-8"}));
  EXPECT_EQ(table.json_of("j-1"), std::nullopt);

  // A minute after they finished they go too, at the next change; running and queued stay.
  now += std::chrono::seconds(59);
  table.update("j-7", [](JobState& s) { s.state = State::Done; });  // the fourth: j-3 goes
  EXPECT_EQ(held(), (std::vector<std::string>{"j-4", "j-5", "j-6", "j-7", "j-8"}));
  now += std::chrono::seconds(1);
  table.update("j-8", [](JobState& s) { s.progress = 0.5f; });
  EXPECT_EQ(held(), (std::vector<std::string>{"j-6", "j-7", "j-8"}));
  now += std::chrono::hours(1);
  table.insert(job(9));
  EXPECT_EQ(held(), (std::vector<std::string>{"j-6", "j-8"}));
  EXPECT_TRUE(table.get("j-9"));
  EXPECT_EQ(table.json_all().find("\"j-7\""), std::string::npos);
}

// [SECTION] Handler without a server

TEST(ApiHandler, WorkerGoneAnswers503AndFailsTheJob) {
  const fs::path root = temp_dir("gone");
  auto config = std::make_shared<ApiConfig>();
  config->out_dir = root / "out";
  auto table = std::make_shared<JobTable>();
  auto channel = std::make_shared<JobChannel>();
  channel->close_receiver();
  Handler h(config, table, channel);
  const Answer a = h.handle({"POST", "/jobs", {}, R"({"name":"a"})"});
  EXPECT_EQ(a.status, 503);
  ASSERT_TRUE(table->get("a-1"));
  EXPECT_EQ(table->get("a-1")->state, State::Failed);
  EXPECT_FALSE(fs::exists(config->inbox() / "a-1"));  // nothing for a later start to take up
  fs::remove_all(root);
}

// Of an upload's file name only its last normal component counts, as the artwork reader
// takes names: trailing separators and "." entries are not components.
TEST(ApiHandler, AnUploadIsNamedByTheLastComponentOfItsFileName) {
  struct Case {
    const char* filename;
    const char* name;  // null: refused
  } cases[] = {
      {"a.png", "a.png"},   {"../x.png", "x.png"}, {"dir/a.png/", "a.png"}, {"a.png/.", "a.png"},
      {"/x/./a.png//", "a.png"}, {"..", nullptr},  {"a/..", nullptr},       {".", nullptr},
      {"./", nullptr},      {"/", nullptr},        {"", nullptr},
  };
  for (const Case& c : cases) {
    const Prepared p = Handler::prepare(R"({"name":"a","items":[{"data_base64":"QQ==","filename":)" +
                                        vask_base::quoted(c.filename) + "}]}");
    ASSERT_FALSE(p.refusal) << c.filename;
    const PreparedUpload& up = p.uploads.at(0);
    if (c.name) {
      EXPECT_FALSE(up.error) << c.filename << ": " << up.error.value_or("");
      EXPECT_EQ(up.name.string(), c.name) << c.filename;
    } else {
      EXPECT_EQ(up.error.value_or(""), "bad filename") << c.filename;
    }
  }
}

// Beside a given layout the request's items are not used: an upload there is neither refused
// for its name nor decoded nor stored; only the references are shown.
TEST(ApiHandler, UploadsBesideAGivenLayoutAreNotUsed) {
  const fs::path root = temp_dir("beside-layout");
  auto config = std::make_shared<ApiConfig>();
  config->out_dir = root / "out";
  auto table = std::make_shared<JobTable>();
  auto channel = std::make_shared<JobChannel>();
  Handler h(config, table, channel);
  const std::string layout = pt::one_item_layout(root / "a.png", 10, 10, 0, 0, 100, 100).to_json(false);
  const Answer a = h.handle({"POST", "/jobs", {},
                             R"({"name":"L","layout":)" + layout +
                                 R"(,"items":[{"data_base64":"QQ==","filename":"a\u0001.png","reference":"r"},)"
                                 R"({"data_base64":"QQ","filename":"b.png"}]})"});
  ASSERT_EQ(a.status, 202) << a.body;
  channel->close_sender();
  const AcceptedJob job = *channel->receive();
  EXPECT_TRUE(job.uploads.empty());
  EXPECT_FALSE(job.request.items.at(0).data_base64);
  EXPECT_EQ(table->get("L-1")->references, std::vector<std::string>{"r"});
  std::vector<std::string> stored;
  for (const auto& e : fs::directory_iterator(config->inbox() / "L-1")) stored.push_back(e.path().filename().string());
  EXPECT_EQ(stored, std::vector<std::string>{kJobRecord});
  fs::remove_all(root);
}

TEST(ApiHandler, PathNormalisation) {
  struct Case {
    const char* target;
    const char* path;
  } cases[] = {{"/health", "/health"}, {"/health//", "/health"}, {"/health?x=1/", "/health"}, {"/", ""},
               {"/jobs/a%2Fb/", "/jobs/a%2Fb"}};
  for (const auto& c : cases) EXPECT_EQ(Handler::normalise(c.target), c.path) << c.target;
}

// [SECTION] The service over HTTP

class Running {
 public:
  explicit Running(ApiConfig config, Limits limits = {})
      : service_(std::move(config), limits), thread_([this] { service_.run(); }) {
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
    // The server may not be accepting yet.
    for (int i = 0; i < 2000 && !client_->Get("/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Running() {
    service_.stop();
    thread_.join();
  }
  httplib::Client& client() { return *client_; }
  Service& service() { return service_; }

  // The job's state once it is done or failed.
  vask_base::Node wait_for(const std::string& id, const httplib::Headers& headers = {}) {
    for (int i = 0; i < 6000; ++i) {  // a minute: a loaded machine under the sanitizers is slow
      auto r = client_->Get("/jobs/" + id, headers);
      if (r && r->status == 200) {
        vask_base::Node n = vask_base::parse_json(r->body);
        const std::string state = n.find("state")->as_string();
        if (state == "done" || state == "failed") return n;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "job " << id << " did not end";
    return {};
  }

 private:
  Service service_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

ApiConfig test_config(const fs::path& root) {
  ApiConfig c;
  c.listen = "127.0.0.1:0";
  c.out_dir = root / "out";
  c.printer = pt::source_dir() / "printers/rezura-dtf-60.toml";
  c.media = pt::source_dir() / "media/dtf-standard.toml";
  return c;
}

// Sends raw bytes and returns what the server answers first (up to `max` bytes).
std::string raw_exchange(uint16_t port, const std::string& bytes, size_t max = 4096) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "(connect failed)";
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out(max, '\0');
  const ssize_t n = ::recv(fd, out.data(), out.size(), 0);
  ::close(fd);
  return n > 0 ? out.substr(0, static_cast<size_t>(n)) : std::string();
}

// A client connection on raw bytes, for what a ready-made client would not send.
class Raw {
 public:
  explicit Raw(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Raw() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Whatever arrives within `wait` (empty when nothing did); `closed` tells an end of stream.
  std::string read(std::chrono::milliseconds wait, bool* closed = nullptr) {
    timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (closed) *closed = n == 0 || (n < 0 && errno == ECONNRESET);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Keeps what has arrived so far, without waiting, for answer().
  void peek() {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) early_.append(buf, static_cast<size_t>(n));
  }
  // One whole answer: status and body (by its Content-Length).
  std::pair<int, std::string> answer(std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
    std::string text = std::move(early_);
    early_.clear();
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const size_t end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t cl = text.find("Content-Length: ");
        const size_t len = cl == std::string::npos ? 0 : std::stoul(text.substr(cl + 16));
        if (text.size() >= end + 4 + len) {
          if (text.rfind("HTTP/1.1 100", 0) == 0) {
            text.erase(0, end + 4);
            continue;
          }
          return {std::stoi(text.substr(9, 3)), text.substr(end + 4, len)};
        }
      }
      bool closed = false;
      const std::string more = read(std::chrono::milliseconds(200), &closed);
      text += more;
      if (closed || std::chrono::steady_clock::now() > until) return {0, text};
    }
  }
  // Whether the server ends the connection within `wait`, reading and dropping what comes.
  bool closed_within(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      bool closed = false;
      read(std::chrono::milliseconds(100), &closed);
      if (closed) return true;
    }
    return false;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string early_;
};

std::string post_head(size_t length, const std::string& extra = "") {
  return "POST /jobs HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A valid job body of exactly `size` bytes (blanks after the object).
std::string job_body(size_t size, const std::string& name = "p") {
  std::string b = R"({"name":")" + name + R"("})";
  b.resize(std::max(size, b.size()), ' ');
  return b;
}

TEST(ApiService, RoutesAndAnswers) {
  const fs::path root = temp_dir("routes");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  DataHome home(pt::source_dir());
  jobs::testing::LogCapture log;
  Running s(test_config(root));
  EXPECT_EQ(s.service().bound(), "127.0.0.1:" + std::to_string(s.service().port()));
  EXPECT_TRUE(s.service().config().local);
  auto& c = s.client();
  for (const char* p : {"/health", "/health/", "/health?x=1", "/health//"}) {
    auto r = c.Get(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"ok":true,"version":"0.3.0"})");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
  EXPECT_EQ(c.Get("/")->status, 404);
  EXPECT_EQ(c.Get("/")->body, R"({"error":"not found"})");
  EXPECT_EQ(c.Head("/health")->status, 404);
  EXPECT_EQ(c.Post("/health", "", "application/json")->status, 404);
  EXPECT_EQ(c.Delete("/jobs")->status, 404);
  // Read from the data home at each request, in the order list_configs gives.
  EXPECT_EQ(c.Get("/presets")->body,
            R"({"media":["dtf-orange","dtf-standard"],"printers":["rezura-dtf-60","rezura-dtf-60-orange"]})");
  EXPECT_EQ(c.Get("/jobs")->body, "[]");
  EXPECT_EQ(c.Get("/jobs/nosuch")->body, R"({"error":"no such job"})");
  EXPECT_EQ(c.Get("/jobs/nosuch")->status, 404);
  // The path is not percent-decoded: %2D is not "-".
  auto bad = c.Post("/jobs", R"({"items":[]})", "application/json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body.rfind(R"({"error":"bad job JSON: missing field `name`)", 0), 0u) << bad->body;
  EXPECT_EQ(c.Post("/jobs", R"({"name":"x"} {})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/jobs", std::string("{\"name\":\"\xff\"}"), "application/json")->status, 400);
  auto b = c.Post("/jobs/", R"({"name":"b"})", "application/json");
  EXPECT_EQ(b->status, 202);
  EXPECT_EQ(b->body, R"({"id":"b-1","status":"/jobs/b-1"})");
  auto a = c.Post("/jobs", R"({"name":"a"})", "application/json");
  EXPECT_EQ(a->body, R"({"id":"a-2","status":"/jobs/a-2"})");
  EXPECT_EQ(c.Post("/jobs", R"({"name":""})", "application/json")->body, R"({"id":"job-3","status":"/jobs/job-3"})");
  EXPECT_EQ(c.Get("/jobs/a%2D2")->status, 404);
  const vask_base::Node done = s.wait_for("a-2");
  EXPECT_EQ(done.find("error")->as_string(), "job has no items and no layout");
  s.wait_for("b-1");
  s.wait_for("job-3");
  const vask_base::Node all = vask_base::parse_json(c.Get("/jobs")->body);
  ASSERT_EQ(all.items().size(), 3u);
  EXPECT_EQ(all.items()[0].find("id")->as_string(), "a-2");
  EXPECT_EQ(all.items()[1].find("id")->as_string(), "b-1");
  bool announced = false;
  for (const auto& e : log.events()) {
    if (e.message == "job API on http://" + s.service().bound()) announced = true;
    EXPECT_EQ(e.message.find("without CORVEL_API_KEY"), std::string::npos);
  }
  EXPECT_TRUE(announced);
}

TEST(ApiService, KeyIsCheckedBeforeTheBody) {
  const fs::path root = temp_dir("key");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  jobs::testing::LogCapture log;
  const std::string key = "S3cret-key-value";
  ApiConfig config = test_config(root);
  config.api_key = key;
  Running s(config);
  auto& c = s.client();
  EXPECT_EQ(c.Get("/health")->status, 401);
  EXPECT_EQ(c.Get("/health")->body, R"({"error":"missing or wrong X-Api-Key"})");
  EXPECT_EQ(c.Get("/health", {{"X-Api-Key", "s3cret-key-value"}})->status, 401);
  EXPECT_EQ(c.Get("/health", {{"X-Api-Key", key + "x"}})->status, 401);
  EXPECT_EQ(c.Get("/nowhere", {{"X-Api-Key", "wrong"}})->status, 401);
  EXPECT_EQ(c.Get("/health", {{"x-api-key", key}})->status, 200);
  EXPECT_EQ(c.Get("/nowhere", {{"X-API-KEY", key}})->status, 404);
  auto ok = c.Post("/jobs", {{"X-Api-Key", key}}, R"({"name":"k"})", "application/json");
  EXPECT_EQ(ok->status, 202);
  // A client that waits for "100 Continue" with the wrong key gets the refusal instead.
  const std::string head = raw_exchange(s.service().port(),
                                        "POST /jobs HTTP/1.1\r\nHost: x\r\nX-Api-Key: nope\r\n"
                                        "Expect: 100-continue\r\nContent-Length: 20\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 401", 0), 0u) << head;
  const std::string cont = raw_exchange(s.service().port(),
                                        "POST /jobs HTTP/1.1\r\nHost: x\r\nX-Api-Key: " + key +
                                            "\r\nExpect: 100-continue\r\nContent-Length: 20\r\n\r\n");
  EXPECT_EQ(cont.rfind("HTTP/1.1 100", 0), 0u) << cont;
  s.wait_for("k-1", {{"X-Api-Key", key}});
  for (const auto& e : log.events()) {
    EXPECT_EQ(e.message.find(key), std::string::npos) << e.message;
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find(key), std::string::npos);
  }
}

TEST(ApiService, AnyAddressRefusesPathsAndWarns) {
  const fs::path root = temp_dir("any");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  jobs::testing::LogCapture log;
  ApiConfig config = test_config(root);
  config.listen = "0.0.0.0:0";
  input::testing::write_file(root / "a.png", input::testing::png_filled(4, 4, {0, 0, 0, 255}));
  Running s(config);
  EXPECT_FALSE(s.service().config().local);
  auto r = s.client().Post("/jobs", R"({"name":"p","items":[{"path":")" + (root / "a.png").string() + R"("}]})",
                           "application/json");
  ASSERT_EQ(r->status, 202);
  EXPECT_EQ(s.wait_for("p-1").find("error")->as_string(),
            "file paths are not accepted on this server; send the file as data_base64");
  size_t warnings = 0;
  for (const auto& e : log.events())
    if (e.level == jobs::LogLevel::Warn && e.target == "corvel" &&
        e.message == "listening on 0.0.0.0:0 without CORVEL_API_KEY: anyone on the network can submit jobs")
      ++warnings;
  EXPECT_EQ(warnings, 1u);
}

TEST(ApiService, UploadRunsToDone) {
  const fs::path root = temp_dir("upload");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Running s(test_config(root));
  // "PNG of 8 by 8 black pixels" made here, sent as Base64 from OpenSSL's encoder.
  const std::string png = input::testing::png_filled(8, 8, {0, 0, 0, 255});
  std::string b64(4 * ((png.size() + 2) / 3) + 1, '\0');
  b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                 reinterpret_cast<const unsigned char*>(png.data()),
                                                 static_cast<int>(png.size()))));
  auto r = s.client().Post("/jobs",
                           R"({"name":"Summer poster","items":[{"data_base64":")" + b64 +
                               R"(","filename":"sun.png","width_mm":20,"reference":"sun"}]})",
                           "application/json");
  ASSERT_EQ(r->status, 202);
  EXPECT_EQ(r->body, R"({"id":"Summer-poster-1","status":"/jobs/Summer-poster-1"})");
  EXPECT_TRUE(fs::exists(root / "out/inbox/Summer-poster-1/Summer-poster-sun.png"));
  const vask_base::Node done = s.wait_for("Summer-poster-1");
  ASSERT_TRUE(done.is_table());
  EXPECT_EQ(done.entries().size(), 12u);
  EXPECT_EQ(done.find("state")->as_string(), "done") << vask_base::write_json(done);
  EXPECT_EQ(done.find("progress")->as_double(), 1.0);
  EXPECT_EQ(done.find("prn")->as_string(), (root / "out/Summer-poster.prn").string());
  EXPECT_EQ(done.find("sidecar")->as_string(), (root / "out/Summer-poster.json").string());
  EXPECT_TRUE(done.find("film_length_mm")->is_number());
  EXPECT_TRUE(done.find("total_cost")->is_number());
  EXPECT_TRUE(done.find("error")->is_null());
  EXPECT_TRUE(fs::exists(root / "out/Summer-poster.prn"));
}

// A job folder that isn't UTF-8 is named as text when its record can't be written, each
// ill-formed byte one U+FFFD.
TEST(ApiInbox, AFolderThatIsntUtf8IsShownAsText) {
  const fs::path root = temp_dir("record");
  const RemovedAtEnd cleanup(root);
  input::testing::write_file(root / "j\xe9", "a file, not a folder");
  JobRecord record;
  record.state.id = "j-1";
  std::string message = "(no error)";
  try {
    write_record(root / "j\xe9", record);
  } catch (const vask_base::Error& e) {
    message = e.display();
  }
  EXPECT_EQ(message.rfind("recording job j-1 in " + (root / "j\uFFFD/job.json").string() + ": ", 0), 0u) << message;
}

// Left by a run before: job `id` was running as the sheet "c", and a queue line of "c".
jobs::QueueEntry leave_running_c(const ApiConfig& config, const std::string& id) {
  JobRecord ran;
  ran.state.id = id;
  ran.state.name = "c";
  ran.state.state = State::Running;
  ran.request.name = "c";
  ran.sheet = "c";
  fs::create_directories(config.inbox() / id);
  write_record(config.inbox() / id, ran);
  jobs::QueueEntry line;
  line.job = "c";
  line.created_utc = "2026-01-02T03:04:05Z";
  line.prn = (config.out_dir / "c.prn").string();
  line.source = "corvel";
  jobs::append_queue(config.out_dir, line);
  return line;
}

// A service that accepted jobs and died before they ran: its next start takes them up and
// runs them, knows a job that had been put in the queue as done, marks a record that doesn't
// read failed, and removes the folders of jobs that had finished.
TEST(ApiService, AcceptedJobsOutliveTheProcess) {
  const fs::path root = temp_dir("outlive");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  const ApiConfig config = test_config(root);
  const fs::path inbox = config.inbox();
  input::testing::write_file(root / "a.png", input::testing::png_filled(4, 4, {0, 0, 0, 255}));
  fs::create_directories(config.out_dir);
  // Left by the run before: a finished job, a record that doesn't read, and a job that was
  // running and had been put in the queue as "c".
  JobRecord finished;
  finished.state.id = "old-1";
  finished.state.state = State::Done;
  finished.request.name = "old";
  fs::create_directories(inbox / "old-1");
  write_record(inbox / "old-1", finished);
  fs::create_directories(inbox / "bad-7");
  input::testing::write_file(inbox / "bad-7" / kJobRecord, "{");
  leave_running_c(config, "c-5");
  input::testing::write_file(config.out_dir / "c.prn", "PRN");
  {
    // The worker never got to these.
    Handler h(std::make_shared<ApiConfig>(config), std::make_shared<JobTable>(), std::make_shared<JobChannel>());
    for (const char* name : {"a", "b"}) {
      const Answer ans = h.commit(Handler::prepare(
          fmt::format(R"({{"name":"{}","items":[{{"path":"{}","width_mm":10}}]}})", name, (root / "a.png").string())));
      ASSERT_EQ(ans.status, 202) << ans.body;
    }
  }
  EXPECT_TRUE(fs::exists(inbox / "a-8" / kJobRecord));
  EXPECT_TRUE(fs::exists(inbox / "b-9" / kJobRecord));

  Running s(config);
  for (const char* id : {"a-8", "b-9"}) {
    const vask_base::Node done = s.wait_for(id);
    ASSERT_TRUE(done.is_table());
    EXPECT_EQ(done.find("state")->as_string(), "done") << vask_base::write_json(done);
  }
  EXPECT_TRUE(fs::exists(config.out_dir / "a.prn"));
  EXPECT_TRUE(fs::exists(config.out_dir / "b.prn"));
  const vask_base::Node c = s.wait_for("c-5");
  EXPECT_EQ(c.find("state")->as_string(), "done");
  EXPECT_EQ(c.find("prn")->as_string(), (config.out_dir / "c.prn").string());
  EXPECT_FALSE(fs::exists(config.out_dir / "c-2.prn"));  // not RIPped again
  const vask_base::Node bad = s.wait_for("bad-7");
  EXPECT_EQ(bad.find("state")->as_string(), "failed");
  EXPECT_EQ(bad.find("error")->as_string(), "the service stopped before this job ran");
  // A job the run before finished is answered for as it ended.
  const vask_base::Node old = s.wait_for("old-1");
  EXPECT_EQ(old.find("state")->as_string(), "done");
  EXPECT_TRUE(fs::exists(inbox / "old-1" / kJobRecord));
}

// A second service on one output folder would take up the jobs the first accepted and is
// running, as if left by a stopped service, and RIP them again: it is refused until the first
// has gone.
TEST(ApiService, OneServiceTakesJobsFromAnOutputFolder) {
  const fs::path root = temp_dir("one");
  const RemovedAtEnd cleanup(root);
  const ApiConfig config = test_config(root);
  std::optional<Service> first(std::in_place, config);
  EXPECT_EQ(message_of([&] { Service second(config); }),
            "the output folder " + config.out_dir.string() + " is in use by another corvel serve (it holds " +
                (config.out_dir / ".corvel-serve.lock").string() + "); stop that one first or give --out another folder");
  ApiConfig other = config;
  other.out_dir = root / "other";
  EXPECT_EQ(message_of([&] { Service elsewhere(other); }), "(no error)");
  first.reset();
  EXPECT_EQ(message_of([&] { Service again(config); }), "(no error)");
}

// An output folder whose name isn't UTF-8 is named as text in the service's refusals, each
// ill-formed byte one U+FFFD.
TEST(ApiService, AnOutputFolderThatIsntUtf8IsShownAsText) {
  const fs::path root = temp_dir("odd");
  const RemovedAtEnd cleanup(root);
  ApiConfig config = test_config(root);
  config.out_dir = root / "o\xe9";
  const std::string shown = (root / "o\uFFFD").string();
  {
    const Service first(config);
    EXPECT_EQ(message_of([&] { Service second(config); }),
              "the output folder " + shown + " is in use by another corvel serve (it holds " + shown +
                  "/.corvel-serve.lock); stop that one first or give --out another folder");
  }
  fs::remove(config.out_dir / ".corvel-serve.lock");
  fs::create_directories(config.out_dir / ".corvel-serve.lock");
  EXPECT_EQ(message_of([&] { Service again(config); }),
            "locking " + shown + "/.corvel-serve.lock: Is a directory (os error 21)");
}

// A job that was running when the service died is done only if its own line is in the queue:
// a line of its sheet's name whose PRN is gone is an older job's (its files cleared away, so
// the name was free again), and the job runs again rather than be reported done with a PRN
// that isn't there.
TEST(ApiInbox, ARunningJobIsDoneOnlyWithItsPrnThere) {
  struct Case {
    const char* name;
    bool prn_there;
  };
  for (const Case& c : {Case{"its PRN there", true}, Case{"an older job's line, its PRN gone", false}}) {
    const fs::path root = temp_dir("takeup");
    const RemovedAtEnd cleanup(root);
    const ApiConfig config = test_config(root);
    fs::create_directories(config.out_dir);
    const jobs::QueueEntry line = leave_running_c(config, "c-1");
    if (c.prn_there) input::testing::write_file(config.out_dir / "c.prn", "PRN");
    const TakenUp taken = take_up(config, Retention{});
    ASSERT_EQ(taken.states.size(), 1u) << c.name;
    EXPECT_EQ(taken.states[0].state, c.prn_there ? State::Done : State::Queued) << c.name;
    EXPECT_EQ(taken.states[0].prn, c.prn_there ? line.prn : std::nullopt) << c.name;
    EXPECT_EQ(taken.jobs.size(), c.prn_there ? 0u : 1u) << c.name;
  }
}

// A job whose output folder fills up fails with the file it was writing named.
TEST(ApiService, AWriteErrorNamesTheFile) {
  const fs::path root = temp_dir("full");
  const ApiConfig config = test_config(root);
  input::testing::write_file(root / "a.png", input::testing::png_filled(40, 40, {0, 0, 0, 255}));
  fs::create_directories(config.out_dir);
  // Room for the job's record, not for its PRN.
  if (::mount("tmpfs", config.out_dir.c_str(), "tmpfs", 0, "size=65536") != 0) {
    fs::remove_all(root);
    GTEST_SKIP() << "can't mount a tmpfs here";
  }
  {
    Running s(config);
    const auto r = s.client().Post(
        "/jobs", fmt::format(R"({{"name":"p","items":[{{"path":"{}","width_mm":100}}]}})", (root / "a.png").string()),
        "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 202) << r->body;
    const vask_base::Node failed = s.wait_for("p-1");
    ASSERT_TRUE(failed.is_table());
    EXPECT_EQ(failed.find("state")->as_string(), "failed");
    EXPECT_EQ(failed.find("error")->as_string(),
              "writing " + (config.out_dir / "p.prn.part").string() + ": No space left on device (os error 28)");
  }
  ::umount2(config.out_dir.c_str(), MNT_DETACH);
  fs::remove_all(root);
}

// A FIFO named as artwork fails its job at once, naming it; the jobs after it run.
TEST(ApiService, AFifoFailsItsJobAndTheQueueGoesOn) {
  const fs::path root = temp_dir("fifo");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  fs::create_directories(root);
  ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0644), 0);
  input::testing::write_file(root / "a.png", input::testing::png_filled(4, 4, {0, 0, 0, 255}));
  Running s(test_config(root));
  const auto job = [&](const char* name, const fs::path& path) {
    return s.client().Post("/jobs", fmt::format(R"({{"name":"{}","items":[{{"path":"{}","width_mm":10}}]}})", name,
                                                path.string()),
                           "application/json");
  };
  ASSERT_EQ(job("pipe", root / "pipe.png")->status, 202);
  ASSERT_EQ(job("after", root / "a.png")->status, 202);
  const vask_base::Node failed = s.wait_for("pipe-1");
  const vask_base::Node after = s.wait_for("after-2");
  // Lets a reader stuck on the FIFO go, so a failure above ends the test rather than hangs it.
  if (const int w = ::open((root / "pipe.png").c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
  ASSERT_TRUE(failed.is_table());
  EXPECT_EQ(failed.find("state")->as_string(), "failed");
  const std::string error = failed.find("error")->as_string();
  EXPECT_NE(error.find((root / "pipe.png").string() + ": not a regular file (a FIFO)"), std::string::npos) << error;
  ASSERT_TRUE(after.is_table());
  EXPECT_EQ(after.find("state")->as_string(), "done") << vask_base::write_json(after);
}

TEST(ApiService, BadListenAddress) {
  const fs::path root = temp_dir("listen");
  ApiConfig config = test_config(root);
  // A port the resolver would turn into another (99999 into 34463, "http" into 80) is refused
  // too: the service would listen where no client was told to look.
  for (const std::string listen : {"127.0.0.1:notaport", "127.0.0.1", "127.0.0.1:99999", "127.0.0.1:65536",
                                   "127.0.0.1:http", "127.0.0.1:-1", "127.0.0.1:+80", "127.0.0.1: 80",
                                   "127.0.0.1:000000080"}) {
    config.listen = listen;
    EXPECT_EQ(message_of([&] { Service s(config); }), "listening on " + listen + ": invalid socket address");
  }
  fs::remove_all(root);
}

TEST(ApiService, BodyLimitIsTheSameForEveryContentType) {
  const fs::path root = temp_dir("limit");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Limits limits;
  limits.body_limit = 16 * 1024;
  Running s(test_config(root), limits);
  const uint16_t port = s.service().port();
  const std::string too_large = R"({"error":"request body is larger than 16384 bytes"})";
  struct Size {
    size_t bytes;
    int status;
  } sizes[] = {{100, 202}, {9000, 202}, {16 * 1024, 202}, {16 * 1024 + 1, 413}};
  for (const char* type : {"", "application/json", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", "text/plain; charset=utf-8"}) {
    const std::string header = *type ? std::string("Content-Type: ") + type + "\r\n" : std::string();
    for (const Size& z : sizes) {
      Raw c(port);
      const std::string body = job_body(z.bytes);
      // An over-limit body is refused from its head: the body is never sent.
      c.send(post_head(body.size(), header) + (z.status == 413 ? std::string() : body));
      const auto [status, text] = c.answer();
      EXPECT_EQ(status, z.status) << type << " " << z.bytes << ": " << text;
      if (z.status == 413) {
        EXPECT_EQ(text, too_large);
      }
    }
  }
  struct Bad {
    const char* length;
    int status;
  } bad[] = {{"-5", 400}, {"abc", 400}, {"1 2", 400}, {"0x10", 400}, {"", 400}, {"18446744073709551616", 413}};
  for (const Bad& b : bad) {
    Raw c(port);
    c.send(std::string("POST /jobs HTTP/1.1\r\nContent-Length: ") + b.length + "\r\n\r\n");
    const auto [status, text] = c.answer();
    EXPECT_EQ(status, b.status) << b.length << ": " << text;
  }
  // The service's own limit, in the text and before any body byte.
}

TEST(ApiService, RealLimitIsRefusedFromTheHead) {
  const fs::path root = temp_dir("size");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Running s(test_config(root));
  Raw c(s.service().port());
  c.send(post_head(536870913, "Content-Type: application/x-www-form-urlencoded\r\n") + "{");
  const auto [status, text] = c.answer();
  EXPECT_EQ(status, 413);
  EXPECT_EQ(text, R"({"error":"request body is larger than 536870912 bytes"})");
  EXPECT_EQ(s.client().Get("/health")->status, 200);
}

TEST(ApiService, ChunkedBodiesCountAgainstTheLimit) {
  const fs::path root = temp_dir("chunked");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Limits limits;
  limits.body_limit = 64 * 1024;
  limits.body_budget = 64 * 1024;
  Running s(test_config(root), limits);
  const uint16_t port = s.service().port();
  {
    Raw c(port);
    c.send("POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string piece(8 * 1024, ' ');
    for (int i = 0; i < 20 && c.send(fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n"); ++i) c.peek();
    const auto [status, text] = c.answer();
    EXPECT_EQ(status, 413) << text;
  }
  {
    Raw c(port);
    c.send("POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("10001\r\n"));
    const auto [status, text] = c.answer();
    EXPECT_EQ(status, 413);
    EXPECT_EQ(text, R"({"error":"request body is larger than 65536 bytes"})");
  }
  {
    Raw c(port);
    const std::string body = job_body(40 * 1024, "chunky");
    std::string framed = "POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 5000) {
      const std::string part = body.substr(at, 5000);
      framed += fmt::format("{:X}\r\n", part.size()) + part + "\r\n";
    }
    c.send(framed + "0\r\n\r\n");
    const auto [status, text] = c.answer();
    EXPECT_EQ(status, 202);
    EXPECT_EQ(text, R"({"id":"chunky-1","status":"/jobs/chunky-1"})");
  }
  EXPECT_LE(s.service().budget().peak(), limits.body_limit);
  EXPECT_EQ(s.service().budget().held(), 0u);
}

TEST(ApiService, UploadsWaitForRoomInTheBudget) {
  const fs::path root = temp_dir("budget");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Limits limits;
  limits.body_limit = 1 << 20;
  limits.body_budget = 1 << 20;
  limits.budget_wait = std::chrono::milliseconds(1500);
  Running s(test_config(root), limits);
  const uint16_t port = s.service().port();
  const std::string body = job_body(700 * 1024);
  // Waits until the service has taken the first body's room, however busy the machine.
  const auto first_body_holds_room = [&] {
    for (int i = 0; i < 1000 && s.service().budget().held() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s.service().budget().held() > 0;
  };
  Raw a(port), b(port);
  a.send(post_head(body.size()) + body.substr(0, 1000));
  ASSERT_TRUE(first_body_holds_room());
  b.send(post_head(body.size(), "Expect: 100-continue\r\n"));
  // No room while the first body holds most of the budget: the second is not asked for.
  EXPECT_EQ(b.read(std::chrono::milliseconds(300)), "");
  // Nor may a chunked one take more than what is left.
  {
    Raw c(port);
    c.send("POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}\r\n", 400 * 1024) +
           std::string(400 * 1024, ' '));
    EXPECT_EQ(c.answer().first, 503);
  }
  a.send(body.substr(1000));
  EXPECT_EQ(a.answer().first, 202);
  const std::string cont = b.read(std::chrono::milliseconds(10000));
  EXPECT_EQ(cont.rfind("HTTP/1.1 100 Continue", 0), 0u) << cont;
  b.send(body);
  EXPECT_EQ(b.answer().first, 202);
  EXPECT_LE(s.service().budget().peak(), limits.body_budget);

  // A request that can't get room within the wait is refused.
  Raw c(port), d(port);
  c.send(post_head(body.size()) + body.substr(0, 1000));
  ASSERT_TRUE(first_body_holds_room());
  d.send(post_head(body.size()));
  EXPECT_EQ(d.answer().first, 503);
}

// Slow clients, each trickling a head or a body, hold a connection each and nothing more:
// polls are answered at once, and the server closes the slow ones.
TEST(ApiService, SlowClientsCostAConnectionNotTheService) {
  const fs::path root = temp_dir("slow");
  Limits limits;
  limits.head_timeout = std::chrono::milliseconds(2500);
  limits.body_window = std::chrono::milliseconds(500);
  limits.body_min_rate = 1000;
  struct Variant {
    std::optional<std::string> key;
  } variants[] = {{std::nullopt}, {std::string("k3y")}};
  std::vector<std::unique_ptr<Running>> services;
  for (const auto& v : variants) {
    ApiConfig config = test_config(root / (v.key ? "key" : "open"));
    config.api_key = v.key;
    services.push_back(std::make_unique<Running>(config, limits));
  }
  std::atomic<int> slow_closed{0}, slow_total{0};
  std::vector<std::thread> clients;
  double worst_poll_s = 0;
  std::mutex worst_mu;
  for (size_t k = 0; k < services.size(); ++k) {
    const uint16_t port = services[k]->service().port();
    const std::string key = variants[k].key ? "X-Api-Key: " + *variants[k].key + "\r\n" : "";
    for (int i = 0; i < 32; ++i) {
      ++slow_total;
      clients.emplace_back([&, port, key, i] {
        Raw c(port);
        const std::string text = i % 2 ? "GET /health HTTP/1.1\r\nX-Slow: " + std::string(100, 'a')
                                        : post_head(2000, key) + std::string(100, ' ');
        // One byte every 100 ms: far below any rate the server asks for.
        for (char ch : text) {
          if (!c.send(std::string(1, ch))) break;
          bool closed = false;
          c.read(std::chrono::milliseconds(100), &closed);
          if (closed) {
            ++slow_closed;
            return;
          }
        }
        if (c.closed_within(std::chrono::milliseconds(5000))) ++slow_closed;
      });
    }
    clients.emplace_back([&, k, key] {
      httplib::Client poll("127.0.0.1", services[k]->service().port());
      const httplib::Headers headers = variants[k].key ? httplib::Headers{{"X-Api-Key", *variants[k].key}} : httplib::Headers{};
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
      while (std::chrono::steady_clock::now() < until) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = poll.Get("/health", headers);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(r && r->status == 200);
        {
          std::lock_guard lock(worst_mu);
          worst_poll_s = std::max(worst_poll_s, took);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  for (auto& t : clients) t.join();
  // Polls waiting behind the slow clients would wait for their head timeout, 2.5 s.
  EXPECT_LT(worst_poll_s, 2.0);
  EXPECT_EQ(slow_closed.load(), slow_total.load());
  services.clear();
  fs::remove_all(root);
}

TEST(ApiService, ConnectionsAreBoundedAndIdleOnesClosed) {
  const fs::path root = temp_dir("conns");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Limits limits;
  limits.max_connections = 4;
  limits.head_timeout = std::chrono::milliseconds(3000);
  Running s(test_config(root), limits);
  const uint16_t port = s.service().port();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Kept alive after a request each: they have spoken, so they keep their slots.
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Raw>(port));
    idle.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(idle.back()->answer().first, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    // One more is answered at once and closed: before any idle one's time to speak is over.
    Raw extra(port);
    const auto [status, text] = extra.answer(std::chrono::milliseconds(2500));
    EXPECT_EQ(status, 503) << text;
  }
  // The idle ones are closed once their time to speak is over; then there is room again.
  for (auto& c : idle) EXPECT_TRUE(c->closed_within(std::chrono::milliseconds(6000)));
  {
    Raw keep(port);
    keep.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(keep.answer().first, 200);
    // Kept alive, then closed when no next request comes.
    keep.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(keep.answer().first, 200);
    EXPECT_TRUE(keep.closed_within(std::chrono::milliseconds(6000)));
  }
}

TEST(ApiService, TakenAddressIsAnError) {
  const fs::path root = temp_dir("taken");
  uint16_t port = 0;
  {
    Running first(test_config(root));
    port = first.service().port();
    ApiConfig again = test_config(root);
    again.out_dir = root / "other-out";  // the first holds its own output folder
    again.listen = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(message_of([&] { Service second(again); }),
              "listening on " + again.listen + ": " + vask_base::io_error(EADDRINUSE));
    // Every request still reaches the first service.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(first.client().Get("/health")->status, 200);
  }
  // Once it is gone the address is free again, its closed connections notwithstanding.
  ApiConfig later = test_config(root);
  later.listen = "127.0.0.1:" + std::to_string(port);
  EXPECT_NO_THROW({ Service s(later); });
  fs::remove_all(root);
}

// A service that goes while a job is ripping cancels that job, starts none of the jobs queued
// behind it and waits for its worker: nothing of either job is left, and no queue line says
// they ran.
TEST(ApiService, GoingCancelsTheRunningJobAndStartsNoOther) {
  const fs::path root = temp_dir("going");
  const fs::path art = root / "art.png";
  pt::write_logo(art, 400, 400);
  jobs::testing::LogCapture log;
  auto s = std::make_unique<Running>(test_config(root));
  // Metres of film: far more than the RIP gets through before it is stopped.
  const auto post = [&](const std::string& name, int copies) {
    auto r = s->client().Post(
        "/jobs",
        fmt::format(R"({{"name":"{}","items":[{{"path":"{}","width_mm":280,"copies":{}}}]}})", name, art.string(), copies),
        "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 202) << r->body;
  };
  post("long", 60);
  post("after", 1);
  bool ripping = false;
  std::string last;
  for (int i = 0; i < 6000 && !ripping; ++i) {  // a minute: a loaded machine under the sanitizers is slow
    auto r = s->client().Get("/jobs/long-1");
    if (r && r->status == 200) {
      last = r->body;
      const vask_base::Node n = vask_base::parse_json(r->body);
      ripping = n.find("state")->as_string() == "running" && n.find("progress")->as_double() > 0;
      if (n.find("state")->as_string() != "running" && n.find("state")->as_string() != "queued") break;
    }
    if (!ripping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ripping) << last;
  EXPECT_TRUE(fs::exists(root / "out/long.prn.part"));

  const auto start = std::chrono::steady_clock::now();
  s.reset();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 60.0);

  for (const char* left : {"long.prn.part", "long.prn", "long.json", "after.prn.part", "after.prn", "after.json"})
    EXPECT_FALSE(fs::exists(root / "out" / left)) << left;
  EXPECT_TRUE(jobs::read_queue(root / "out").empty());
  std::vector<std::string> failed;
  for (const jobs::LogEvent& e : log.events())
    if (e.target == "corvel_core::api" && e.level == jobs::LogLevel::Error)
      for (const jobs::LogField& f : e.fields) failed.push_back(f.key + "=" + f.value + ": " + e.message);
  EXPECT_EQ(failed, std::vector<std::string>{"job=long-1: API job failed: cancelled"});
  fs::remove_all(root);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssShowsHolding = false;  // the sanitizer keeps freed blocks resident (its quarantine)
#else
constexpr bool kRssShowsHolding = true;
#endif

// The peak resident size of this process since the call (the kernel's high-water mark reset).
class PeakRss {
 public:
  PeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_ = field("VmRSS:");
  }
  uint64_t growth() const { return field("VmHWM:") - base_; }

 private:
  static uint64_t field(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(name, 0) == 0) return std::stoull(line.substr(name.size())) * 1024;
    return 0;
  }
  uint64_t base_ = 0;
};

TEST(ApiService, ChunkedBodyPastTheRealLimitIsCutOff) {
  const fs::path root = temp_dir("rss");
  const RemovedAtEnd cleanup(root);  // after the service below has stopped
  Running s(test_config(root));
  PeakRss rss;
  Raw c(s.service().port());
  c.send("POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string piece(1 << 20, ' ');
  const std::string framed = fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  size_t sent = 0;
  while (sent < 600'000'000 && c.send(framed)) {
    sent += piece.size();
    c.peek();
  }
  const auto [status, text] = c.answer();
  EXPECT_EQ(status, 413);
  EXPECT_EQ(text, R"({"error":"request body is larger than 536870912 bytes"})");
  if (kRssShowsHolding) {
    EXPECT_LT(rss.growth(), kBodyLimit + 100'000'000) << rss.growth();
  }
  EXPECT_EQ(s.service().budget().held(), 0u);
}

TEST(ApiService, ParallelLargeUploadsShareTheBudget) {
  const fs::path root = temp_dir("parallel");
  Limits limits;
  limits.body_limit = 64 << 20;
  limits.body_budget = 64 << 20;
  // The budget holds one body at a time, so the last upload waits for the three before it to
  // arrive and be stored: minutes on a loaded machine under the sanitizers. What is tested is
  // that each waits its turn, not how long (the wait's own limit has a test of its own).
  limits.budget_wait = std::chrono::minutes(8);
  std::optional<Running> running(std::in_place, test_config(root), limits);
  Running& s = *running;
  PeakRss rss;
  // Four uploads of 60 MB of Base64 each, streamed from one small block.
  std::vector<std::thread> clients;
  std::atomic<int> accepted{0};
  for (int k = 0; k < 4; ++k) {
    clients.emplace_back([&, k] {
      const std::string head = R"({"name":"big)" + std::to_string(k) + R"(","items":[{"data_base64":")";
      const std::string tail = R"(","filename":"a.bin"}]})";
      const size_t b64 = 60'000'000;
      Raw c(s.service().port());
      c.send(post_head(head.size() + b64 + tail.size()) + head);
      const std::string block(1 << 16, 'A');
      for (size_t at = 0; at < b64; at += block.size()) c.send(std::string_view(block).substr(0, std::min(block.size(), b64 - at)));
      c.send(tail);
      const auto [status, text] = c.answer(std::chrono::minutes(8));
      if (status == 202) ++accepted;
      else ADD_FAILURE() << status << " " << text;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(accepted.load(), 4);
  EXPECT_LE(s.service().budget().peak(), limits.body_budget);
  if (kRssShowsHolding) {
    EXPECT_LT(rss.growth(), limits.body_budget + 100'000'000) << rss.growth();
  }
  // The service stopped first: its worker records the jobs' states in the folders read below.
  running.reset();
  size_t stored = 0;
  for (const auto& dir : fs::directory_iterator(root / "out/inbox")) {
    for (const auto& file : fs::directory_iterator(dir.path())) {
      // The job's record, and its next state on its way in beside it.
      const std::string name = file.path().filename().string();
      if (name == kJobRecord || name.starts_with(std::string(".") + kJobRecord)) continue;
      EXPECT_EQ(fs::file_size(file.path()), 45'000'000u) << file.path();
      ++stored;
    }
  }
  EXPECT_EQ(stored, 4u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvel_core::api

