// The files a render writes: every format (and the files per channel) is written beside its name
// and put in place only when complete, so the file that was there stays whole while a render runs
// and after one fails; a file that fails is named once with the system's reason; a song of years
// is refused before anything is written.
#include "engine/OutputFiles.h"
#include "engine/encoders/EncodedOut.h"
#include "platform/FileAccess.h"
#include "render_fixture.h"
#include "support/FileSizeLimit.h"

#include <set>

using namespace rendertest;
namespace fs = std::filesystem;

namespace {

// A song of notes on channels 0 and 1, one a second.
fs::path Song(const fs::path& dir, const std::string& name, int seconds)
{
    SmfBuilder smf(1, 96);
    for (int channel : {0, 1}) {
        auto& track = smf.AddTrack();
        for (int i = 0; i < seconds; ++i)
            track.NoteOn(0, channel, 60 + channel, 100).NoteOff(192, channel, 60 + channel);
    }
    return smf.Write(dir / name);
}

std::vector<fs::path> Partials(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (platform::IsPartialFileName(e.path().filename().string())) found.push_back(e.path());
    return found;
}

bool Waited(const std::function<bool()>& done)
{
    for (int i = 0; i < 30000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

struct FormatCase
{
    const char* label;
    int type; // AudioFileType
    bool channelFiles;
};

const FormatCase kFormats[] = {
    {"wav", engine::FileWav, false},   {"wav per channel", engine::FileWav, true},
    {"mp3", engine::FileMp3, false},   {"ogg", engine::FileOgg, false},
    {"flac", engine::FileFlac, false}, {"ape", engine::FileApe, false},
    {"wma", engine::FileWma, false},   {"m4a", engine::FileMp4, false},
};

// A render of the case's format to dir/<prefix>-<type>.wav (the writers put their extension).
engine::RenderOptions OptionsFor(const FormatCase& c, const fs::path& dir, const std::string& prefix)
{
    engine::RenderOptions o;
    o.audioFileType = c.type;
    o.separateChannelFiles = c.channelFiles;
    o.outAudioFileName = (dir / (prefix + "-" + std::to_string(c.type) + ".wav")).string();
    return o;
}

} // namespace

TEST(RenderFiles, TheFileThatWasThereStaysUntilTheNewOneIsComplete)
{
    const auto dir = testsupport::FreshTempDir("render_files_replace");
    auto bank = DcBank(dir);
    RunHost host(bank);
    const fs::path shortSong = Song(dir, "short.mid", 2), longSong = Song(dir, "long.mid", 3600);
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.label);
        if (!engine::EncoderAvailable(engine::AudioFileKind(c.type))) continue;
        const engine::RenderOptions o = OptionsFor(c, dir, "out");
        // A first render leaves files to keep.
        LoadSong(shortSong, bank);
        engine::TRender* r = StartRun(o, host);
        WaitRun(r);
        const std::vector<std::string> names = r->OutputFileNames();
        engine::TRender::WaitAndFree(r);
        ASSERT_EQ(names.size(), c.channelFiles ? 2u : 1u);
        std::vector<testsupport::Bytes> old;
        for (const auto& n : names)
            old.push_back(testsupport::ReadBytes(n));

        // While the next one runs, its bytes go beside the files, which stay as they were.
        LoadSong(longSong, bank);
        r = StartRun(o, host);
        EXPECT_TRUE(Waited([&] {
            std::uintmax_t written = 0;
            for (const auto& p : Partials(dir))
                written += fs::file_size(p);
            return written > 64 * 1024;
        }));
        EXPECT_EQ(Partials(dir).size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(testsupport::ReadBytes(names[i]), old[i]) << names[i];
        r->Stop(); // the part rendered so far is kept: complete files in place of the old ones
        WaitRun(r);
        engine::TRender::WaitAndFree(r);
        EXPECT_TRUE(Partials(dir).empty());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_NE(testsupport::ReadBytes(names[i]), old[i]) << names[i];
    }
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
}

TEST(RenderFiles, AFileThatCannotBeWrittenIsNamedOnceWithItsReason)
{
    const auto dir = testsupport::FreshTempDir("render_files_full");
    auto bank = DcBank(dir);
    RunHost host(bank);
    const fs::path song = Song(dir, "song.mid", 60);
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.label);
        if (!engine::EncoderAvailable(engine::AudioFileKind(c.type))) continue;
        const engine::RenderOptions o = OptionsFor(c, dir, "full");
        LoadSong(song, bank);
        host.boxes.clear();
        std::vector<std::string> names;
        {
            testsupport::FileSizeLimit limit(48 * 1024);
            engine::TRender* r = StartRun(o, host);
            WaitRun(r);
            names = r->OutputFileNames();
            engine::TRender::WaitAndFree(r);
        }
        ASSERT_FALSE(names.empty());
        // One box per file that failed (not one from the writer and another from the run), with
        // the file's name and the system's reason.
        ASSERT_FALSE(host.boxes.empty());
        std::set<std::string> named;
        for (const std::string& box : host.boxes) {
            EXPECT_EQ(box.rfind("Could not write the output file ", 0), 0u) << box;
            EXPECT_NE(box.find(": file too large"), std::string::npos) << box;
            for (const auto& n : names)
                if (box.find(n + ":") != std::string::npos) named.insert(n);
        }
        EXPECT_EQ(named.size(), host.boxes.size());
        for (const auto& n : names)
            EXPECT_FALSE(fs::exists(n)) << n;
        EXPECT_TRUE(Partials(dir).empty());
    }
}

TEST(RenderFiles, ASongOfYearsIsRefusedBeforeAnythingIsWritten)
{
    const auto dir = testsupport::FreshTempDir("render_files_years");
    auto bank = DcBank(dir);
    RunHost host(bank);
    // One note 0x0FFFFFFF quarter notes in, at the slowest tempo and one tick per quarter.
    SmfBuilder smf(0, 1);
    smf.AddTrack().Tempo(0, 0xFFFFFF).Raw({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
    LoadSong(smf.Write(dir / "years.mid"), bank);
    engine::RenderOptions o;
    o.outAudioFileName = (dir / "years.wav").string();
    engine::TRender* r = StartRun(o, host);
    WaitRun(r);
    EXPECT_EQ(r->PlayMode.load(), engine::PlayModes::NotPlaying);
    engine::TRender::WaitAndFree(r);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].find("Songs longer than 24 hours are not played."), std::string::npos)
        << host.boxes[0];
    EXPECT_FALSE(fs::exists(dir / "years.wav"));
    EXPECT_TRUE(Partials(dir).empty());
}
