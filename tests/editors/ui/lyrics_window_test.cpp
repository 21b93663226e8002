// The karaoke lyrics window: filled and marked by a real song run to the null device, its colours
// and its position kept in the settings file.
#include "editors/ui/LyricsMemo.h"
#include "mainwindow/ui/transport_fixture.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QComboBox>
#include <QTextBlock>
#include <QTextEdit>

using namespace editors::ui;
using mainwindow::ui::PlaySender;

namespace {

// Positions of the characters shown in the colour of sung lyrics.
std::vector<int> SungPositions(const TLyricsMemoForm& w)
{
    std::vector<int> sung;
    QTextCursor c(w.reLyrics->document());
    const QColor fg = ColorOfValue(w.ForegroundValue());
    const int end = w.reLyrics->document()->characterCount() - 1;
    for (int pos = 0; pos < end; ++pos) {
        c.setPosition(pos);
        c.setPosition(pos + 1, QTextCursor::KeepAnchor);
        if (c.charFormat().foreground().color() == fg && c.selectedText() != QChar(0x2029)) sung.push_back(pos);
    }
    return sung;
}

class LyricsRun : public TransportFixture
{
  protected:
    void OpenLyricsSong()
    {
        bank = banks::TSf2Riff::Create(kGmBank, false, false);
        ASSERT_TRUE(bank);
        songHost = std::make_unique<OneBankSongHost>(bank);
        song::SetSongHost(songHost.get());
        banks::DefaultSf2File = kGmBank;
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack()
            .Tempo(0, 500000)
            .Text(0, 0x05, "@T title")
            .Text(0, 0x05, "la")
            .Text(24, 0x05, " la")
            .Text(24, 0x05, "/la")
            .Text(24, 0x05, " la");
        smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
        const auto file = smf.Write(testsupport::FreshTempDir("lyrics_song") / "la.mid");
        mainwindow::SongFiles = {};
        mainwindow::SongFiles.MidiFileName = file.string();
        ASSERT_EQ(mainwindow::OpenFile(true), 0);
        form->MidiFileName = file.string();
    }
};

} // namespace

TEST_F(LyricsRun, ASongFillsTheLinesAndMarksEachSyllableInOrder)
{
    OpenLyricsSong();
    TLyricsMemoForm lyrics;
    lyrics.IniFile = tree->IniFile();
    lyrics.show();
    std::vector<std::vector<int>> seen;
    QString shown;
    bool boxesLocked = false;
    QObject::connect(lyrics.reLyrics->document(), &QTextDocument::contentsChanged, [&] {
        const auto sung = SungPositions(lyrics);
        if (!sung.empty() && (seen.empty() || seen.back() != sung)) seen.push_back(sung);
        if (!lyrics.reLyrics->toPlainText().isEmpty()) shown = lyrics.reLyrics->toPlainText();
        boxesLocked = boxesLocked || !lyrics.ColorBox1->isEnabled();
    });
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(shown, "la la\nla la");
    EXPECT_TRUE(boxesLocked);
    // Each search starts at the caret: the second "la" of a line is the next one coloured.
    const std::vector<std::vector<int>> expected = {
        {0, 1}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 6, 7}, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}};
    EXPECT_EQ(seen, expected);
    // After the run the text goes and the colours can be changed again.
    EXPECT_TRUE(lyrics.reLyrics->toPlainText().isEmpty());
    EXPECT_TRUE(lyrics.ColorBox1->isEnabled());
}

TEST(LyricsWindow, PositionAndColoursInTheSettings)
{
    MainFormTree tree("lyrics_settings");
    tree.WriteIni("[Karaoke]\nFG color=65280\nBG color=12345\nWindow Position=120, 80\n");
    TLyricsMemoForm lyrics;
    lyrics.IniFile = tree.IniFile();
    bool shift = false;
    lyrics.shiftHeld = [&] { return shift; };
    QAction item("Hide Karaoke Lyrics");
    lyrics.menuItem = &item;
    lyrics.show();
    EXPECT_EQ(lyrics.pos(), QPoint(120, 80));
    EXPECT_EQ(lyrics.ForegroundValue(), 0x00FF00);
    EXPECT_EQ(lyrics.BackgroundValue(), 12345); // not a standard colour: kept as it is
    lyrics.ColorBox2->setCurrentIndex(lyrics.ColorBox2->findText("Navy"));
    lyrics.move(30, 40);
    lyrics.hide();
    EXPECT_EQ(item.text(), "Show Karaoke Lyrics");
    platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Karaoke", "Window Position", ""), "30, 40");
    EXPECT_EQ(ini.ReadInteger("Karaoke", "BG color", 0), 0x800000);
    EXPECT_EQ(ini.ReadInteger("Karaoke", "FG color", 0), 65280); // only a change writes

    struct Case
    {
        const char* value;
        QPoint expected;
    };
    const Case cases[] = {{"7,9", {7, 9}}, {"x, 12", {0, 12}}, {"300", {30, 40}}, {",5", {30, 40}}};
    for (const Case& c : cases) {
        platform::IniFile(tree.IniFile()).WriteString("Karaoke", "Window Position", c.value);
        lyrics.move(30, 40);
        lyrics.show();
        EXPECT_EQ(lyrics.pos(), c.expected) << c.value;
        lyrics.move(30, 40);
        lyrics.hide();
    }
    // Shift while showing puts the window at 5, 5 and keeps the stored place until it hides.
    shift = true;
    lyrics.show();
    EXPECT_EQ(lyrics.pos(), QPoint(5, 5));
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Karaoke", "Window Position", ""), "30, 40");
    lyrics.hide();
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Karaoke", "Window Position", ""), "5, 5");
}
