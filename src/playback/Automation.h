#pragma once
// The tempo factor and the automation lanes of the synth panel: factor steps, the freeze setting's
// bit pattern, the "Old:"/"New:" tempo texts, and the three lanes (left and right master volume,
// tempo factor) with their recording and hand-made editing. The panel owns the lanes while the
// program runs; the arrangement stores them; a song play replays a copy.
#include "engine/RenderHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace playback {

// One automation point: a song position and the value set there (volume lanes: the slider
// position; tempo lane: the factor).
struct TAutoPar
{
    uint32_t When = 0;
    int32_t IValue = 0;
    float SValue = 0;
    bool operator==(const TAutoPar&) const = default;
};
using TAutoParArr = std::vector<TAutoPar>;

struct AutomationLanes
{
    TAutoParArr VolAutoL, VolAutoR, BPMAuto;
    // The volume scale the volume lanes were made on (none: not stored, replayed as written).
    std::optional<int> volScale;
    bool operator==(const AutomationLanes&) const = default;
};

// ---- tempo factor ------------------------------------------------------------------------------

inline constexpr double kMinFactor = 0.1, kMaxFactor = 10.0;
// Change_edBPM: a step of 0 does nothing; a step reaching a limit stops at it.
double StepFactor(double factor, double step);
// The fine buttons: +-0.01 while not within 0.01 of the limit.
double FineStepFactor(double factor, bool up);
// "%.1f" of 60,000,000 / microseconds per quarter (x factor); "" when the tempo is 0.
std::string BpmText(int32_t microsPerQuarter, double factor = 1.0);

// ---- recording ---------------------------------------------------------------------------------

// Appends {position, value} when the position lies after the lane's last point and the value
// differs from it; true when the point was added.
bool RecordVolumePoint(TAutoParArr& lane, uint32_t position, int32_t sliderPosition);
bool RecordFactorPoint(TAutoParArr& lane, uint32_t position, float factor);
// A recording starts afresh: one point at tick 0 with the value in force.
void StartVolumeRecording(AutomationLanes& lanes, int32_t left, int32_t right, int scale);
void StartFactorRecording(AutomationLanes& lanes, float factor);

// ---- volume lanes made by hand ("Create a new automation (NOT playing)") ----------------------

// Starts both lanes with the levels at tick 0.
void CreateVolumeLanes(AutomationLanes& lanes, int32_t left, int32_t right, int scale);
// "Add this volume level": a point at the range start on each side whose last point lies before
// it and whose level differs. True when either side took one.
bool AddVolumeLevel(AutomationLanes& lanes, uint32_t playStartTick, int32_t left, int32_t right);
// "Done": lanes with only their first point are dropped.
void FinishVolumeLanes(AutomationLanes& lanes);

// ---- replay ------------------------------------------------------------------------------------

// A volume point recorded on `fromScale` as the slider position of `toScale` (the same gain,
// within the new scale's range). Without a stored scale the position is used as written.
int32_t ConvertVolumePosition(int32_t position, std::optional<int> fromScale, int toScale);
// The points a song run replays: volume lanes as gains with the slider positions of the scale in
// use, the tempo lane as factors (points without a usable factor are left out).
std::vector<engine::AutomationPoint> VolumeReplay(const TAutoParArr& lane, std::optional<int> fromScale, int scale);
std::vector<engine::AutomationPoint> FactorReplay(const TAutoParArr& lane);

} // namespace playback
