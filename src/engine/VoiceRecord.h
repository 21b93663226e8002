#pragma once
// One sounding voice: everything the renderer needs to play one split of one note. Filled at note
// start, changed by the channel controllers while it sounds. Fields the per-sample loop touches come
// first so that a voice's working set shares a few cache lines.
#include "engine/Modulators.h"

#include <cstdint>

namespace banks {
class TSf2Riff;
}

namespace engine {

enum TKeyStates : uint8_t { KEY_UP = 0, KEY_DOWN = 1, KEY_HOLD = 2, KEY_CUT = 3 };

// Modulators a voice keeps because their source moves while it sounds, and the generators they
// may move then: cutoff, attenuation, pan, coarse and fine tune, the LFO depths to pitch, cutoff
// and volume.
constexpr int kVoiceModulators = 8;
enum TLiveDest : uint8_t {
    ldFc,
    ldAtt,
    ldPan,
    ldCoarse,
    ldFine,
    ldVibPitch,
    ldModPitch,
    ldModFc,
    ldModVol,
    kLiveDests
};

struct LP_FILTER
{
    float r = 0, c = 0;                   // feedback and input coefficients
    float history_0 = 0, history_1 = 0;   // first channel: velocity and output state
    float history_01 = 0, history_11 = 0; // second channel of stereo data, or the partner
    bool defined = false;                 // the filter is in use
};

struct WNoteWaveRec
{
    // ---- position and pitch ----
    int64_t Wf = 0;                // play position, 15 fraction bits
    const int16_t* Wave = nullptr; // the sample's frames (interleaved when WStereoData)
    uint32_t cWShiftFactor = 0;    // current step x 32768
    uint32_t WCount = 0;           // output samples rendered so far
    uint32_t WSize = 0;            // end of playable data, frames
    int32_t WSLoop = 0;            // first frame of the loop
    int32_t WELoop = 0;            // last frame of the loop
    int32_t WSLoop_WELoop_1 = 0;   // WSLoop - WELoop - 1
    double WShiftFactorOld = 0;    // step of the previous sample
    double WShiftFactorPW = 0;     // base step with pitch wheel and channel tuning
    float WLastCents = 0;          // pitch modulation of the previous sample, cents
    float WCentsFactor = 1;        // 2^(WLastCents/1200)
    int32_t WLastFc = -1;          // modulated cutoff of the previous update, cents
    int32_t WLpScl = 13128;        // band-limited scale
    int32_t Wdhb = 32768;          // band-limited filter stride

    // ---- volume envelope ----
    float WEnvelope = 0;
    float WSustainLevel = 1;
    float WEnvAttDelta = 0;
    float WEnvDecayDec = 0;
    float WEnvReleaseDec = 0;
    uint32_t WDelayVolEnv = 0;
    uint32_t WEnvAttack = 0;
    uint32_t WEnvHold = 0;
    uint32_t WEnvRelease = 0;
    uint32_t WVolEnvIx = 0;
    uint16_t cWEnvDecayStep = 0;
    uint16_t cWEnvReleaseStep = 0;
    uint16_t cWEnvStepCtr = 0;
    TKeyStates WKeyState = KEY_DOWN;
    bool WHasEnvDecay = false;
    bool WEnvDecayLin = false;
    bool WEnvReleaseLin = false;
    bool WDoLoop = false;
    bool WStereoData = false;
    uint8_t WPerfectPitch = 0;
    bool WUseFilterUp = false;
    int8_t WChnl = 0;
    uint8_t WFileType = 1; // the bank's file type, cached: 0 = WAV bank (no envelope, no filter)

    // ---- gains ----
    float WVolumeL = 0, WVolumeR = 0;
    float WVolumeModLFOValue = 1, WVolumeVibLFOValue = 1;

    // ---- filter ----
    LP_FILTER WlpFilter;
    float WFilterGain = 1;
    float WFilterFreq = 0;
    float WFilterFreqMax = 0;
    float WlpFilterMix = 1, WlpFilterMix1 = 0;
    const float* WFilter_c = nullptr;
    const float* WFilter_r = nullptr;
    uint16_t WFilterFc = 13508;
    uint16_t WFilterFcMax = 13508;
    bool WUseWlpFilterMix = false;

    // ---- LFOs ----
    bool WNeedModEnv = false;
    bool WNeedModLFO = false;
    bool WModLFOToFilterFcNotZero = false;
    bool WVolumeModLFONotZero = false;
    bool WModLFOToPitchNotZero = false;
    bool WVibLFOToPitchNotZero = false;
    bool WModEnvToPitchNotZero = false;
    bool WModEnvToFilterFcNotZero = false;
    uint32_t WdelayVibLFO = 0, WdelayModLFO = 0;
    uint32_t WVibLFOTick = 0, WModLFOTick = 0;
    uint32_t WVibLFOfactor = 0, WModLFOfactor = 0;
    float WVibLFO = 0, WModLFO = 0;
    float WVibLFOToPitch = 0, WVibLFOToVol = 0;
    float WModLFOToFilterFc = 0, WModLFOToVolume = 0, WModLFOToPitch = 0;

    // ---- modulation envelope ----
    float WModEnv = 0;
    float WModEnvSustainLevel = 1;
    float WModEnvToFilterFc = 0, WModEnvToPitch = 0;
    float WModEnvAttackInc = 0, WModEnvReleaseDec = 0;
    uint32_t WModEnvDelay = 0, WModEnvAttack = 0, WModEnvHold = 0;
    uint16_t WModEnvIx = 0;
    uint16_t cWModEnvAttackStep = 0, cWModEnvAttackStepCtr = 0;
    uint16_t cWModEnvDecayStep = 0, cWModEnvDecayStepCtr = 0;
    uint16_t cWModEnvReleaseStep = 0, cWModEnvReleaseStepCtr = 0;
    bool WModEnvAttackLin = false;
    bool WModEnvReleaseLin = false;

    // ---- partner and list ----
    WNoteWaveRec* WleftLink = nullptr; // left partner of a stereo pair, owned by this voice
    WNoteWaveRec* WNextRec = nullptr;  // next voice of the same note
    bool WleftLinkLoopPoints = false;

    // ---- note start values and identity (cold) ----
    int64_t Wf0 = 0;
    double WShiftFactor0 = 0;
    double WPitchShiftFactor = 0;
    float WLpan = 0.5f, WRpan = 0.5f, WLpan0 = 0.5f, WRpan0 = 0.5f;
    float WEnvReleaseDec0 = 0;
    float WVelToVol = 1;
    uint32_t WEnvRelease0 = 0;
    uint16_t cWEnvReleaseStep0 = 0;
    bool WHasEnvDecay0 = false;
    uint8_t WLoopType = 0;
    uint32_t WPointr = 0;
    banks::TSf2Riff* WSf2 = nullptr;
    uint8_t WTrack = 0;
    uint8_t WNote = 0;
    uint8_t WBank = 0;
    uint8_t WPreset = 0;
    uint8_t WExclusiveClass = 0;
    bool WplaySampleToEnd = false;
    bool WFirst = false;
    bool WMute = false;
    bool WTriggerNoteOff = false;
    uint8_t WSampleType = 1;   // SoundFont sample type (1 mono, 2 right, 4 left) used for pairing
    uint16_t WSampleIndex = 0; // sample header index, for pairing
    uint16_t WSampleLink = 0;  // the sample's link, for pairing
    int32_t WPoolIndex = -1;   // the record's place in the voice pool

    // ---- bank modulators with a moving source (cold: applied between sub-blocks) ----
    TModSlot WMods[kVoiceModulators] = {};
    uint8_t WModCount = 0;
    uint8_t WModKey = 0, WVelocity = 0; // what the note-start sources read
    float WModApplied[kLiveDests] = {}; // what they add now, per live destination
    float WBendScale = 1;               // the pitch wheel's bend relative to the standard one
    float WModCents = 0;                // pitch they added since the note started
    float WModAtt = 0;                  // attenuation they added since the note started, cB
    float WModGain = 1;                 // its gain
    float WPanValue = 0;                // pan generator value, -500..500
    float WAttGain = 1;                 // initial attenuation as a gain
    float WVelGain = 1;                 // the velocity's gain
    int32_t WFcUnclamped = 0;           // cutoff before its limits, cents
};

} // namespace engine
