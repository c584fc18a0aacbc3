/*
 * Turns the exception being handled into a Failure, which can throw it again later.
 */
#include "gui/tasks/task.hpp"

#include <stdexcept>

#include "vask/base/error.hpp"

namespace corvel_gui::tasks {

Failure current_failure() {
  std::exception_ptr ptr = std::current_exception();
  try {
    // Needs a live exception, since rethrowing null is undefined; Error is tried first to get its
    // display() text.
    std::rethrow_exception(ptr);
  } catch (const vask_base::Error& e) {
    return Failure{e.display(), ptr};
  } catch (const std::exception& e) {
    return Failure{e.what(), ptr};
  } catch (...) {
    return Failure{std::string(kWorkerCrashed), {}};
  }
}

void Failure::rethrow() const {
  if (error) std::rethrow_exception(error);
  throw std::runtime_error(message);
}

}  // namespace corvel_gui::tasks
