// The test binary's operator new counts allocations on the threads that ask for it, so a test
// can show that a path allocates nothing. Kept in its own file so no test inlines it.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vask_theme::testing {
namespace {
thread_local bool counting = false;
thread_local size_t count = 0;
}  // namespace

void count_allocations(bool on) {
  counting = on;
  if (on) count = 0;
}
size_t allocations() { return count; }

}  // namespace vask_theme::testing

// Every form that pairs with the replaced delete is replaced too: a sanitizer's own nothrow or
// array new would otherwise be freed here with free().
void* operator new(size_t n) {
  if (vask_theme::testing::counting) ++vask_theme::testing::count;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
