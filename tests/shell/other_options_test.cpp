// The other options: the sample-rate list, the gain of the volume slider, the cut-short keys, the
// round trip through an arrangement, the click sound's WAV and the fade-out position.
#include "platform/IniFile.h"
#include "shell/OtherOptions.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace shell;

namespace {

std::vector<uint8_t> Wav(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, body] : chunks) {
        out.insert(out.end(), id.begin(), id.end());
        const uint32_t n = uint32_t(body.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<uint8_t> Fmt16()
{
    return {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
}

engine::EventRec At(uint32_t tick, uint8_t ctrl = 0x90, uint8_t note = 60, int32_t value = 0)
{
    engine::EventRec e;
    e.Start = tick;
    e.Ctrl = ctrl;
    e.Note = note;
    e.Pointr = value;
    return e;
}

} // namespace

TEST(OtherOptions, SampleRateList)
{
    struct Case
    {
        const char* rates;
        const char* chosen;
        std::vector<std::string> list;
        std::string selected;
    };
    const Case cases[] = {
        {"8000, 500,44100,250000", "44100", {"8000", "44100"}, "44100"},
        {"11025,22050,44100,48000,96000,192000",
         "4000",
         {"4000", "11025", "22050", "44100", "48000", "96000", "192000"},
         "4000"},
        {"48000", "abc", {"44100", "48000"}, "44100"},
        {"", "32000", {"32000", "44100"}, "32000"},
        {"96000,48000,x", "48000", {"48000", "96000", "44100"}, "48000"},
    };
    for (const Case& c : cases) {
        SampleRateList l = BuildSampleRateList(c.rates, c.chosen);
        std::vector<std::string> expected = c.list;
        std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(l.entries, expected) << c.rates;
        ASSERT_GE(l.selected, 0);
        EXPECT_EQ(l.entries[size_t(l.selected)], c.selected) << c.rates;
    }
    std::vector<std::string> entries = {"22050", "44100"};
    AddSampleRate(entries, "32000");
    AddSampleRate(entries, "44100");
    EXPECT_EQ(JoinRates(entries), "22050,32000,44100");
}

TEST(OtherOptions, RatesOfZeroOrLessNeverReachARun)
{
    EXPECT_EQ(SamplesPerSec("48000"), 48000);
    EXPECT_EQ(SamplesPerSec("0"), 44100);
    EXPECT_EQ(SamplesPerSec("-5"), 44100);
    EXPECT_EQ(SamplesPerSec("1e9"), 44100);
    EXPECT_EQ(SamplesPerSec("abc"), 44100);
    EXPECT_EQ(SamplesPerSec("4000"), 4000);
}

TEST(OtherOptions, VolumeFactor)
{
    EXPECT_NEAR(VolumeFactor(-12), 0.25, 1e-6);
    EXPECT_NEAR(VolumeFactor(6), 2.0, 1e-6);
    EXPECT_NEAR(VolumeFactor(12), 4.0, 1e-6);
    EXPECT_EQ(VolumeFactorText(-12), "0.25 x");
    EXPECT_EQ(VolumeFactorText(6), "2.00 x");
    EXPECT_EQ(VolumeFactorText(0), "1.00 x");
}

TEST(OtherOptions, CutShortKeys)
{
    OtherOptionsValues v;
    ReadOtherOptions(platform::MemIniFile::FromText("[Options]\nNote Cut Short Time 1=-100\n"),
                     OptionsFile::Settings, v);
    EXPECT_FALSE(v.cutShort);
    EXPECT_EQ(v.cutShortMs, 100);

    // The older key: 0.05 s as float bits.
    float seconds = 0.05f;
    int32_t bits = 0;
    std::memcpy(&bits, &seconds, 4);
    v = {};
    ReadOtherOptions(
        platform::MemIniFile::FromText("[Options]\nNote Cut Short Time=" + std::to_string(bits) + "\n"),
        OptionsFile::Settings, v);
    EXPECT_TRUE(v.cutShort);
    EXPECT_EQ(v.cutShortMs, 50);

    // An arrangement without either key takes the settings file's time; a settings file without
    // either leaves the values as they are.
    const auto settings = platform::MemIniFile::FromText("[Options]\nNote Cut Short Time 1=75\n");
    v = {};
    v.cutShortMs = 200;
    ReadOtherOptions(platform::MemIniFile::FromText("[Arrangement]\nInitial silence=2\n"),
                     OptionsFile::Arrangement, v, &settings);
    EXPECT_EQ(v.cutShortMs, 75);
    v.cutShortMs = 200;
    ReadOtherOptions(platform::MemIniFile::FromText(""), OptionsFile::Settings, v);
    EXPECT_EQ(v.cutShortMs, 200);
}

TEST(OtherOptions, RoundTripThroughAnArrangement)
{
    OtherOptionsValues v;
    v.sampleRate = "48000";
    v.outputVolume = -3;
    v.useAudigyHolds = false;
    v.metronome = true;
    v.metronomeVolume = 7;
    v.metronomeFirstOnly = true;
    v.metronomeInEmptyBars = true;
    v.overlapMode = 1;
    v.cutShort = false;
    v.cutShortMs = 150;
    v.initialSilence = 3;
    v.midiFadeOut = true;
    v.fadeSeconds = 2.5;
    v.velToLpFc = 1;
    v.tuningScale = "Werckmeister";
    v.firstScaleChosen = false;
    v.tuningRootKey = 4;

    auto arr = platform::MemIniFile::FromText("[Arrangement]\nMidi file=a.mid\n");
    WriteOtherOptions(arr, OptionsFile::Arrangement, v);
    const std::string text = arr.ToText();
    EXPECT_NE(text.find("Tuning scale=Werckmeister"), std::string::npos);
    EXPECT_NE(text.find("Note Cut Short Time 1=-150"), std::string::npos);
    EXPECT_NE(text.find("Midi fade out=25"), std::string::npos);
    EXPECT_EQ(arr.ReadString("Options", "Tuning scale", ""), "");

    OtherOptionsValues back;
    ReadOtherOptions(arr, OptionsFile::Arrangement, back);
    EXPECT_EQ(back.sampleRate, "48000");
    EXPECT_EQ(back.outputVolume, -3);
    EXPECT_FALSE(back.useAudigyHolds);
    EXPECT_TRUE(back.metronome);
    EXPECT_EQ(back.metronomeVolume, 7);
    EXPECT_TRUE(back.metronomeFirstOnly);
    EXPECT_EQ(back.overlapMode, 1);
    EXPECT_FALSE(back.cutShort);
    EXPECT_EQ(back.cutShortMs, 150);
    EXPECT_EQ(back.initialSilence, 3);
    EXPECT_TRUE(back.midiFadeOut);
    EXPECT_DOUBLE_EQ(back.fadeSeconds, 2.5);
    EXPECT_EQ(back.velToLpFc, 1);
    EXPECT_EQ(back.tuningScale, "Werckmeister");
    EXPECT_EQ(back.tuningRootKey, 4);

    // The first scale of the list removes the key; "first empty bars only" implies "empty bars".
    back.firstScaleChosen = true;
    back.metronomeInEmptyBars = false;
    WriteOtherOptions(arr, OptionsFile::Arrangement, back);
    EXPECT_FALSE(arr.ValueExists("Arrangement", "Tuning scale"));
    OtherOptionsValues again;
    ReadOtherOptions(arr, OptionsFile::Arrangement, again);
    EXPECT_TRUE(again.metronomeInEmptyBars);

    // A rate box without a number is saved as 44100.
    again.sampleRate = "fast";
    WriteOtherOptions(arr, OptionsFile::Settings, again);
    EXPECT_EQ(arr.ReadString("Options", "Output sample rate", ""), "44100");

    engine::RenderOptions o;
    FadeResult fade;
    fade.fadeSamples = 1000;
    fade.startTick = 480;
    ApplyToRun(v, fade, o);
    EXPECT_EQ(o.sampleRate, 48000u);
    EXPECT_TRUE(o.metronome);
    EXPECT_EQ(o.metronomeVolumeIndex, 7);
    EXPECT_FALSE(o.cutShort);
    EXPECT_TRUE(o.midiFadeOut);
    EXPECT_EQ(o.fadeStartTick, 480u);
    EXPECT_TRUE(o.velToLpfConcave);
}

TEST(OtherOptions, MetronomeWave)
{
    const std::vector<uint8_t> samples = {0x10, 0x00, 0xF0, 0xFF, 0x00, 0x80};
    // data right after fmt, after skipped chunks, and after bytes skipped four at a time.
    for (const auto& wav :
         {Wav({{"fmt ", Fmt16()}, {"data", samples}}),
          Wav({{"fmt ", Fmt16()}, {"fact", {1, 2, 3, 4}}, {"smpl", {9, 9}}, {"data", samples}}),
          Wav({{"fmt ", Fmt16()}, {"junk", {}}, {"data", samples}})}) {
        auto wave = ParseMetronomeWave(wav);
        ASSERT_TRUE(wave);
        ASSERT_EQ(wave->size(), 3u);
        EXPECT_EQ((*wave)[0], 16.0f);
        EXPECT_EQ((*wave)[1], -16.0f);
        EXPECT_EQ((*wave)[2], -32768.0f);
    }
    // A data size beyond the file is cut to what is there; broken files give nothing.
    auto truncated = Wav({{"fmt ", Fmt16()}, {"data", samples}});
    truncated[truncated.size() - 10] = 0xFF; // size field's low byte
    EXPECT_TRUE(ParseMetronomeWave(truncated));
    EXPECT_FALSE(ParseMetronomeWave(Wav({{"fmt ", Fmt16()}})));
    auto eightBit = Fmt16();
    eightBit[14] = 8;
    EXPECT_FALSE(ParseMetronomeWave(Wav({{"fmt ", eightBit}, {"data", samples}})));
    EXPECT_FALSE(ParseMetronomeWave(std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
}

TEST(OtherOptions, FadeOutPosition)
{
    // 96 ticks a quarter at 500000 us: 22050 samples a quarter at 44100 Hz. A tempo event
    // counts for the gap that ends at it, so 250000 at tick 192 halves the second gap already:
    // running totals 0, 22050, 33075, 44100, 55125.
    engine::TEventArray list = {At(0, 0), At(96), At(192, song::evMeta, song::metaTempo, 250000), At(288),
                                At(384)};
    FadeInput in;
    in.events = &list;
    in.songLengthSamples = 55125;
    in.fadeSeconds = 0.5; // 22050 samples

    FadeResult r = FadeOutSec2BBT(in);
    ASSERT_EQ(r.shown, FadeResult::Shown::FadeStart);
    EXPECT_EQ(r.fadeSamples, 22050u);
    EXPECT_EQ(r.startTick, 192u); // 33075 is first reached at tick 192

    // The play range ends at tick 288 (44100): the fade ends there.
    in.playStopTick = 288;
    r = FadeOutSec2BBT(in);
    EXPECT_EQ(r.startTick, 96u);
    EXPECT_EQ(r.fadeSamples, 22050u);

    // Never before the start of the play range.
    in.playStartTick = 192;
    r = FadeOutSec2BBT(in);
    EXPECT_EQ(r.startTick, 192u);
    EXPECT_EQ(r.fadeSamples, 11025u);

    // Longer than the song: from the start, the whole song.
    in = {};
    in.events = &list;
    in.songLengthSamples = 55125;
    in.fadeSeconds = 10;
    r = FadeOutSec2BBT(in);
    EXPECT_EQ(r.shown, FadeResult::Shown::SongStart);
    EXPECT_EQ(r.fadeSamples, 55125u);

    // A tempo factor of 2 halves every gap (totals 0, 11025, 16537.5, ...).
    in.fadeSeconds = 0.25;
    in.tempoFactor = 2;
    in.songLengthSamples = 27562;
    r = FadeOutSec2BBT(in);
    EXPECT_EQ(r.startTick, 192u);

    // No fade: only the song's end is shown.
    in.fadeSeconds = 0;
    r = FadeOutSec2BBT(in);
    EXPECT_FALSE(r.computed);
    EXPECT_EQ(r.shown, FadeResult::Shown::SongEnd);
}
