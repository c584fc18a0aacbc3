/*
 * Holds the process's one pointer to the update configuration and answers questions from it.
 * updates_dir, keys and channel go through installed, so calling them before install ends the
 * program; site and words take the configuration as an argument and work without it.
 */
#include "vask/update/config.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "vask/product/product.hpp"
#include "vask/product/text.hpp"
#include "vask/update/internal/text.hpp"

namespace vask_update {
namespace {

std::atomic<const Config*> g_installed{nullptr};

std::string_view after_scheme(std::string_view page) {
  const size_t at = page.find("://");
  return at == std::string_view::npos ? page : page.substr(at + 3);
}

}  // namespace

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void install(const Config& config) {
  const Config* expected = nullptr;
  // Release on the write pairs with the acquire in installed. On failure `expected` holds the
  // record already there: installing the same object again is accepted, another object is fatal
  // even if its contents are equal.
  if (g_installed.compare_exchange_strong(expected, &config, std::memory_order_acq_rel)) return;
  if (expected != &config)
    fatal(fmt::format("vask-update: {}'s update config is installed already; {}'s can't replace it",
                      expected->product.name, config.product.name));
}

const Config& installed() {
  const Config* c = g_installed.load(std::memory_order_acquire);
  if (!c)
    fatal("vask-update: no update config is installed. The program installs it with "
          "vask_update::install at the start of its main function.");
  return *c;
}

std::filesystem::path updates_dir() {
  const Config& c = installed();
  return c.product.data_dir_or_temp() / c.updates_folder;
}

Keys owned(const Keys& list) { return list; }

Keys keys() { return owned(installed().keys); }

std::string channel() {
  const Config& c = installed();
  if (c.channel_variable) {
    const char* v = std::getenv(c.channel_variable->c_str());
    if (v && vask_product::text::valid_utf8(v) && std::string_view(v) == "internal") return "internal";
  }
  return "stable";
}

std::string_view site(const Config& config) {
  const std::string_view rest = after_scheme(config.download_page);
  return rest.substr(0, rest.find('/'));
}

std::string words(const Config& config, std::string_view message) {
  // Replacements run one after another, so a "{site}" inside the product name would be filled in
  // as well.
  std::string out = internal::replace_all(std::string(message), "{name}", config.product.name);
  out = internal::replace_all(std::move(out), "{site}", site(config));
  return internal::replace_all(std::move(out), "{page}", after_scheme(config.download_page));
}

}  // namespace vask_update
