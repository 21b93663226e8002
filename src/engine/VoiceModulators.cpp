// The bank modulators a sounding voice keeps: what their sources read, and the voice's parameters
// set again when a controller, pressure or the pitch wheel moves while it sounds.
#include "engine/Voices.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Maps a generator number to its slot in WModApplied. KeepLiveModulators drops modulators that
// give -1, so ApplyLiveModulators can index with the result unchecked.
int LiveDestOf(int generator)
{
    switch (generator) {
    case banks::gens::initialFilterFc:
        return ldFc;
    case banks::gens::initialAttenuation:
        return ldAtt;
    case banks::gens::pan:
        return ldPan;
    case banks::gens::coarseTune:
        return ldCoarse;
    case banks::gens::fineTune:
        return ldFine;
    case banks::gens::vibLfoToPitch:
        return ldVibPitch;
    case banks::gens::modLfoToPitch:
        return ldModPitch;
    case banks::gens::modLfoToFilterFc:
        return ldModFc;
    case banks::gens::modLfoToVolume:
        return ldModVol;
    default:
        return -1;
    }
}

// Sets the voice's base cutoff in cents, to which StepModulation adds the LFO and envelope
// offsets. The comparison comes after the clamp, so a move wholly beyond a limit changes nothing.
void SetCutoff(WNoteWaveRec& v, int fc)
{
    fc = std::clamp(fc, kFilterCentsMin, static_cast<int>(v.WFilterFcMax));
    if (fc == v.WFilterFc) return;
    v.WFilterFc = static_cast<uint16_t>(fc);
    v.WFilterFreq = FilterFreqTable[fc - kFilterCentsMin];
    LP_FILTER& f = v.WlpFilter;
    const bool on = fc < kFilterCentsMax && v.WlpFilterMix != 0 && v.WFilterFreq < v.WFilterFreqMax;
    // The history is cleared only when the filter goes from off to on; clearing it while it runs
    // would break the output waveform.
    if (on && !f.defined) f.history_0 = f.history_1 = f.history_01 = f.history_11 = 0;
    f.defined = on;
    if (on) {
        f.c = v.WFilter_c[fc - kFilterCentsMin];
        f.r = v.WFilter_r[fc - kFilterCentsMin];
    }
}

// StepModulation tests these flags, not the depths, so they must be set again after any depth
// changes.
void SetLfoFlags(WNoteWaveRec& v)
{
    v.WVibLFOToPitchNotZero = v.WVibLFOToPitch != 0;
    v.WModLFOToPitchNotZero = v.WModLFOToPitch != 0;
    v.WModLFOToFilterFcNotZero = v.WModLFOToFilterFc != 0;
    v.WVolumeModLFONotZero = v.WModLFOToVolume != 0;
    v.WNeedModLFO = v.WVolumeModLFONotZero || v.WModLFOToPitchNotZero || v.WModLFOToFilterFcNotZero;
    // With the flag off StepModulation no longer writes this gain, so the last tremolo value would
    // otherwise stick.
    if (!v.WVolumeModLFONotZero) v.WVolumeModLFOValue = 1;
}

} // namespace

TModInputs VoiceEngine::ModInputsFor(int ch, int key, int vel) const
{
    ch &= 31;
    TModInputs in;
    in.Velocity = vel;
    in.Key = std::clamp(key, 0, 127);
    in.PolyPressure = PolyPressureValue[ch][std::size_t(in.Key)];
    in.ChannelPressure = ChannelPressureValue[ch];
    // The stored wheel is centred on 0, while the sources read it centred on 8192.
    in.PitchWheel = CPitchWheel[ch] + 8192;
    // Cents per wheel unit become whole semitones: 200/8192 per unit gives 2.
    in.BendRange = static_cast<int>(std::nearbyint(PitchWheelFactor[ch] * 8192.0 / 100.0));
    in.CC = CCValue[ch].data();
    return in;
}

// Adds into WModApplied without clearing it, so the record must be fresh. Live modulators past the
// first kVoiceModulators are not kept and no longer follow their source.
void VoiceEngine::KeepLiveModulators(WNoteWaveRec& v, const TZoneModulators& mods, const TModInputs& in)
{
    v.WModCount = 0;
    v.WModKey = static_cast<uint8_t>(in.Key);
    v.WVelocity = static_cast<uint8_t>(in.Velocity);
    for (int i = 0; i < mods.Count && v.WModCount < kVoiceModulators; ++i) {
        const TModSlot& m = mods.Mods[std::size_t(i)];
        const int ld = LiveDestOf(m.Dest);
        if (ld < 0 || !ModIsLive(m)) continue;
        v.WMods[v.WModCount++] = m;
        v.WModApplied[ld] += static_cast<float>(ModContribution(m, in));
    }
}

// Pan runs from -500 to 500: 250 gives left 0.25 and right 0.75. Giga stereo data ignores pan and
// takes 0.5 on both sides.
void VoiceEngine::SetPanGains(WNoteWaveRec& v)
{
    float left = 0.5f;
    if (!(v.WFileType == banks::ftGiga && v.WStereoData)) {
        const float p = std::clamp(v.WPanValue, -500.0f, 500.0f);
        if (p != 0) left = std::clamp(0.5f - p / 1000.0f, 0.0f, 1.0f);
    }
    v.WLpan0 = left * v.WAttGain;
    v.WRpan0 = (v.WFileType == banks::ftGiga && v.WStereoData ? 0.5f : 1.0f - left) * v.WAttGain;
    v.WLpan = v.WLpan0 * v.WVelGain;
    v.WRpan = v.WRpan0 * v.WVelGain;
}

// Sums what the kept modulators give now and moves each parameter by the difference from last
// time: a sum going from 300 to 500 adds 200.
void VoiceEngine::ApplyLiveModulators(WNoteWaveRec& v)
{
    float now[kLiveDests] = {};
    const TModInputs in = ModInputsFor(v.WChnl, v.WModKey, v.WVelocity);
    for (int i = 0; i < v.WModCount; ++i)
        now[LiveDestOf(v.WMods[i].Dest)] += static_cast<float>(ModContribution(v.WMods[i], in));
    // only the change is applied: the note-start value is already in the voice's parameters
    float delta[kLiveDests];
    for (int d = 0; d < kLiveDests; ++d) {
        delta[d] = now[d] - v.WModApplied[d];
        v.WModApplied[d] = now[d];
    }
    if (delta[ldFc] != 0) {
        // The running sum stays unclamped so that a move can be undone: with a 13508 limit, 13000
        // plus 1000 plays at 13508, and minus 1000 returns to 13000.
        v.WFcUnclamped += static_cast<int32_t>(std::nearbyint(delta[ldFc]));
        SetCutoff(v, v.WFcUnclamped);
    }
    if (delta[ldAtt] != 0) {
        v.WModAtt += delta[ldAtt];
        v.WModGain = static_cast<float>(std::pow(kReducedCentibelBase, -v.WModAtt));
    }
    if (delta[ldPan] != 0) {
        v.WPanValue += delta[ldPan];
        SetPanGains(v);
    }
    if (delta[ldCoarse] != 0 || delta[ldFine] != 0) {
        // Coarse tune counts semitones and fine tune cents: changes of 1 and -20 add 80 cents.
        v.WModCents += 100 * delta[ldCoarse] + delta[ldFine];
        ApplyPitchWheel(v, v.WChnl & 31, CPitchWheel[v.WChnl & 31]);
    }
    if (delta[ldVibPitch] != 0 || delta[ldModPitch] != 0 || delta[ldModFc] != 0 || delta[ldModVol] != 0) {
        v.WVibLFOToPitch += delta[ldVibPitch];
        v.WModLFOToPitch += delta[ldModPitch];
        v.WModLFOToFilterFc += delta[ldModFc];
        v.WModLFOToVolume += delta[ldModVol];
        SetLfoFlags(v);
    }
}

void VoiceEngine::UpdateLiveModulators(int ch)
{
    ch &= 31;
    // Spares the scan of all slots when no voice on the channel keeps a modulator.
    if (channelModVoices_[ch] == 0) return;
    for (int s = 0; s <= lastNote_; ++s) {
        WNoteWaveRec* v = noteInfo_[s];
        if (!v || v->WChnl != ch) continue;
        // A stereo partner has no slot of its own and is reached only through its owner; either
        // may hold modulators without the other.
        WNoteWaveRec* p = v->WleftLink;
        if (v->WModCount == 0 && !(p && p->WModCount > 0)) continue;
        if (v->WModCount > 0) ApplyLiveModulators(*v);
        if (p && p->WModCount > 0) ApplyLiveModulators(*p);
        // Runs once, after both records are updated, because the steps above change only the
        // factors of the gain.
        SetVoiceGain(*v);
    }
}

} // namespace engine
