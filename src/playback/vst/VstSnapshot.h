#pragma once
// Hands immutable snapshots from the GUI thread to the engine thread without locks. The GUI
// publishes a new snapshot whenever what it describes changes; the engine adopts the newest one
// at the start of a block and keeps using it until the next. The GUI frees a snapshot only once
// the engine can no longer reach it.
//
// Use:
//   GUI:    slot.Publish(std::move(snapshot));   slot.Collect();  (after publishing, on a timer)
//           slot.SetRunning(true) before the engine starts, false after it ended
//   engine: T* s = slot.Adopt();                 (start of every block; never allocates)
//   GUI:    slot.Live() lists what the engine may still be using.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace playback::vst {

template <typename T> class SnapshotSlot
{
  public:
    // GUI thread: the newest snapshot. Without a running engine it is current at once.
    void Publish(std::unique_ptr<T> snapshot)
    {
        T* p = snapshot.get();
        published_.push_back(std::move(snapshot));
        newest_.store(p, std::memory_order_seq_cst);
        if (!running_) active_.store(p, std::memory_order_seq_cst);
        Collect();
    }

    // Engine thread: takes up the newest snapshot; the one in use. The engine first says which
    // one it takes, then checks that it is still the newest: a snapshot the GUI replaced in
    // between may be freed, so the engine takes the newer one instead (never reading the old).
    T* Adopt() noexcept
    {
        T* p = newest_.load(std::memory_order_seq_cst);
        for (;;) {
            active_.store(p, std::memory_order_seq_cst);
            T* q = newest_.load(std::memory_order_seq_cst);
            if (q == p) return p;
            p = q;
        }
    }

    // Engine thread: whether a newer snapshot waits (the current one may still be used until Adopt).
    bool Changed(const T* current) const noexcept
    {
        return newest_.load(std::memory_order_acquire) != current;
    }

    // The snapshot in use (engine thread, or the GUI while no engine runs).
    const T* Current() const noexcept { return active_.load(std::memory_order_acquire); }
    const T* Newest() const { return published_.empty() ? nullptr : published_.back().get(); }

    // GUI thread: the engine starts (true) or has ended (false); when it ended the newest
    // snapshot is current.
    void SetRunning(bool running)
    {
        running_ = running;
        if (!running) {
            active_.store(newest_.load(std::memory_order_relaxed), std::memory_order_seq_cst);
            Collect();
        }
    }
    bool Running() const { return running_; }

    // GUI thread: frees every snapshot but the one in use and the newest.
    void Collect()
    {
        const T* active = active_.load(std::memory_order_seq_cst);
        std::vector<std::unique_ptr<T>> keep;
        for (std::size_t i = 0; i < published_.size(); ++i)
            if (published_[i].get() == active || i + 1 == published_.size())
                keep.push_back(std::move(published_[i]));
        published_ = std::move(keep);
    }

    // GUI thread: the snapshots the engine may still read.
    const std::vector<std::unique_ptr<T>>& Live() const { return published_; }

  private:
    std::vector<std::unique_ptr<T>> published_; // oldest first
    std::atomic<T*> newest_{nullptr};
    std::atomic<T*> active_{nullptr};
    bool running_ = false;
};

} // namespace playback::vst
