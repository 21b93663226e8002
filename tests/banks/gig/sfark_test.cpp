// sfArk banks: the decompression library as installed (it refuses broken files), a missing
// library, and the extraction rules with a stand-in for the library (no sfArk file can be made
// here): where files go, reuse, progress and status texts, and removal at the end.
#include "banks/SfArk.h"
#include "platform/DynLib.h"
#include "platform/TempDir.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace banks;
namespace fs = std::filesystem;

namespace {

class RecordingView : public ISfArkView
{
  public:
    void Begin(const std::string& source, const std::string& folder) override
    {
        begun.push_back(source + "|" + folder);
    }
    void Progress(int, const std::string& text) override { texts.push_back(text); }
    void End() override { ++ended; }
    void Status(const std::string& text) override { status.push_back(text); }
    std::vector<std::string> begun, texts, status;
    int ended = 0;
};

// Stands in for the library: writes a small SoundFont to the target, or fails with a code.
struct FakeLibrary
{
    static inline void (*progress)(int) = nullptr;
    static inline int calls = 0;
    static inline int failWith = 0;
    static inline fs::path soundFont;
    static int SetCallback(int, void (*cb)(int))
    {
        progress = cb;
        return 1;
    }
    static int Decompress(const char*, const char* target)
    {
        ++calls;
        if (progress) progress(50);
        if (failWith) return 0;
        fs::copy_file(soundFont, target);
        if (progress) progress(100);
        return 1;
    }
    static int GetLastError() { return failWith; }
};
const TSfArkLibrary fakeLibrary{FakeLibrary::SetCallback, FakeLibrary::Decompress, FakeLibrary::GetLastError};

class SfArk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = testsupport::FreshTempDir(
            "sfark-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        testsupport::Sf2Builder b;
        const int s = b.AddSample("Sine", testsupport::Sf2Builder::Sine(100, 20.0));
        const int i = b.AddInstrument("Inst", {testsupport::SampleZone(s)});
        b.AddPreset("Tone", 0, 3, {testsupport::InstZone(i)});
        FakeLibrary::soundFont = b.Write(dir / "inner.sf2");
        FakeLibrary::calls = 0;
        FakeLibrary::failWith = 0;
        SetSfArkView(&view);
        LeaveExtracted() = false;
    }
    void TearDown() override
    {
        SetSfArkView(nullptr);
        SetSfArkLibrary(nullptr);
        ExtractedSf2Files().clear();
        LeaveExtracted() = false;
        platform::DynLib::SetHidden({});
        ::unsetenv("CV_EXE_PATH");
    }
    fs::path Archive(const std::string& name = "Song.sfArk")
    {
        const fs::path p = dir / name;
        std::ofstream(p) << "not really compressed";
        return p;
    }
    fs::path dir;
    RecordingView view;
    TRecordingNoticeSink notices;
};

// The installed library keeps two work buffers when it refuses a file, which the leak checker
// reports; this test stays out of the sanitizer run.
class SfArkLibraryNoSan : public SfArk
{
};

} // namespace

TEST_F(SfArkLibraryNoSan, InstalledLibraryRefusesABrokenFile)
{
    SfArkUnload();
    if (!SfArkLoad()) GTEST_SKIP() << "the sfArk library is not installed";
    const fs::path archive = Archive("Broken.sfArk");
    EXPECT_EQ(sfArk_Decompress(archive.string(), notices), "");
    ASSERT_EQ(view.status.size(), 1u);
    // sfarkxtc reports the same file as "Signature not found", code 3.
    EXPECT_EQ(view.status[0], "sfArk failed with error code: -3");
    EXPECT_EQ(view.ended, 1);
    // The user learns which file failed and why.
    EXPECT_EQ(notices.Boxes(), std::vector<std::string>{"The sfArk file " + archive.string() +
                                                        " could not be extracted: it is not an sfArk file."});
    EXPECT_FALSE(fs::exists(dir / "Broken.sf2"));
    EXPECT_TRUE(ExtractedSf2Files().empty());
    TSf2Riff bank;
    EXPECT_NE(ReadSfArkBank(archive.string(), bank), 0);
}

TEST_F(SfArk, MissingLibrary)
{
    platform::DynLib::SetHidden({"sfArkDLL.dll"});
    SfArkUnload();
    EXPECT_FALSE(SfArkLoad());
    EXPECT_EQ(sfArk_Decompress(Archive().string(), notices), "");
    EXPECT_EQ(notices.Boxes(),
              std::vector<std::string>{"sfArkDLL.dll not found. Cannot decompress sfArk files."});
    auto bank = std::make_shared<TSf2Riff>();
    bank->SetNotices(&notices);
    EXPECT_EQ(ReadSfArkBank(Archive().string(), *bank), -4);
    EXPECT_TRUE(bank->Presets.empty());
}

TEST_F(SfArk, ExtractsPrivatelyReusesAndRemoves)
{
    SetSfArkLibrary(&fakeLibrary);
    const fs::path archive = Archive();
    const std::string extracted = sfArk_Decompress(archive.string(), notices);
    ASSERT_FALSE(extracted.empty());
    EXPECT_TRUE(platform::IsInsidePrivateTemp(extracted)) << extracted;
    EXPECT_EQ(fs::path(extracted).filename(), "Song.sf2");
    EXPECT_FALSE(fs::exists(dir / "Song.sf2"));
    EXPECT_EQ(view.status, std::vector<std::string>{"sfArk done"});
    ASSERT_EQ(view.begun.size(), 1u);
    EXPECT_EQ(view.begun[0], archive.string() + "|" + fs::path(extracted).parent_path().string());
    ASSERT_EQ(view.texts.size(), 3u);
    EXPECT_EQ(view.texts[1], "Decompressing file " + archive.string() + "\ninto folder " +
                                 fs::path(extracted).parent_path().string() + "\n50%");
    EXPECT_EQ(ExtractedSf2Files(), std::vector<std::string>{extracted});

    // A second request uses the extracted file.
    EXPECT_EQ(sfArk_Decompress(archive.string(), notices), extracted);
    EXPECT_EQ(FakeLibrary::calls, 1);

    // The bank reads the extracted SoundFont under its own name.
    auto bank = std::make_shared<TSf2Riff>();
    ASSERT_EQ(ReadSfArkBank(archive.string(), *bank), 0);
    EXPECT_EQ(bank->FileName, extracted);
    bank->FileType = ftSfArk;
    bank->BuildPresets();
    ASSERT_EQ(bank->numPresets, 1);
    EXPECT_EQ(bank->Presets[0].Name, "Tone");

    // At the end only files inside the private folder are deleted.
    const fs::path outside = dir / "keep.sf2";
    std::ofstream(outside) << "x";
    ExtractedSf2Files().push_back(outside.string());
    RemoveExtractedFiles();
    EXPECT_FALSE(fs::exists(extracted));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(ExtractedSf2Files().empty());
}

TEST_F(SfArk, KeptFilesGoBesideTheArchiveAndStay)
{
    SetSfArkLibrary(&fakeLibrary);
    LeaveExtracted() = true;
    const std::string extracted = sfArk_Decompress(Archive().string(), notices);
    EXPECT_EQ(extracted, (dir / "Song.sf2").string());
    RemoveExtractedFiles();
    EXPECT_TRUE(fs::exists(extracted));
    LeaveExtracted() = false;
    // Next time (even with files not kept) the SoundFont beside the archive is read as it is.
    EXPECT_EQ(sfArk_Decompress(Archive().string(), notices), extracted);
    EXPECT_EQ(FakeLibrary::calls, 1);
}

TEST_F(SfArk, ArchiveInTheProgramFolderExtractsIntoTheDataFolder)
{
    // The program folder is not written to; a kept extraction goes where it is found next run.
    SetSfArkLibrary(&fakeLibrary);
    LeaveExtracted() = true;
    ::setenv("CV_EXE_PATH", dir.c_str(), 1);
    ::setenv("CV_DATA_PATH", (dir / "data").c_str(), 1);
    const std::string extracted = sfArk_Decompress(Archive().string(), notices);
    ::unsetenv("CV_DATA_PATH");
    ASSERT_FALSE(extracted.empty());
    EXPECT_EQ(extracted, (dir / "data/Song.sf2").string());
    EXPECT_FALSE(fs::exists(dir / "Song.sf2"));
    fs::remove(extracted);
}

TEST_F(SfArk, FailureLeavesNothing)
{
    SetSfArkLibrary(&fakeLibrary);
    FakeLibrary::failWith = -7;
    EXPECT_EQ(sfArk_Decompress(Archive().string(), notices), "");
    EXPECT_EQ(view.status, std::vector<std::string>{"sfArk failed with error code: -7"});
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(notices.Boxes(), std::vector<std::string>{"The sfArk file " + Archive().string() +
                                                        " could not be extracted: its compressed data is damaged."});
    EXPECT_FALSE(fs::exists(dir / "Song.sf2"));
    EXPECT_TRUE(ExtractedSf2Files().empty());
    // A second try runs the library again: no partial file was left to be reused.
    FakeLibrary::failWith = 0;
    EXPECT_FALSE(sfArk_Decompress(Archive().string(), notices).empty());
    EXPECT_EQ(FakeLibrary::calls, 2);
    RemoveExtractedFiles();
}
