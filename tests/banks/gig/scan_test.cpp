// The sound-file scan over DLS and GIGA files written by libgig: the pairs it records are those
// the bank readers give.
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "platform/MessageBus.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <libgig/DLS.h>
#include <libgig/gig.h>

#include <map>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// Writes one DLS and one GIGA file with libgig, scans their folder with the sound-file index, and
// compares the bank and program pairs recorded for each file with those found by opening it as a
// bank. The helper is a template because both libgig file classes offer the calls it makes. The
// message bus is set before the index is created and cleared once the checks are done.
template <typename File>
void AddInstruments(File& f, const std::vector<std::tuple<const char*, int, int, bool>>& list)
{
    auto* s = f.AddSample();
    s->Channels = 1;
    s->SamplesPerSecond = 22050;
    s->BitDepth = 16;
    s->FrameSize = 2;
    s->Resize(50);
    for (const auto& [name, bank, program, drum] : list) {
        auto* in = f.AddInstrument();
        in->pInfo->Name = name;
        in->MIDIBankCoarse = static_cast<uint8_t>(bank);
        in->MIDIProgram = static_cast<uint32_t>(program);
        in->IsDrum = drum;
        auto* r = in->AddRegion();
        r->SetSample(s);
        r->SetKeyRange(0, 127);
        // A GIGA region plays through its dimension regions, so the sample goes there too. DLS
        // regions have no such member, hence the compile-time branch.
        if constexpr (std::is_same_v<File, gig::File>) r->pDimensionRegions[0]->pSample = s;
    }
}

TEST(SoundIndexScan, RecordsDlsAndGigaPresets)
{
    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    const fs::path dir = testsupport::FreshTempDir("scan");
    {
        // The enclosing block destroys both libgig objects before the scan opens their files.
        DLS::File dls;
        AddInstruments(dls, {{"Strings", 2, 48, false}, {"Kit", 0, 16, true}});
        dls.Save((dir / "Two.dls").string());
        gig::File gig;
        AddInstruments(gig, {{"Piano", 0, 3, false}});
        gig.Save((dir / "One.gig").string());
    }
    const std::string ini = (dir / "Corvalune.ini").string();
    ASSERT_TRUE(banks::WriteSoundFolder(ini, dir.string(), 0));
    banks::TSoundFileIndex index;
    index.SetSettingsFile(ini);
    index.StartScan();
    // The index is read further down, so the scan has to be finished here.
    index.WaitScanDone();

    std::map<std::string, std::vector<banks::TBankPreset>> found;
    for (const auto& e : index.Index())
        found[fs::path(e.FileName).filename().string()] = e.Presets;
    ASSERT_EQ(found.size(), 2u);
    for (const char* name : {"Two.dls", "One.gig"}) {
        auto bank = banks::TSf2Riff::Create((dir / name).string(), false, false);
        std::vector<banks::TBankPreset> expected;
        for (const auto& p : bank->Presets)
            expected.push_back({p.Bank, p.Preset});
        // Vector equality depends on order, so the reader's pairs are sorted by bank, then
        // program.
        std::sort(expected.begin(), expected.end(),
                  [](auto a, auto b) { return a.Bank != b.Bank ? a.Bank < b.Bank : a.Preset < b.Preset; });
        EXPECT_EQ(found[name], expected) << name;
    }
    // Kit was written with bank 0 and the drum flag. It comes out in bank 128 and so sorts after
    // Strings in bank 2.
    EXPECT_EQ(found["Two.dls"].back().Bank, 128); // the drum instrument
    platform::SetBus(nullptr);
}

} // namespace
