// Banks that are not what their names say: a name that is no file is refused with the reason, for
// every format; a damaged WAV bank or group file, and an SFZ whose samples are missing or are no
// files, are named in a warning (file and sample), while what can be read is still loaded.
#include "banks/Notices.h"
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/SfzBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace banks;
namespace fs = std::filesystem;

namespace {

// Finds the part anywhere inside a single text, so callers can leave out the wording around it;
// with no texts at all the answer is false.
bool Has(const std::vector<std::string>& texts, const std::string& part)
{
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(DamagedBanks, ANameThatIsNoFileIsRefusedWithTheReason)
{
    const fs::path dir = testsupport::FreshTempDir("banks_no_file");
    ::mkfifo((dir / "pipe.sf2").c_str(), 0600);
    // The link points at itself, so following it ends in the system's loop error and not in a
    // missing file.
    fs::create_symlink(dir / "loop.gig", dir / "loop.gig");
    // These directories do exist under bank names, so a check for existence alone would let them
    // through.
    for (const char* ext : {".sf2", ".sfark", ".dls", ".gig", ".404", ".pat", ".wav", ".sfgrp", ".sfz"})
        fs::create_directory(dir / (std::string("folder") + ext));
    const struct Case
    {
        std::string file, why;
    } cases[] = {
        {(dir / "pipe.sf2").string(), "not a regular file"},
        {(dir / "loop.gig").string(), "too many levels of symbolic links"},
        {(dir / "folder.sf2").string(), "not a regular file"},
        {(dir / "folder.sfark").string(), "not a regular file"},
        {(dir / "folder.dls").string(), "not a regular file"},
        {(dir / "folder.gig").string(), "not a regular file"},
        {(dir / "folder.404").string(), "not a regular file"},
        {(dir / "folder.pat").string(), "not a regular file"},
        {(dir / "folder.wav").string(), "not a regular file"},
        {(dir / "folder.sfgrp").string(), "not a regular file"},
        {(dir / "folder.sfz").string(), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TRecordingNoticeSink notices;
        // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
        // does. The type has to be checked before the open, or this line hangs on pipe.sf2 instead
        // of failing.
        TSf2Riff bank(c.file, true, false, &notices);
        EXPECT_EQ(bank.FileType, ftUnreadable);
        EXPECT_EQ(bank.numPresets, 0);
        EXPECT_TRUE(Has(notices.Boxes(), c.file + ": " + c.why))
            << (notices.Boxes().empty() ? "" : notices.Boxes()[0]);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.sf2"));
}

TEST(DamagedBanks, WarningsNameTheFileAndSampleAndWhatCanBeReadIsLoaded)
{
    const fs::path dir = testsupport::FreshTempDir("banks_damaged");
    testsupport::WriteWav16(dir / "good.wav", std::vector<int16_t>(1000, 100));
    ::mkfifo((dir / "pipe.wav").c_str(), 0600);
    // The RIFF and WAVE marks are right, but no format or data chunk follows them. The length 20
    // is given because the literal holds zero bytes, at which a plain C string would end.
    std::ofstream(dir / "broken.wav", std::ios::binary) << std::string("RIFF\x10\0\0\0WAVEjunkjunk", 20);
    std::ofstream(dir / "random.sfgrp", std::ios::binary)
        << std::string("\x8F\x01\xE3rubbish\x7F\x00zz\xFF", 15);
    // Sample names are relative here while the warnings expected below carry full paths, so they
    // have to be resolved against the SFZ's own directory. The temporary stream closes at the
    // semicolon, which puts the text on disk before a bank opens it.
    std::ofstream(dir / "samples.sfz") << "<region> sample=good.wav key=60\n"
                                       << "<region> sample=gone.wav key=62\n"
                                       << "<region> sample=pipe.wav key=64\n";
    std::ofstream(dir / "member.sfgrp")
        << "[Bank 0]\n0=000|" << (dir / "pipe.wav").string() << "|\"Pipe\"|000:000|100\n";
    const struct Case
    {
        const char* file;
        int presets;
        std::vector<std::string> warnings; // parts of the texts shown
    } cases[] = {
        {"broken.wav", 0, {"broken.wav: not a WAV file that can be played"}},
        {"random.sfgrp", 0, {"random.sfgrp: not a group file"}},
        {"samples.sfz",
         1,
         {"samples.sfz: samples that cannot be played", (dir / "gone.wav").string() + ": not found",
          (dir / "pipe.wav").string() + ": not a regular file"}},
        {"member.sfgrp", 1, {(dir / "pipe.wav").string() + ": not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TRecordingNoticeSink notices;
        TSf2Riff bank((dir / c.file).string(), false, false, &notices);
        // Unlike the names in the test above, these are regular files that open, so the damage
        // shows in the warnings and the preset count, not as ftUnreadable.
        EXPECT_NE(bank.FileType, ftUnreadable);
        EXPECT_EQ(bank.numPresets, c.presets);
        for (const auto& w : c.warnings)
            EXPECT_TRUE(Has(notices.Boxes(), w)) << w;
    }
    // The SFZ's good sample plays; the others stay silent.
    TRecordingNoticeSink notices;
    TSf2Riff sfz((dir / "samples.sfz").string(), false, false, &notices);
    // Samples that cannot be played keep their entries, in region order, so indexes 0, 1 and 2
    // below are good.wav, gone.wav and pipe.wav.
    ASSERT_EQ(sfz.AllSamples.size(), 3u);
    EXPECT_TRUE(sfz.LoadWaveData(0));
    EXPECT_FALSE(sfz.LoadWaveData(1));
    EXPECT_FALSE(sfz.LoadWaveData(2));
}
