// The running program keeps the user's work: an arrangement opened in the real main window and
// saved unchanged is written back key for key; a change of each kind made through the window's own
// controls shows "*", makes a close ask, and changes exactly its own keys in the saved file.
#include "main_form_fixture.h"

#include "banks/ui/PresetsDlg.h"
#include "mainwindow/ArrFormat.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/AssignWindows.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "playback/ui/SynthForm.h"
#include "song/Common.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>

#include <map>

using namespace mainwindow::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

// Path of the SoundFont that the fixture arrangement names for each of its tracks. When it is
// absent the whole fixture is skipped.
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

// Loads an ini file into a map ordered by section and then key, so two saves compare equal even if
// the writer puts sections or keys in another order. A key that came twice in a section would keep
// its last value.
KeyValues ReadKeys(const std::string& file)
{
    KeyValues keys;
    const platform::MemIniFile ini(file);
    for (const std::string& section : ini.ReadSections())
        for (const auto& [key, value] : ini.ReadSectionPairs(section))
            keys[{section, key}] = value;
    return keys;
}

// "[section] key" of every key whose value differs, is added or is gone.
std::vector<std::string> Differences(const KeyValues& a, const KeyValues& b)
{
    std::vector<std::string> out;
    // This pass finds the keys of the old state that changed or vanished.
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || it->second != v) out.push_back("[" + k.first + "] " + k.second);
    }
    // This pass reports just the keys that are new in b. A changed key exists on both sides and
    // was listed above, so it does not appear twice.
    for (const auto& [k, v] : b)
        if (!a.count(k)) out.push_back("[" + k.first + "] " + k.second);
    return out;
}

// A song of three tracks: tempo, a piano on channel 0 with program 5, drums on channel 9.
std::string WriteSong(const fs::path& dir)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000).TimeSig(0, 4, 2);
    auto& piano = smf.AddTrack().TrackName(0, "Piano").Program(0, 0, 5);
    // Times are relative to the event before: a note lasts 96 ticks and the next starts 288 later,
    // so bar n begins at tick 384 * n. The markers of the arrangement, 384 and 768, therefore fall
    // on starts of bars inside the song.
    for (int bar = 0; bar < 8; ++bar)
        piano.NoteOn(bar == 0 ? 0 : 288, 0, 60 + bar, 100).NoteOff(96, 0, 60 + bar);
    smf.AddTrack()
        .TrackName(0, "Drums")
        .NoteOn(0, 9, 36, 100)
        .NoteOff(48, 9, 36)
        .NoteOn(1488, 9, 38, 90)
        .NoteOff(48, 9, 38);
    const std::string midi = (dir / "song.mid").string();
    smf.Write(midi);
    return midi;
}

// An arrangement with a value other than the default for every kind the format stores, in the
// form the writer gives it.
std::string FixtureText(const std::string& midi)
{
    // Builds 32 entries, one per channel: "0,2" gives channel 1 bus 2, and the 30 that follow are
    // 0.
    std::string buses = "0,2";
    for (int c = 2; c < 32; ++c)
        buses += ",0";
    std::string reverb = "Default=60,70,2,1\n";
    // Channel 1 alone gets reverb values of its own; a writer that mixed up channels or wrote the
    // default for all of them would show up in the comparison.
    for (int c = 0; c < 32; ++c)
        reverb += "Chnl " + std::to_string(c) + "=" + (c == 1 ? "30,40,1,1" : "60,70,2,0") + "\n";
    // The version is taken from the running program, because a save writes the current one. A
    // fixed text here would appear as a changed key after each version step.
    const std::string version = mainwindow::VersionWithoutDots(song::ProgramVersion);
    return "[File]\nVersion=" + version + "\nVersion2=" + song::ProgramVersion +
           "\nSplit tracks=6\nRearrange split tracks=0\nHas midi data=0\n"
           "[Arrangement]\nNum Audio Tracks=0\nNum Layer Tracks=0\nMidi file=" +
           midi +
           "\nPlay Tracks=,1,1,0\nActive Tracks=,1,1,1\nTracks order=1,2,3\nMidiChnl to VSTBus=" + buses +
           "\nTrack 1 LockPresetLive=0\nTrack 1 Sf2 Prog=" + std::string(kBank) +
           ">0:0\nTrack 1 extras=127,0,0,0,0,1,-1,255,0,1000,0,\nTrack 1 Ignore Bank Numbers=0\n"
           "Track 2 LockPresetLive=1\nTrack 2 Sf2 Prog=" +
           std::string(kBank) +
           ">0:7\nTrack 2 extras=64,-20,2,51,3,1,-1,200,0,1000,-593,\nTrack 2 Ignore Bank Numbers=1\n"
           "Track 3 LockPresetLive=0\nTrack 3 Sf2 Prog=" +
           std::string(kBank) +
           ">128:0\nTrack 3 extras=127,10,0,0,0,1,-1,255,0,1000,0,\nTrack 3 Ignore Bank Numbers=0\n"
           "Left Volume 2=0.85\nRight Volume 2=0.9\nLeft Volume=85\nRight Volume=90\nSync LR Vol=0\n"
           "Sync LR Vol mode=0\nLog Vol mode=1\nMixer state=2\nBMP factor=1069547520\nSelected track=3\n"
           "Tuning scale=Pythagorean\nTuning root key=2\n"
           "[Pitch Shifting Method]\nTrack2=1\nTrack3=2\n"
           "[Track names]\n1=Conductor\n2=Lead piano\n3=Kit\n"
           "[Pan spread]\nTrack 1=0,100,100,0\nTrack 2=1,75,125,1\nTrack 3=0,100,100,0\n"
           "[VST Effects]\nBypass all=1\n"
           "[VST Main X Effects]\nUse mode=2\n"
           "[VST Bus2 Effects]\nDelay(1)=/usr/lib/lxvst/none.so?1?0?0?0?0?0\n"
           "[Pianoroll Markers]\nVerse=384\nChorus=768\nStart at=Verse\nStop at=Chorus\n"
           "[Pianoroll]\nMelodic scale=Dorian\nKey signature=3\n"
           "[PianoRoll]\nHorizontal position=40\nVertical position=12\n"
           "[Play region]\nUse markers=1\nStart at=2,1\nStop at=5,2\nLoop=1\nLoop count=3\nLoop continue=1\n"
           "Loop start pos=0\n"
           "[Options]\nMax polyphony=250\nNew note turns off=1\n"
           "[Metronome]\nStatus=1\nVolume=7\n"
           "[BPM Auto]\nCount=2\n0=1.20;0\n1=0.90;384\n"
           "[MainVolL Auto]\nCount=1\n0=80;192\n"
           "[Reveerb]\nMain amount=40\nMain room width=50\nMain room size=2\nMain enabled=1\n" +
           reverb + "[Equalizer10]\nChnl 9=1,2,3,0,0,0,0,0,-2,-3,1\n";
}

// Opens the fixture arrangement in a real main window and keeps the key values of the last save,
// against which the next save is compared.
class ArrangementRoundTrip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs; resetting the
        // empty form pointer does nothing then.
        if (!fs::exists(kBank)) GTEST_SKIP() << "no GM SoundFont installed";
        tree.WriteIni(std::string("[Files]\nDefault SoundFont=") + kBank + "\n[Options]\nCurrent page=3\n");
        form = tree.Create();
        transport = InstallTransport(*form);
        // The song has to exist before the arrangement is written, since its path goes into the
        // "Midi file" key and the arrangement loads it from there.
        midi = WriteSong(tree.root);
        arr = tree.Folder("arr") + "song.c2arr";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the window reads it.
        std::ofstream(arr) << FixtureText(midi);
        form->show();
        // Runs the event loop for a while so that the window's start-up work is over before the
        // arrangement is opened.
        platform::qt::PumpFor(350);
        form->MsgOpenAtomFile(QString::fromStdString(arr));
        platform::qt::PumpFor(50);
        panel = playback::ui::SynthForm;
        // A fatal failure in SetUp also prevents the test body, so the test may use panel and the
        // three tracks without checking again.
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(form->ArrFilename, arr);
        ASSERT_EQ(song::NumTracks, 3);
    }
    void TearDown() override
    {
        // Destroys the window while the other members, the file tree among them, still exist.
        form.reset();
    }

    // Saves with the toolbar button and returns what changed since the last save. The track that
    // has the focus is saved as "Selected track" and moves with the commands: it is left out.
    std::vector<std::string> SaveAndDiff()
    {
        // The click runs the save before it returns, so the file can be read back on the next
        // line.
        form->Ui().btnSaveArr->click();
        KeyValues now = ReadKeys(arr);
        auto diff = Differences(saved, now);
        std::erase(diff, "[Arrangement] Selected track");
        // Gives the result one fixed order. Expected lists must be sorted the same way, for
        // instance "Left Volume" before "Left Volume 2".
        std::sort(diff.begin(), diff.end());
        // The new state becomes the baseline only after the comparison, so each call reports just
        // what happened since the call before.
        saved = std::move(now);
        return diff;
    }
    // The star stands directly after the file name, ahead of the "(=.mid)" part, so the search
    // includes the name.
    bool ArrangementMarked() const { return form->windowTitle().contains("song.c2arr*"); }
    QAction* MenuItem(QMenu* menu, const char* name) const
    {
        return menu->findChild<QAction*>(name) ?: Find(name);
    }
    // Searches all descendants of the window by object name and gives null when none matches.
    QAction* Find(const char* name) const { return form->findChild<QAction*>(name); }

    // Declared before form, so it outlives the window even when TearDown is not what destroys it.
    MainFormTree tree{"arrangement_roundtrip"};
    std::string midi, arr;
    std::unique_ptr<TMainForm> form;
    TTransport* transport = nullptr;
    playback::ui::TSynthForm* panel = nullptr;
    // Key values at the last save. The test fills it from the file before the first save; left
    // empty, every key would count as added.
    KeyValues saved;
};

TEST_F(ArrangementRoundTrip, UnchangedSaveKeepsEveryKeyAndEachChangeOnlyItsOwn)
{
    // Opened: the caption names the arrangement and the panel shows the stored values.
    EXPECT_EQ(form->windowTitle().toStdString(),
              "Corvalune2 [Version " + song::ProgramVersion + "] - song.c2arr (=.mid)");
    EXPECT_EQ(panel->cbStartFromMarker->currentText(), "Verse");
    EXPECT_EQ(panel->cbStopAtMarker->currentText(), "Chorus");
    // The file stores the factor as the bits of a 32-bit float: 1069547520 is 0x3FC00000, which is
    // 1.5.
    EXPECT_DOUBLE_EQ(panel->edBPM->value(), 1.5);
    // Stored on the -96 dB scale: the bars show decibels.
    EXPECT_DOUBLE_EQ(panel->CurrentVolL, 0.85);
    EXPECT_DOUBLE_EQ(panel->CurrentVolR, 0.9);
    // 20 * log10(0.85) is about -1.41 dB and the bar counts tenths of a decibel, hence -14.
    EXPECT_EQ(panel->sbVolumeL->value(), -14);
    EXPECT_TRUE(panel->cbLoop->isChecked());
    EXPECT_EQ(panel->LoopCount(), 3);
    // The last number in the "Track 2 extras" line. Tracks are counted from 1, so index 2 is the
    // piano.
    EXPECT_EQ(song::Tracks[2].NewVolDB, -593);

    // Saved unchanged: every key and value as read, except the effect whose plug-in is not
    // installed (it was not loaded, so no slot holds it any more).
    const KeyValues fixture = ReadKeys(arr);
    // The file as written by hand is the baseline for the first save.
    saved = fixture;
    EXPECT_EQ(SaveAndDiff(), std::vector<std::string>{"[VST Bus2 Effects] Delay(1)"});
    EXPECT_EQ(form->windowTitle().indexOf('*'), -1);
    EXPECT_EQ(form->Ui().StatusPanels[0]->text().toStdString(), "Saved arrangement " + arr);
    // The track in focus is the one stored.
    EXPECT_EQ(form->Grid()->GetFocusedTrack(), 3);

    TTracksGrid* grid = form->Grid();
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    // Replaces the name prompt by a fixed answer, so that renaming does not wait for a user.
    grid->askTrackName = [](const std::string&) { return std::optional<std::string>("Bass line"); };
    // One edit and the keys it may touch. The keys are compared as a whole list, so one key too
    // many fails just as a missing one does.
    struct Case
    {
        const char* kind;
        std::function<void()> change;
        std::vector<std::string> keys;
    };
    // The cases share one document and run in this order, each starting from the save of the one
    // before. An edit has to differ from the stored value or nothing would be marked. The volume
    // case lists two keys because the level is stored twice, as 85 and as 0.85; the right side
    // stays put as "Sync LR Vol" is 0.
    const std::vector<Case> cases = {
        {"play state",
         [&] {
             // Track 2 is stored as playing, the second 1 in ",1,1,0", so the command has a state
             // to change.
             grid->SetTracksInfoGridRow(2);
             Find("MuteTracks")->trigger();
         },
         {"[Arrangement] Play Tracks"}},
        {"sound source",
         [&] {
             grid->SetTracksInfoGridRow(2);
             grid->HeaderButton("btnSelPreset")->click();
             banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg();
             // Inside a lambda a fatal assertion leaves only the lambda; the loop goes on and its
             // own checks fail as well.
             ASSERT_NE(picker, nullptr);
             const auto lines = picker->ListBox->findItems("012", Qt::MatchContains);
             ASSERT_FALSE(lines.isEmpty());
             picker->ListBox->setCurrentItem(lines.front());
             // Setting the current item is not a click, so the click handler is called directly to
             // apply the choice.
             picker->ListBoxClick();
             picker->hide();
         },
         {"[Arrangement] Track 2 Sf2 Prog"}},
        {"name",
         [&] {
             grid->SetTracksInfoGridRow(2);
             grid->RenameTrackClick();
         },
         {"[Track names] 2"}},
        {"pitch method",
         [&] {
             grid->SetTracksInfoGridRow(3);
             // Track 3 is stored with method 2; the first menu entry has to give another one for
             // the key to change.
             grid->HeaderButton("btnPSM")->menu()->actions()[0]->trigger();
         },
         {"[Pitch Shifting Method] Track3"}},
        {"mixer view", [&] { Find("TrackVolume1")->trigger(); }, {"[Arrangement] Mixer state"}},
        {"polyphony",
         [&] {
             // Entries are found by their text. If none reads "512" nothing is triggered, and the
             // check for the star reports it.
             for (QAction* a : form->findChild<QMenu*>("pmPolyphony")->actions())
                 if (a->text() == "512") a->trigger();
         },
         {"[Options] Max polyphony"}},
        {"tempo factor", [&] { panel->edBPM->setValue(1.25); }, {"[Arrangement] BMP factor"}},
        {"volume",
         [&] { panel->sbVolumeL->setValue(-30); },
         {"[Arrangement] Left Volume", "[Arrangement] Left Volume 2"}},
        {"range", [&] { panel->cbStopAtMarker->setCurrentIndex(0); }, {"[Pianoroll Markers] Stop at"}},
        {"loop", [&] { panel->cbLoop->click(); }, {"[Play region] Loop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.change();
        EXPECT_TRUE(ArrangementMarked()) << form->windowTitle().toStdString();
        {
            // Cancel must stop the close and leave the edit unsaved, since the save below still
            // has to find it. The block ends the scripted answers before that save.
            ScriptedAnswers answers({Answer::Cancel});
            // Empties the record of shown messages, so that entry 0 below is the question of this
            // case.
            MessageBoxes::ClearShown();
            EXPECT_FALSE(form->FormCloseQuery());
            ASSERT_FALSE(MessageBoxes::Shown().empty());
            EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(), "Save arrangement " + arr + "?");
        }
        // Saving writes the edit and clears the mark, which gives the next case an unmarked start.
        EXPECT_EQ(SaveAndDiff(), c.keys);
        EXPECT_FALSE(ArrangementMarked());
    }

    // A colour lives in the settings file: the arrangement stays as it is.
    grid->askTrackColor = [](const QColor&) { return std::optional<QColor>(QColor(0x10, 0x20, 0x30)); };
    grid->SetTracksInfoGridRow(2);
    grid->HeaderButton("btnTrackColor")->click();
    EXPECT_FALSE(ArrangementMarked());
    // The colour is written blue, green, red: 0x10, 0x20, 0x30 becomes "302010".
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Track Colors", "Track2", ""), "302010");
    EXPECT_EQ(SaveAndDiff(), std::vector<std::string>{});
}

} // namespace
