// The program's open commands, wired as the program wires them, given what is no song: a pipe, a
// device, a folder, a link loop, an arrangement of random bytes or one whose MIDI file is a pipe.
// Each answers at once with a message naming the file and the reason, and the song that was open
// stays; a damaged song is read as far as it goes, with a warning.
#include "ShellWindows.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/ui/transport_fixture.h"
#include "support/SmfBuilder.h"

#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::qt::MessageBoxes;

namespace {

class HostileFiles : public TransportFixture
{
  protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        if (IsSkipped()) return;
        OpenDemo();
        demo = form->MidiFileName;
        shell = InstallShellWindows(*form, tree->env, nullptr);
        ASSERT_TRUE(shell);
        ASSERT_EQ(form->Hooks().openFile(true), 0);
        dir = tree->root / "files";
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        platform::qt::PumpFor(50); // what the last open posted runs while the windows are there
        shell.reset();
        TransportFixture::TearDown();
    }
    std::string P(const char* name) const { return (dir / name).string(); }

    // The boxes one open showed.
    std::vector<std::string> Open(const std::string& file, bool asArrangement)
    {
        MessageBoxes::ClearShown();
        if (asArrangement)
            mainwindow::OpenArrangementFromMenu(file); // an entry of the recent lists
        else
            mainwindow::OpenChosenFile(file, ""); // the open dialog's choice
        std::vector<std::string> texts;
        for (const auto& box : MessageBoxes::Shown())
            texts.push_back(box.text.toStdString());
        return texts;
    }

    std::shared_ptr<ShellWindows> shell;
    std::string demo;
    fs::path dir;
};

bool Contains(const std::vector<std::string>& texts, const std::string& a, const std::string& b)
{
    for (const auto& t : texts)
        if (t.find(a) != std::string::npos && t.find(b) != std::string::npos) return true;
    return false;
}

} // namespace

TEST_F(HostileFiles, EveryOpenAnswersWithTheReasonAndKeepsTheSong)
{
    ASSERT_EQ(::mkfifo(P("pipe.mid").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(P("pipe.c2arr").c_str(), 0600), 0);
    fs::create_directory(P("folder.mid"));
    fs::create_symlink(P("loop.mid"), P("loop.mid"));
    std::ofstream(P("random.c2arr"), std::ios::binary) << std::string("\x8F\x01\xE3rubbish\x7F\x00zz", 14);
    std::ofstream(P("piped.c2arr")) << "[Arrangement]\nMidi file=" << P("pipe.mid") << "\n";
    const int tracksBefore = song::NumTracks;
    const std::string notRegular = "not a regular file";
    const struct Case
    {
        std::string file;
        bool asArrangement;
        std::string reason;
    } cases[] = {
        {P("pipe.mid"), false, notRegular},
        {"/dev/zero", false, notRegular},
        {"/dev/null", false, notRegular},
        {P("folder.mid"), false, notRegular},
        {P("loop.mid"), false, "too many levels of symbolic links"},
        {P("pipe.mid"), true, notRegular},
        {P("pipe.c2arr"), true, notRegular},
        {P("random.c2arr"), true, "Not an arrangement file"},
        {P("piped.c2arr"), true, "Its MIDI file " + P("pipe.mid") + ": " + notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.asArrangement ? " (recent list)" : " (open dialog)"));
        const auto boxes = Open(c.file, c.asArrangement);
        EXPECT_TRUE(Contains(boxes, c.file, c.reason)) << (boxes.empty() ? "no box" : boxes.front());
        EXPECT_EQ(form->MidiFileName, demo);
        EXPECT_EQ(song::NumTracks, tracksBefore);
    }
    EXPECT_TRUE(fs::is_fifo(P("pipe.mid")));
}

TEST_F(HostileFiles, DamagedSongsAreReadAsFarAsTheyGoWithAWarning)
{
    // A chunk of an unknown kind before the first track is passed over: the song is there.
    testsupport::SmfBuilder odd(1, 96);
    odd.AddTrack().Program(0, 0, 5).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    odd.ExtraChunk(0, "XFIH", {1, 2, 3, 4, 5});
    const std::string unknownChunk = odd.Write(dir / "unknown-chunk.mid").string();
    EXPECT_TRUE(Open(unknownChunk, false).empty());
    EXPECT_EQ(form->MidiFileName, unknownChunk);
    int notes = 0;
    for (int t = 1; t <= song::NumTracks; ++t)
        notes += song::Tracks[t].NumNotes;
    EXPECT_EQ(notes, 1);

    // A file cut short warns as the tools do.
    testsupport::SmfBuilder whole(1, 96);
    whole.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    auto bytes = whole.Build();
    bytes.resize(13);
    testsupport::WriteBytes(dir / "cut.mid", bytes);
    const auto boxes = Open(P("cut.mid"), false);
    EXPECT_TRUE(Contains(boxes, P("cut.mid"), "truncated at byte 13"))
        << (boxes.empty() ? "no box" : boxes.front());
}
