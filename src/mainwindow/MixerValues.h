#pragma once
// The five per-track values of the track mixer (volume, pan, velocity dynamics, transpose and the
// low-pass filter amount): their units and texts, the views that show one of them per track, the
// values typed into the mixer's boxes, and a bar change applied to the tracks it concerns.
//
// Volume units: NewVolDB counts hundredths of a volume step of 2^(1/6) (about 1 dB); the gain is
// kVolumeStep^(NewVolDB/100), -2400 is silence, and NewVol = Round(127 x gain) is what the engine
// plays. Everything here runs on the GUI thread over song::Tracks.
#include "song/TrackTable.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

inline constexpr double kVolumeStep = 1.122462048;
inline constexpr int kSilentVolDB = -2400;

// The views of the mixer's standard page; the numbers are the arrangement's "Mixer state".
enum class MixerView : int {
    Volume = 0,
    Pan = 1,
    VelDyn = 2,
    Transpose = 3,
    TransposeAll = 4,
    LpfType = 5, // hidden item, no view of its own
    LpfAmount = 6,
};
inline constexpr int kMixerViews = 7;

// What a view sets on every track's bar and on the shared controls.
struct MixerViewSettings
{
    int min, max;
    int smallChange, largeChange;
    std::optional<int> upDownIncrement; // none: left as it is
    std::optional<int> upDownColumn;    // the extended column it edits; none: left as it is
    std::array<const char*, 3> scale;   // captions of btnMixMin, btnMix0, btnMixMax
    int defaultPosition;                // the "Default" command
    bool offForMidiOut;                 // a track played through a MIDI-out port shows "N/A"
};
const MixerViewSettings& ViewSettings(MixerView view);
// The extended page's columns 1..4 and the view that shows the same value.
MixerView ColumnView(int column);
// The column a view edits on the extended page (0: none).
int ViewColumn(MixerView view);

// ---- units and texts ----
double GainOfVolDB(int volDB); // 0 at -2400 and below
uint16_t NewVolOfVolDB(int volDB);
// The bar position of a gain factor: -2400 below 0.06.
int VolDBOfGain(double gain);
void SetTrackVolDB(song::TrackInfoRec& track, int volDB);
// Every track's default volume and pan from its first volume and pan controllers (127 and the
// centre without); that volume event is marked as the track's own. A layer reads its parent's.
void SetDefVolAndPan();
std::string GainText(uint16_t newVol);   // "%.2f" of NewVol / 127
std::string VelDynText(uint16_t velDyn); // "%.2f" of VelDyn / 51, "N/A" for 0
std::string LpfText(int amount);         // "%d%%" of Round(amount x 100 / 255)
std::string FormatFixed2(double value);  // Delphi's "%.2f"

// The bar of a track's row in a view: its position, whether it is enabled, and box 0's text.
int ViewPosition(const song::TrackInfoRec& track, MixerView view);
bool ViewBarEnabled(const song::TrackInfoRec& track, MixerView view);
std::string ViewText(const song::TrackInfoRec& track, MixerView view);
// Box 1..4 of the extended page.
std::string ColumnText(const song::TrackInfoRec& track, int column);
bool IsDrumChannelTrack(const song::TrackInfoRec& track);

// ---- typed values ----
struct TypedValue
{
    enum Kind { Ignore, Invalid, Position } kind = Ignore;
    int position = 0;
};
inline constexpr const char* kInvalidNumberText = "Invalid number";
// A text typed into box `column` (0: the standard page's box, read in the current view; 1..4: the
// extended page's boxes, read as their own value).
TypedValue ParseMixerText(MixerView view, int column, const std::string& text);

// ---- commands ----
// The position a step command reaches from `position`, within the view's range.
int StepPosition(int position, MixerView view, bool up, bool coarse);
enum class MixerLimit { Minimum, Default, Maximum };
int LimitPosition(MixerView view, MixerLimit limit);
// The up/down editor's increment: 1 while Ctrl is held, else the view's own.
int UpDownIncrement(int column, bool ctrlHeld);

// What a bar change did: the tracks whose values changed (the moved bar's own track first), and
// what a running engine must be told.
struct MixerChange
{
    std::vector<int> changed;
    std::vector<int> volumeTracks;         // TRender::VolumeTrack
    std::vector<std::pair<int, int>> pans; // TRender::ChangePan(channel, pan)
};
// Applies position `pos` of track `track`'s bar in `view`: to every selected track with a bar
// (to every non-drum track with a bar in "Transpose all"); a volume change of a VST instrument's
// track goes to every track playing the same instrument.
MixerChange ApplyMixerPosition(MixerView view, int track, int pos, const std::function<bool(int)>& hasBar,
                               const std::function<bool(int)>& selected);

} // namespace mainwindow
