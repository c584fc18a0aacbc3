// Tests of the job service: records, Base64, path policy, worker steps, and the service over
// real HTTP on 127.0.0.1 (cpp-httplib's client, and a raw socket where the client would hide
// what the server sends first).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <httplib.h>

#include "core/api/base64.hpp"
#include "core/api/records.hpp"
#include "core/api/service.hpp"
#include "core/api/worker.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/testing.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"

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

fs::path temp_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("api-test-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return fs::canonical(d);
}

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
  fs::create_directories(root / "out/inbox");
  input::testing::write_file(root / "art/a.png", "x");
  input::testing::write_file(root / "artwork/a.png", "x");
  input::testing::write_file(root / "out/inbox/u.png", "x");
  fs::create_symlink(root / "artwork/a.png", root / "art/link.png");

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
  EXPECT_EQ(remote.check_path((root / "out/inbox/u.png").string()), root / "out/inbox/u.png");
  EXPECT_EQ(local.check_path(other), root / "artwork/a.png");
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
  const AcceptedJob second = accepted(body);
  EXPECT_EQ(first.id, "Poster-1");
  ASSERT_EQ(first.uploads.size(), 3u);
  EXPECT_EQ(first.uploads.at(0).file, config_->inbox() / "Poster-1" / "Poster-item0.png");
  EXPECT_EQ(first.uploads.at(1).file, config_->inbox() / "Poster-1" / "Poster-x.png");
  EXPECT_EQ(second.uploads.at(2).file, config_->inbox() / "Poster-1" / "Poster-item2.png");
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

// [SECTION] Handler without a server

TEST(ApiHandler, WorkerGoneAnswers503AndFailsTheJob) {
  auto config = std::make_shared<ApiConfig>();
  auto table = std::make_shared<JobTable>();
  auto channel = std::make_shared<JobChannel>();
  channel->close_receiver();
  Handler h(config, table, channel);
  const Answer a = h.handle({"POST", "/jobs", {}, R"({"name":"a"})"});
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(table->get("a-1")->state, State::Failed);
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
  explicit Running(ApiConfig config) : service_(std::move(config)), thread_([this] { service_.run(); }) {
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
    // The server may not be accepting yet.
    for (int i = 0; i < 200 && !client_->Get("/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Running() {
    service_.stop();
    thread_.join();
  }
  httplib::Client& client() { return *client_; }
  Service& service() { return service_; }

  // The job's state once it is done or failed.
  vask_base::Node wait_for(const std::string& id, const httplib::Headers& headers = {}) {
    for (int i = 0; i < 1000; ++i) {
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

TEST(ApiService, RoutesAndAnswers) {
  const fs::path root = temp_dir("routes");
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
  fs::remove_all(root);
}

TEST(ApiService, KeyIsCheckedBeforeTheBody) {
  const fs::path root = temp_dir("key");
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
  fs::remove_all(root);
}

TEST(ApiService, OversizedBodyIsRefusedBeforeItIsRead) {
  const fs::path root = temp_dir("size");
  Running s(test_config(root));
  const std::string head = raw_exchange(s.service().port(),
                                        "POST /jobs HTTP/1.1\r\nHost: x\r\nContent-Length: 536870913\r\n\r\n{");
  EXPECT_EQ(head.rfind("HTTP/1.1 413", 0), 0u) << head;
  // At the limit the server waits for the body instead.
  EXPECT_EQ(s.client().Get("/health")->status, 200);
  fs::remove_all(root);
}

TEST(ApiService, AnyAddressRefusesPathsAndWarns) {
  const fs::path root = temp_dir("any");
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
  fs::remove_all(root);
}

TEST(ApiService, UploadRunsToDone) {
  const fs::path root = temp_dir("upload");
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
  fs::remove_all(root);
}

TEST(ApiService, BadListenAddress) {
  const fs::path root = temp_dir("listen");
  ApiConfig config = test_config(root);
  config.listen = "127.0.0.1:notaport";
  EXPECT_EQ(message_of([&] { Service s(config); }).rfind("listening on 127.0.0.1:notaport: ", 0), 0u);
  config.listen = "127.0.0.1";
  EXPECT_EQ(message_of([&] { Service s(config); }).rfind("listening on 127.0.0.1: ", 0), 0u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace corvel_core::api
