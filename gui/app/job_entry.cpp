// The job lookup every command that names a job goes through.
#include "gui/app/app.hpp"
#include "vask/base/number.hpp"

namespace corvel_gui::app {

std::variant<corvel_core::jobs::QueueEntry, std::string> App::job_entry(const vask_base::Node& params) const {
  static const std::string kNone;
  const vask_base::Node* v = params.is_table() ? params.find("job") : nullptr;
  const std::string& name = v && v->is_string() ? v->as_string() : kNone;
  // The log is oldest first; of entries with the same name the newest is meant.
  for (auto it = queue.rbegin(); it != queue.rend(); ++it)
    if (it->job == name) return *it;
  return "There's no job " + vask_base::quoted(name) + " in the job log";
}

}  // namespace corvel_gui::app
