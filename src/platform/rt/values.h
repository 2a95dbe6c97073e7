// Values the threads of the program keep apart (PerThread) or share (Shared).
//
// PerThread<T>: one instance of T in every thread, created from the initial value the first time
// that thread touches it. A thread started with rt::Start() therefore always begins with the
// initial value, whatever other threads hold (GLO::REQUEST, GLO::RESPONSE, GLO::VCRREQUEST are
// PerThread values with initial value 0). The instance of an rt thread is destroyed in its
// end-of-thread step, after every end hook (rt/thread.h); that of any other thread when the OS
// thread ends. The order in which one thread's instances of different PerThread objects are
// destroyed is unspecified: anything whose release order matters belongs in a thread hook.
// A thread's instance must only be used by that thread; references to it die with the thread.
// A PerThread object is meant to be a global (or to outlive every thread that touches it).
//
// Shared<T>: one instance for the process. Every read and write is whole: a reader sees the value
// before or after a write, never a mixture (a mutex around a copy in or out). Beyond that the
// threads are not ordered.
//
// Both may be used from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <type_traits>
#include <utility>

namespace rt {

namespace detail {
// Slot machinery behind PerThread, implemented with the thread registry.
std::size_t NewPerThreadIndex();
void* PerThreadSlot(std::size_t index, const void* initial, void* (*create)(const void*),
                    void (*destroy)(void*));
}  // namespace detail

template <class T>
class PerThread {
 public:
  PerThread() : PerThread(T{}) {}
  explicit PerThread(T initial)
      : initial_(std::move(initial)), index_(detail::NewPerThreadIndex()) {}
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  // The calling thread's instance.
  T& Get() const {
    return *static_cast<T*>(detail::PerThreadSlot(index_, &initial_, &Create, &Destroy));
  }
  void Set(T value) const { Get() = std::move(value); }
  T& operator*() const { return Get(); }
  T* operator->() const { return &Get(); }

  // The value every thread starts with.
  const T& initial() const { return initial_; }

 private:
  static void* Create(const void* initial) { return new T(*static_cast<const T*>(initial)); }
  static void Destroy(void* p) { delete static_cast<T*>(p); }

  const T initial_;
  const std::size_t index_;
};

template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T initial) : value_(std::move(initial)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  // Sets the value and gives back the one it replaced, in one step.
  T Exchange(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(value_, value);
    return value;
  }
  // Runs fn(value&) with the value locked, for read-modify-write in one step, and returns what fn
  // returns (by value, so nothing leaks out of the lock). fn must not touch this Shared again.
  template <class F>
  auto Update(F&& fn) -> std::invoke_result_t<F, T&> {
    static_assert(!std::is_reference_v<std::invoke_result_t<F, T&>>,
                  "Update must not hand out a reference to the locked value");
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace rt
