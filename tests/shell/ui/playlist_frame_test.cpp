// The favourites frame: its list file, editing the list, and batches against a fake main window.
#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "shell_fixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <set>

#include <sys/stat.h>

using namespace shell::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
namespace fs = std::filesystem;

namespace {

struct FrameFixture : ::testing::Test
{
    void SetUp() override
    {
        tree = std::make_unique<ShellTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (int i = 1; i <= 5; ++i)
            songs.push_back(tree->Touch("songs/" + std::to_string(i) + ".mid"));
        frame = std::make_unique<TPlaylistFrame>(main, tree->folders);
        main.frame = frame.get();
    }
    std::vector<std::string> ListEntries() const { return frame->Entries(); }
    void Fill()
    {
        for (const auto& s : songs)
            frame->AppendToPlaylist(s);
    }

    std::unique_ptr<ShellTree> tree;
    FakeShellMain main;
    std::unique_ptr<TPlaylistFrame> frame;
    std::vector<std::string> songs;
};

std::string Bytes(const std::string& file)
{
    std::string s;
    platform::ReadWholeFile(file, s);
    return s;
}

} // namespace

TEST_F(FrameFixture, LoadingKeepsMissingEntriesAndTheEncoding)
{
    // UTF-8 with a mark, one entry whose file is not there (a drive not mounted): it stays in the
    // list, shown as missing, without a question, and the file is left as it is.
    const std::string list = tree->P("app/mine.playlist");
    const std::string text = "\xEF\xBB\xBF" + songs[0] + "\r\n/gone/x.mid\r\n" + songs[1] + "\r\n";
    std::ofstream(list, std::ios::binary) << text;
    platform::qt::ScriptedAnswers answers;
    answers.AddFile(QString::fromStdString(list));
    frame->btnOpenListClick(true);
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{songs[0], "/gone/x.mid", songs[1]}));
    EXPECT_TRUE(MessageBoxes::Shown().empty());
    EXPECT_EQ(Bytes(list), text);
    EXPECT_FALSE(frame->PlaylistHasChanged);
    EXPECT_EQ(frame->lbPlayList->item(1)->toolTip(), "Missing: the file is not there");
    EXPECT_TRUE(frame->lbPlayList->item(1)->font().italic());
    EXPECT_TRUE(frame->lbPlayList->item(0)->toolTip().isEmpty());
    EXPECT_EQ(frame->gbFavList->title(), "Favorites List: mine");
    EXPECT_EQ(platform::MemIniFile(tree->folders.settingsFile).ReadString("Files", "Last playlist", ""), list);

    // Saved with the missing entry, in the encoding it was read in; only the user removes it.
    frame->btnSavePlayListClick();
    EXPECT_EQ(Bytes(list), text);
    frame->lbPlayList->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    frame->btnDelFromPlayListClick();
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{songs[0], songs[1]}));

    // The INI form keeps missing entries too and stops at the first gap.
    std::ofstream(list, std::ios::binary) << "[Files]\n0=" << songs[0] << "\n1=/gone/z.mid\n2=" << songs[1]
                                          << "\n4=" << songs[3] << "\n";
    answers.AddFile(QString::fromStdString(list));
    frame->btnOpenListClick(true);
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{songs[0], "/gone/z.mid", songs[1]}));
    EXPECT_TRUE(MessageBoxes::Shown().empty());

    // A list that is no file (a pipe would block for good) is named with the reason at once.
    const std::string pipe = tree->P("app/pipe.playlist");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    answers.AddFile(QString::fromStdString(pipe));
    frame->btnOpenListClick(true);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(), pipe + ": not a regular file");
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{songs[0], "/gone/z.mid", songs[1]}));
}

TEST_F(FrameFixture, StartUpFindsTheDefaultListAndSavesToAppPath)
{
    // The list shipped with the program is read from the program folder and saved to AppPath.
    std::ofstream(tree->P("exe/Corvalune.playlist"), std::ios::binary) << songs[0] << "\r\n" << songs[1] << "\r\n";
    frame->Init();
    EXPECT_EQ(frame->FName, tree->P("exe/Corvalune.playlist"));
    EXPECT_EQ(ListEntries().size(), 2u);
    EXPECT_TRUE(frame->rbPlayFolder->isChecked());
    frame->btnAddCurrentClick(); // nothing open: nothing added
    EXPECT_EQ(ListEntries().size(), 2u);
    frame->btnSavePlayListClick();
    EXPECT_EQ(frame->FName, tree->P("app/Corvalune.playlist"));
    EXPECT_TRUE(fs::exists(tree->P("app/Corvalune.playlist")));
    EXPECT_EQ(main.status, "List saved!");
    EXPECT_FALSE(frame->PlaylistHasChanged);

    // Unwritable: the error, then Save As until the user gives up.
    frame->FName = tree->P("app/no-such-folder/x.playlist");
    platform::qt::ScriptedAnswers answers;
    frame->btnSavePlayListClick();
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "Oops - could not write the file " + QString::fromStdString(frame->FName));
}

TEST_F(FrameFixture, EditingTheList)
{
    Fill();
    frame->lbPlayList->setCurrentRow(4);
    frame->btnMoveItemDnClick(); // last entry: nothing
    EXPECT_EQ(ListEntries(), songs);
    frame->lbPlayList->setCurrentRow(0);
    frame->btnMoveItemUpClick(); // first entry: nothing
    EXPECT_EQ(ListEntries(), songs);
    EXPECT_FALSE(frame->btnMoveItemUp->isEnabled());
    frame->btnMoveItemDnClick();
    EXPECT_EQ(ListEntries()[1], songs[0]);
    EXPECT_EQ(frame->lbPlayList->currentRow(), 1);
    EXPECT_TRUE(frame->btnMoveItemUp->isEnabled());
    EXPECT_TRUE(frame->PlaylistHasChanged);
    EXPECT_TRUE(frame->gbFavList->title().endsWith("*"));

    frame->lbPlayList->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    frame->lbPlayList->setCurrentRow(3, QItemSelectionModel::Select);
    frame->btnDelFromPlayListClick();
    EXPECT_EQ(ListEntries(), (std::vector<std::string>{songs[1], songs[0], songs[4]}));
    EXPECT_EQ(frame->lbPlayList->currentRow(), 2); // the old focused index is past the end: the last

    frame->AddFiles({QString::fromStdString(songs[2]), "/x/readme.txt", "/x/y.kar"});
    EXPECT_EQ(ListEntries().size(), 5u);
    frame->btnClearListClick();
    EXPECT_TRUE(ListEntries().empty());
    EXPECT_FALSE(frame->btnClearList->isEnabled());
}

TEST_F(FrameFixture, ABatchSelectsTheSongPlayingAndEndsWithTheFileOpenBefore)
{
    main.midiFile = main.lastFile = songs[4];
    Fill();
    frame->rbPlayFavList->setChecked(true);
    frame->lbPlayList->setCurrentRow(2);
    frame->SetPlayingOrder(shell::poSelectedToLast);
    frame->btnAddCurrent->setEnabled(true);
    frame->btnPlaySpeakersClick();
    EXPECT_EQ(main.mode, 1);
    EXPECT_EQ(frame->lbPlayList->currentRow(), 2);
    EXPECT_EQ(main.status, "Playing 1 of 3: 3.mid");
    EXPECT_FALSE(frame->btnPlaySpeakers->isEnabled());
    EXPECT_TRUE(frame->btnNextSong->isEnabled());
    EXPECT_FALSE(frame->btnAddCurrent->isEnabled());
    main.SongEnds();
    EXPECT_EQ(frame->lbPlayList->currentRow(), 3);
    frame->btnPrevSongClick(); // back to the song before
    main.SongEnds();
    EXPECT_EQ(frame->lbPlayList->currentRow(), 2);
    main.SongEnds();
    main.SongEnds();
    main.SongEnds();
    EXPECT_FALSE(frame->batch.Exists());
    EXPECT_EQ(main.mode, 0);
    EXPECT_EQ(main.opened.back().first, "<<");
    EXPECT_EQ(main.midiFile, songs[4]);
    EXPECT_TRUE(frame->btnPlaySpeakers->isEnabled());
    EXPECT_FALSE(frame->btnNextSong->isEnabled());
    EXPECT_TRUE(frame->btnAddCurrent->isEnabled());
}

TEST_F(FrameFixture, AStoppedBatchEndsAndAnEmptyOneLeavesTheButtonsIdle)
{
    main.midiFile = main.lastFile = songs[4];
    Fill();
    frame->rbPlayFavList->setChecked(true);
    frame->btnPlaySpeakersClick();
    ASSERT_TRUE(frame->batch.Exists());
    main.PlayClick(PlaylistSender::Other); // the main window's play button stops the song: batch mode ends
    main.SongEnds();
    EXPECT_FALSE(frame->batch.Exists());
    EXPECT_EQ(main.midiFile, songs[4]);
    EXPECT_TRUE(frame->btnPlaySpeakers->isEnabled());

    // "Selected files" with nothing selected.
    frame->SetPlayingOrder(shell::poSelectedFiles);
    frame->lbPlayList->clearSelection();
    platform::qt::ScriptedAnswers answers;
    frame->btnPlaySpeakersClick();
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "No valid files or nothing selected. Nothing to do! Nada.");
    EXPECT_TRUE(frame->btnPlaySpeakers->isEnabled());
    EXPECT_TRUE(frame->btnAddToPlaylist->isEnabled());
    EXPECT_FALSE(frame->btnNextSong->isEnabled());

    // Nothing in the list to play from.
    frame->btnClearListClick();
    frame->btnPlayFilesClick();
    EXPECT_EQ(MessageBoxes::Shown().back().text, "No files to play in the list!");
}

TEST_F(FrameFixture, ABatchToFilesSkipsSongsRenderedBefore)
{
    Fill();
    frame->rbPlayFavList->setChecked(true);
    frame->askOutputFolder = [&](BatchOutput& o) {
        EXPECT_EQ(o.destFolder, 0);
        EXPECT_EQ(o.folder, tree->P("app")); // no song open: AppPath, without its slash
        o.destFolder = 2;
        o.folder = tree->P("songs");
        o.skipConverted = true;
        return true;
    };
    for (int i = 0; i < 5; ++i)
        tree->Touch("songs/" + std::to_string(i + 1) + ".wav");
    platform::qt::ScriptedAnswers answers;
    frame->btnPlayFilesClick();
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "All files are already converted. Nothing to do! Nada.");
    EXPECT_TRUE(main.played.empty());
    EXPECT_EQ(song::AudioOutputFolder, tree->P("songs"));
}
