// A real multi-track file edited through the editors and saved: independent readers (mido,
// midicsv) see the pasted and stretched notes, the new tempo and the new signatures.
#include "../track_checks.h"
#include "editors_fixture.h"

#include "support/RunCommand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <map>
#include <set>
#include <sstream>

using editortest::TrackIsConsistent;
using song::Tracks;

namespace {

constexpr const char* kSong = "/usr/share/planetblupi/music/music001.mid";

// Every note-on of the song as "time key" lines, sorted.
std::multiset<std::string> NotesInSong()
{
    // A multiset, so two notes of the same key at the same tick count twice and losing one of them
    // shows.
    std::multiset<std::string> notes;
    for (int t = 1; t <= song::NumMidiTracks; ++t)
        for (const auto& e : Tracks[t].Data)
            if (e.IsNoteOn() && e.Vel > 0)
                notes.insert(std::to_string(e.When) + " " + std::to_string(e.Note));
    return notes;
}

} // namespace

// The edits run in a fixed order: paste, stretch, then signatures. The signatures come last so
// that bar 5 is measured on the stretched song. The notes in memory are then compared with what
// the other readers find in the saved file.
TEST_F(EditorsTest, EditedRealSongReadsBackInOtherReaders)
{
    if (!std::filesystem::exists(kSong) || !std::filesystem::exists("/usr/bin/midicsv"))
        GTEST_SKIP() << "needs planetblupi-music-midi and midicsv";
    MakeForm();
    newEvent_ = std::make_unique<editors::ui::TNewEventFrm>(mainwindow::Document());
    const std::string file = (dir_ / "song.mid").string();
    // The test works on a copy in its own folder, so the installed song is not written to.
    std::filesystem::copy_file(kSong, file);
    ASSERT_EQ(mainwindow::OpenMidiFile(file, true), 0);
    mainwindow::SongFiles.MidiFileName = file;
    mainwindow::SongFiles.Loading = false;
    form_->SongOpened();
    auto& roll = *form_;
    const int ppqn = song::MidiIO->PPQN;
    // Read before the stretch; the expected tempo in the saved file is worked out from it.
    const int32_t tempo = Tracks[1].Data[FirstOf(1, song::evMeta, song::metaTempo)].Tempo;

    // Three notes of the second track into buffer 2, pasted into the third in insert mode.
    roll.SelectTrack(2);
    int picked = 0;
    // The counter moves at note-ons alone, because && skips picked++ for other events. The first
    // three note-ons see 0, 1 and 2 and are selected; the fourth sees 3 and is not. The assignment
    // also clears any earlier selection.
    for (auto& e : Tracks[2].Data)
        e.Selected = e.IsNoteOn() && picked++ < 3;
    // The array counts from 0, so rbBuf[1] and events[1] are buffer 2.
    roll.rbBuf[1]->click();
    roll.btnCopyNowClick();
    ASSERT_EQ(roll.Buffers.events[1].size(), 3u);
    roll.SelectTrack(3);
    const int notesBefore = editors::CountNotes(Tracks[3].Data);
    // Eight quarter notes from the start, written in PPQN because the file decides the resolution.
    roll.SetCursorPos(static_cast<uint32_t>(ppqn * 8));
    roll.BufferNr = 1;
    roll.Paste1Click();
    auto& paste = *roll.PastePosForm;
    ASSERT_TRUE(paste.rbBuf2->isChecked());
    paste.cbInsert->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called by hand. The same goes for
    // the other click handlers below.
    paste.cbInsertClick();
    paste.btnOKClick();
    paste.btnCancelClick();
    ASSERT_EQ(editors::CountNotes(Tracks[3].Data), notesBefore + 3);

    // Everything stretched by 1.5 with the tempos.
    roll.edStretchAmount->setText("1.5");
    roll.cbStretchAll->setChecked(true);
    roll.cbStretchAllClick();
    // With this on, the tempo values are divided by the stretch amount: notes lie 1.5 times
    // further apart in ticks but play at the same moments.
    roll.cbChangedBPM->setChecked(true);
    roll.btnApplyStretchClick();

    // A key and a time signature through the dialog on track 1, at bar 5.
    auto& dialog = *newEvent_;
    dialog.Prepare(1, {5, 1, 0});
    dialog.PageControl1->setCurrentIndex(3);
    dialog.cbKey->setCurrentIndex(2); // D major: two sharps
    dialog.rbTempoClick(dialog.rbKeySign);
    dialog.btnAddClick();
    // Each added event gets a fresh Prepare, which puts the dialog back on track 1 at bar 5, beat
    // 1.
    dialog.Prepare(1, {5, 1, 0});
    dialog.PageControl1->setCurrentIndex(3);
    dialog.spedTimeSign1->setValue(3);
    dialog.cbTimeSign2->setCurrentIndex(2); // quarters
    dialog.rbTempoClick(dialog.rbTimeSign);
    dialog.btnAddClick();
    for (int t = 1; t <= song::NumMidiTracks; ++t)
        ASSERT_TRUE(TrackIsConsistent(Tracks[t].Data)) << t;

    // Taken from memory before saving, so the file is checked against the edited song.
    const std::multiset<std::string> expected = NotesInSong();
    std::string saved = (dir_ / "edited.mid").string();
    song::MidiIO->SaveFile(saved, false, false);

    // The script adds up the delta times to get absolute ticks and prints one line per event. For
    // each channel and key it counts the notes still sounding: a note-off without a start prints
    // "unpaired", and a count left over at the end of a track prints "open".
    const std::string mido =
        "/usr/bin/python3 -c \"import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "for t in m.tracks:\n"
        "    now = 0; on = {}\n"
        "    for e in t:\n"
        "        now += e.time\n"
        "        if e.type == 'note_on' and e.velocity > 0:\n"
        "            print('note', now, e.note); on[(e.channel, e.note)] = on.get((e.channel, e.note), 0) + "
        "1\n"
        "        elif e.type in ('note_off', 'note_on'):\n"
        "            k = (e.channel, e.note)\n"
        "            if on.get(k, 0) < 1: print('unpaired', now, e.note)\n"
        "            else: on[k] -= 1\n"
        "        elif e.type == 'set_tempo': print('tempo', now, e.tempo)\n"
        "        elif e.type == 'time_signature': print('timesig', now, e.numerator, e.denominator, "
        "e.clocks_per_click, e.notated_32nd_notes_per_beat)\n"
        "        elif e.type == 'key_signature': print('key', now, e.key)\n"
        "    for k, n in on.items():\n"
        "        if n: print('open', k)\n"
        "\" ";
    int status = 0;
    const std::string out = testsupport::RunCommand(mido + saved, &status);
    ASSERT_EQ(status, 0) << out;
    std::multiset<std::string> notes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 asks whether the line starts with the word.
        EXPECT_EQ(line.rfind("unpaired", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("open", 0), std::string::npos) << line;
        // Cutting the five characters of "note " leaves "time key", the same form NotesInSong
        // produces.
        if (line.rfind("note ", 0) == 0) notes.insert(line.substr(5));
    }
    EXPECT_EQ(notes, expected);
    // Microseconds per quarter shrink as the music gets faster: 500000 would become 333333.
    const int32_t stretched = static_cast<int32_t>(std::nearbyint(tempo / 1.5));
    EXPECT_NE(out.find("tempo 0 " + std::to_string(stretched)), std::string::npos) << out;
    const uint32_t bar5 = song::MidiIO->GetWhenFromBarBeat(5.0, 1.0);
    // mido gives the denominator as 4; midicsv below gives the stored power of two, so the same
    // signature reads 3, 2 there.
    EXPECT_NE(out.find("timesig " + std::to_string(bar5) + " 3 4 24 8"), std::string::npos) << out;
    EXPECT_NE(out.find("key " + std::to_string(bar5) + " D"), std::string::npos) << out;

    const std::string csv = testsupport::RunCommand("/usr/bin/midicsv " + saved, &status);
    ASSERT_EQ(status, 0) << csv;
    EXPECT_NE(csv.find(", Tempo, " + std::to_string(stretched)), std::string::npos);
    EXPECT_NE(csv.find(std::to_string(bar5) + ", Time_signature, 3, 2, 24, 8"), std::string::npos)
        << csv.substr(0, 2000);
    // midicsv writes the key as its number of sharps, so D major is 2.
    EXPECT_NE(csv.find(std::to_string(bar5) + ", Key_signature, 2, \"major\""), std::string::npos);
}
