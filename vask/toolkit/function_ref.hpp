// vask/toolkit/function_ref.hpp: FunctionRef, a callable borrowed for the length of one call.
//
// What the containers take for their contents: they call it before they return and never
// keep it, so it is referred to, not copied. (A std::function puts a lambda of more than two
// references on the heap, once per container per frame.) An empty FunctionRef is false.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vask_toolkit {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  // From any callable object (not a plain function): what it refers to must outlive the call.
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_object_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // converts implicitly, as std::function does
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace vask_toolkit
