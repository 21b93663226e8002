/*
 * Steps the tempo factor and builds, edits and replays lanes of automation points. The recording
 * functions and AddVolumeLevel append behind a lane's last point, so positions rise strictly and
 * neighbouring values differ. Replay turns a lane into engine points, converting volumes between
 * slider scales through their gain.
 */
#include "playback/Automation.h"

#include "playback/Volumes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace playback {

double StepFactor(double factor, double step)
{
    if (step == 0) return factor;
    const double value = factor + step;
    // The limit is tested only in the direction of the step: 9.95 + 0.1 gives 10.0, while a factor
    // already outside the range can still step back towards it.
    if (step > 0 && value >= kMaxFactor) return kMaxFactor;
    if (step < 0 && value <= kMinFactor) return kMinFactor;
    return value;
}

double FineStepFactor(double factor, bool up)
{
    // Within 0.01 of a limit the factor stays as it is instead of snapping to it: 9.995 stepped up
    // remains 9.995.
    if (up) return factor < kMaxFactor - 0.01 ? factor + 0.01 : factor;
    return factor < kMinFactor + 0.01 ? factor : factor - 0.01;
}

std::string BpmText(int32_t microsPerQuarter, double factor)
{
    if (microsPerQuarter <= 0) return {};
    char text[32];
    // 500000 microseconds per quarter give 120.0, and with a factor of 1.5 they give 180.0.
    std::snprintf(text, sizeof text, "%.1f", 60000000.0 / microsPerQuarter * factor);
    return text;
}

namespace {

// Shared by both recorders: V selects the field that is written, and get reads the matching field
// of the last point for comparison. An empty lane accepts any first point.
template <typename V, typename Get> bool Record(TAutoParArr& lane, uint32_t position, V value, Get get)
{
    if (!lane.empty() && (lane.back().When >= position || get(lane.back()) == value)) return false;
    TAutoPar p;
    p.When = position;
    if constexpr (std::is_same_v<V, float>)
        p.SValue = value;
    else
        p.IValue = value;
    lane.push_back(p);
    return true;
}

TAutoPar VolumeAt0(int32_t position)
{
    TAutoPar p;
    p.IValue = position;
    return p;
}

} // namespace

bool RecordVolumePoint(TAutoParArr& lane, uint32_t position, int32_t sliderPosition)
{
    return Record(lane, position, sliderPosition, [](const TAutoPar& p) { return p.IValue; });
}

bool RecordFactorPoint(TAutoParArr& lane, uint32_t position, float factor)
{
    return Record(lane, position, factor, [](const TAutoPar& p) { return p.SValue; });
}

void StartVolumeRecording(AutomationLanes& lanes, int32_t left, int32_t right, int scale)
{
    CreateVolumeLanes(lanes, left, right, scale);
}

void StartFactorRecording(AutomationLanes& lanes, float factor)
{
    TAutoPar p;
    p.SValue = factor;
    lanes.BPMAuto = {p};
}

void CreateVolumeLanes(AutomationLanes& lanes, int32_t left, int32_t right, int scale)
{
    lanes.VolAutoL = {VolumeAt0(left)};
    lanes.VolAutoR = {VolumeAt0(right)};
    lanes.volScale = ValidScale(scale);
}

bool AddVolumeLevel(AutomationLanes& lanes, uint32_t playStartTick, int32_t left, int32_t right)
{
    auto add = [playStartTick](TAutoParArr& lane, int32_t position) {
        // Unlike Record, an empty lane takes nothing here: the lanes must have been started by
        // CreateVolumeLanes.
        if (lane.empty() || lane.back().When >= playStartTick || lane.back().IValue == position) return false;
        TAutoPar p;
        p.When = playStartTick;
        p.IValue = position;
        lane.push_back(p);
        return true;
    };
    // Both sides are run before the results are combined; calling add inside the || would skip the
    // right lane whenever the left took a point.
    const bool l = add(lanes.VolAutoL, left);
    const bool r = add(lanes.VolAutoR, right);
    return l || r;
}

void FinishVolumeLanes(AutomationLanes& lanes)
{
    // If either side has a second point both lanes stay, so the other side keeps its starting
    // level.
    if (lanes.VolAutoL.size() <= 1 && lanes.VolAutoR.size() <= 1) {
        lanes.VolAutoL.clear();
        lanes.VolAutoR.clear();
    }
}

int32_t ConvertVolumePosition(int32_t position, std::optional<int> fromScale, int toScale)
{
    if (!fromScale || ValidScale(*fromScale) == ValidScale(toScale)) return position;
    return SliderFromGain(GainFromSlider(position, *fromScale), toScale);
}

std::vector<engine::AutomationPoint> VolumeReplay(const TAutoParArr& lane, std::optional<int> fromScale, int scale)
{
    std::vector<engine::AutomationPoint> points;
    points.reserve(lane.size());
    for (const TAutoPar& p : lane) {
        // The gain as recorded (within what the scale in use allows); the slider as near as it gets.
        const double gain = GainOnScale(GainFromSlider(p.IValue, fromScale.value_or(scale)), scale);
        points.push_back({p.When, static_cast<float>(gain), ConvertVolumePosition(p.IValue, fromScale, scale)});
    }
    return points;
}

std::vector<engine::AutomationPoint> FactorReplay(const TAutoParArr& lane)
{
    std::vector<engine::AutomationPoint> points;
    for (const TAutoPar& p : lane)
        if (p.SValue >= kMinFactor && p.SValue <= kMaxFactor) points.push_back({p.When, p.SValue, 0});
    return points;
}

} // namespace playback
