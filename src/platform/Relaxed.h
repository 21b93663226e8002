#pragma once
// A value one thread writes while another reads it, with relaxed ordering (counters and flags
// shown or polled elsewhere). Copyable, so the plain records that hold it stay values.
#include <atomic>

namespace platform {

template <typename T> class Relaxed
{
  public:
    Relaxed(T v = T{}) : v_(v) {}
    Relaxed(const Relaxed& o) : v_(o.load()) {}
    Relaxed& operator=(const Relaxed& o)
    {
        store(o.load());
        return *this;
    }
    Relaxed& operator=(T v)
    {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return v_.load(std::memory_order_relaxed); }
    void store(T v) { v_.store(v, std::memory_order_relaxed); }

  private:
    std::atomic<T> v_;
};

} // namespace platform
