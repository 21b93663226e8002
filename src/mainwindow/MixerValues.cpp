/*
 * Converts the mixer's per-track values between stored fields, bar positions, displayed text and
 * typed text, and applies a moved bar to the track table. The ranges, steps and defaults of each
 * view sit in one table, read through ViewSettings. Typed text passes through ParseMixerText to
 * become a bar position, and ApplyMixerPosition writes a position into the rows and reports which
 * ones changed. Volume is held twice, as a logarithmic position and as a linear factor, and
 * SetTrackVolDB writes both.
 */
#include "mainwindow/MixerValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mainwindow {

using song::Tracks;

namespace {

// Indexed by the number of the MixerView, so the rows must keep the order of that enum. The
// columns follow the fields of MixerViewSettings.
const MixerViewSettings kViews[kMixerViews] = {
    {-2400, 2400, 20, 100, 100, 1, {"-24dB", "0", "+24dB"}, 0, true},
    {-127, 127, 1, 8, 8, 2, {"LEFT", "MID", "RGHT"}, 0, true},
    {0, 255, 1, 12, 12, 3, {"N/A", "MID", "MAX"}, 127, true},
    {-24, 24, 1, 6, 6, 4, {"-24", "0", "+24"}, 0, false},
    {-24, 24, 1, 6, 6, std::nullopt, {"-24", "0", "+24"}, 0, false},
    {0, 255, 2, 25, std::nullopt, std::nullopt, {"0%", "50%", "100%"}, 127, true},
    {0, 255, 2, 25, std::nullopt, std::nullopt, {"0%", "50%", "100%"}, 127, true},
};

// nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives
// 4.
int RoundHalfEven(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// A decimal number as the user types it ("1.5", "1,5", "-.5"); none when it is not one whole.
std::optional<double> ParseDecimal(std::string text)
{
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5x" is refused because end does not
    // reach the terminator. The finite test drops "inf" and "nan".
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    // strtod also reads hexadecimal and exponents: only plain decimals count.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return std::nullopt;
    return v;
}

std::optional<int> ParseWhole(const std::string& text)
{
    if (text.empty() || text.size() > 11) return std::nullopt;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    // A sign without digits is no number.
    if (i == text.size()) return std::nullopt;
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

TypedValue Invalid()
{
    return {TypedValue::Invalid, 0};
}

TypedValue At(int position)
{
    return {TypedValue::Position, position};
}

// A whole number within lo..hi, anything else is out of range.
TypedValue WholeIn(const std::string& text, int lo, int hi)
{
    const auto v = ParseWhole(text);
    if (!v || *v < lo || *v > hi) return Invalid();
    return At(*v);
}

bool IsDrumChannel(int channel)
{
    return channel == 9 || channel == 25;
}

// Each value is clamped to its field's range before the narrowing cast, so an out-of-range
// position ends at the limit instead of wrapping. Both transpose views write the same field, and
// LpfType writes nothing.
void ApplyValue(MixerView view, song::TrackInfoRec& t, int pos)
{
    switch (view) {
    case MixerView::Volume:
        SetTrackVolDB(t, pos);
        break;
    case MixerView::Pan:
        t.NewPan = static_cast<int8_t>(std::clamp(pos, -127, 127));
        break;
    case MixerView::VelDyn:
        t.VelDyn = static_cast<uint16_t>(std::clamp(pos, 0, 255));
        break;
    case MixerView::Transpose:
    case MixerView::TransposeAll:
        t.Transpose = static_cast<int8_t>(std::clamp(pos, -24, 24));
        break;
    case MixerView::LpfAmount:
        t.LPFIlterAmount = static_cast<uint8_t>(std::clamp(pos, 0, 255));
        break;
    case MixerView::LpfType:
        break;
    }
}

} // namespace

const MixerViewSettings& ViewSettings(MixerView view)
{
    const int i = static_cast<int>(view);
    // A number outside the enum gets the volume view's settings, so the table is not read out of
    // bounds.
    return kViews[i >= 0 && i < kMixerViews ? i : 0];
}

// Column 4 always means Transpose, not TransposeAll, and a number outside 2..4 gives the volume
// view.
MixerView ColumnView(int column)
{
    switch (column) {
    case 2:
        return MixerView::Pan;
    case 3:
        return MixerView::VelDyn;
    case 4:
        return MixerView::Transpose;
    default:
        return MixerView::Volume;
    }
}

int ViewColumn(MixerView view)
{
    switch (view) {
    case MixerView::Volume:
        return 1;
    case MixerView::Pan:
        return 2;
    case MixerView::VelDyn:
        return 3;
    case MixerView::Transpose:
    case MixerView::TransposeAll:
        return 4;
    default:
        return 0;
    }
}

// The scale is logarithmic: 0 gives 1.0, 600 gives about 2.0 because six steps of 2^(1/6) double
// the gain, and 2400 gives about 16.
double GainOfVolDB(int volDB)
{
    if (volDB <= kSilentVolDB) return 0.0;
    return std::pow(kVolumeStep, volDB / 100.0);
}

void SetDefVolAndPan()
{
    for (int t = 1; t <= song::NumTracks; ++t) {
        song::TrackInfoRec& track = song::Tracks[t];
        // A parent number outside the table counts as no parent, and the row then reads its own
        // events.
        const int source =
            track.ParentTrack >= 1 && track.ParentTrack <= song::NumTracks ? track.ParentTrack : t;
        track.DefVol = 127;
        track.DefPan = 0;
        bool volume = false, pan = false;
        // The event is taken by reference because the first volume event is marked in place. For a
        // layer that mark goes into the parent's data.
        for (song::TrackDataRec& e : song::Tracks[source].Data) {
            if (e.Ctrl != song::evController) continue;
            // Controller 7 is MIDI channel volume, 10 is pan and 8 is balance. The first of each
            // kind in the data wins; 10 and 8 share one flag, so whichever comes first sets the
            // pan.
            if (e.Note == 7 && !volume) {
                track.DefVol = e.Vel;
                e.Pointr = 1; // this volume is already the track's own
                volume = true;
            } else if ((e.Note == 10 || e.Note == 8) && !pan) {
                // Controller values 0..127 are shifted so that 64 is the centre: 0 becomes -64 and
                // 127 becomes 63.
                track.DefPan = static_cast<int8_t>(e.Vel - 64);
                pan = true;
            }
            if (volume && pan) break;
        }
    }
}

uint16_t NewVolOfVolDB(int volDB)
{
    // The top position 2400 gives gain 16, and 16 x 127 = 2032 is the upper bound. Position 0
    // gives 127.
    return static_cast<uint16_t>(std::clamp(RoundHalfEven(GainOfVolDB(volDB) * 127.0), 0, 2032));
}

// The inverse of GainOfVolDB: gain 1 gives 0 and gain 2 gives 600.
int VolDBOfGain(double gain)
{
    // The negated comparison also sends NaN to silence. Gains from 0.06 to 0.0625 pass it, but
    // their logarithm lies below -2400 and the clamp brings them to silence as well.
    if (!(gain >= 0.06)) return kSilentVolDB;
    return std::clamp(RoundHalfEven(100.0 * std::log(gain) / std::log(kVolumeStep)), kSilentVolDB, 2400);
}

// NewVol is derived from the clamped position, so the two fields agree as long as volume changes
// go through here.
void SetTrackVolDB(song::TrackInfoRec& track, int volDB)
{
    volDB = std::clamp(volDB, kSilentVolDB, 2400);
    track.NewVolDB = static_cast<int16_t>(volDB);
    track.NewVol = NewVolOfVolDB(volDB);
}

std::string FormatFixed2(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

std::string GainText(uint16_t newVol)
{
    return FormatFixed2(newVol / 127.0);
}

std::string VelDynText(uint16_t velDyn)
{
    // The divisor maps the full value 255 to "5.00"; 127 shows as "2.49". Zero is shown as text,
    // not as "0.00".
    return velDyn == 0 ? std::string("N/A") : FormatFixed2(velDyn / 51.0);
}

std::string LpfText(int amount)
{
    // For example 127 gives 49.8 and shows as "50%".
    return std::to_string(RoundHalfEven(amount * 100.0 / 255.0)) + "%";
}

int ViewPosition(const song::TrackInfoRec& t, MixerView view)
{
    switch (view) {
    case MixerView::Volume:
        return t.NewVolDB;
    case MixerView::Pan:
        return t.NewPan;
    case MixerView::VelDyn:
        return t.VelDyn;
    case MixerView::Transpose:
    case MixerView::TransposeAll:
        return t.Transpose;
    case MixerView::LpfAmount:
    case MixerView::LpfType:
        return t.LPFIlterAmount;
    }
    return 0;
}

bool ViewBarEnabled(const song::TrackInfoRec& t, MixerView view)
{
    return !(ViewSettings(view).offForMidiOut && t.MidiOutPort != 0);
}

std::string ViewText(const song::TrackInfoRec& t, MixerView view)
{
    // A disabled bar shows "N/A" whatever value the track holds; the value itself is kept.
    if (!ViewBarEnabled(t, view)) return "N/A";
    switch (view) {
    case MixerView::Volume:
        return GainText(t.NewVol);
    case MixerView::Pan:
        return std::to_string(t.NewPan);
    case MixerView::VelDyn:
        return VelDynText(t.VelDyn);
    case MixerView::Transpose:
    case MixerView::TransposeAll:
        return std::to_string(t.Transpose);
    case MixerView::LpfAmount:
    case MixerView::LpfType:
        return LpfText(t.LPFIlterAmount);
    }
    return {};
}

// Unlike ViewText, this shows the stored value even when the track goes to a MIDI-out port.
std::string ColumnText(const song::TrackInfoRec& t, int column)
{
    switch (column) {
    case 1:
        return GainText(t.NewVol);
    case 2:
        return std::to_string(t.NewPan);
    case 3:
        return VelDynText(t.VelDyn);
    case 4:
        return std::to_string(t.Transpose);
    default:
        return {};
    }
}

bool IsDrumChannelTrack(const song::TrackInfoRec& track)
{
    return IsDrumChannel(track.MidiChnl);
}

TypedValue ParseMixerText(MixerView view, int column, const std::string& typed)
{
    const std::string text = Trim(typed);
    // An empty box or a lone sign returns the default kind, Ignore, which callers can tell apart
    // from Invalid.
    if (text.empty() || text == "-" || text == "+") return {};
    // The extended page's boxes hold their own value whatever the standard page shows.
    const MixerView kind = column >= 1 && column <= 4 ? ColumnView(column) : view;
    switch (kind) {
    case MixerView::Volume: {
        const double gain = ParseDecimal(text).value_or(0.0);
        // Gain 16 matches the top of the bar: typing 2 gives position 600 and typing 16 gives
        // 2400.
        if (gain < 0 || gain > 16) return Invalid();
        return At(VolDBOfGain(gain));
    }
    case MixerView::Pan:
        // Typed pan is held to -64..64, while the bar itself reaches from -127 to 127.
        return WholeIn(text, -64, 64);
    case MixerView::Transpose:
    case MixerView::TransposeAll:
        return WholeIn(text, -24, 24);
    case MixerView::LpfAmount:
    case MixerView::LpfType: {
        const TypedValue v = WholeIn(text, 0, 100);
        // Percent becomes the stored 0..255 scale: 50 gives 127.5, rounded to the even 128, which
        // LpfText shows as 50% again.
        return v.kind == TypedValue::Position ? At(RoundHalfEven(v.position * 255.0 / 100.0)) : v;
    }
    case MixerView::VelDyn: {
        std::string lower = text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "N/A" is accepted in either case because VelDynText shows it for 0. Otherwise 5.00 maps
        // to 255, and 2.5 gives 127.5, rounded to 128.
        const std::optional<double> v = lower == "n/a" ? std::optional<double>(0.0) : ParseDecimal(text);
        const double value = v.value_or(0.0);
        if (value < 0 || value > 5) return Invalid();
        return At(RoundHalfEven(value * 51.0));
    }
    }
    return {};
}

int StepPosition(int position, MixerView view, bool up, bool coarse)
{
    const MixerViewSettings& s = ViewSettings(view);
    const int step = coarse ? s.largeChange : s.smallChange;
    // A step past the end stops at the limit: volume 2390 plus a small step of 20 gives 2400.
    return std::clamp(position + (up ? step : -step), s.min, s.max);
}

int LimitPosition(MixerView view, MixerLimit limit)
{
    const MixerViewSettings& s = ViewSettings(view);
    switch (limit) {
    case MixerLimit::Minimum:
        return s.min;
    case MixerLimit::Maximum:
        return s.max;
    case MixerLimit::Default:
        break;
    }
    return s.defaultPosition;
}

int UpDownIncrement(int column, bool ctrlHeld)
{
    if (ctrlHeld) return 1;
    // The views ColumnView can return all have an increment in the table (100, 8, 12 or 6), so the
    // fallback of 1 covers views it does not return.
    return ViewSettings(ColumnView(column)).upDownIncrement.value_or(1);
}

// Works in two passes: the first writes the position to the rows the view concerns, the second
// carries a volume to other tracks of the same instrument. The moved track has no exemption in the
// first pass: it too needs a bar and, outside TransposeAll, must be selected.
MixerChange ApplyMixerPosition(MixerView view, int track, int pos, const std::function<bool(int)>& hasBar,
                               const std::function<bool(int)>& selected)
{
    MixerChange change;
    if (track < 1 || track > song::NumTracks || view == MixerView::LpfType) return change;
    const MixerViewSettings& s = ViewSettings(view);
    pos = std::clamp(pos, s.min, s.max);
    // Must run after the row has its new value, because the pan pair is read back from the row.
    // The moved track goes to the front of the list and the others keep table order.
    auto note = [&](int t) {
        if (t == track)
            change.changed.insert(change.changed.begin(), t);
        else
            change.changed.push_back(t);
        if (view == MixerView::Volume) change.volumeTracks.push_back(t);
        if (view == MixerView::Pan) change.pans.emplace_back(Tracks[t].MidiChnl, Tracks[t].NewPan);
    };
    for (int t = 1; t <= song::NumTracks; ++t) {
        if (!hasBar(t)) continue;
        song::TrackInfoRec& row = Tracks[t];
        const bool drums = IsDrumChannel(row.MidiChnl);
        // TransposeAll ignores the selection, and both transpose views leave the drum channels
        // alone, since there a key chooses an instrument rather than a pitch.
        if (view == MixerView::TransposeAll) {
            if (drums) continue;
        } else if (!selected(t) || ((view == MixerView::Transpose) && drums)) {
            continue;
        }
        ApplyValue(view, row, pos);
        note(t);
    }
    // One instrument plays several tracks: they keep one volume.
    if (view == MixerView::Volume && Tracks[track].VSTInstrument) {
        for (int t = 1; t <= song::NumTracks; ++t) {
            if (t == track || !hasBar(t) || Tracks[t].VSTInstrument != Tracks[track].VSTInstrument) continue;
            // Rows handled in the first pass are skipped so that they are not listed twice.
            if (std::find(change.changed.begin(), change.changed.end(), t) != change.changed.end()) continue;
            // The volume comes from the moved track's row as the first pass left it, and thus
            // already clamped.
            SetTrackVolDB(Tracks[t], Tracks[track].NewVolDB);
            note(t);
        }
    }
    return change;
}

} // namespace mainwindow
