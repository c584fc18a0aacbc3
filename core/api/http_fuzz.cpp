// Requests from arbitrary bytes: whole, and again in pieces split where the first byte says,
// the reader must come to the same end (state, answer, body), never read past its input,
// and hold no more than the body limit. The upload scan must give spans inside the text, in
// order, each one a string without escapes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/api/http.hpp"
#include "core/api/uploads.hpp"

namespace {

using corvel_core::api::Limits;
using corvel_core::api::RequestReader;

struct End {
  RequestReader::State state;
  int status;
  std::string body;
  size_t used;
};

End read(std::string_view text, size_t step, const Limits& limits) {
  corvel_core::api::BodyBudget budget(limits.body_budget);
  RequestReader r(limits, &budget);
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view piece = text.substr(at, step ? step : text.size());
    size_t used = r.feed(piece);
    if (used > piece.size()) std::abort();
    if (r.state() == RequestReader::State::HeadDone) {
      r.begin_body();
      if (r.state() == RequestReader::State::Body) used += r.feed(piece.substr(used));
    }
    at += used;
    if (used < piece.size() || r.state() == RequestReader::State::Done || r.state() == RequestReader::State::Failed) break;
  }
  if (r.state() == RequestReader::State::HeadDone) r.begin_body();
  if (budget.held() > limits.body_limit) std::abort();
  const int status = r.state() == RequestReader::State::Failed ? r.failure().status : 0;
  return {r.state(), status, std::string(r.take_body().view()), at};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 16 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Limits limits;
  limits.body_limit = 256;
  limits.body_budget = 256;
  limits.head_bytes = 512;
  const End whole = read(text, 0, limits);
  const End pieces = read(text, step, limits);
  if (whole.state != pieces.state || whole.status != pieces.status) std::abort();
  if (whole.state == RequestReader::State::Done && (whole.body != pieces.body || whole.used != pieces.used)) std::abort();
  if (whole.body.size() > limits.body_limit) std::abort();

  size_t last = 0;
  for (const auto& s : corvel_core::api::upload_spans(text)) {
    if (s.begin < last || s.end < s.begin || s.end > text.size()) std::abort();
    if (text.substr(s.begin, s.end - s.begin).find('\\') != std::string_view::npos) std::abort();
    last = s.end;
  }
  return 0;
}
