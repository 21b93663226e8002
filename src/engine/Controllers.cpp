// Channel controllers: the controller table, RPN and NRPN data entry, smoothing, pan, pitch bend,
// aftertouch, the voice gain with pan spread, and the reset of all controllers.
#include "engine/Voices.h"

#include "engine/FrameLoops.h"

#include "banks/Sf2Riff.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Event time passed by resets. A later event with another time counts as a new moment in
// SetController.
constexpr uint32_t kNoTime = 0xFFFFFFFFu;

// Converts a 7-bit value to cents above 8.176 Hz. For v = 64 the ratio is 64 * 62 / 8.176 = 485.3,
// which gives 10707 cents before the clamp. Zero is answered first because its logarithm is minus
// infinity; it gives the highest cutoff.
uint16_t NrpnCutoffCents(uint8_t v)
{
    if (v == 0) return kFilterCentsMax;
    const double cents = std::nearbyint(1200.0 * std::log2(v * 62.0 / 8.176));
    return static_cast<uint16_t>(std::clamp(cents, double(kFilterCentsMin), double(kFilterCentsMax)));
}

// Distance between two values in units of kRampStep, whatever the direction. The cap keeps the
// count within the int16_t MaxIx it is stored in; callers treat 0 or 1 as a jump without a ramp.
int RampSteps(float from, float to)
{
    const double steps = std::fabs(std::nearbyint((from - to) / kRampStep));
    return static_cast<int>(std::min(steps, 32767.0));
}

} // namespace

// Keep this list in step with the switch in ApplyController: a controller handled there but absent
// here is turned away before it reaches its case. Controller 4 is listed without a case there, so
// it is accepted and just stored.
bool VoiceEngine::IsKnownController(int cc)
{
    switch (cc) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 32:
    case 38:
    case 64:
    case 68:
    case 70:
    case 72:
    case 80:
    case 81:
    case 98:
    case 99:
    case 100:
    case 101:
    case 120:
    case 121:
    case 123:
        return true;
    default:
        return false;
    }
}

// With justCheck set it answers whether the controller is known and changes nothing. Otherwise it
// applies the event, with the channel wrapped to 0..31 and the value to 0..127, and returns false
// for an unknown controller, though its value has been stored for the modulators by then.
bool VoiceEngine::ApplyController(const ControllerEvent& ev, bool justCheck)
{
    const int cc = ev.Controller;
    if (justCheck) return IsKnownController(cc);
    const int ch = ev.aChnl & 31;
    const uint8_t v = ev.Value & 127;
    // every controller can drive a bank's modulators, also those the channel has no use for
    if (cc < 128 && CCValue[ch][cc] != v) {
        CCValue[ch][cc] = v;
        UpdateLiveModulators(ch);
    }
    if (!IsKnownController(cc)) return false;
    switch (cc) {
    case 0:
    case 32:
        // DefBankCC decides which of the two bank controllers selects a live bank; the other one
        // is ignored. Events outside live input change no bank here.
        if (LiveInput && ((DefBankCC == 0 && cc == 0) || (DefBankCC == 1 && cc == 32))) {
            int bank = v;
            // The percussion channel of each group of 16 uses the upper banks: a value of 0
            // becomes 128, and 127 becomes 255, which still fits the uint8_t.
            if ((ch == 9 || ch == 25) && bank < 128) bank += 128;
            LiveBank[ch] = static_cast<uint8_t>(bank);
            if (Hooks) Hooks->LiveBankSelected(ch, bank);
        }
        break;
    case 1:
        // Cleared before the early exit, so QueueModWheel cannot take the result of an earlier
        // wheel move for this one.
        wheelRampBegun_ = false;
        if (GigaControllerDimension(ch, cc, v) || (Hooks && Hooks->GigaModWheel(ch, v))) break;
        wheelRampBegun_ = SetController(CModWheel, ch, false, ev.When, v * 0.02f / 127.0f, v);
        break;
    case 2:
        if (!GigaControllerDimension(ch, cc, v) && Hooks) Hooks->GigaBreath(ch, v);
        break;
    case 6:
        DataEntry(ch, v, ev);
        break;
    case 7:
        // The square gives a finer scale at low values: 64 becomes 4096 / 16129 = 0.254, and 127
        // becomes 1.
        SetController(CVolume, ch, false, ev.When, v * v / 16129.0f, v);
        break;
    case 8:
    case 10:
        SetChannelPan(ev.Track, ch, false, v);
        break;
    case 11:
        SetController(CExpression, ch, false, ev.When, v * v / 16129.0f, v);
        break;
    case 38:
        DataEntryLSB = v;
        DataEntryLSBPending = true;
        // With this NRPN selected the low byte alone sets the cutoff. It is then no longer
        // pending, so a following high byte does not use it again.
        if (NRPN99[ch] == 127 && NRPN98[ch] == 21) {
            DataEntryLSBPending = false;
            FilterFcNRPN[ch] = NrpnCutoffCents(v);
        }
        break;
    case 64: {
        const bool wasDown = CHoldPedal[ch];
        CHoldPedal[ch] = v > 63;
        // Only the change from down (64 and above) to up releases voices, and just those whose key
        // was let go while the pedal held them.
        if (wasDown && !CHoldPedal[ch])
            for (int s = 0; s <= lastNote_; ++s)
                if (WNoteWaveRec* w = noteInfo_[s]; w && slotChannel_[s] == ch && w->WKeyState == KEY_HOLD)
                    ReleaseVoice(*w, false);
        break;
    }
    case 68:
        CLegato[ch] = v > 63;
        break;
    case 70:
        CSoundVariation[ch] = v;
        break;
    case 72:
        // Zero means an unchanged release, the same 1.0 that a reset sets; other values scale up
        // to 2.0 at 127.
        CReleaseTime[ch] = v == 0 ? 1.0f : v * 2.0f / 127.0f;
        break;
    case 80:
        CGeneralController5[ch] = v;
        break;
    case 81:
        CGeneralController6[ch] = v;
        break;
    case 98:
        NRPN98[ch] = v;
        break;
    case 99:
        NRPN99[ch] = v;
        break;
    case 100:
        RPNFine_100[ch] = v;
        break;
    case 101:
        RPNCoarse_101[ch] = v;
        break;
    case 120:
    case 123:
        ReleaseChannel(ch);
        if (Hooks && Hooks->FollowerRunning()) Hooks->KeyboardAllKeysUp();
        break;
    case 121:
        DataEntryLSBPending = false;
        ResetControllers(ch);
        break;
    default:
        break;
    }
    return true;
}

// True when the channel's preset comes from a Giga bank and uses this controller to choose among
// its samples. Any cc other than 1 is answered for breath, so callers pass 1 or 2.
bool VoiceEngine::IsGigaDimension(int ch, int cc) const
{
    const banks::RPresetData* p = channelPreset_[ch & 31];
    if (!p || !p->Owner || p->Owner->FileType != banks::ftGiga) return false;
    return cc == 1 ? p->UseModWheelDim : p->UseBreathDim;
}

// Returns true when the preset took the value as a dimension choice; ApplyController then does
// nothing more with it. The choice is stored under the preset, so channels that share a preset
// share it too.
bool VoiceEngine::GigaControllerDimension(int ch, int cc, uint8_t value)
{
    if (!IsGigaDimension(ch, cc)) return false;
    const banks::RPresetData* p = channelPreset_[ch & 31];
    TGigaChoice choice = zoneState_.Giga(p);
    (cc == 1 ? choice.ModWheel : choice.Breath) = value;
    zoneState_.SetGiga(p, choice);
    return true;
}

// Applies a data entry high byte to the selected parameter, NRPN before RPN, and then deselects
// it. Another data entry needs a new selection to have an effect.
void VoiceEngine::DataEntry(int ch, uint8_t v, const ControllerEvent& ev)
{
    if (NRPN99[ch] == 76 && NRPN98[ch] == 76) {
        NRPN99[ch] = NRPN98[ch] = 0;
        return;
    }
    uint8_t lsb = 0;
    // The low byte may follow the high byte in a song. For events of the play list it is fetched
    // ahead, so that both bytes are there when the parameter is set.
    if (!DataEntryLSBPending && ev.FromPlayList && Lookahead && Lookahead->TakeDataEntryLsb(ch, lsb)) {
        DataEntryLSB = lsb;
        DataEntryLSBPending = true;
    }
    // Zero in either half means no NRPN is selected, which is what a reset leaves. An NRPN without
    // a meaning here is still used up, so its data does not reach the RPN below.
    if (NRPN99[ch] != 0 && NRPN98[ch] != 0) {
        if (NRPN99[ch] == 127 && NRPN98[ch] == 21 && DataEntryLSBPending)
            FilterFcNRPN[ch] = NrpnCutoffCents(DataEntryLSB);
        NRPN99[ch] = NRPN98[ch] = 0;
        DataEntryLSBPending = false;
        return;
    }
    // The usual number is coarse * 128 + fine, so 0 and 1 give RPN 1. The deselected state 127,
    // 127 gives 127, which matches no case.
    const int rpn = RPNFine_100[ch] == 127 ? RPNCoarse_101[ch] : RPNCoarse_101[ch] * 128 + RPNFine_100[ch];
    switch (rpn) {
    case 0: {
        const int semitones = std::min<int>(v, 24);
        // The factor is 100 / 8192 cents per semitone of range. With a range of 2, a bend of 4096
        // gives 4096 * 0.0244140625 = 100 cents. Sounding voices are bent again below, as their
        // stored shift still has the old range.
        PitchWheelFactor[ch] = semitones * 0.01220703125f;
        for (int s = 0; s <= lastNote_; ++s)
            if (WNoteWaveRec* w = noteInfo_[s]; w && slotChannel_[s] == ch) ApplyPitchWheel(*w, ch, CPitchWheel[ch]);
        UpdateLiveModulators(ch);
        break;
    }
    case 1: {
        const int x = v * 128 + (DataEntryLSBPending ? DataEntryLSB : 0);
        // The 14-bit value is centred on 8192: 0 gives -100 cents, 8192 gives 0 and 16383 just
        // under +100.
        MasterFineTuning[ch] = static_cast<float>((x * 100.0 - 819200.0) / 8192.0);
        break;
    }
    case 2:
        // The centre is 64, so 40..88 means -24..+24 semitones. A value outside that keeps the
        // former tuning.
        if (v >= 40 && v <= 88) MasterCoarseTuning[ch] = static_cast<int8_t>(v - 64);
        break;
    default:
        break;
    }
    RPNFine_100[ch] = RPNCoarse_101[ch] = 127;
    DataEntryLSBPending = false;
}

// Sets a controller's new value, at once or as a ramp, and returns true only if a ramp has begun.
// Force jumps and leaves Init set, so the first ordinary event after a reset jumps as well. An
// event at the same time as the one before also jumps, since there is no time between them to ramp
// over.
bool VoiceEngine::SetController(TControllers& c, int channel, bool force, uint32_t when, float value,
                                uint8_t raw)
{
    TController& t = c[channel & 31];
    const bool sameTime = when == t.When;
    if (sameTime || force) t.Init = true;
    t.When = when;
    if (t.Init) {
        t.NewVal = false;
        t.Target = raw;
        t.Val = t.EndValue = value;
        if (!force && !sameTime) t.Init = false;
        return false;
    }
    // A repeated value leaves a running ramp to finish.
    if (raw == t.Target) return false;
    t.Target = raw;
    t.EndValue = value;
    // Without voices on the channel nobody would hear a step, so the value jumps.
    const int steps = channelVoices_[channel & 31] > 0 ? RampSteps(t.Val, value) : 0;
    if (steps > 1) {
        t.MaxIx = static_cast<int16_t>(steps);
        t.Ix = 2;
        // Delta is subtracted, so it is positive for a falling value. From 1.0 to 0.5 in 5 steps
        // it is 0.1, and the first step is taken right here: Val becomes 0.9.
        t.Delta = (t.Val - value) / steps;
        t.NewVal = true;
        t.Val -= t.Delta;
        return true;
    }
    t.NewVal = false;
    t.Val = value;
    return false;
}

// Adds the track's pan offset to the channel's own pan and ramps to the sum like SetController.
// Track 0 has no offset. Raw keeps the value before the offset, which ChangePan starts from.
void VoiceEngine::SetChannelPan(int track, int channel, bool force, uint8_t raw)
{
    TPanEntry& p = CPan[channel & 31];
    p.Raw = raw & 127;
    int d = p.Raw;
    if (track > 0 && track < kMaxTracks) d += Tracks[track].NewPan.load(std::memory_order_relaxed);
    d = std::clamp(d, 0, 127);
    if (force) p.InitNext = true;
    const float value = (d - 64) / 128.0f;
    if (p.InitNext) {
        p.Ramping = false;
        p.Effective = static_cast<uint8_t>(d);
        p.Val = p.EndValue = value;
        // The two gains add up to 1: pan 0 gives 1 and 0, 64 gives 0.5 and 0.5, 127 gives about
        // 0.008 and 0.992.
        p.Left = 0.5f - p.Val;
        p.Right = 1.0f - p.Left;
        if (!force) p.InitNext = false;
        return;
    }
    // Compared after the clamp, so a move beyond the edge changes nothing and a running ramp goes
    // on.
    if (d == p.Effective) return;
    p.Effective = static_cast<uint8_t>(d);
    p.EndValue = value;
    const int steps = channelVoices_[channel & 31] > 0 ? RampSteps(p.Val, value) : 0;
    if (steps > 1) {
        p.MaxIx = static_cast<int16_t>(steps);
        p.Ix = 2;
        p.Delta = (p.Val - value) / steps;
        p.Ramping = true;
        p.Val -= p.Delta;
    } else {
        p.Ramping = false;
        p.Val = value;
    }
    p.Left = 0.5f - p.Val;
    p.Right = 1.0f - p.Left;
}

// Applies a new offset at once, without a ramp. It is added to Raw and not to the effective pan,
// so repeated calls do not add up: Raw 100 with offset 40 gives 127, and with offset 0 it is 100
// again.
void VoiceEngine::ChangePan(int channel, int newPan)
{
    TPanEntry& p = CPan[channel & 31];
    const int d = std::clamp(p.Raw + newPan, 0, 127);
    p.Effective = static_cast<uint8_t>(d);
    p.Ramping = false;
    p.Val = p.EndValue = (d - 64) / 128.0f;
    p.Left = 0.5f - p.Val;
    p.Right = 1.0f - p.Left;
}

// A negative channel resets all channels for a fresh start; otherwise one channel is reset and
// keeps its volume and pan. The modulators are updated last, when the values they read have been
// put back.
void VoiceEngine::ResetControllers(int channel)
{
    const int first = channel < 0 ? 0 : channel & 31;
    const int last = channel < 0 ? kChannels - 1 : first;
    for (int ch = first; ch <= last; ++ch) {
        SetController(CChnlPress, ch, true, kNoTime, 1.0f, 127);
        SetController(CExpression, ch, true, kNoTime, 1.0f, 127);
        if (channel < 0) {
            SetController(CVolume, ch, true, kNoTime, 1.0f, 127);
            SetChannelPan(0, ch, true, 64);
        }
        SetController(CModWheel, ch, true, kNoTime, 0.0f, 0);
        ModWheelActive[ch] = false;
        // Zero matches no queued check, so a wheel check still waiting cannot change the reset
        // wheel.
        lastWheelCheck_[ch] = 0;
        CReleaseTime[ch] = 1.0f;
        CHoldPedal[ch] = CLegato[ch] = false;
        CSoundVariation[ch] = CGeneralController5[ch] = CGeneralController6[ch] = 0;
        RPNFine_100[ch] = RPNCoarse_101[ch] = 127;
        NRPN99[ch] = NRPN98[ch] = 0;
        PitchWheelFactor[ch] = kDefaultPitchWheelFactor;
        MasterCoarseTuning[ch] = 0;
        MasterFineTuning[ch] = 0;
        CPitchWheel[ch] = 0;
        CAftertouch[ch].fill(1.0f);
        PolyPressureValue[ch].fill(0);
        ChannelPressureValue[ch] = 0;
        ResetControllerValues(ch, channel < 0);
        UpdateLiveModulators(ch);
    }
}

void VoiceEngine::ResetControllerValues(int ch, bool all)
{
    // what "reset all controllers" returns to; the whole table at the start of a play
    auto& cc = CCValue[ch & 31];
    if (all) {
        cc.fill(0);
        cc[7] = 127;
        cc[10] = 64;
    }
    cc[1] = 0;
    cc[11] = 127;
    for (int c = 64; c <= 67; ++c)
        cc[std::size_t(c)] = 0;
}

void VoiceEngine::ApplyPitchWheel(WNoteWaveRec& v, int ch, int16_t bend)
{
    // the bank may scale or turn the bend; its own pitch modulators add their cents
    v.WPitchShiftFactor = -bend * static_cast<double>(PitchWheelFactor[ch]) * v.WBendScale;
    // WPitchShiftFactor holds the bend in cents with its sign turned, hence the subtraction. A
    // bend of +100 cents with no modulation multiplies the voice's base step by 2^(100 / 1200) =
    // 1.0595.
    v.WShiftFactorPW = std::exp2((v.WModCents - v.WPitchShiftFactor) / 1200.0) * v.WShiftFactor0;
}

// Stores the bend centred on 0, from -8192 to 8191. With seekOnly the sounding voices and the
// modulators are left alone; QueuePitchBend relies on this.
void VoiceEngine::PitchBend(int channel, int value14, bool seekOnly)
{
    const int ch = channel & 31;
    CPitchWheel[ch] = static_cast<int16_t>(std::clamp(value14, 0, 16383) - 8192);
    if (seekOnly) return;
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* w = noteInfo_[s]; w && slotChannel_[s] == ch) ApplyPitchWheel(*w, ch, CPitchWheel[ch]);
    UpdateLiveModulators(ch);
}

// Returns false with nothing changed when the bend cannot wait in the queue; the caller then has
// to apply it another way.
bool VoiceEngine::QueuePitchBend(int channel, int value14)
{
    const int ch = channel & 31;
    // a live modulator's bend source would need every voice of the channel now
    if (channelModVoices_[ch] > 0 || queuedOffCount_ == static_cast<int>(queuedOffs_.size())) return false;
    PitchBend(ch, value14, true); // the channel's bend only: the lanes bend the voices
    // The entry carries its own copy of the bend, so a later bend of the channel does not alter
    // this one.
    queuedOffs_[static_cast<std::size_t>(queuedOffCount_++)] = {static_cast<int8_t>(ch), Queued::Bend,
                                                                 CPitchWheel[ch], 0, 0};
    return true;
}

// Applies a wheel move while frames from waitingFrom to waitingTo are still to be rendered. False
// means nothing was changed. Whether the move should ramp depends on the voices sounding at that
// point, so a ramp begun here is queued with a check that SettleWheelChecks decides later.
bool VoiceEngine::QueueModWheel(const ControllerEvent& ev, int waitingFrom, int waitingTo)
{
    const int ch = ev.aChnl & 31;
    if (channelModVoices_[ch] > 0 || IsGigaDimension(ch, 1) || queuedOffCount_ == static_cast<int>(queuedOffs_.size()) ||
        wheelCheckCount_ == static_cast<int>(wheelChecked_.size()))
        return false;
    // A wheel at rest has no row in the frames waiting: they get its resting value, which moves
    // nothing (as no row does), and its row goes on from there.
    if (waitingFrom < waitingTo && !ModWheelActive[ch]) {
        float* row = CModWheelVal()[ch].data();
        std::fill(row + waitingFrom, row + std::min(waitingTo, kMaxBlockFrames), CModWheel[ch].Val);
        ModWheelSettled[ch] = waitingFrom;
        ModWheelActive[ch] = true;
    }
    ApplyController(ev, false);
    if (!wheelRampBegun_) {
        // no voices counted, or no ramp whatever they are: the move is what it would be later
        lastWheelCheck_[ch] = 0;
        return true;
    }
    const int check = wheelCheckCount_++;
    // Starts as not confirmed. If it is still false when the checks are settled, the ramp is
    // dropped.
    wheelChecked_[static_cast<std::size_t>(check)].store(false, std::memory_order_relaxed);
    // Stored as the index plus 1, so that 0 can mean that no check is waiting.
    lastWheelCheck_[ch] = check + 1;
    queuedOffs_[static_cast<std::size_t>(queuedOffCount_++)] = {static_cast<int8_t>(ch), Queued::WheelCheck, 0, 0,
                                                                 static_cast<uint32_t>(check)};
    return true;
}

void VoiceEngine::SettleWheelChecks(int from, int to)
{
    for (int i = from; i < to; ++i) {
        const QueuedEvent& q = queuedOffs_[static_cast<std::size_t>(i)];
        if (q.kind != Queued::WheelCheck) continue;
        const int ch = q.channel & 31;
        // a later move of the wheel decides: it found no more voices than this one
        if (lastWheelCheck_[ch] != static_cast<int>(q.pointr) + 1) continue;
        lastWheelCheck_[ch] = 0;
        if (wheelChecked_[q.pointr].load(std::memory_order_relaxed)) continue;
        // Unconfirmed: the wheel jumps to its end value, just as SetController does for a channel
        // without voices.
        TController& t = CModWheel[ch];
        t.NewVal = false;
        t.Val = t.EndValue;
    }
}

void VoiceEngine::PolyAftertouch(int channel, int key, int value)
{
    const int ch = channel & 31;
    const int k = key & 127;
    // Pressure 0 gives a gain of 0.7 and 127 gives 1.0. A key without any pressure message keeps
    // the 1.0 of the reset. The gain is stored per key, so notes started later on that key get it
    // too.
    CAftertouch[ch][k] = (value & 127) * 0.3f / 127.0f + 0.7f;
    PolyPressureValue[ch][k] = static_cast<uint8_t>(value & 127);
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* w = noteInfo_[s]; w && slotChannel_[s] == ch && w->WNote == k) SetVoiceGain(*w);
    UpdateLiveModulators(ch);
}

// Modulators see the pressure as sent, and the channel gain gets a value derived from it: 1 gives
// 51 and a gain of 0.51, 127 gives 126 and 1.26, and 0 is handled as 100, giving 110 and 1.10.
void VoiceEngine::ChannelPressure(int channel, int value, uint32_t when)
{
    value &= 127;
    ChannelPressureValue[channel & 31] = static_cast<uint8_t>(value);
    UpdateLiveModulators(channel);
    if (value == 0) value = 100; // a pressure of 0 acts as 100
    const int v = static_cast<int>(std::nearbyint(value * 0.6)) + 50;
    SetController(CChnlPress, channel & 31, false, when, v / 100.0f, static_cast<uint8_t>(v));
}

// Works out both side gains of a voice from key pressure, track volume, pan spread, its own pan
// and its modulator gain. They are stored in the voice, so a change to any of these needs another
// call to be heard on a sounding note.
void VoiceEngine::SetVoiceGain(WNoteWaveRec& v)
{
    const TrackVoiceParams& t = Tracks[v.WTrack];
    const int k = v.WNote & 127;
    const float base = CAftertouch[v.WChnl & 31][k] * (t.NewVol.load(std::memory_order_relaxed) / 127.0f);
    float left = base, right = base;
    const uint8_t type = t.PanSpreadType.load(std::memory_order_relaxed);
    if (type == 1 || type == 2) {
        const float a = t.PanSpreadAmountLeft.load(std::memory_order_relaxed) / 100.0f;
        // Spreads the keys around key 64, which stays in the middle. With an amount of 50, key 96
        // gives 1 + 0.5 * 32 / 64 = 1.25: type 1 scales left by 1.25 and right by 0.75, type 2 the
        // other way round.
        const float f = 1.0f + a * (k - 64) / 64.0f;
        if (type == 1) {
            left *= f;
            right *= 2.0f - f;
        } else {
            left *= 2.0f - f;
            right *= f;
        }
    }
    v.WVolumeL = left * v.WLpan * v.WModGain;
    v.WVolumeR = right * v.WRpan * v.WModGain;
    // A linked voice shares the key and track factors but keeps its own pan and modulator gain.
    if (WNoteWaveRec* p = v.WleftLink) {
        p->WVolumeL = left * p->WLpan * p->WModGain;
        p->WVolumeR = right * p->WRpan * p->WModGain;
    }
}

// Brings changed track settings to the notes already sounding. Track 0 and numbers past the table
// are ignored.
void VoiceEngine::VolumeTrack(int track)
{
    if (track < 1 || track >= kMaxTracks) return;
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* w = noteInfo_[s]; w && w->WTrack == track) SetVoiceGain(*w);
}

void VoiceEngine::AllTrackNotesOff(int track)
{
    if (track < 1 || track >= kMaxTracks) return;
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* w = noteInfo_[s]; w && w->WTrack == track) CutVoice(*w, false);
    if (Hooks && Hooks->FollowerRunning()) Hooks->KeyboardAllKeysUp();
}

// Writes the wheel's value for each frame of from..to into the channel's row and advances its
// ramp. ModWheelSettled is the frame from which the value no longer changes: if a ramp starting at
// frame 0 ends at frame 3, it is 3. Without ModWheelActive the row holds nothing to use.
void VoiceEngine::FillModWheel(int from, int to)
{
    to = std::min(to, kMaxBlockFrames);
    for (int ch = 0; ch < kChannels; ++ch) {
        TController& c = CModWheel[ch];
        // Parts of a block queued before one render are rendered with the flags of the last one: a
        // wheel that ramped down to 0 in an earlier part keeps its values (zeros from then on, which
        // move nothing) until the block ends.
        if (!c.NewVal && c.Val <= 0 && !(ModWheelActive[ch] && from > 0)) {
            ModWheelActive[ch] = false;
            continue;
        }
        float* out = CModWheelVal()[ch].data();
        // an earlier part of the block counts only where this channel's row was written there
        int settled = ModWheelActive[ch] && from > 0 ? ModWheelSettled[ch] : from;
        int i = from;
        for (; i < to && c.NewVal; ++i) {
            c.Val -= c.Delta;
            // The last step takes EndValue itself, so rounding in the repeated subtraction leaves
            // no remainder.
            if (--c.MaxIx <= 0) {
                c.Val = c.EndValue;
                c.NewVal = false;
            }
            if (c.Val < 0) {
                c.Val = 0;
                c.NewVal = false;
            }
            // The test on settled comes first: it keeps out[i - 1] within frames already written.
            if (i > settled && c.Val != out[i - 1]) settled = i;
            out[i] = c.Val;
        }
        // the wheel holds its value from here: only the first of the rest can differ from the one
        // before (a NaN, which differs from itself, settles on the last)
        if (i < to) {
            const float held = c.Val;
            if (i > settled && held != out[i - 1]) settled = i;
            if (held != held) settled = std::max(settled, to - 1);
            std::fill(out + i, out + to, held);
        }
        ModWheelSettled[ch] = settled;
        ModWheelActive[ch] = true;
    }
}

// Multiplies the frames by volume, pressure, expression and pan. It advances the ramps as it goes,
// so the parts of a block have to come in order and each frame once.
void VoiceEngine::ApplyChannelGain(int channel, float* __restrict L, float* __restrict R, int from, int to)
{
    const int ch = channel & 31;
    TController& vol = CVolume[ch];
    TController& press = CChnlPress[ch];
    TController& expr = CExpression[ch];
    TPanEntry& pan = CPan[ch];
    int i = from;
    // Frame by frame while at least one of the four is moving; the gain is used before the step,
    // as the first step was taken when the ramp began.
    while (i < to && (vol.NewVal || press.NewVal || expr.NewVal || pan.Ramping)) {
        const float g = vol.Val * press.Val * expr.Val;
        L[i] *= g * pan.Left;
        R[i] *= g * pan.Right;
        vol.Step();
        press.Step();
        expr.Step();
        pan.Step();
        ++i;
    }
    // Nothing moves any more, so one constant gain per side serves the remaining frames.
    const float g = vol.Val * press.Val * expr.Val;
    if (i < to) ScaleFrames(L, R, g * pan.Left, g * pan.Right, uint32_t(i), uint32_t(to));
}

} // namespace engine
