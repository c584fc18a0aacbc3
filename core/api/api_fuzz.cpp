// Requests to the job service from arbitrary bytes: a first line "METHOD TARGET", header
// lines up to an empty line, then the body. A POST /jobs body is prepared (read and its
// uploads decoded) and either refused with a 400 or read to a request that writes JSON
// reading back to the same JSON; any other request gets an answer of compact JSON with a
// known status; nothing touches the disk.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/api/base64.hpp"
#include "core/api/service.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"

using namespace corvel_core::api;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_json(const std::string& body) {
  try {
    (void)vask_base::parse_json(body);
  } catch (const vask_base::Error&) {
    std::abort();
  }
}

std::string_view next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Handler& handler() {
  static Handler h = [] {
    auto config = std::make_shared<ApiConfig>();
    config->out_dir = "/nonexistent/corvel-api-fuzz";
    config->api_key = "k3y";
    auto table = std::make_shared<JobTable>();
    JobState s;
    s.id = "poster-1";
    s.name = "poster";
    s.submitted_utc = "2026-01-01T00:00:00Z";
    s.references = {"a\"b", "\xc3\xa9"};
    table->insert(s);
    return Handler(config, table, std::make_shared<JobChannel>());
  }();
  return h;
}

void prepared(const std::string& body) {
  const Prepared p = Handler::prepare(body);
  if (p.refusal) {
    check(p.refusal->status == 400);
    check_json(p.refusal->body);
    return;
  }
  for (const auto& [index, upload] : p.uploads) {
    check(index < p.request.items.size());
    check(!p.request.items[index].data_base64);
    check(upload.error || !upload.name.empty());
  }
  std::string json;
  try {
    json = vask_base::to_json(p.request, false);
  } catch (const vask_base::Error&) {
    return;  // a number JSON has no form for
  }
  try {
    check(vask_base::to_json(read_job_request(json), false) == json);
  } catch (const vask_base::Error&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)decode_base64(text);
  } catch (const vask_base::Error&) {
  }
  Request req;
  const std::string_view first = next_line(text);
  const size_t space = first.find(' ');
  req.method = std::string(first.substr(0, space));
  req.target = space == std::string_view::npos ? "/" : std::string(first.substr(space + 1));
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace_back(line.substr(0, colon), value);
  }
  req.body = std::string(text);

  Handler& h = handler();
  if (const auto no = h.refuse(req.headers)) {
    check(no->status == 401);
    check_json(no->body);
    return 0;
  }
  if (req.method == "POST" && Handler::normalise(req.target) == "/jobs") {
    prepared(req.body);  // commit stores uploads: not for the fuzzer
    return 0;
  }
  if (Handler::normalise(req.target) == "/presets") return 0;  // lists the data home's folders
  const Answer a = h.handle(req);
  check(a.status == 200 || a.status == 404);
  check_json(a.body);
  return 0;
}
