// Note start: the zones a note-on selects through the preset's layers and the instruments' splits,
// the generators turned into voice parameters, stereo pairs, and activation with the polyphony
// limit, exclusive classes and overlapping notes.
#include "banks/Sf2Riff.h"
#include "engine/Voices.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine {

using namespace banks;

namespace {

double Tc(double timecents)
{
    return std::exp2(timecents / 1200.0);
}

uint32_t Samples(double fs, double seconds)
{
    const double s = std::nearbyint(fs * seconds);
    return s <= 0 ? 0u : static_cast<uint32_t>(std::min(s, 4.0e9));
}

// Expresses a length in units of 1500 samples, rounded and held to 16 bits. 4410 samples give 3,
// while anything under 750 gives 0, so callers treat steps below 3 as too coarse and mark the
// stage as linear.
uint16_t StepOf(double samples)
{
    return static_cast<uint16_t>(std::clamp(std::nearbyint(samples / 1500.0), 0.0, 65535.0));
}

void Debug(const char* text)
{
    if (platform::DebugEnabled()) platform::DebugLine(text);
}

// The generators of one split, merged with the instrument's global split, the preset layer and
// what the zone's modulators add.
struct SplitGens
{
    // These are references to tables built in GetSplitData, so a SplitGens must not outlive that
    // call.
    const TGenSlots& inst;
    const TGenSlots& layer;
    const std::array<double, NumGenerators>& mod;

    bool InstSet(int g) const { return inst[g].IsSet; }
    // Inst and Layer return the raw amounts with no limits and no modulation. A caller that uses
    // them has to add those parts itself, as the pitch code does.
    int Inst(int g, int otherwise = 0) const { return inst[g].IsSet ? inst[g].Amount : otherwise; }
    int Layer(int g, int otherwise = 0) const { return layer[g].IsSet ? layer[g].Amount : otherwise; }
    // instrument value or default, plus the layer's, within the generator's limits
    int Eff(int g) const
    {
        // An instrument value replaces the default, whereas the layer and the modulators add to
        // it: instrument -7200 with layer 1200 gives -6000. Clamping comes last, so a sum may pass
        // the limit on the way and still come back inside.
        const TGeneratorLimit& lim = GeneratorLimits[g];
        int v = inst[g].IsSet ? inst[g].Amount : lim.Default;
        if (layer[g].IsSet) v += layer[g].Amount;
        if (mod[g] != 0) v += static_cast<int>(std::nearbyint(mod[g]));
        return std::clamp(v, static_cast<int>(lim.Min), static_cast<int>(lim.Max));
    }
};

bool InRange(int16_t packed, int value)
{
    return value >= RangeLo(packed) && value <= RangeHi(packed);
}

// Key-scaled timecents, kept within the generator's range so times cannot overflow.
double ScaledTc(int value, int key, int perKey, int maxTc)
{
    // Key 60 is neutral. With value 0 and 100 per key, key 72 gives -1200 timecents, half a
    // second, and key 48 gives two seconds.
    const double v = value + static_cast<double>(60 - key) * perKey;
    return Tc(std::clamp(v, -12000.0, static_cast<double>(maxTc)));
}

// Decides whether a split fits the current state of one controller dimension. A dimension the
// preset does not use, or the split does not list, lets the split through; otherwise the first
// entry of that type settles it.
bool GigaDimensionPasses(const RInstGenList& split, uint8_t type, bool used, uint8_t current, bool exact)
{
    if (!used) return true;
    for (const TGigaDimData& d : split.Dims) {
        if (d.dimtype != type) continue;
        // A key-switch zone is keyed by its switch note (lo); controller zones hold their upper
        // limit too, since the reader makes adjacent zones meet without a gap (0-64, 65-127).
        if (exact) return d.lo == current;
        return current >= d.lo && current <= d.hi;
    }
    return true;
}

} // namespace

// Builds the voices for one note-on and hands them over in wtr, without making them sound;
// ActivateNote does that. The result is the number of list entries, where a linked stereo pair
// counts as one. Voices still in wtr on entry are freed first, and 0 comes back for a key switch,
// a bad preset, a test-only walk or an exception.
int VoiceEngine::StartNote(NoteOnEvent& ev, RPresetData* preset, bool testOnly, bool loadWave,
                           float pitchFactor, int8_t transpose, WNoteWaveRec*& wtr)
{
    FreeVoiceList(wtr);
    try {
        TSf2Riff* bank = preset ? preset->Owner : nullptr;
        if (preset && bank && bank->FileType == ftGiga && preset->HasKeyboardDim &&
            ev.Note >= preset->KeySwitchLo && ev.Note <= preset->KeySwitchHi) {
            // A note in the key-switch range is silent. It only stores the choice that
            // GetSplitData reads for later notes, and it does so in a test-only walk too, so that
            // walk follows the same switches.
            TGigaChoice choice = zoneState_.Giga(preset);
            choice.KeySwitch = ev.Note;
            zoneState_.SetGiga(preset, choice);
            return 0;
        }
        // Transposing down stops at key 1. There is no upper stop, so key may exceed 127 and
        // tables indexed by it need their own check.
        const int key = std::max(1, ev.Note + transpose);
        ev.Transpose = transpose;
        if (!preset || preset->Layers.empty()) {
            char line[80];
            std::snprintf(line, sizeof line, "Bad preset for note %d in track %d", key, ev.Track);
            Debug(line);
            return 0;
        }
        WNoteWaveRec* list = nullptr;
        int count = 0;
        // Layer 0 holds the settings shared by the others and is never played itself, which is why
        // the loop starts at 1.
        const TGenSlots& globalLayer = preset->Layers[0].Gens;
        for (size_t l = 1; l < preset->Layers.size(); ++l) {
            const RPresetLayersData& layer = preset->Layers[l];
            TGenSlots layerGens{};
            // With preset data switched off, every layer plays whatever its key and velocity
            // range, and its generators stay unset.
            if (Options.UsePresetData) {
                int16_t range = 0;
                GetLayerGen(layer, gens::keyRange, range);
                if (!InRange(range, key)) continue;
                GetLayerGen(layer, gens::velRange, range);
                if (!InRange(range, ev.Vel)) continue;
                // A generator set in the layer replaces the global one instead of adding to it.
                layerGens = globalLayer;
                for (int g = 0; g < NumGenerators; ++g)
                    if (layer.Gens[g].IsSet) layerGens[g] = layer.Gens[g];
            }
            if (!layer.InstData) {
                // A layer without an instrument ends the whole note, so voices gathered from
                // earlier layers have to be given back here.
                FreeVoiceList(list);
                return 0;
            }
            RInstData& inst = *layer.InstData;
            if (inst.SplitIGENs.empty()) continue;
            // SFZ sequences: only the splits at the current position sound. A test-only walk decodes
            // every position and moves nothing.
            const bool roundRobin = bank && bank->FileType == ftSfz && !testOnly;
            // The position is read once before the walk and moved only after it, so all splits of
            // this note are compared with the same position.
            const TRoundRobin rr = roundRobin ? RoundRobinPosition(inst, ev) : TRoundRobin{};
            const TLayerRef layerRef{layerGens, Options.UsePresetData ? &preset->Layers[0] : nullptr,
                                     Options.UsePresetData ? &layer : nullptr};
            for (size_t s = 1; s < inst.SplitIGENs.size(); ++s) {
                const RInstGenList& split = inst.SplitIGENs[s];
                // Splits without a sequence of their own sound at every position.
                if (rr.length > 0 && split.SeqLength > 0 && split.SeqPosition != rr.position) continue;
                GetSplitData(ev, *preset, inst.SplitIGENs[0], split, layerRef, key, testOnly, loadWave,
                             pitchFactor, list, count);
            }
            if (rr.length > 0) AdvanceRoundRobin(inst, ev, rr);
        }
        if (testOnly) {
            FreeVoiceList(list);
            return 0;
        }
        // stereo pairs: a right sample takes its left partner along
        for (WNoteWaveRec* r = list; r; r = r->WNextRec) {
            // A right voice that already has a partner is skipped, so each one takes at most one
            // left voice.
            if (r->WSampleType != stRight || r->WleftLink) continue;
            WNoteWaveRec* before = nullptr;
            for (WNoteWaveRec* c = list; c; before = c, c = c->WNextRec) {
                // The link is followed from right to left only: a right sample linked to index 5
                // takes the first free left voice whose sample index is 5. A left voice with no
                // such partner stays in the list and plays alone.
                if (c == r || c->WSampleType != stLeft || c->WSampleIndex != r->WSampleLink) continue;
                // The left voice leaves the list because it is now reached through its partner.
                // The search stops right after, since the list has changed under it.
                if (before)
                    before->WNextRec = c->WNextRec;
                else
                    list = c->WNextRec;
                c->WNextRec = nullptr;
                r->WleftLink = c;
                --count;
                break;
            }
        }
        // Set only after pairing, which may have removed the old head.
        if (list) list->WFirst = true;
        wtr = list;
        return count;
    } catch (...) {
        // An exception must not escape into the caller, so playing is asked to stop and the note
        // counts as having no voices.
        Debug("Exception!");
        StopRequested->store(true);
        FreeVoiceList(wtr);
        return 0;
    }
}

// Finds which step of an SFZ sequence this note plays, without advancing it. A length of 0 means
// that no matching split has a sequence, and StartNote then neither filters nor advances.
VoiceEngine::TRoundRobin VoiceEngine::RoundRobinPosition(const RInstData& inst, const NoteOnEvent& ev)
{
    // The position is the first matching split's counter; the length the shortest sequence among
    // the matching splits that have one (a region outside any sequence never holds it back).
    TRoundRobin rr;
    const RInstGenList* first = nullptr;
    for (size_t s = 1; s < inst.SplitIGENs.size(); ++s) {
        const RInstGenList& sp = inst.SplitIGENs[s];
        if (!KeyInSplitRange(sp, ev.Note) || !VelInSplitRange(sp, ev.Vel)) continue;
        if (!first) {
            first = &sp;
            rr.position = zoneState_.SeqCounter(&sp);
        }
        if (sp.SeqLength > 0 && (rr.length == 0 || sp.SeqLength < rr.length)) rr.length = sp.SeqLength;
    }
    // Positions run from 0 to length inclusive, so length 3 has four steps. A counter left beyond
    // the current length starts again at 0.
    if (first && rr.position > rr.length) {
        rr.position = 0;
        zoneState_.SetSeqCounter(first, 0);
    }
    return rr;
}

void VoiceEngine::AdvanceRoundRobin(const RInstData& inst, const NoteOnEvent& ev, const TRoundRobin& rr)
{
    int pos = rr.position;
    // In order, length 2 runs 0, 1, 2, 0. Length 1 always takes this path, as two positions can
    // only alternate.
    if (CSoundVariation[ev.aChnl & 31] == 6 || rr.length == 1) {
        pos = pos >= rr.length ? 0 : pos + 1;
    } else {
        const int last = pos;
        // Draws again until the position differs from the last one, so no step plays twice
        // running. This ends only because at least two positions exist.
        do
            pos = static_cast<int>(NextRandom() % static_cast<uint32_t>(rr.length + 1));
        while (pos == last);
    }
    for (size_t s = 1; s < inst.SplitIGENs.size(); ++s) {
        const RInstGenList& sp = inst.SplitIGENs[s];
        if (KeyInSplitRange(sp, ev.Note) && VelInSplitRange(sp, ev.Vel))
            zoneState_.SetSeqCounter(&sp, static_cast<uint8_t>(pos));
    }
}

// Turns one split into a voice and appends it to list. It returns true only when a voice was
// added; a split that does not match, has no usable sample or is walked for testing gives false
// and leaves list and count as they were.
bool VoiceEngine::GetSplitData(NoteOnEvent& ev, RPresetData& preset, const RInstGenList& global,
                               const RInstGenList& split, const TLayerRef& layer, int key, bool testOnly,
                               bool loadWave, float pitchFactor, WNoteWaveRec*& list, int& count)
{
    const TGenSlots& layerGens = layer.gens;
    if (!KeyInSplitRange(split, key) || !VelInSplitRange(split, ev.Vel)) return false;
    TSf2Riff* bank = preset.Owner;
    if (!bank) return false;
    if (bank->FileType == ftGiga) {
        // A split at level 2 of this dimension gets no voice.
        for (const TGigaDimData& d : split.Dims)
            if (d.dimtype == 0x80 && d.level == 2) return false;
        const TGigaChoice choice = zoneState_.Giga(&preset);
        if (!GigaDimensionPasses(split, 0x85, preset.UseKeyboardDim, choice.KeySwitch, true) ||
            !GigaDimensionPasses(split, 0x01, preset.UseModWheelDim, choice.ModWheel, false) ||
            !GigaDimensionPasses(split, 0x02, preset.UseBreathDim, choice.Breath, false))
            return false;
    }
    // The global split is the base and the split's own generators replace it one by one. Loop
    // offsets are cleared in between because they belong to one particular sample and must not be
    // inherited.
    TGenSlots instGens = global.Gens;
    for (int g : {gens::startloopAddrsOffset, gens::endloopAddrsOffset, gens::startloopAddrsCoarseOffset,
                  gens::endloopAddrsCoarseOffset})
        instGens[g].IsSet = false;
    for (int g = 0; g < NumGenerators; ++g)
        if (split.Gens[g].IsSet) instGens[g] = split.Gens[g];
    // Without a sample there is nothing to play.
    if (!instGens[gens::sampleID].IsSet) return false;
    // The cast reads a negative stored amount as a high index: -32768 becomes 32768.
    const int sampleIndex = static_cast<uint16_t>(instGens[gens::sampleID].Amount);
    // When loading is deferred, a test-only walk asks for the sample record without decoding it
    // and notes the sample for later.
    const bool deferLoad = testOnly && loadWave && deferLoads_;
    RSampleData* smp = bank->GetRSampleDataPtr(sampleIndex, loadWave && !deferLoad);
    if (deferLoad && smp && !smp->Wave.Loaded()) {
        noted_.push_back({bank, sampleIndex, smp->NumSamples});
        // a long song notes the same samples over and over: keep each once now and then
        if (noted_.size() >= notedCompactAt_) {
            SortNotedSamples();
            // The next tidy-up waits until the list has more than doubled: 1000 entries left over
            // put it at 6096. Sorting therefore stays rare however long the song is.
            notedCompactAt_ = 2 * noted_.size() + 4096;
        }
    }
    if (testOnly || !smp || smp->SampleRate == 0 || !smp->Wave.Loaded())
        return false; // a test-only walk has decoded the sample (when asked) and makes no voice

    // what the zone's modulators add to each generator (most zones have none)
    static const std::array<double, NumGenerators> kNoModulation{};
    TZoneModulators mods;
    TModInputs modIn;
    std::array<double, NumGenerators> modSum;
    // The layer pointers are null when preset data is switched off. modSum is filled only if some
    // zone has modulators; otherwise the shared table of zeros stands in for it.
    const bool hasMods = global.numMods || split.numMods || (layer.global && layer.global->numMods) ||
                         (layer.layer && layer.layer->numMods);
    if (hasMods) {
        CollectModulators(layer.global, layer.layer, global, split, mods);
        modIn = ModInputsFor(ev.aChnl & 31, key, ev.Vel & 127);
        modSum.fill(0);
        for (int i = 0; i < mods.Count; ++i)
            modSum[mods.Mods[static_cast<size_t>(i)].Dest] +=
                ModContribution(mods.Mods[static_cast<size_t>(i)], modIn);
    }
    const auto& added = hasMods ? modSum : kNoModulation;
    const SplitGens G{instGens, layerGens, added};

    const bool wavBank = bank->FileType == ftWav;
    bool stereo = wavBank ? (!bank->WavFmts.empty() && bank->WavFmts[0].nChannels == 2)
                          : smp->SampleType == stStereoInterleaved;
    const int64_t values = static_cast<int64_t>(smp->Wave.Length());
    // Lengths are counted in values, and stereo data holds two per frame, so 2000 values make 1000
    // frames. All positions below are in frames.
    const int64_t frames = stereo ? values / 2 : values;
    if (frames < 2) return false;

    // Taken only after every test that can reject the split, so that no early return has a voice
    // to give back.
    WNoteWaveRec* v = AllocVoice();
    if (!v) return false;
    const double fs = sampleRate_;
    // The shortest time, in seconds, for the decay stages, the modulation envelope's attack and
    // release, and a volume release left at its minimum.
    const double m = Options.UseAudigyHolds ? 0.015 : 0.005;
    const int vel = ev.Vel & 127;

    v->WSf2 = bank;
    v->WFileType = bank->FileType;
    v->WTrack = ev.Track;
    v->WChnl = ev.aChnl;
    v->WPreset = preset.Preset;
    v->WBank = preset.Bank;
    // The note as played, before transposing. ActivateNote and the polyphony limits compare it
    // with ev.Note to find voices of the same key.
    v->WNote = ev.Note;
    v->WKeyState = KEY_DOWN;
    v->WPointr = ev.Pointr;
    v->WSampleType = static_cast<uint8_t>(std::min<int>(smp->SampleType, 255));
    v->WSampleIndex = smp->Indx;
    v->WSampleLink = smp->SampleLink;
    v->Wave = smp->Wave.Data();
    v->WStereoData = stereo;
    if (wavBank) v->WTriggerNoteOff = preset.Preset == 1;

    // pan
    const int pan = G.Eff(gens::pan);
    v->WPanValue = static_cast<float>(pan);
    if (pan != 0) {
        // Pan runs from -500 to 500 and the two gains add up to 1: -500 is all left, and 250 gives
        // 0.25 left and 0.75 right.
        v->WLpan = std::clamp(0.5f - pan / 1000.0f, 0.0f, 1.0f);
        v->WRpan = 1.0f - v->WLpan;
    }
    if (G.InstSet(gens::exclusiveClass))
        v->WExclusiveClass = static_cast<uint8_t>(G.Inst(gens::exclusiveClass));

    // start and end, kept inside the decoded frames
    int64_t S = G.Inst(gens::startAddrsOffset) + 32768LL * G.Inst(gens::startAddrsCoarseOffset);
    // A start offset that is negative or falls within the last 100 frames is ignored, and the
    // sample plays from its beginning.
    if (S >= frames - 100 || S < 0) S = 0;
    int64_t E = G.Inst(gens::endAddrsOffset) + 32768LL * G.Inst(gens::endAddrsCoarseOffset);
    if (E >= frames) E = frames - 1;
    if (S > 0 && E > 0 && S > E - 100) S = 0;
    // The end offset counts from the end of the sample: with 1000 frames, -200 gives a size of
    // 800, while a positive offset still gives 1000. At least two frames remain after the start
    // where the data allows.
    const int64_t size = std::clamp<int64_t>(frames + E, std::min<int64_t>(S + 2, frames), frames);
    v->WSize = static_cast<uint32_t>(size);

    // pitch
    const double scale = G.InstSet(gens::scaleTuning) ? G.Inst(gens::scaleTuning) / 100.0 : 1.0;
    const int root = std::clamp(G.InstSet(gens::overridingRootKey) ? G.Inst(gens::overridingRootKey)
                                                                   : static_cast<int>(smp->OriginalKey),
                                0, 127);
    // Cents from the sample, layer, instrument and modulators are summed here; semitones are
    // summed separately below.
    double fine = smp->Correction + G.Layer(gens::fineTune) + G.Inst(gens::fineTune) + added[gens::fineTune];
    const TrackVoiceParams& tp = Tracks[ev.Track];
    // key can be above 127 after transposing, and the table must not be read there.
    if (tp.HasTuningScale && key < 128 && tp.TuningScale[key] != 0) fine += tp.TuningScale[key];
    const double semitones = (key - root) * scale + G.Inst(gens::coarseTune) + G.Layer(gens::coarseTune) +
                             added[gens::coarseTune];
    // f is the inverse of the pitch ratio, so higher notes make it smaller. An octave up halves
    // it; with a 22050 Hz sample on a 44100 Hz output it is then 1, and the step through the
    // sample is 1 frame per output sample.
    double f = std::exp2(-semitones / 12.0) * std::pow(kCentBase, -fine);
    if (pitchFactor > 0 && pitchFactor != 1.0f) f /= pitchFactor;
    f = fs * f / smp->SampleRate;
    const double step = std::min(1.0 / f, 1024.0);
    v->WShiftFactor0 = v->WShiftFactorPW = step;
    // The step with 15 fraction bits: 1.5 becomes 49152. The start position below uses the same
    // scale, hence S << 15.
    v->cWShiftFactor = static_cast<uint32_t>(std::nearbyint(step * 32768.0));
    v->WShiftFactorOld = 1000000.0;
    v->Wdhb = 32768;
    v->WLpScl = kSmallFilterScale;
    v->WUseFilterUp = false;
    v->Wf = v->Wf0 = S << 15;

    // loop
    if (G.InstSet(gens::sampleModes)) {
        v->WLoopType = static_cast<uint8_t>(G.Inst(gens::sampleModes) & 0xFF);
        // Bit 0 switches looping on, so modes 1 and 3 loop while 0 and 2 do not.
        v->WDoLoop = (v->WLoopType & 1) != 0;
    }
    if (v->WDoLoop) {
        // the loop offsets come from the split alone (the global split's were cleared above)
        int64_t ls = static_cast<int64_t>(smp->Startloop) + G.Inst(gens::startloopAddrsOffset) +
                     32768LL * G.Inst(gens::startloopAddrsCoarseOffset);
        int64_t le = static_cast<int64_t>(smp->Endloop) + G.Inst(gens::endloopAddrsOffset) +
                     32768LL * G.Inst(gens::endloopAddrsCoarseOffset);
        // If the offsets turn the loop inside out, the sample's own points are used instead, and
        // if those are reversed as well the voice plays without a loop.
        if (ls > le) {
            Debug("loop error 1");
            ls = smp->Startloop;
            le = smp->Endloop;
            if (ls > le) {
                Debug("loop error 2");
                v->WDoLoop = false;
            }
        }
        le = std::min(le, frames);
        ls = std::max<int64_t>(ls, 0);
        if (v->WDoLoop && le - 1 >= ls) {
            // The loop end is stored as the last frame inside the loop. Points 100 and 200 give
            // WSLoop 100 and WELoop 199, and the field below becomes -100, the jump back by one
            // loop length.
            v->WELoop = static_cast<int32_t>(le - 1);
            v->WSLoop = static_cast<int32_t>(ls);
            v->WSLoop_WELoop_1 = v->WSLoop - v->WELoop - 1;
        } else {
            v->WDoLoop = false; // a loop with nothing inside cannot play
        }
    }

    // attenuation
    int att = G.Eff(gens::initialAttenuation);
    float attGain = 1.0f;
    if (att != 0) {
        // A negative attenuation is a boost and is held at -250.
        att = std::max(att, -250);
        attGain = static_cast<float>(std::pow(kReducedCentibelBase, -att));
        v->WLpan *= attGain;
        v->WRpan *= attGain;
    }
    // Interleaved stereo in a Giga bank already carries its own placement, so both sides get the
    // same gain and pan is dropped.
    if (bank->FileType == ftGiga && stereo) v->WLpan = v->WRpan = 0.5f * attGain;
    // Kept without velocity, so a song voice's gains can be worked out again from here without
    // velocity being applied twice.
    v->WLpan0 = v->WLpan;
    v->WRpan0 = v->WRpan;
    v->WAttGain = attGain;

    // volume envelope
    {
        // The minimum of -12000 timecents is just under a millisecond and so counts as no delay.
        const double d = Tc(G.Eff(gens::delayVolEnv));
        v->WDelayVolEnv = d < 0.001 ? 0 : Samples(fs, d);
    }
    double t;
    int a34 = G.Eff(gens::attackVolEnv);
    if (a34 > -12000) {
        // Velocity shifts the attack in proportion: an amount of 1200 adds 604 timecents at
        // velocity 64 and the full 1200 at 127.
        if (G.InstSet(gens::unused18)) a34 += G.Inst(gens::unused18) * vel / 127;
        t = std::max(Tc(a34), 0.001);
    } else {
        t = 0.001;
    }
    // The rise per sample that reaches full level in t seconds. The floor of 1 ms on t bounds it.
    v->WEnvAttDelta = static_cast<float>(1.0 / (fs * t));
    // Envelope stages are stored as end positions counted from the start of the note, not as
    // lengths, so each one builds on the stage before.
    v->WEnvAttack = v->WDelayVolEnv + Samples(fs, t);

    const int h35 = G.Eff(gens::holdVolEnv);
    if (h35 > -12000) {
        if (h35 == 0 || h35 >= 32767)
            t = 1.0;
        else
            t = ScaledTc(h35, key, G.Inst(gens::keynumToVolEnvHold), 5000);
        if (t < 0.001) t = 0;
        // Holds drop to the next lower of a few fixed lengths: 0.3 s becomes 0.25 s, and anything
        // under 0.17 s becomes 0.085 s. From 0.4 s on they stay as they are.
        if (Options.UseAudigyHolds) {
            if (t < 0.17)
                t = 0.085;
            else if (t < 0.25)
                t = 0.17;
            else if (t < 0.35)
                t = 0.25;
            else if (t < 0.4)
                t = 0.35;
        }
        if (t > 0) v->WEnvHold = v->WEnvAttack + Samples(fs, t);
    } else {
        v->WEnvHold = v->WEnvAttack;
    }

    // Sustain is given as a loss: 0 keeps full level, and large values stop at 0.001 so that the
    // level never reaches zero.
    const int s37 = G.Eff(gens::sustainVolEnv);
    if (s37 == 0)
        v->WSustainLevel = 1.0f;
    else if (s37 >= 1000)
        v->WSustainLevel = 0.001f;
    else
        v->WSustainLevel = std::max(0.001f, static_cast<float>(std::pow(kCentibelBase, -s37)));
    // At full sustain there is nothing to decay to, and the decay fields are left alone.
    v->WHasEnvDecay = v->WHasEnvDecay0 = v->WSustainLevel < 1.0f;
    if (v->WHasEnvDecay) {
        const int d36 = G.Eff(gens::decayVolEnv);
        t = d36 > -12000 ? std::max(m, ScaledTc(d36, key, G.Inst(gens::keynumToVolEnvDecay), 8000)) : m;
        t = std::min(t, 100.0);
        const double d = fs * t;
        // The step is coarse for short decays. At 44100 Hz, 5 ms is about 220 samples and gives
        // step 0, so the linear decrement set below is marked for use instead.
        v->cWEnvDecayStep = StepOf(d);
        v->WEnvDecayLin = v->cWEnvDecayStep < 3;
        v->WEnvDecayDec = static_cast<float>(1.0 / d);
    }
    const int r38 = G.Eff(gens::releaseVolEnv);
    t = r38 == -12000 ? m : Tc(r38);
    v->WEnvRelease = v->WEnvRelease0 = Samples(fs, t);
    SetReleaseSpeed(*v, fs * t);
    // The unscaled release is kept beside the working copy, which ActivateNote may change for the
    // channel's release time.
    v->cWEnvReleaseStep0 = v->cWEnvReleaseStep;
    v->WEnvReleaseDec0 = v->WEnvReleaseDec;

    // LFOs
    auto lfoFactor = [&](int cents) {
        // 0 cents is 8.176 Hz and 1200 cents doubles it. Dividing by the output rate makes the
        // factor an advance per sample; at 44100 Hz, 0 cents gives 24300.
        const double freq = 8.176 * std::exp2(cents / 1200.0);
        return static_cast<uint32_t>(std::nearbyint(freq * 65536.0 * 2000.0 / fs));
    };
    if (G.InstSet(gens::vibLfoToVolume)) v->WVibLFOToVol = static_cast<float>(-G.Inst(gens::vibLfoToVolume));
    v->WVibLFOToPitch = static_cast<float>(G.Eff(gens::vibLfoToPitch));
    {
        const int d = G.Eff(gens::delayVibLFO);
        v->WdelayVibLFO = d == -12000 ? 0 : Samples(fs, Tc(d));
    }
    v->WVibLFOfactor = lfoFactor(G.Eff(gens::freqVibLFO));
    v->WModLFOToFilterFc = static_cast<float>(G.Eff(gens::modLfoToFilterFc));
    v->WModLFOToPitch = static_cast<float>(G.Eff(gens::modLfoToPitch));
    v->WModLFOToVolume = static_cast<float>(G.Eff(gens::modLfoToVolume));
    {
        const int d = G.Eff(gens::delayModLFO);
        v->WdelayModLFO = d > -12000 ? Samples(fs, Tc(d)) : 0;
    }
    v->WModLFOfactor = lfoFactor(G.Eff(gens::freqModLFO));

    // modulation envelope
    v->WModEnvDelay = Samples(fs, std::max(Tc(G.Eff(gens::delayModEnv)), 0.001));
    int a26 = G.Eff(gens::attackModEnv);
    if (a26 > -12000) {
        // Here the velocity amount comes from the preset layer, whereas the volume envelope takes
        // its own from the instrument.
        if (G.Layer(gens::unused19, 0) != 0 || layerGens[gens::unused19].IsSet)
            a26 += G.Layer(gens::unused19) * vel / 127;
        t = std::max(m, Tc(a26));
    } else {
        t = m;
    }
    v->WModEnvAttack = v->WModEnvDelay + Samples(fs, t);
    // The countdown starts with one full step.
    v->cWModEnvAttackStep = v->cWModEnvAttackStepCtr = StepOf(fs * t);
    v->WModEnvAttackLin = v->cWModEnvAttackStep < 3;
    v->WModEnvAttackInc = static_cast<float>(1.0 / (fs * t));
    const int h27 = G.Eff(gens::holdModEnv);
    if (h27 > -12000) {
        t = Tc(h27);
        // Holds shorter than 0.172 s are cut to a millisecond.
        if (t < 0.172) t = 0.001;
        v->WModEnvHold = v->WModEnvAttack + Samples(fs, t);
    } else {
        v->WModEnvHold = v->WModEnvAttack;
    }
    const int s29 = G.Eff(gens::sustainModEnv);
    // Sustain is a loss in tenths of a percent: 250 gives 0.75, and 1000 or more gives 0.
    v->WModEnvSustainLevel = s29 <= 0 ? 1.0f : s29 >= 1000 ? 0.0f : 1.0f - s29 / 1000.0f;
    const int d28 = G.Eff(gens::decayModEnv);
    t = d28 > -12000 ? std::max(m, Tc(d28)) : m;
    v->cWModEnvDecayStep = StepOf(fs * t);
    const int r30 = G.Eff(gens::releaseModEnv);
    t = r30 > -12000 ? std::max(m, Tc(r30)) : m;
    v->cWModEnvReleaseStep = StepOf(fs * t);
    v->WModEnvReleaseLin = v->cWModEnvReleaseStep < 3;
    v->WModEnvReleaseDec = static_cast<float>(1.0 / (fs * t));
    v->WModEnvToFilterFc = static_cast<float>(G.Eff(gens::modEnvToFilterFc));
    v->WModEnvToPitch = static_cast<float>(G.Eff(gens::modEnvToPitch));

    // These flags record which modulation targets are in use. They have to be set before the
    // filter section, whose ceiling depends on two of them.
    v->WModLFOToFilterFcNotZero = v->WModLFOToFilterFc != 0;
    v->WVolumeModLFONotZero = v->WModLFOToVolume != 0;
    v->WModLFOToPitchNotZero = v->WModLFOToPitch != 0;
    v->WVibLFOToPitchNotZero = v->WVibLFOToPitch != 0;
    v->WModEnvToPitchNotZero = v->WModEnvToPitch != 0;
    v->WModEnvToFilterFcNotZero = v->WModEnvToFilterFc != 0;
    v->WNeedModEnv = v->WModEnvToPitchNotZero || v->WModEnvToFilterFcNotZero;
    v->WNeedModLFO = v->WVolumeModLFONotZero || v->WModLFOToPitchNotZero || v->WModLFOToFilterFcNotZero;

    // filter
    int q = G.Eff(gens::initialFilterQ);
    int row = 0;
    if (q > 0) {
        q = std::min(q, 250);
        // One table row per 10 units of resonance. The limit of 250 keeps the row at 25 or below.
        row = static_cast<int>(std::nearbyint(q / 10.0));
        v->WFilterGain = static_cast<float>(std::pow(kReducedCentibelBase, -q));
    }
    v->WFilter_c = FilterCTable[row];
    v->WFilter_r = FilterRTable[row];
    const int ceiling =
        (v->WModEnvToFilterFcNotZero || v->WModLFOToFilterFcNotZero || row > 0) ? 12000 : kFilterCentsMax;
    v->WFilterFcMax = static_cast<uint16_t>(ceiling);
    int fc = G.Eff(gens::initialFilterFc);
    // A fully open filter is closed a little for soft notes. With a ceiling of 12000, an amount of
    // 2400 and the linear curve, velocity 64 gives 10809 cents and velocity 127 leaves it at
    // 12000.
    if (fc >= ceiling) {
        TDecodedModulator mod{};
        mod.Destination = gens::initialFilterFc;
        mod.SrcIndex = 2;
        mod.SrcCC = false;
        int amount = FindModulator(split, mod, &global) >= 0 ? std::abs(mod.Amount) : 0;
        if (amount == 0) amount = 2400;
        const double depth = Options.VelToLPFcConcave ? Curves.VelToVol[vel] : 1.0 - vel / 127.0;
        fc = static_cast<int>(ceiling - amount * depth);
    }
    // The tables start at kFilterCentsMin, so this clamp also keeps the index below from going
    // negative.
    fc = std::clamp(fc, kFilterCentsMin, ceiling);
    v->WFilterFc = static_cast<uint16_t>(fc);
    v->WFilterFreq = FilterFreqTable[fc - kFilterCentsMin];
    // Half the sample's own rate, in the table's units. ActivateNote drops the filter when its
    // cutoff reaches this.
    v->WFilterFreqMax = static_cast<float>(smp->SampleRate / 2.0 * Curves.pi_fs);
    v->WlpFilter.defined = fc < kFilterCentsMax;

    // velocity curve depth
    if (G.InstSet(gens::velocity)) {
        v->WVelToVol = G.Inst(gens::velocity) / 100.0f;
    } else {
        TDecodedModulator mod{};
        mod.Destination = gens::initialAttenuation;
        mod.SrcIndex = 2;
        mod.SrcCC = false;
        // The modulator's amount is a depth in centibels: 0 gives no velocity response, and 960
        // gives almost 1, the full curve. Without such a modulator the full curve applies.
        if (FindModulator(split, mod, &global) >= 0)
            v->WVelToVol = static_cast<float>(1.0 - std::pow(10.0, -mod.Amount / 200.0));
        else
            v->WVelToVol = 1.0f;
    }
    // Comes after the loop set-up because it overrides it.
    if (G.Eff(gens::playToEnd) == 1) {
        v->WplaySampleToEnd = true;
        v->WDoLoop = false;
    }
    v->WBendScale = static_cast<float>(mods.BendScale);
    // Only voices with modulators keep them for later controller changes; modIn has been filled in
    // that case.
    if (mods.Count > 0) KeepLiveModulators(*v, mods, modIn);

    // append in zone order
    WNoteWaveRec** tail = &list;
    // Appending keeps the order of the zones, which matters because ActivateNote takes the
    // exclusive class from the first voice.
    while (*tail)
        tail = &(*tail)->WNextRec;
    *tail = v;
    ++count;
    return true;
}

// ---- activation ----

namespace {

bool PastHold(const WNoteWaveRec& v)
{
    // Both fields are end positions, so this is true once the voice has entered its decay or
    // sustain.
    return v.WCount > v.WEnvAttack && v.WCount > v.WEnvHold;
}

} // namespace

// Makes room for a song note by removing voices at once, and returns false if that is not enough.
// The first pass takes voices of the same key and those that have faded below 0.05; the second
// takes any voice past its hold. Voices still in attack or hold survive unless they share the key.
// A limit of 10000 or more means no limit.
bool VoiceEngine::LimitPolyphonySong(int newVoices, int ch, int key)
{
    const int limit = Options.MaxPolyphony;
    if (limit >= 10000) return true;
    int n = lastNote_ + newVoices;
    for (int pass = 0; pass < 2 && n > limit; ++pass) {
        for (int s = 0; s <= lastNote_ && n > limit;) {
            const WNoteWaveRec* v = noteInfo_[s];
            const bool sameKey = v && v->WChnl == ch && v->WNote == key;
            const bool remove =
                v && (pass == 0 ? (PastHold(*v) && v->WEnvelope < 0.05f) || sameKey : PastHold(*v));
            if (remove) {
                // s stays where it is after a removal, so whatever then stands in that slot is
                // examined too.
                RemoveSlot(s);
                --n;
            } else {
                ++s;
            }
        }
    }
    return n <= limit;
}

// The live counterpart cuts voices instead of removing their slots, and it never refuses the note.
// It counts a stereo pair as two, as polyphony_ does.
void VoiceEngine::LimitPolyphonyLive(int newVoices, int ch, int key)
{
    const int limit = Options.MaxPolyphony;
    int count = newVoices + 1 + polyphony_;
    for (int pass = 0; pass < 2 && count > limit; ++pass) {
        for (int s = 0; s <= lastNote_ && count > limit; ++s) {
            WNoteWaveRec* v = noteInfo_[s];
            // Voices already being cut are passed over, so they are not subtracted from the count
            // again.
            if (!v || v->WKeyState == KEY_CUT) continue;
            const bool sameKey = v->WChnl == ch && v->WNote == key;
            if (pass == 0 ? (PastHold(*v) && v->WEnvelope < 0.1f) || sameKey : PastHold(*v)) {
                CutVoice(*v, false);
                count -= v->WleftLink ? 2 : 1;
            }
        }
    }
}

// Takes over the list built by StartNote, silences what the new note replaces, finishes each voice
// with the channel's and track's settings and gives it a slot. The list is used up either way: on
// success wtr is null, and if a song note finds no room its voices are freed and false is
// returned.
bool VoiceEngine::ActivateNote(WNoteWaveRec*& wtr, const NoteOnEvent& ev, NoteStartMode mode)
{
    if (!wtr) return false;
    const int ch = ev.aChnl & 31;
    const int key = ev.Note;
    int newVoices = 0, newPoly = 0;
    for (WNoteWaveRec* v = wtr; v; v = v->WNextRec) {
        ++newVoices;
        newPoly += v->WleftLink ? 2 : 1;
    }
    const bool song = mode == NoteStartMode::Song;

    // All cutting and releasing is done before the new voices get slots; otherwise the note would
    // silence itself.
    if (song && Options.OverlapChoice >= 1 && ev.Vel > 0) {
        for (int s = 0; s <= lastNote_; ++s) {
            WNoteWaveRec* v = noteInfo_[s];
            if (!v || v->WChnl != ch || v->WNote != key) continue;
            if (Options.NoteCutShort)
                CutVoice(*v, true);
            else
                ReleaseVoice(*v, false);
        }
    }
    // an exclusive class belongs to one bank file: a hi-hat of another bank plays on
    if (const uint8_t cls = wtr->WExclusiveClass) {
        // Only the first voice's class is looked at, and 0 means none. Voices within the new note
        // therefore do not cut each other.
        for (int s = 0; s <= lastNote_; ++s)
            if (WNoteWaveRec* v = noteInfo_[s]; v && v->WExclusiveClass == cls && v->WSf2 == wtr->WSf2)
                CutVoice(*v, true);
    }
    if (mode == NoteStartMode::Live) {
        for (int s = 0; s <= lastNote_; ++s)
            if (WNoteWaveRec* v = noteInfo_[s]; v && v->WChnl == ch && v->WNote == key) CutVoice(*v, true);
        // Runs after the same-key cuts, so those voices already carry the cut state and are
        // skipped there.
        LimitPolyphonyLive(newPoly, ch, key);
    } else if (song && !LimitPolyphonySong(newVoices, ch, key)) {
        FreeVoiceList(wtr);
        return false;
    }

    const TrackVoiceParams& tp = Tracks[ev.Track];
    for (WNoteWaveRec* v = wtr; v;) {
        WNoteWaveRec* next = v->WNextRec;
        v->WNextRec = nullptr;
        // When the slots are full the remaining voices are given back one by one, and the call
        // still returns true.
        if (lastNote_ + 1 >= kMaxActiveVoices) {
            FreeVoice(v);
            v = next;
            continue;
        }
        WNoteWaveRec* p = v->WleftLink;
        if (song) {
            // 255 means fully filtered; 128 mixes about half filtered with half unfiltered sound.
            v->WlpFilterMix = tp.LPFIlterAmount / 255.0f;
            v->WlpFilterMix1 = 1.0f - v->WlpFilterMix;
            v->WUseWlpFilterMix = v->WlpFilterMix < 1.0f;
        }
        if (v->WVelToVol != 0) {
            int vel = ev.Vel & 127;
            // Track dynamics stretch velocity around 64. A VelDyn of 51 changes nothing, and 102
            // doubles the distance, turning velocity 80 into 96; 0 switches the scaling off.
            if (song && tp.VelDyn != 0)
                vel = std::clamp(
                    static_cast<int>(std::nearbyint((vel - 64) * 0.019607843137 * tp.VelDyn)) + 64, 0, 127);
            const float g = std::clamp(1.0f - Curves.VelToVol[vel] * v->WVelToVol, 0.0f, 1.0f);
            // The left partner gets the gain of the right voice, so the stereo balance does not
            // shift with velocity.
            for (WNoteWaveRec* w : {v, p}) {
                if (!w) continue;
                w->WVelGain = g;
                if (song) {
                    w->WLpan = w->WLpan0 * g;
                    w->WRpan = w->WRpan0 * g;
                } else {
                    w->WLpan *= g;
                    w->WRpan *= g;
                }
            }
        }
        if (p) {
            p->WleftLinkLoopPoints = false;
            // Tells whether the two sides loop differently; both voices must carry the same
            // answer.
            v->WleftLinkLoopPoints = song ? (p->WDoLoop != v->WDoLoop || p->WELoop != v->WELoop)
                                          : (p->WSLoop != v->WSLoop || p->WELoop != v->WELoop);
            p->WleftLinkLoopPoints = v->WleftLinkLoopPoints;
            // The shorter size applies to both, so neither side runs past its own end.
            v->WSize = p->WSize = std::min(v->WSize, p->WSize);
        }
        // Needs the pan gains with velocity already applied.
        SetVoiceGain(*v);
        if (mode == NoteStartMode::Preview) {
            v->WVolumeL = v->WLpan;
            v->WVolumeR = v->WRpan;
            if (p) {
                p->WVolumeL = p->WLpan;
                p->WVolumeR = p->WRpan;
            }
        }
        v->WPerfectPitch = mode == NoteStartMode::Preview ? 0 : tp.PerfectPitch;
        if (p) p->WPerfectPitch = v->WPerfectPitch;
        // the channel's tuning becomes part of the base step so a later bend keeps it
        const double fine = song ? MasterFineTuning[ch] : 0.0;
        const double coarse = song ? MasterCoarseTuning[ch] : 0.0;
        // Fine tuning is in cents and coarse in semitones: 50 and 12 multiply the step by about
        // 2.059.
        if (fine != 0 || coarse != 0) v->WShiftFactor0 *= std::exp2(fine / 1200.0 + coarse / 12.0);
        v->WShiftFactorPW = v->WShiftFactor0;
        // The wheel comes after the tuning because it bends from the tuned step.
        if (CPitchWheel[ch] != 0) ApplyPitchWheel(*v, ch, CPitchWheel[ch]);
        if (song) {
            if (CReleaseTime[ch] != 1.0f)
                SetReleaseSpeed(*v, v->WEnvRelease * static_cast<double>(CReleaseTime[ch]));
            const uint16_t nrpn = FilterFcNRPN[ch];
            // A cutoff set on the channel replaces the zone's but stays under the voice's ceiling.
            // The table frequency and the on/off state have to follow it.
            if (nrpn != 0 && nrpn != v->WFilterFc) {
                v->WFilterFc = std::min<uint16_t>(nrpn, v->WFilterFcMax);
                v->WFilterFreq = FilterFreqTable[v->WFilterFc - kFilterCentsMin];
                v->WlpFilter.defined = v->WFilterFc < kFilterCentsMax;
            }
        }
        // A cutoff at or above half the sample's rate would remove nothing, so the filter is
        // switched off.
        if (v->WFilterFreq >= v->WFilterFreqMax) {
            v->WFilterFreq = v->WFilterFreqMax;
            v->WlpFilter.defined = false;
        }
        if (v->WlpFilter.defined) {
            // Looked up only now, when the cutoff is final. The cleared history lets the filter
            // start from rest.
            v->WlpFilter.c = v->WFilter_c[v->WFilterFc - kFilterCentsMin];
            v->WlpFilter.r = v->WFilter_r[v->WFilterFc - kFilterCentsMin];
            v->WlpFilter.history_0 = v->WlpFilter.history_1 = 0;
            v->WlpFilter.history_01 = v->WlpFilter.history_11 = 0;
        }
        v->WFcUnclamped = v->WFilterFc;
        // Voices fill the slots from the end, so lastNote_ is always the index of the newest one.
        // The channel and polyphony counts below go up in the same step to stay in line with the
        // slots.
        noteInfo_[++lastNote_] = v;
        DealLane(lastNote_);
        ++channelVoices_[v->WChnl & 31];
        if (v->WModCount > 0 || (p && p->WModCount > 0)) ++channelModVoices_[v->WChnl & 31];
        polyphony_ += p ? 2 : 1;
        v = next;
    }
    // The voices now belong to the slots, and the caller must not free them.
    wtr = nullptr;
    return true;
}

} // namespace engine
