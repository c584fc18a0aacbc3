/*
 * Runs the download and feed code over real connections to servers on this machine, then checks
 * the returned Fail, the progress values, the requests received and the bytes on disk. serve()
 * acts as a file server with or without ranges, and get() wraps get_resuming with a cancel flag
 * and a progress list. What a failed download leaves behind is checked closely, because the next
 * call resumes from it. Tests that use Https::with_bases or stall_agent call testing::env() first,
 * as both read the installed configuration.
 */
#include "vask/update/fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/update/internal/http.hpp"
#include "vask/update/internal/test_support.hpp"

namespace vask_update::fetch {
namespace {

using testing::LoopbackServer;
using testing::Request;
using testing::TempDir;

// Repeatable letters in which a lost or misplaced block shows. The first term repeats every 26
// bytes; `k / 251` shifts the sequence by one letter every 251 bytes, so byte 251 is 'q' where the
// first term alone would give 'p'.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>('a' + (k * 7 + k / 251) % 26);
  return s;
}

// Serves `content`; honours "Range: bytes=N-" when asked to (416 from N = size on).
LoopbackServer::Handler serve(std::string content, bool honour_range = true) {
  return [content = std::move(content), honour_range](const Request& r, testing::Conn& c) {
    const auto range = r.header("Range");
    if (honour_range && range && range->starts_with("bytes=")) {
      // stoul stops at the dash: "bytes=100000-" without its first six characters gives 100000.
      const size_t from = std::stoul(range->substr(6));
      if (from >= content.size()) return c.write(testing::answer(416, ""));
      return c.write(testing::answer(206, std::string_view(content).substr(from)));
    }
    c.write(testing::answer(200, content));
  };
}

Client client_with(internal::ClientSettings s) { return Client(std::make_shared<internal::ClientCore>(std::move(s))); }
Client plain_client() { return client_with({}); }

struct Outcome {
  std::optional<Fail> fail;
  std::vector<uint64_t> progress;
};

// The flag keeps its starting value for the whole run, so `cancel` covers only a download
// cancelled from the outset. Progress is complete on return, since the callback runs inside
// get_resuming.
Outcome get(const Client& client, const std::string& url, const std::filesystem::path& partial, uint64_t expected,
        bool cancel = false) {
  Outcome run;
  auto flag = std::make_shared<std::atomic<bool>>(cancel);
  run.fail = get_resuming(client, url, partial, expected, flag, [&](uint64_t n) { run.progress.push_back(n); });
  return run;
}

TEST(GetResuming, DownloadsAndResumes) {
  LoopbackServer server;
  TempDir dir;
  const auto partial = dir / "app.zip.part";
  const std::string content = pattern(600'000);  // more than two chunks
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the partial file's bytes before the call
    bool honour_range;
    std::optional<std::string> range;   // the Range header the request must carry
    bool from_zero;                     // progress starts over
  };
  // In the third case the old bytes are all 'x', so any that survive the 200 answer spoil the
  // comparison. In the fourth the partial file has 600,005 bytes, more than the 600,000 expected,
  // so no range may be sent.
  const Case cases[] = {
      {"fresh", std::nullopt, true, std::nullopt, true},
      {"resumed", content.substr(0, 100'000), true, "bytes=100000-", false},
      {"range ignored: rewritten", std::string(100'000, 'x'), false, "bytes=100000-", true},
      {"partial longer than the file: not resumed", content + "extra", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_handler(serve(content, c.honour_range));
    // One server handles all the cases, so its list is emptied to make the first request below
    // this case's own.
    server.clear_requests();
    std::filesystem::remove(partial);
    if (c.before) testing::write_bytes(partial, *c.before);
    const Outcome run = get(plain_client(), server.url("/app.zip"), partial, content.size());
    EXPECT_FALSE(run.fail);
    EXPECT_EQ(testing::read_bytes(partial), content);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), content.size());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    // A chunk has at most 262,144 bytes, so a first report up to that size means counting began at
    // zero. A resumed run counts the 100,000 bytes already there and so starts above them.
    if (c.from_zero) EXPECT_LE(run.progress.front(), 262'144u);
    else EXPECT_GT(run.progress.front(), 100'000u);
    // Exactly one request: a range the server ignores must not lead to a second try without it.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Range"), c.range);
  }
}

TEST(GetResuming, Failures) {
  LoopbackServer server;
  TempDir dir;
  const auto partial = dir / "app.zip.part";
  const std::string content = pattern(5000);
  // Sends fixed bytes whatever the request says, for answers that serve() wouldn't give.
  const auto raw = [](std::string bytes) {
    return [bytes = std::move(bytes)](const Request&, testing::Conn& c) { c.write(bytes); };
  };
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    std::optional<std::string> before;
    uint64_t expected;
    // Lists the same alternatives in the same order as Fail::why, because the test compares the
    // two by index. A kind added or moved there must be added or moved here.
    std::variant<Fail::Request, Fail::Status, Fail::Mismatch, Fail::Open, Fail::TooBig, Fail::Write, Fail::Short,
                 Fail::Cancelled>
        want;
    std::optional<uint64_t> left;  // size of the partial file afterwards; nothing: gone
  };
  // Promises 5,000 bytes; the case that uses it sends 1,000 and then lets the connection end.
  const std::string head_long = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n";
  // The first case asks for "bytes=5000-" of a 5,000-byte file, gets 416 and loses its partial
  // file, although the bytes were right. The 500 keeps the 4 bytes of "keep", since a refused
  // status never opens the file. In the last case 3,000 kept bytes and 1,000 new ones make 4,000
  // of 5,000.
  const Case cases[] = {
      {"whole file already there, server refuses the range", serve(content), content, 5000, Fail::Mismatch{},
       std::nullopt},
      {"206 to a request without a range", raw(testing::answer(206, content)), std::nullopt, 5000, Fail::Status{206},
       std::nullopt},
      {"404", raw(testing::answer(404, "gone")), std::nullopt, 5000, Fail::Status{404}, std::nullopt},
      {"500 with a body", raw(testing::answer(500, "oops")), "keep", 5000, Fail::Status{500}, 4},
      {"one byte too many", serve(content + "!"), std::nullopt, 5000, Fail::TooBig{}, std::nullopt},
      {"one byte short", serve(content.substr(0, 4999)), std::nullopt, 5000, Fail::Short{4999, 5000}, 4999},
      {"connection drops", raw(head_long + content.substr(0, 1000)), std::nullopt, 5000, Fail::Short{1000, 5000},
       1000},
      {"resumed, then short", serve(content.substr(0, 4000)), content.substr(0, 3000), 5000, Fail::Short{4000, 5000},
       4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_handler(c.handler);
    // A file left by the previous case would be taken for a download to resume.
    std::filesystem::remove(partial);
    if (c.before) testing::write_bytes(partial, *c.before);
    const Outcome run = get(plain_client(), server.url("/f"), partial, c.expected);
    ASSERT_TRUE(run.fail);
    EXPECT_EQ(run.fail->why.index(), c.want.index());
    // The kinds match by now; Status and Short also carry numbers, which are compared separately.
    if (const auto* s = std::get_if<Fail::Status>(&c.want)) {
      EXPECT_EQ(run.fail->as<Fail::Status>().code, s->code);
    }
    if (const auto* s = std::get_if<Fail::Short>(&c.want)) {
      EXPECT_EQ(run.fail->as<Fail::Short>().got, s->got);
      EXPECT_EQ(run.fail->as<Fail::Short>().expected, s->expected);
    }
    if (c.left) {
      ASSERT_TRUE(std::filesystem::exists(partial));
      EXPECT_EQ(std::filesystem::file_size(partial), *c.left);
    } else {
      EXPECT_FALSE(std::filesystem::exists(partial));
    }
  }
}

TEST(GetResuming, CancelledBeforeTheFirstRead) {
  // Ranges are ignored, so the request for "bytes=9-" that follows from the 9 old bytes is
  // answered with 200, which empties the file before the cancel is seen.
  LoopbackServer server(serve(pattern(5000), false));
  TempDir dir;
  const auto partial = dir / "f.part";
  testing::write_bytes(partial, "old bytes");
  const Outcome run = get(plain_client(), server.url("/f"), partial, 5000, true);
  ASSERT_TRUE(run.fail);
  EXPECT_TRUE(run.fail->is<Fail::Cancelled>());
  EXPECT_TRUE(run.progress.empty());
  ASSERT_TRUE(std::filesystem::exists(partial));
  EXPECT_EQ(std::filesystem::file_size(partial), 0u);  // opened for the 200 answer, emptied
}

TEST(GetResuming, CancelledWhileTheBodyStalls) {
  LoopbackServer server([](const Request&, testing::Conn& c) {
    // Ten of the 100 promised bytes arrive, then nothing for three seconds.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    std::this_thread::sleep_for(std::chrono::seconds(3));
  });
  TempDir dir;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::optional<Fail> fail;
  // The flag is set from the progress callback, once the ten bytes are written. No further body
  // call follows to notice it, so the cancel has to be caught by the tick handler or, at the
  // latest, when the body ends.
  fail = get_resuming(plain_client(), server.url("/f"), dir / "f.part", 100, flag, [&](uint64_t) { *flag = true; });
  ASSERT_TRUE(fail);
  EXPECT_TRUE(fail->is<Fail::Cancelled>());
  EXPECT_EQ(std::filesystem::file_size(dir / "f.part"), 10u);
}

TEST(GetResuming, RequestAndFileErrors) {
  TempDir dir;
  {
    // Nothing listens on that port, so no answer head arrives. The partial file is opened only
    // after a head, which is why it must not exist afterwards.
    const Outcome run = get(plain_client(), "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/f",
                        dir / "f.part", 10);
    ASSERT_TRUE(run.fail && run.fail->is<Fail::Request>());
    EXPECT_FALSE(run.fail->as<Fail::Request>().error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "f.part"));
  }
  LoopbackServer server(serve("0123456789"));
  {
    // The server answers normally, but opening the file doesn't create its missing folder.
    const Outcome run = get(plain_client(), server.url("/f"), dir / "missing" / "f.part", 10);
    ASSERT_TRUE(run.fail && run.fail->is<Fail::Open>());
    EXPECT_EQ(run.fail->as<Fail::Open>().error, "No such file or directory (os error 2)");
  }
  {
    // This Linux device opens normally and reports a full disk on every write. Its size is 0, so
    // no range is asked for.
    const Outcome run = get(plain_client(), server.url("/f"), "/dev/full", 10);
    ASSERT_TRUE(run.fail && run.fail->is<Fail::Write>());
    EXPECT_EQ(run.fail->as<Fail::Write>().error, "No space left on device (os error 28)");
  }
}

TEST(GetResuming, TimeOuts) {
  TempDir dir;
  // No answer at all: the head time-out ends the request.
  LoopbackServer silent([](const Request&, testing::Conn&) { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  internal::ClientSettings s;
  // One second against the server's three, so the limit runs out before the server is done.
  s.head = std::chrono::seconds(1);
  const Outcome a = get(client_with(s), silent.url("/f"), dir / "a.part", 10);
  ASSERT_TRUE(a.fail && a.fail->is<Fail::Request>());

  // A body that stops coming: the body time-out ends it as a short download, kept for resuming.
  LoopbackServer stalling([](const Request&, testing::Conn& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    std::this_thread::sleep_for(std::chrono::seconds(3));
  });
  internal::ClientSettings b_settings;
  b_settings.body = std::chrono::seconds(1);
  const Outcome b = get(client_with(b_settings), stalling.url("/f"), dir / "b.part", 100);
  ASSERT_TRUE(b.fail && b.fail->is<Fail::Short>());
  // The time-out counts as the end of the body, so the result is Short with the 10 bytes received,
  // not Request.
  EXPECT_EQ(b.fail->as<Fail::Short>().got, 10u);
  EXPECT_EQ(testing::read_bytes(dir / "b.part"), "0123456789");
}

TEST(GetResuming, FollowsRedirects) {
  LoopbackServer server;
  const std::string content = "the file";
  server.set_handler([&](const Request& r, testing::Conn& c) {
    // If the 302 reached the head handler it would end as Fail::Status, and its body "moved" must
    // not get into the file either. The expected size is that of the second answer.
    if (r.target == "/old") return c.write(testing::answer(302, "moved", {"Location: /new"}));
    c.write(testing::answer(200, content));
  });
  TempDir dir;
  const Outcome run = get(plain_client(), server.url("/old"), dir / "f.part", content.size());
  EXPECT_FALSE(run.fail);
  EXPECT_EQ(testing::read_bytes(dir / "f.part"), content);
}

TEST(Https, TrustsOnlyKnownCertificates) {
  TempDir dir;
  const auto tls = testing::make_test_ca(dir.path());
  LoopbackServer server(serve("secret bytes"), tls);
  internal::ClientSettings s;
  // This client trusts the test's own certificate authority; 12 is the length of "secret bytes".
  s.ca_file = tls.ca.string();
  const Outcome ok = get(client_with(s), server.url("/f"), dir / "a.part", 12);
  EXPECT_FALSE(ok.fail);
  EXPECT_EQ(testing::read_bytes(dir / "a.part"), "secret bytes");

  testing::env();
  // stall_agent() sets no extra authority, so the connection is refused before any head arrives:
  // the failure is Request and no file is created.
  const Outcome refused = get(stall_agent(), server.url("/f"), dir / "b.part", 12);
  ASSERT_TRUE(refused.fail && refused.fail->is<Fail::Request>());
  EXPECT_FALSE(std::filesystem::exists(dir / "b.part"));
}

TEST(Https, Feed) {
  testing::env();
  LoopbackServer good(
      [](const Request&, testing::Conn& c) { c.write(testing::answer(200, R"({"releases":[]})")); });
  LoopbackServer html([](const Request&, testing::Conn& c) { c.write(testing::answer(404, "<html>no</html>")); });
  LoopbackServer busy([](const Request&, testing::Conn& c) { c.write(testing::answer(503, R"({"error":"busy"})")); });
  LoopbackServer huge([](const Request&, testing::Conn& c) {
    // Brackets around 300,000 spaces are a valid empty JSON array, so nothing but the length limit
    // can refuse this answer.
    c.write(testing::answer(200, "[" + std::string(300'000, ' ') + "]"));
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port());

  const auto failure = [](std::vector<std::string> bases) -> std::string {
    try {
      Https::with_bases(std::move(bases)).feed("stable", "macos-arm64");
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "(no failure)";
  };
  EXPECT_EQ(failure({}), "no server is set");

  // The dead first base is passed over without an error, because a later one gives a usable
  // document.
  const vask_base::Node doc = Https::with_bases({refused, good.url("")}).feed("stable", "macos-arm64");
  EXPECT_EQ(doc, vask_base::parse_json(R"({"releases":[]})"));
  ASSERT_EQ(good.requests().size(), 1u);
  EXPECT_EQ(good.requests()[0].target, "/v1/updates?channel=stable&platform=macos-arm64");
  EXPECT_EQ(good.requests()[0].header("User-Agent"), "Tavelon/0.3.0 (" + os_description() + ")");

  // The expected text is taken from the parser itself, so a change in its wording doesn't break
  // this test.
  std::string json_error;
  try {
    vask_base::parse_json("<html>no</html>");
  } catch (const vask_base::Error& e) {
    json_error = e.display();
  }
  // The page came with a 404, yet the parser's error is reported, since feed() parses the body
  // before it looks at the status.
  EXPECT_EQ(failure({html.url("")}), json_error);
  EXPECT_EQ(failure({busy.url("")}), "it answered 503");
  // Only the fact of failing is checked here, not the wording.
  EXPECT_NE(failure({huge.url("")}), "(no failure)");
  const std::string first = failure({refused});
  EXPECT_NE(first, "(no failure)");
  EXPECT_EQ(failure({refused, busy.url("")}), first);  // only the first base's failure is told
  // With the order turned round the 503 is the first failure, so it is the one reported.
  EXPECT_EQ(failure({busy.url(""), refused}), "it answered 503");
}

TEST(StallAgent, UserAgentWithoutVersion) {
  testing::env();
  LoopbackServer server(serve("x"));
  TempDir dir;
  EXPECT_FALSE(get(stall_agent(), server.url("/f"), dir / "f.part", 1).fail);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "Tavelon (" + os_description() + ")");
}

TEST(Sha256File, HexOfContents) {
  TempDir dir;
  testing::write_bytes(dir / "empty", "");
  testing::write_bytes(dir / "abc", "abc");
  // An empty file ends the read loop at once and gives the digest of no bytes, not an error.
  EXPECT_EQ(sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  try {
    sha256_file(dir / "missing");
    // Without this line a call that throws nothing would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
  }
}

TEST(PruneIn, KeepsOneVersionPacksAndFiles) {
  TempDir dir;
  const auto& p = dir.path();
  // The inner folder makes each one non-empty, so a removal that didn't go into sub-folders would
  // fail.
  for (const char* d : {"0.4.0", "0.3.9", "packs", "helper"}) std::filesystem::create_directories(p / d / "inner");
  testing::write_bytes(p / "0.3.9" / "inner" / "f", "x");
  testing::write_bytes(p / "pending.json", "{}");
  // A link to a folder counts as a sub-folder and its name isn't exempt, so the link goes while
  // the real "packs" and its contents stay.
  std::filesystem::create_directory_symlink(p / "packs", p / "link-to-packs");
  prune_in(p, "0.4.0");
  EXPECT_TRUE(std::filesystem::exists(p / "0.4.0" / "inner"));
  EXPECT_TRUE(std::filesystem::exists(p / "packs" / "inner"));  // not through the link either
  EXPECT_TRUE(std::filesystem::exists(p / "pending.json"));
  EXPECT_FALSE(std::filesystem::exists(p / "0.3.9"));
  // "helper" has no exemption either: whoever calls prune_in must expect to lose it.
  EXPECT_FALSE(std::filesystem::exists(p / "helper"));
  // symlink_status looks at the link itself, so a leftover link would be found even if its target
  // were gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(p / "link-to-packs")));
  prune_in(p / "no such folder", "x");  // nothing to do, no error
}

}  // namespace
}  // namespace vask_update::fetch
