/*
 * Tests the ten-band equaliser by the sound it produces and by the gains its filters hold. A
 * record is initialised, filters are created for a sample rate and block size, and
 * ProcessEqualizer then works on the left and right buffers in place. Gains live in the record,
 * and the filters take up a change when the next block is processed, so the tests process a block
 * before looking at a filter.
 */
#include "engine/Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace engine;

namespace {
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 2048;

struct DspEqualizer : ::testing::Test
{
    TEqualizer eq;
    void SetUp() override { InitEqualizer(eq, 3); }
    void TearDown() override { FreeEqualizerFilters(eq); }

    // Output RMS over input RMS (dB) of a sine after the filters have settled.
    double MeasuredGainDb(double freq)
    {
        // One second to settle, one to measure. The limit falls inside a block: 21 blocks make
        // 43008 frames, so measuring starts at index 1092 of the 22nd.
        const uint32_t settle = kRate, measure = kRate;
        std::vector<float> l(kBlock), r(kBlock);
        double inPow = 0, outPow = 0;
        uint32_t n = 0;
        while (n < settle + measure) {
            // n stays put during this loop and advances in the one below, so n + i keeps the
            // sine's phase continuous across blocks.
            for (uint32_t i = 0; i < kBlock; ++i)
                l[i] = r[i] = float(0.5 * std::sin(2 * M_PI * freq * double(n + i) / kRate));
            // Processing overwrites l, so the input has to be copied first.
            std::vector<float> in = l;
            ProcessEqualizer(eq, l.data(), r.data(), kBlock);
            for (uint32_t i = 0; i < kBlock; ++i, ++n)
                if (n >= settle) {
                    inPow += double(in[i]) * in[i];
                    outPow += double(l[i]) * l[i];
                    EXPECT_EQ(l[i], r[i]);
                }
        }
        // A ratio of powers needs the factor 10, not 20. Both sums cover the same frames, so their
        // count cancels out: +12 dB is a ratio of about 15.8.
        return 10 * std::log10(outPow / inPow);
    }
};
} // namespace

TEST_F(DspEqualizer, EachBandReachesItsGainAtItsCentre)
{
    for (int gain : {12, -12})
        for (int band = 0; band < kEqBands; ++band) {
            CreateEqualizerFilters(eq, kRate, kBlock);
            // Clears the gain left by the previous band, since the record outlives each round.
            // Both settings reach the filters with the first block measured.
            SetEqualizerGain(eq, -1, 0);
            SetEqualizerGain(eq, band, gain);
            EXPECT_NEAR(MeasuredGainDb(EqualizerBands[band]), gain, 0.1)
                << EqualizerBands[band] << " Hz at " << gain << " dB";
        }
}

TEST_F(DspEqualizer, FlatLeavesTheSignal)
{
    CreateEqualizerFilters(eq, kRate, kBlock);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int block = 0; block < 20; ++block) {
        std::vector<float> l(kBlock), r(kBlock);
        for (auto& v : l)
            v = dist(rng);
        // Different noise on each side, so that swapped or mixed channels would fail the
        // comparison.
        for (auto& v : r)
            v = dist(rng);
        auto l0 = l, r0 = r;
        ProcessEqualizer(eq, l.data(), r.data());
        for (uint32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(l[i], l0[i], 1e-6);
            ASSERT_NEAR(r[i], r0[i], 1e-6);
        }
    }
}

TEST_F(DspEqualizer, GainChanges)
{
    SetEqualizerGain(eq, 10, 5); // no such band
    SetEqualizerGain(eq, 99, 5);
    EXPECT_EQ(eq.CurrentGains(), TGains{});
    SetEqualizerGain(eq, -1, 4);
    EXPECT_EQ(eq.CurrentGains(), TGains({4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
    SetEqualizerGain(eq, 2, 40); // limited to the dialog's range
    SetEqualizerGain(eq, 3, -40);
    EXPECT_EQ(eq.Gains[2], 15);
    EXPECT_EQ(eq.Gains[3], -15);

    // Without filters only the gains change; the next play builds its filters from them.
    CreateEqualizerFilters(eq, kRate, kBlock);
    EXPECT_EQ(eq.fEQsL[2].Gain(), 15);
    EXPECT_EQ(eq.fEQsR[0].Gain(), 4);

    // With filters the engine takes a change at its next block.
    SetEqualizerGain(eq, 0, -7);
    // The buffers are silent; the block is processed only so that the filters take up the new
    // gain.
    std::vector<float> l(kBlock), r(kBlock);
    ProcessEqualizer(eq, l.data(), r.data());
    EXPECT_EQ(eq.fEQsL[0].Gain(), -7);
    EXPECT_EQ(eq.fEQsR[0].Gain(), -7);
    ResetEqualizerGains(eq);
    ProcessEqualizer(eq, l.data(), r.data());
    for (int i = 0; i < kEqBands; ++i)
        EXPECT_EQ(eq.fEQsL[i].Gain(), 0);
}

TEST_F(DspEqualizer, CreateWithGivenGainsAndHighRates)
{
    CreateEqualizerFilters(eq, 96000, 512, TGains{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(eq.sampleframes, 512u);
    EXPECT_EQ(eq.Gains[9], 10);
    // Kept in 16 bits, 96000 would turn into 30464.
    EXPECT_EQ(eq.fEQsL[9].SampleRate(), 96000.0); // no 16-bit wrap of the rate
    EXPECT_NEAR(eq.fEQsL[9].MagnitudeLog10(16000), 10, 1e-6);
}

TEST(DspEqualizerRecords, ProgramRecordsAreInitialised)
{
    InitEQs();
    // Slots are shifted by one against the channel number: slot 0 holds -1, the main output, and
    // slot 32 holds channel 31.
    EXPECT_EQ(Equalizers[0].MidiChnl, -1);
    EXPECT_EQ(Equalizers[32].MidiChnl, 31);
    EXPECT_EQ(Equalizers[5].nbands, 10);
    EXPECT_FALSE(Equalizers[5].Enabled);
}
