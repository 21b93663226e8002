// Bank edits: adding and deleting presets, instruments and samples keeps every reference valid,
// and nothing is edited while an engine plays the bank.
#include "banks/BankEdits.h"

#include <gtest/gtest.h>

using namespace banks;

namespace {

// Samples: 0 mono "A", 1 left "L" and 2 right "R" of a pair, 3 mono "D".
// Instruments: 0 plays A, 1 plays L, 2 plays D. Presets: 0:0 -> 0, 0:1 -> 1, 128:0 -> 2.
std::shared_ptr<TSf2Riff> SmallBank()
{
    auto bank = std::make_shared<TSf2Riff>();
    const struct
    {
        const char* name;
        uint16_t type, link;
    } samples[] = {
        {"A", stMono, NoSampleLink}, {"L", stLeft, 2}, {"R", stRight, 1}, {"D", stMono, NoSampleLink}};
    for (uint16_t i = 0; i < 4; ++i) {
        RSampleData& s = bank->AllSamples.emplace_back();
        s.Indx = i;
        s.Name = samples[i].name;
        s.SampleType = samples[i].type;
        s.SampleLink = samples[i].link;
    }
    const int16_t playedSample[] = {0, 1, 3};
    // Three instruments and a terminal entry named EOI. numInsts leaves the terminal out, so
    // INSTEX.size() is numInsts + 1.
    bank->INSTEX.resize(4);
    for (int i = 0; i < 3; ++i) {
        RInstData& inst = bank->INSTEX[static_cast<std::size_t>(i)].InstDat;
        inst.Indx = static_cast<uint16_t>(i);
        inst.Name = "I" + std::to_string(i);
        // Split 0 stays empty as the global one; the sample reference sits in split 1, where
        // SplitSample looks for it.
        inst.SplitIGENs.resize(2);
        inst.SplitIGENs[1].Gens[gens::sampleID] = {true, playedSample[i]};
        inst.SplitIGENs[1].numGens = 1;
        inst.numSplits = 2;
    }
    Str30Copy(bank->INSTEX[3].achInstName, "EOI");
    bank->numInsts = 3;
    const uint8_t banksOf[] = {0, 0, 128}, programs[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        RPresetData& p = bank->Presets.emplace_back();
        p.Owner = bank.get();
        p.Bank = banksOf[i];
        p.Preset = programs[i];
        p.Name = "P" + std::to_string(i);
        p.Layers.resize(2);
        // A layer names its instrument three times: by InstIndex, by the instrument generator and
        // by the InstData pointer. An edit that moves an instrument has to keep the three in step.
        p.Layers[1].InstIndex = static_cast<int16_t>(i);
        p.Layers[1].Gens[gens::instrument] = {true, static_cast<int16_t>(i)};
        p.numLayers = 2;
    }
    // The pointers lead straight into INSTEX's storage, so they are taken after its resize;
    // growing it later could move the elements and leave them dangling.
    for (int i = 0; i < 3; ++i)
        bank->Presets[static_cast<std::size_t>(i)].Layers[1].InstData =
            &bank->INSTEX[static_cast<std::size_t>(i)].InstDat;
    bank->numPresets = 3;
    return bank;
}

int SplitSample(const TSf2Riff& bank, int inst)
{
    const TGenSlot& g =
        bank.INSTEX[static_cast<std::size_t>(inst)].InstDat.SplitIGENs[1].Gens[gens::sampleID];
    // Zero is a real sample index, so an unset generator is told apart by IsSet and reported as
    // -1.
    return g.IsSet ? g.Amount : -1;
}

} // namespace

TEST(BankEdits, PresetsAddAndDelete)
{
    auto bank = SmallBank();
    RPresetDataPtr added = AddPreset(*bank, 3, 7);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(bank->numPresets, 4);
    EXPECT_EQ(added->Owner, bank.get());
    EXPECT_EQ(added->Bank, 3);
    EXPECT_EQ(added->Preset, 7);
    EXPECT_TRUE(added->Name.empty());
    ASSERT_EQ(added->numLayers, 1);
    EXPECT_EQ(added->Layers[0].InstIndex, -1);
    EXPECT_TRUE(bank->FChanged);
    EXPECT_TRUE(bank->PresetExists(3, 7));

    // The return value is 0 both for a deletion and for a preset that is not there, so the count
    // has to tell them apart; -1 is the refusal while the bank plays.
    EXPECT_EQ(DeletePreset(*bank, 0, 5), 0); // not there: nothing changes
    EXPECT_EQ(bank->numPresets, 4);
    EXPECT_EQ(DeletePreset(*bank, 0, 1), 0); // the last preset moves into its place
    ASSERT_EQ(bank->numPresets, 3);
    // The order was 0:0, 0:1, 128:0, 3:7. Slot 1 now holds 3:7, so a preset's position can change
    // when another is deleted.
    EXPECT_EQ(bank->Presets[1].Bank, 3);
    EXPECT_FALSE(bank->PresetExists(0, 1));
    for (auto [b, p] : {std::pair{0, 0}, {3, 7}, {128, 0}})
        EXPECT_EQ(DeletePreset(*bank, static_cast<uint16_t>(b), static_cast<uint16_t>(p)), 0);
    EXPECT_TRUE(bank->Presets.empty());
    EXPECT_EQ(bank->numPresets, 0);
}

TEST(BankEdits, DeletingAnInstrumentRenumbersTheMovedOneAndDetachesItsPlayers)
{
    auto bank = SmallBank();
    // Index 3 is the EOI entry, just past the three real instruments, so it is not one that can be
    // deleted.
    EXPECT_FALSE(DeleteInstrument(*bank, 3));
    ASSERT_TRUE(DeleteInstrument(*bank, 0));
    EXPECT_EQ(bank->numInsts, 2);
    ASSERT_EQ(bank->INSTEX.size(), 3u);
    EXPECT_STREQ(bank->INSTEX[2].achInstName, "EOI");
    // Instrument 2 moved into slot 0: its preset follows it.
    const RPresetLayersData& drums = bank->Presets[2].Layers[1];
    EXPECT_EQ(drums.InstIndex, 0);
    EXPECT_EQ(drums.Gens[gens::instrument].Amount, 0);
    EXPECT_EQ(drums.InstData, &bank->INSTEX[0].InstDat);
    EXPECT_EQ(bank->INSTEX[0].InstDat.Indx, 0);
    EXPECT_EQ(bank->INSTEX[0].InstDat.Name, "I2");
    // The preset that played the deleted instrument does not play the moved one instead.
    const RPresetLayersData& orphan = bank->Presets[0].Layers[1];
    EXPECT_EQ(orphan.InstIndex, -1);
    EXPECT_FALSE(orphan.Gens[gens::instrument].IsSet);
    EXPECT_EQ(orphan.InstData, nullptr);
    // Instrument 1 did not move, but the comparison with its present address also catches storage
    // that was reallocated without the pointers being set again.
    EXPECT_EQ(bank->Presets[1].Layers[1].InstData, &bank->INSTEX[1].InstDat);
}

TEST(BankEdits, DeletingSamplesKeepsReferencesValid)
{
    // removed is the expected return value, link the partner deleted along with the sample, and
    // moved1 the old index of the sample that filled a freed slot; NoSampleLink stands for none.
    struct Case
    {
        const char* what;
        uint16_t index;
        uint16_t removed, link, moved1, moved2;
        std::vector<std::string> namesAfter;
        std::vector<int> splitSamplesAfter; // per instrument, -1 = no sample
    };
    // In the first row samples 1 and 2 go and "D" moves from 3 to 1. Instrument 2, which played 3,
    // must now play 1, and instrument 1, which played "L", is left with no sample: {0, -1, 1}.
    const Case cases[] = {
        // Left half whose right half nothing plays: both go; "D" moves into slot 1.
        {"left of unused pair", 1, 2, 2, 3, NoSampleLink, {"A", "D"}, {0, -1, 1}},
        // Right half whose left half is played: one goes, the left half becomes mono.
        {"right of used pair", 2, 1, NoSampleLink, 3, NoSampleLink, {"A", "L", "D"}, {0, 1, 2}},
        // The last sample: nothing moves.
        {"last", 3, 1, NoSampleLink, NoSampleLink, NoSampleLink, {"A", "L", "R"}, {0, 1, -1}},
        // A played sample: its split does not silently play the sample moved into its slot.
        {"played mono", 0, 1, NoSampleLink, 3, NoSampleLink, {"D", "L", "R"}, {-1, 1, 0}},
        {"beyond the end", 9, 0, NoSampleLink, NoSampleLink, NoSampleLink, {"A", "L", "R", "D"}, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bank = SmallBank();
        // The outputs start at 1, a value that no row expects, so a call that leaves one unwritten
        // fails, also when the index is beyond the end and nothing is removed.
        uint16_t link = 1, moved1 = 1, moved2 = 1;
        EXPECT_EQ(DeleteSample(*bank, c.index, link, moved1, moved2), c.removed);
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(moved1, c.moved1);
        EXPECT_EQ(moved2, c.moved2);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < bank->AllSamples.size(); ++i) {
            names.push_back(bank->AllSamples[i].Name);
            EXPECT_EQ(bank->AllSamples[i].Indx, i);
        }
        EXPECT_EQ(names, c.namesAfter);
        for (int inst = 0; inst < 3; ++inst)
            EXPECT_EQ(SplitSample(*bank, inst), c.splitSamplesAfter[static_cast<std::size_t>(inst)]) << inst;
    }
    auto bank = SmallBank();
    uint16_t link, m1, m2;
    // "D" moves into slot 2 here. Had "L" kept its old link to 2, it would now be paired with "D",
    // so the surviving half must lose both its link and its stereo type.
    DeleteSample(*bank, 2, link, m1, m2);
    EXPECT_EQ(bank->AllSamples[1].SampleType, stMono);
    EXPECT_EQ(bank->AllSamples[1].SampleLink, NoSampleLink);
}

TEST(BankEdits, MovedStereoPartnerKeepsItsLink)
{
    // Deleting "A" moves "D"... with the pair at the end, the moved half's partner follows it.
    auto bank = SmallBank();
    // The swap carries Indx and the links along with the contents. "L" still links to 2, which is
    // right, but "R" links to 1 and has to be pointed at 3.
    std::swap(bank->AllSamples[1], bank->AllSamples[3]); // 0 A, 1 D, 2 R (link 3), 3 L (link 2)
    bank->AllSamples[1].Indx = 1;
    bank->AllSamples[3].Indx = 3;
    bank->AllSamples[2].SampleLink = 3;
    uint16_t link, m1, m2;
    // "L" moves from 3 to 0. Its own link to 2 stays valid, while the link held by "R" must change
    // from 3 to 0.
    ASSERT_EQ(DeleteSample(*bank, 0, link, m1, m2), 1);
    EXPECT_EQ(m1, 3);
    EXPECT_EQ(bank->AllSamples[0].Name, "L");
    EXPECT_EQ(bank->AllSamples[0].SampleLink, 2);
    EXPECT_EQ(bank->AllSamples[2].SampleLink, 0);
}

TEST(BankEdits, Listings)
{
    auto bank = SmallBank();
    EXPECT_EQ(GetSampleName(*bank, 65535), "Global");
    EXPECT_EQ(GetSampleName(*bank, 3), "D");
    EXPECT_EQ(GetSampleName(*bank, 4), "");
    EXPECT_TRUE(SampleInUse(*bank, 3));
    // "R" counts as unused although its partner "L" is played: what matters is whether a split
    // names the sample itself.
    EXPECT_FALSE(SampleInUse(*bank, 2));
    EXPECT_EQ(GetINSTEX(*bank, 1).InstDat.Name, "I1");
    EXPECT_TRUE(GetINSTEX(*bank, 3).InstDat.Name.empty());

    bank->PHDR.resize(3);
    const struct
    {
        const char* name;
        uint16_t bank, preset;
    } headers[] = {{"Piano", 0, 0}, {"Kit", 16384, 0}, {"EOP", 255, 255}};
    for (std::size_t i = 0; i < 3; ++i) {
        Str30Copy(bank->PHDR[i].achPresetName, headers[i].name);
        bank->PHDR[i].wBank = headers[i].bank;
        bank->PHDR[i].wPreset = headers[i].preset;
    }
    bank->numPresets = 2;
    // Kit's header holds 16384, which is 128 shifted left by 7 bits, and is still found as bank
    // 128. The lookup also writes the plain 128 back into the header, as the next check shows.
    EXPECT_EQ(GetPresetNamePHDR(*bank, 128, 0), "Kit");
    EXPECT_EQ(bank->PHDR[1].wBank, 128);
    EXPECT_EQ(GetPresetNamePHDR(*bank, 0, 0), "Piano");
    EXPECT_EQ(GetPresetNamePHDR(*bank, 0, 9), "");
    bank->numPresets = 1;
    // With a single preset in the bank its name is returned whatever numbers are asked for; with
    // two, an unknown number gave an empty name.
    EXPECT_EQ(GetPresetNamePHDR(*bank, 5, 5), "Piano");
}

TEST(BankEdits, RefusedWhileAnEnginePlaysTheBank)
{
    auto bank = SmallBank();
    // Static, so the lambda below can read it without a capture.
    static const TSf2Riff* playing = nullptr;
    playing = bank.get();
    SetBankPlayingQuery([](const TSf2Riff& b) { return &b == playing; });
    uint16_t link, m1, m2;
    // Each edit has its own way to say no: null, -1, false and 0. For DeleteSample, 0 is also the
    // answer to an index beyond the end.
    EXPECT_EQ(AddPreset(*bank, 1, 1), nullptr);
    EXPECT_EQ(DeletePreset(*bank, 0, 0), -1);
    EXPECT_FALSE(DeleteInstrument(*bank, 0));
    EXPECT_EQ(DeleteSample(*bank, 0, link, m1, m2), 0);
    EXPECT_EQ(bank->numPresets, 3);
    EXPECT_EQ(bank->numInsts, 3);
    EXPECT_EQ(bank->AllSamples.size(), 4u);
    EXPECT_FALSE(bank->FChanged);
    auto other = SmallBank(); // another bank is not held up
    EXPECT_NE(AddPreset(*other, 1, 1), nullptr);
    // The query is shared by the whole process, so it is taken away before the test ends. The
    // checks above are EXPECT, since a failed ASSERT would return with the query still set.
    SetBankPlayingQuery(nullptr);
    EXPECT_NE(AddPreset(*bank, 1, 1), nullptr);
}
