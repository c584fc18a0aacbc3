// Tests of the job service's request reading (framing, limits, budget) and of the upload scan,
// without sockets.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "core/api/base64.hpp"
#include "core/api/http.hpp"
#include "core/api/records.hpp"
#include "core/api/service.hpp"
#include "core/api/uploads.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::api {
namespace {

// Owns copies of everything a test compares, because the reader, its body and its failure text are
// gone once read_all returns. A read cut off mid-request is told apart by its state alone, with
// status 0 and no error.
struct Outcome {
  RequestReader::State state = RequestReader::State::Head;
  int status = 0;       // of the failure
  std::string error;    // of the failure, or empty
  std::string body;
  std::string left;     // bytes not taken (the next request's)
};

// Feeds `text` in pieces of `step` bytes (0: whole), starting the body when the head is done.
Outcome read_all(const std::string& text, const Limits& limits, size_t step, BodyBudget* budget = nullptr) {
  // A null budget is allowed here, and most cases use none, so that just the limits decide the
  // outcome.
  RequestReader r(limits, budget);
  size_t at = 0;
  while (at < text.size()) {
    // The last piece may be shorter than step: 10 bytes in steps of 7 arrive as 7 and then 3.
    const size_t n = step ? std::min(step, text.size() - at) : text.size() - at;
    std::string_view piece(text.data() + at, n);
    size_t used = r.feed(piece);
    if (r.state() == RequestReader::State::HeadDone) {
      // The reader stops at the end of the head even when the piece goes on. The body has to be
      // started by hand and the rest of the same piece fed again, or body bytes that came along
      // with the head would count as left over.
      r.begin_body();
      if (r.state() == RequestReader::State::Body) used += r.feed(piece.substr(used));
    }
    at += used;
    if (r.state() == RequestReader::State::Done || r.state() == RequestReader::State::Failed) break;
    // A piece not taken in full ends the read, since feeding the same bytes again might make no
    // progress and loop for good.
    if (used < n) break;
  }
  if (r.state() == RequestReader::State::HeadDone) r.begin_body();
  Outcome o;
  o.state = r.state();
  if (r.state() == RequestReader::State::Failed) {
    o.status = r.failure().status;
    o.error = r.failure().body;
  }
  // Taking the body moves it out of the reader, so the text is copied while b is still alive.
  Body b = r.take_body();
  o.body = std::string(b.view());
  if (budget) budget->give_back(r.taken());  // as the server does once a request ends
  // Counts from the last byte taken, so it holds both the untaken end of the current piece and the
  // pieces never fed.
  o.left = text.substr(at);
  return o;
}

TEST(HttpReader, FramingAndLimits) {
  Limits limits;
  // Small enough to test both sides of the edge: Content-Length 16 is taken and 17 refused from
  // the head alone, with no body byte sent. Chunk sizes are hexadecimal, so a chunk of "10" fills
  // the 16 bytes and the following chunk of 1 makes 17, which must give 413.
  limits.body_limit = 16;
  limits.head_bytes = 200;
  using S = RequestReader::State;
  const std::string big_head = "GET / HTTP/1.1\r\nX: " + std::string(300, 'a') + "\r\n\r\n";
  // The longest head taken, and one byte more: the same end however the bytes arrive.
  const std::string full_head = "GET / HTTP/1.1\r\nX: " + std::string(180, 'a') + "\r\n\r\n";
  // With its line ends, full_head is 16 + 3 + 180 + 4 = 203 bytes and this one is 204. The edge
  // expected for head_bytes = 200 is therefore not the raw length of the whole head, which matters
  // when changing how the reader counts.
  const std::string over_head = "GET / HTTP/1.1\r\nX: " + std::string(181, 'a') + "\r\n\r\n";
  struct Case {
    std::string text;
    S state;
    int status;
    std::string body_or_error;  // the body when Done, a part of the message when Failed
    // Empty by default: a request that is Done must have used up its whole text unless the case
    // names the bytes of the next one.
    std::string left = "";
  } cases[] = {
      {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", S::Done, 0, ""},
      {"\r\nGET / HTTP/1.0\n\n", S::Done, 0, ""},  // a blank line before, bare line feeds
      {"POST /jobs HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET", S::Done, 0, "hello", "GET"},
      {"POST /jobs HTTP/1.1\r\ncontent-length: 16\r\n\r\n0123456789abcdef", S::Done, 0, "0123456789abcdef"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: 17\r\n\r\n", S::Failed, 413, "request body is larger than 16 bytes"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n", S::Failed, 413, "larger than 16"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: -5\r\n\r\n", S::Failed, 400, "bad Content-Length"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: +5\r\n\r\n", S::Failed, 400, "bad Content-Length"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", S::Failed, 400, "bad Content-Length"},
      {"POST /jobs HTTP/1.1\r\nContent-Length:\r\n\r\n", S::Failed, 400, "bad Content-Length"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", S::Failed, 400, "bad Content-Length"},
      {"POST /jobs HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", S::Done, 0, "abc"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\nNEXT",
       S::Done, 0, "helloabc", "NEXT"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", S::Done, 0, "0123456789"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n1\r\nx", S::Failed, 413,
       "request body is larger than 16 bytes"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n", S::Failed, 413, "larger"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", S::Failed, 400, "bad chunk framing"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n", S::Failed, 400, "bad chunk framing"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", S::Failed, 501, "Transfer-Encoding"},
      {"POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", S::Failed, 400, "both"},
      {"POST /jobs HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", S::Failed, 400, "Transfer-Encoding"},
      {"GET / HTTP/2.0\r\n\r\n", S::Failed, 505, "version"},
      {"GET /\r\n\r\n", S::Failed, 400, "bad request line"},
      {"GET  / HTTP/1.1\r\n\r\n", S::Failed, 400, "bad request line"},
      {"G(T / HTTP/1.1\r\n\r\n", S::Failed, 400, "bad request line"},
      {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", S::Failed, 400, "bad header line"},
      {"GET / HTTP/1.1\r\nX : a\r\n\r\n", S::Failed, 400, "bad header line"},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", S::Failed, 400, "bad header line"},
      {big_head, S::Failed, 431, "too large"},
      {full_head, S::Done, 0, ""},
      {over_head, S::Failed, 431, "too large"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", S::Head, 0, ""},  // not complete yet
  };
  for (const auto& c : cases) {
    // One byte at a time splits every line end, chunk size and header name. Seven makes pieces
    // that straddle the borders between head, chunk framing and data. State, status, body and
    // leftover must not depend on the split.
    for (size_t step : {size_t{0}, size_t{1}, size_t{7}}) {
      const Outcome o = read_all(c.text, limits, step);
      EXPECT_EQ(o.state, c.state) << c.text << " step " << step;
      if (c.state == S::Failed) {
        EXPECT_EQ(o.status, c.status) << c.text;
        // Looks for a part of the message, as the failure body is JSON around it. Leftover bytes
        // are not compared for failures.
        EXPECT_NE(o.error.find(c.body_or_error), std::string::npos) << o.error << " / " << c.text;
      } else if (c.state == S::Done) {
        EXPECT_EQ(o.body, c.body_or_error) << c.text << " step " << step;
        EXPECT_EQ(o.left, c.left) << c.text << " step " << step;
      }
    }
  }
}

// Persistence and expectation must be settled by the head alone, before begin_body. HTTP/1.1 stays
// open unless Connection lists close, HTTP/1.0 closes unless it lists keep-alive, both without
// regard to case, and Expect has no effect in a 1.0 request.
TEST(HttpReader, ConnectionAndExpectation) {
  Limits limits;
  struct Case {
    const char* text;
    bool keep_alive;
    bool expects_continue;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true, false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", false, false},
      {"GET / HTTP/1.0\r\n\r\n", false, false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, false},
      {"POST /jobs HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n", true, true},
      {"POST /jobs HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", false, false},
  };
  for (const auto& c : cases) {
    RequestReader r(limits, nullptr);
    r.feed(c.text);
    ASSERT_EQ(r.state(), RequestReader::State::HeadDone) << c.text;
    EXPECT_EQ(r.keep_alive(), c.keep_alive) << c.text;
    EXPECT_EQ(r.expects_continue(), c.expects_continue) << c.text;
  }
  RequestReader r(limits, nullptr);
  // The blanks around the value are dropped and the one inside stays, so "  k v " reads as "k v".
  // The target keeps its query string.
  r.feed("GET /a?b HTTP/1.1\r\nx-API-key:  k v \r\n\r\n");
  EXPECT_EQ(r.head().method, "GET");
  EXPECT_EQ(r.head().target, "/a?b");
  // Has to be an ASSERT: find gives a null pointer for a missing header, and the next check
  // dereferences it.
  ASSERT_TRUE(r.head().find("X-Api-Key"));
  EXPECT_EQ(*r.head().find("X-Api-Key"), "k v");
}

TEST(HttpReader, ChunkedBodiesAreCountedAgainstTheBudget) {
  Limits limits;
  limits.body_limit = 100;
  BodyBudget budget(10);
  ASSERT_TRUE(budget.try_take(4));  // another body holds 4 of 10
  const std::string text = "POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n4\r\nefgh\r\n0\r\n\r\n";
  // The first chunk brings the held bytes to 4 + 4 = 8 of 10, and the second would need 12, hence
  // 503. The body limit of 100 is far off, so the refusal can't be a 413.
  const Outcome o = read_all(text, limits, 0, &budget);
  EXPECT_EQ(o.state, RequestReader::State::Failed);
  EXPECT_EQ(o.status, 503);
  // read_all has already returned what its reader took, so this releases the other body's 4 bytes
  // and leaves the budget empty for the second try.
  budget.give_back(4);
  // Driven by hand rather than through read_all, which would give the bytes back before they could
  // be checked. A finished body still holds its 8 bytes, and releasing them is up to whoever owns
  // the request.
  RequestReader r(limits, &budget);
  r.feed(text.substr(0, text.find("\r\n\r\n") + 4));
  r.begin_body();
  r.feed(text.substr(text.find("\r\n\r\n") + 4));
  EXPECT_EQ(r.state(), RequestReader::State::Done);
  EXPECT_EQ(r.taken(), 8u);
  EXPECT_EQ(budget.held(), 8u);
  // A body larger than the whole budget may still go alone.
  BodyBudget small(2);
  EXPECT_TRUE(small.try_take(5));
  // The exception is for an empty budget only: while 5 bytes are held, even 1 more is refused. The
  // peak stays at 5 after they are given back.
  EXPECT_FALSE(small.try_take(1));
  small.give_back(5);
  EXPECT_EQ(small.peak(), 5u);
}

TEST(HttpBody, GrowsAndMoves) {
  Body b;
  std::string want;
  // Piece lengths run from 1 to 97 and the letter changes with each piece, so growth happens at
  // uneven sizes and a lost or misplaced piece shows. The total is 47,995 bytes.
  for (int i = 0; i < 1000; ++i) {
    const std::string piece(static_cast<size_t>(i % 97 + 1), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(b.append(piece.data(), piece.size()));
    want += piece;
  }
  Body moved = std::move(b);
  EXPECT_EQ(moved.view(), want);
  // A moved-from body must read as empty, not merely be safe to destroy.
  EXPECT_EQ(b.size(), 0u);
}

// [SECTION] Uploads

TEST(ApiUploads, SpansAreTheRawBase64OfTopLevelItems) {
  // The item number is the position in the items array, counting entries that have no upload: in
  // the second case 1 and "s" are items 0 and 1, so the object is item 2. The text is raw, with
  // its blanks kept.
  struct Case {
    std::string json;
    std::vector<std::pair<size_t, std::string>> want;  // item, text
  } cases[] = {
      {R"({"name":"a","items":[{"data_base64":"QUJD"},{"path":"x"},{"filename":"f","data_base64":" QQ== "}]})",
       {{0, "QUJD"}, {2, " QQ== "}}},
      {R"( { "items" : [ 1 , "s" , { "x" : { "data_base64" : "AA==" } , "data_base64" : "QQ==" } ] } )", {{2, "QQ=="}}},
      {R"({"items":[{"data_base64":"QU\u004aD"}]})", {}},   // an escape: left to the reader
      {R"({"it\u0065ms":[{"data_base64":"QUJD"}]})", {}},  // an escaped key
      {R"({"layout":{"items":[{"data_base64":"QUJD"}]}})", {}},  // not the top level
      {R"({"items":{"data_base64":"QUJD"}})", {}},
      {R"({"name":"a\"b","items":[{"data_base64":"QUJD"}]})", {{0, "QUJD"}}},
      {R"({"items":[{"data_base64":"QUJD"})", {}},  // not JSON: nothing
      {R"([{"items":[{"data_base64":"QUJD"}]}])", {}},
  };
  for (const auto& c : cases) {
    const auto spans = upload_spans(c.json);
    std::vector<std::pair<size_t, std::string>> got;
    // Spans are half-open and lie inside the quotes, so end - begin is the length of the base64
    // text.
    for (const auto& s : spans) got.emplace_back(s.item, c.json.substr(s.begin, s.end - s.begin));
    EXPECT_EQ(got, c.want) << c.json;
  }
  const std::string j = R"({"items":[{"data_base64":"QUJD"},{"data_base64":"QQ=="}],"name":"n"})";
  // The quotes stay and only the text between them goes, which leaves valid JSON with every item
  // in its place.
  EXPECT_EQ(skeleton_of(j, upload_spans(j)), R"({"items":[{"data_base64":""},{"data_base64":""}],"name":"n"})");
}

TEST(ApiUploads, InPlaceDecodingMatchesTheReader) {
  // Large enough to be decoded in place; the same request through the reader alone must give
  // the same bytes, and a fault after the upload the same message with the same position.
  std::string raw(100'000, '\0');
  // The pattern repeats every 251 bytes, so output shifted by a few bytes cannot match by chance.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 7 % 251);
  // 100,000 bytes make 33,334 groups, or 133,336 characters. The extra one is for the NUL that
  // EVP_EncodeBlock writes after them, and the resize to its return value, which leaves the NUL
  // out, drops it again.
  std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
  b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                 reinterpret_cast<const unsigned char*>(raw.data()),
                                                 static_cast<int>(raw.size()))));
  const std::string body = R"({"name":"n","items":[{"data_base64":")" + b64 + R"(","filename":"a.bin"},)"
                           R"({"data_base64":"QU\u004aD"}]})";
  const Prepared p = Handler::prepare(body);
  ASSERT_FALSE(p.refusal) << p.refusal->body;
  ASSERT_EQ(p.uploads.size(), 2u);
  EXPECT_TRUE(p.uploads.at(0).in_body);
  EXPECT_EQ(p.bytes(p.uploads.at(0)), raw);
  EXPECT_EQ(p.bytes(p.uploads.at(1)), "ABC");  // through the reader: the escape undone
  // An upload decoded in place must not also appear in the parsed request.
  EXPECT_FALSE(p.request.items[0].data_base64);

  struct Case {
    std::string body;
  } bad[] = {
      {R"({"name":"n","items":[{"data_base64":")" + b64 + R"("}] x})"},
      {R"({"name":"n","items":[{"data_base64":")" + b64 + R"(","copies":-1}]})"},
      {R"({"items":[{"data_base64":")" + b64 + R"("}]})"},
      {R"({"name":"n","items":[{"data_base64":")" + b64 + R"(","data_base64":"QQ=="}]})"},
      // Raw control characters inside the upload's string: bad JSON, however blank they are.
      {R"({"name":"n","items":[{"data_base64":")" + b64 + "\n" + R"("}]})"},
      {R"({"name":"n","items":[{"data_base64":")" + b64.substr(0, 76) + "\r\n" + b64.substr(76) + R"("}]})"},
      {R"({"name":"n","items":[{"data_base64":")" + b64 + "\t" + R"("}]})"},
  };
  // The reader's own error on the full text is the expected answer, so any position in the message
  // must refer to the body as sent, not to a copy with the upload cut out. If the reader threw
  // nothing, direct would stay empty and the comparison would fail.
  for (const auto& c : bad) {
    const Prepared q = Handler::prepare(c.body);
    ASSERT_TRUE(q.refusal);
    std::string direct;
    try {
      read_job_request(c.body);
    } catch (const vask_base::Error& e) {
      direct = e.display();
    }
    EXPECT_EQ(q.refusal->body, error_answer(400, "bad job JSON: " + direct).body);
  }
  // A broken upload in place fails its item with the decoder's own reason.
  std::string broken = b64;
  // '*' is outside the base64 alphabet but fine in a JSON string, so the request as a whole is
  // accepted and just this item carries an error.
  broken[10] = '*';
  const Prepared r = Handler::prepare(R"({"name":"n","items":[{"data_base64":")" + broken + R"("}]})");
  ASSERT_FALSE(r.refusal);
  std::string reason;
  try {
    decode_base64(broken);
  } catch (const vask_base::Error& e) {
    reason = e.display();
  }
  EXPECT_EQ(r.uploads.at(0).error.value_or(""), "item 0: bad base64: " + reason);
}

}  // namespace
}  // namespace corvel_core::api
