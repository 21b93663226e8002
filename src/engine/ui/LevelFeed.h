#pragma once
// The level messages of a play, as the synth panel receives them from the engine's display thread:
// each block's main-output peaks join a history as long as the queue of output buffers, so the
// oldest pair is the block being heard now; with output to the speakers the channel meters take
// their channel levels with it and, while they are visible, show the heard block on each redraw.
//
//   TLevelFeed feed;                       // one per synth panel
//   feed.Reset();                          // before a play
//   feed.OutputLevels(left, right);        // WM_OUTPUTLEVELS (right peak in WParam, left in LParam)
//   feed.ShowLevels();                     // WM_SHOWLEVELS
#include <array>
#include <cstdint>
#include <functional>

namespace engine::ui {

class TfVUMeters;

class TLevelFeed
{
  public:
    static constexpr int kCapacity = 11; // OutputBufferCount + 1 pairs at most

    struct Pair
    {
        int32_t left = 0, right = 0;
    };

    void Reset();
    void OutputLevels(int32_t left, int32_t right);
    void ShowLevels();

    // The pair of the block heard now (all zero before the first block).
    Pair Oldest() const { return pairs_[0]; }
    // Pairs held: the heard block and those queued behind it.
    int Count() const { return count_; }

    // The meters fed (the program's channel meters when not set).
    TfVUMeters* meters = nullptr;

    // What the feed needs of the engine that plays: its queued output buffers (10 at most),
    // whether it plays to the speakers and whether it was asked to stop.
    struct Run
    {
        int queuedBuffers = 0;
        bool toSpeakers = false;
        bool stopping = false;
    };
    // Fills the run and answers true while an engine plays (the engine itself when not set).
    std::function<bool(Run&)> currentRun;

  private:
    TfVUMeters* Meters() const;
    bool CurrentRun(Run& run) const;

    std::array<Pair, kCapacity> pairs_{};
    int count_ = 0;
};

} // namespace engine::ui
