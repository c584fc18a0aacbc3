/*
 * Keeps a failure's message layers and its one-line text in step. The constructors and add_context
 * change the chain and then render it again, so what() can hand out a stored string and needs no
 * work of its own.
 */
#include "vask/base/error.hpp"

#include <cstring>

namespace vask_base {

Error::Error(std::string message) : chain_{std::move(message)} { render(); }

Error::Error(std::vector<std::string> chain) : chain_(std::move(chain)) {
  // root() and outer() read the ends of the chain, which an empty one lacks.
  if (chain_.empty()) chain_.emplace_back("unknown error");
  render();
}

Error& Error::add_context(std::string outer) {
  chain_.insert(chain_.begin(), std::move(outer));
  render();
  return *this;
}

void Error::render() {
  rendered_.clear();
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) rendered_ += ": ";
    rendered_ += chain_[i];
  }
}

std::string io_error(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, errnum);
}

Error os_error(int errnum) { return Error(io_error(errnum)); }

}  // namespace vask_base
