// gui/tasks/task.hpp: one piece of background work on a worker thread of its own.
//
//   Task<T>     the shared progress pair, the cancel flag and the worker's result
//     spawn     starts the body on a new std::jthread; the body gets a report function and
//               the cancel flag and returns a T or throws
//     fraction  a copy of the progress pair
//     finished  whether the worker has ended (its result is waiting)
//     take      nothing while the worker runs; once it ended, its value or its error
//   Outcome<T>  a value, or an error's one-line text with the exception that carried it
//
// A body that throws something other than a std::exception gives "worker crashed". The
// worker asks for a repaint on every report and once more when the body returns, so the
// frame that takes the result comes without user input. Spawning fails with
// std::system_error when the system refuses a thread; the starters report it.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

namespace corvel_gui::tasks {

inline constexpr std::string_view kWorkerCrashed = "worker crashed";

struct Failure {
  std::string message;         // the error with its causes, on one line
  std::exception_ptr error;    // the thrown error; empty for a crashed worker
  // Throws the carried error again (a crashed worker's as a plain runtime error).
  [[noreturn]] void rethrow() const;
};

template <class T>
using Outcome = std::variant<T, Failure>;

using Report = std::function<void(float fraction, std::string_view message)>;
using Cancel = std::shared_ptr<std::atomic<bool>>;
// Asks the UI for a repaint; called from worker threads.
using Wake = std::function<void()>;

struct Progress {
  float fraction = 0;
  std::string message;
};

// The text of the exception in flight, with its chain of causes.
Failure current_failure();

template <class T>
class Task {
 public:
  using Body = std::function<T(const Report&, const Cancel&)>;

  static Task spawn(Wake wake, Body body) {
    Task t;
    auto shared = t.shared_;
    auto cancel = t.cancel_;
    t.thread_ = std::jthread([shared, cancel, wake = std::move(wake), body = std::move(body)] {
      Report report = [shared, wake](float fraction, std::string_view message) {
        // The copy is made before the lock: the UI's fraction() never waits on an allocation.
        Progress next{fraction, std::string(message)};
        {
          std::lock_guard lock(shared->mutex);
          std::swap(shared->progress, next);
        }
        if (wake) wake();
      };
      std::optional<Outcome<T>> out;
      try {
        out.emplace(std::in_place_index<0>, body(report, cancel));
      } catch (const std::exception&) {
        out.emplace(std::in_place_index<1>, current_failure());
      } catch (...) {
        out.emplace(std::in_place_index<1>, Failure{std::string(kWorkerCrashed), {}});
      }
      {
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(out);
      }
      shared->done.store(true, std::memory_order_release);
      if (wake) wake();
    });
    return t;
  }

  Progress fraction() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->progress;
  }
  bool finished() const { return shared_->done.load(std::memory_order_acquire); }
  void request_cancel() const { cancel_->store(true); }
  bool cancelled() const { return cancel_->load(); }
  const Cancel& cancel_flag() const { return cancel_; }

  std::optional<Outcome<T>> take() {
    if (!thread_.joinable() || !finished()) return std::nullopt;
    thread_.join();
    std::lock_guard lock(shared_->mutex);
    std::optional<Outcome<T>> out = std::move(shared_->result);
    shared_->result.reset();
    return out;
  }

  // Waits for the worker; for exit and tests only, never a frame.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    Progress progress;
    std::optional<Outcome<T>> result;
    std::atomic<bool> done{false};
  };
  Task() = default;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  Cancel cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;
};

}  // namespace corvel_gui::tasks
