#include "core/jobs/queue.hpp"

#include <cmath>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

void vask_base::Record<corvel_core::jobs::QueueEntry>::fields(Fields<corvel_core::jobs::QueueEntry>& f) {
  using E = corvel_core::jobs::QueueEntry;
  f.req("job", &E::job);
  f.req("created_utc", &E::created_utc);
  f.req("status", &E::status);
  f.opt("prn", &E::prn);
  f.opt("sidecar", &E::sidecar);
  f.req("film_length_mm", &E::film_length_mm);
  f.req("total_cost", &E::total_cost);
  f.opt("error", &E::error);
  f.req("source", &E::source);
  f.opt_skip_empty("updated_utc", &E::updated_utc);
  f.opt("update", &E::update).skip_if([](const E& e) { return !e.update; });
  f.opt_skip_empty("reprint_of", &E::reprint_of);
  f.opt_skip_empty("cut_code", &E::cut_code);
  f.opt_skip_empty("cut_status", &E::cut_status);
  f.opt_skip_empty("cut_error", &E::cut_error);
}

void vask_base::Record<corvel_core::jobs::CutUpdate>::fields(Fields<corvel_core::jobs::CutUpdate>& f) {
  using C = corvel_core::jobs::CutUpdate;
  f.req("job", &C::job);
  f.opt_skip_empty("cut_code", &C::cut_code);
  f.req("cut_status", &C::cut_status);
  f.opt_skip_empty("cut_error", &C::cut_error);
  f.req("updated_utc", &C::updated_utc);
  f.req("update", &C::update);
}

namespace corvel_core::jobs {

std::string queue_line(const QueueEntry& entry) {
  if (!std::isfinite(entry.film_length_mm) || !std::isfinite(entry.total_cost))
    throw vask_base::Error("queue entry of job " + entry.job + " holds a number JSON can't write");
  return vask_base::to_json(entry, false) + "\n";
}

namespace {
QueueEntry* last_named(std::vector<QueueEntry>& list, const std::string& job) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->job == job) return &*it;
  return nullptr;
}

void fold(std::vector<QueueEntry>& list, std::string_view line) {
  try {
    QueueEntry e = vask_base::from_json<QueueEntry>(line);
    if (!e.update) {
      e.cut_updated_utc.reset();
      list.push_back(std::move(e));
      return;
    }
    QueueEntry* target = last_named(list, e.job);
    if (!target) return;
    target->status = e.status;
    target->updated_utc = e.updated_utc ? e.updated_utc : std::optional<std::string>(e.created_utc);
    if (e.error) target->error = e.error;
    return;
  } catch (const vask_base::Error&) {
  }
  try {
    CutUpdate u = vask_base::from_json<CutUpdate>(line);
    if (!u.update) return;
    QueueEntry* target = last_named(list, u.job);
    if (!target) return;
    target->cut_status = u.cut_status;
    target->cut_error = u.cut_error;
    target->cut_updated_utc = u.updated_utc;
    if (!target->cut_code) target->cut_code = u.cut_code;
  } catch (const vask_base::Error&) {
  }
}
}  // namespace

std::vector<QueueEntry> read_queue(const std::filesystem::path& output_dir) {
  std::string text;
  try {
    text = vask_base::read_file(output_dir / kQueueFile);
  } catch (const std::exception&) {
    return {};
  }
  if (!vask_product::text::valid_utf8(text)) return {};
  std::vector<QueueEntry> list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fold(list, line);
    start = end + 1;
  }
  return list;
}

}  // namespace corvel_core::jobs
