#pragma once
// Following the play position in the piano roll. A GUI timer (15 ms) asks PlayFollower for the
// tick to show; it reads where the engine's follower walk is (PlayPositionSource: the tick last
// heard, when, and the tempo in force) and adds the time since, so nothing drifts on tempo
// changes and no thread touches a window. ScrollToEventPos decides how the view moves.
//
//   PlayFollower follower;                    // one per play
//   follower.Start(startTick, ppqn);
//   // every 15 ms:
//   if (auto step = follower.Poll(source, clock, scrollTo)) { ... step->tick, step->loopedBack ... }
#include <cstdint>
#include <optional>

namespace editors {

// One reading of the engine's position.
struct PlayPositionSample
{
    double tick = 0;      // tick of the last entry heard
    double atMs = 0;      // clock time it was heard at
    double msPerTick = 0; // tempo in force (with the tempo factor)
    uint32_t loopStart = 0, loopStop = 0; // loopStop > 0 while a range loops
    uint64_t sequence = 0;
    bool paused = false;
};

class PlayPositionSource
{
  public:
    virtual ~PlayPositionSource() = default;
    // False when no song plays to the speakers (nothing to follow).
    virtual bool Read(PlayPositionSample& out) = 0;
};

class PlayClock
{
  public:
    virtual ~PlayClock() = default;
    virtual double NowMs() = 0;
};
PlayClock& SteadyPlayClock();

// "When playing, scroll to:" 0 nothing, 1 beat, 2 tick; "With Tick scroll": 0 smooth, 1 page-wise, 2 bar-wise.
enum ScrollTarget : int { stNothing = 0, stBeat = 1, stTick = 2 };
enum ScrollManner : int { smSmooth = 0, smPageWise = 1, smBarWise = 2 };

struct FollowStep
{
    uint32_t tick = 0;       // the play position to show
    bool loopedBack = false; // the range looped: the view goes back to its start
};

class PlayFollower
{
  public:
    void Start(uint32_t startTick, int ppqn);
    // The position to show this cycle, or none (nothing to do: following is off, the beat has not
    // been reached, or nothing plays). A pause holds the position; after it the position waits
    // for the engine's next reading, so the pause is never counted.
    std::optional<FollowStep> Poll(PlayPositionSource& source, PlayClock& clock, int scrollTo);
    uint32_t Position() const { return shown_; }

  private:
    uint32_t shown_ = 0;
    uint32_t nextBeatTick_ = 0;
    int ppqn_ = 96;
    bool paused_ = false;
    uint64_t pausedAtSequence_ = 0;
    bool waitForNewReading_ = false;
};

// The view's horizontal state that ScrollToEventPos reads.
struct FollowView
{
    int64_t position = 0; // horizontal scroll position
    int width = 0;        // visible width
    int64_t lastWholeBarX = 0, nextWholeBarX = 0;
};
struct ViewMove
{
    int64_t position = 0;  // new scroll position
    bool moved = false;    // the view moved
    bool showLine = false; // the play line is shown at lineX (view coordinates)
    int64_t lineX = 0;
    bool hideLineFirst = false;
};
// Scrolling the grid so that pixel column x shows: page-wise and bar-wise with the play line when
// following ticks that way, otherwise centred (never left of 0).
ViewMove ScrollToEventPos(int64_t x, bool showPlayPos, int scrollTo, int scrollManner, const FollowView& v);

} // namespace editors
