// Queue lines and sidecars from arbitrary text, as another program or a torn write leaves
// them: each of the input's first eight lines reads as a job line, a cut update or nothing,
// a job line as the record reader reads it, and what reads writes a line that reads back to
// the same line; the whole input as a sidecar fails with an Error or gives a record whose
// JSON reads back to the same JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core::jobs;

namespace {

std::string written(const Line& line) {
  return std::visit(
      [](const auto& l) {
        if constexpr (std::is_same_v<std::decay_t<decltype(l)>, QueueEntry>) return queue_line(l);
        else return cut_update_line(l);
      },
      line);
}

void line_round_trip(std::string_view text) {
  const std::optional<Line> line = parse_line(text);
  if (!line) return;
  // A job line reads as the record reader alone reads it.
  if (const auto* e = std::get_if<QueueEntry>(&*line)) {
    try {
      if (vask_base::from_json<QueueEntry>(text) != *e) std::abort();
    } catch (const vask_base::Error&) {
      std::abort();
    }
  }
  std::string once;
  try {
    once = written(*line);
  } catch (const vask_base::Error&) {
    return;  // a number JSON has no form for: the writer refuses it
  }
  if (once.empty() || once.back() != '\n') std::abort();
  const std::optional<Line> again = parse_line(std::string_view(once).substr(0, once.size() - 1));
  if (!again || again->index() != line->index() || written(*again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first lines only: a refused line costs two exceptions, and a pretty-printed sidecar
  // (the whole input's other use) would make dozens of them that all fail alike.
  size_t lines = 0;
  for (size_t start = 0; start < text.size() && lines++ < 8;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    line_round_trip(text.substr(start, end - start));
    start = end + 1;
  }
  std::string json;
  try {
    json = Sidecar::deserialize(text).serialize();
  } catch (const vask_base::Error&) {
    return 0;
  }
  try {
    if (Sidecar::deserialize(json).serialize() != json) std::abort();
  } catch (const vask_base::Error&) {
    std::abort();
  }
  return 0;
}
