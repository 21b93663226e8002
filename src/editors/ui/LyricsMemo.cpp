/*
 * Shows a song's karaoke text in a floating window and recolours each piece as it is sung. Prepare
 * appends the text in the background-text colour and notes a search string per text index; a bus
 * message then brings an index to ShowLyric, which finds that string after the previous hit and
 * gives it the foreground colour. The text cursor is therefore the playing position and must move
 * only forward between two Prepare calls. Clear empties text and marks and has to run before
 * another song is prepared. Colours and window position are kept in the settings file.
 */
#include "editors/ui/LyricsMemo.h"

#include "engine/Follower.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtMessageBus.h"
#include "song/Common.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QThread>
#include <QVBoxLayout>

namespace editors::ui {

namespace {

constexpr const char* kSection = "Karaoke";

// The standard colours of the colour boxes (values 0x00BBGGRR).
struct NamedColor
{
    const char* name;
    int value;
};
constexpr NamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
};

QIcon Swatch(int value)
{
    QPixmap p(16, 12);
    p.fill(ColorOfValue(value));
    return QIcon(p);
}

QComboBox* NewColorBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // The colour value travels as item data, which is what ForegroundValue, BackgroundValue and
    // findData read; the name is only shown.
    for (const NamedColor& c : kColors)
        box->addItem(Swatch(c.value), c.name, c.value);
    return box;
}


} // namespace

QColor ColorOfValue(int value)
{
    // Red sits in the lowest byte: 255 gives pure red, and 0x800000 gives a blue of 128.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int ValueOfColor(const QColor& color)
{
    return color.red() | color.green() << 8 | color.blue() << 16;
}

TLyricsMemoForm::TLyricsMemoForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("LyricsMemoForm");
    setWindowTitle("Karaoke Lyrics");
    setMinimumSize(400, 288);
    resize(400, 288);

    reLyrics = new QTextEdit(this);
    reLyrics->setObjectName("reLyrics");
    reLyrics->setReadOnly(true);
    reLyrics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ColorBox1 = NewColorBox(this, "ColorBox1");
    ColorBox2 = NewColorBox(this, "ColorBox2");
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");

    auto* colors = new QGridLayout;
    colors->addWidget(new QLabel("Color for foreground text", this), 0, 0);
    colors->addWidget(ColorBox1, 0, 1);
    colors->addWidget(new QLabel("Color for background text", this), 1, 0);
    colors->addWidget(ColorBox2, 1, 1);
    colors->setColumnStretch(2, 1);
    colors->addWidget(btnClose, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reLyrics, 1);
    layout->addLayout(colors);

    // Defaults until the first show reads the settings: red for sung text, black for text still to
    // come.
    SetColorBox(ColorBox1, 255);
    SetColorBox(ColorBox2, 0);
    connect(ColorBox1, &QComboBox::currentIndexChanged, this, [this] { ColorBoxChange(ColorBox1, "FG color"); });
    connect(ColorBox2, &QComboBox::currentIndexChanged, this, [this] { ColorBoxChange(ColorBox2, "BG color"); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    // The message's wParam carries the text index; other messages are ignored, and the answer is 0
    // in each case.
    platform::qt::ProgramBus().Register(platform::WindowId::Lyrics, this, [this](const platform::Message& m) {
        if (m.msg == engine::WM_SHOWLYRIC) ShowLyric(static_cast<int32_t>(m.wParam));
        return intptr_t(0);
    });
    // Kept as a replaceable function; showEvent and hideEvent ask it whether to put the window at
    // 5,5.
    shiftHeld = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier); };
    engine::SetLyricsDisplay(this);
    // Needs the colour boxes and the text field built above, since it reads the background colour
    // and sets the text format.
    Clear();
}

TLyricsMemoForm::~TLyricsMemoForm()
{
    // Unregisters only if this window is still the current display, so that a display set later
    // stays in place.
    if (engine::Lyrics() == this) engine::SetLyricsDisplay(nullptr);
    if (LyricsMemoForm == this) LyricsMemoForm = nullptr;
}

std::string TLyricsMemoForm::SettingsFile() const
{
    return IniFile.empty() ? song::INIFILEX : IniFile;
}

int TLyricsMemoForm::ForegroundValue() const
{
    return ColorBox1->currentData().toInt();
}

int TLyricsMemoForm::BackgroundValue() const
{
    return ColorBox2->currentData().toInt();
}

void TLyricsMemoForm::SetColorBox(QComboBox* box, int value)
{
    // Drops the high byte so that the value can match the item data. A colour outside the list,
    // such as 0x123456, gets its own "Custom" entry, which stays in the box.
    value &= 0xFFFFFF;
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(Swatch(value), "Custom", value);
        index = box->count() - 1;
    }
    // setCurrentIndex signals the change at once; the flag keeps ColorBoxChange from writing the
    // value back to the settings.
    loading_ = true;
    box->setCurrentIndex(index);
    loading_ = false;
}

void TLyricsMemoForm::ColorBoxChange(QComboBox* box, const char* key)
{
    if (loading_) return;
    const std::string ini = SettingsFile();
    // Writes only to a settings file that already exists, so choosing a colour does not create
    // one.
    if (platform::FileExists(ini)) platform::IniFile(ini).WriteInteger(kSection, key, box->currentData().toInt());
}

void TLyricsMemoForm::Clear()
{
    // Widgets may be touched only in their own thread. A call from another thread is queued and
    // returns before anything has been cleared.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { Clear(); }, Qt::QueuedConnection);
        return;
    }
    ColorBox1->setEnabled(true);
    ColorBox2->setEnabled(true);
    reLyrics->clear();
    marks_.clear();
    highestLine_ = 0;
    QTextCharFormat format;
    format.setForeground(ColorOfValue(BackgroundValue()));
    format.setFontPointSize(16);
    reLyrics->setCurrentCharFormat(format);
    SetTextMargins();
}

void TLyricsMemoForm::Prepare(const std::vector<engine::LyricText>& lyrics)
{
    // The text gets its colour as it is inserted, so the boxes stay locked until Clear; a change
    // in between would not recolour the words already there.
    ColorBox1->setEnabled(false);
    ColorBox2->setEnabled(false);
    QTextCursor cursor(reLyrics->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(ColorOfValue(BackgroundValue()));
    format.setFontPointSize(16);
    for (const engine::LyricText& lyric : lyrics) {
        // The document is still empty at the first piece, so a line break there adds no blank line
        // at the top.
        if (lyric.newLine && !reLyrics->document()->isEmpty()) cursor.insertBlock();
        cursor.insertText(QString::fromStdString(platform::DecodeText(lyric.text)), format);
        // Pieces without a mark text get no entry, and ShowLyric passes over their index.
        if (const std::string mark = engine::LyricMarkText(lyric.text); !mark.empty())
            marks_.emplace(lyric.textIndex, platform::DecodeText(mark));
    }
    // ShowLyric searches from the field's cursor, so it must stand at the top before the song
    // starts.
    QTextCursor start(reLyrics->document());
    reLyrics->setTextCursor(start);
    reLyrics->verticalScrollBar()->setValue(0);
    highestLine_ = 0;
}

void TLyricsMemoForm::ShowLyric(int32_t textIndex)
{
    const auto mark = marks_.find(textIndex);
    if (mark == marks_.end()) return;
    QTextDocument* doc = reLyrics->document();
    // Searching from the cursor tells repeated words apart: in "la la" the first hit ends at 2, so
    // the next search finds the one at 3. If nothing is found, cursor and colours stay as they
    // are.
    QTextCursor found = doc->find(QString::fromStdString(mark->second), reLyrics->textCursor().position());
    if (found.isNull()) return;
    QTextCharFormat sung;
    sung.setForeground(ColorOfValue(ForegroundValue()));
    // Merging changes just the colour and keeps the font size set in Prepare.
    found.mergeCharFormat(sung);
    // Collapses the cursor to the end of the hit, where the next search begins, and leaves no
    // selection highlight on the word.
    found.clearSelection();
    reLyrics->setTextCursor(found);
    const int line = found.blockNumber();
    if (line > highestLine_) {
        highestLine_ = line;
        // Block numbers start at 0, so the first five lines do not scroll. From the sixth on,
        // reaching a new furthest line moves the view down by one line height.
        if (line > 4) {
            QScrollBar* bar = reLyrics->verticalScrollBar();
            bar->setValue(bar->value() + reLyrics->cursorRect(found).height());
        }
    }
}

void TLyricsMemoForm::SetTextMargins()
{
    QTextFrameFormat frame = reLyrics->document()->rootFrame()->frameFormat();
    frame.setLeftMargin(5);
    frame.setRightMargin(5);
    frame.setTopMargin(0);
    frame.setBottomMargin(0);
    reLyrics->document()->rootFrame()->setFrameFormat(frame);
}

void TLyricsMemoForm::resizeEvent(QResizeEvent* event)
{
    // Qt holds back the resize event of a hidden widget until it is shown, so the constructor's
    // resize does not get here before reLyrics exists.
    QWidget::resizeEvent(event);
    SetTextMargins();
}

void TLyricsMemoForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const platform::MemIniFile ini(SettingsFile());
    // Colours are read on the first show only, so later shows keep the current choice; the
    // position is read again each time.
    if (!colorsRead_) {
        colorsRead_ = true;
        SetColorBox(ColorBox1, ini.ReadInteger(kSection, "FG color", 255));
        SetColorBox(ColorBox2, ini.ReadInteger(kSection, "BG color", 0));
    }
    // Holding Shift while the window opens ignores the saved position and puts it near the top
    // left corner of the screen.
    if (shiftHeld && shiftHeld()) {
        move(5, 5);
        return;
    }
    const std::string position = ini.ReadString(kSection, "Window Position", "");
    const std::size_t comma = position.find(',');
    // With no comma, or nothing before it, the window stays where it is. "120, 80" moves it to
    // 120,80, and a part that is not a number counts as 0.
    if (comma == std::string::npos || comma == 0) return;
    bool okLeft = false, okTop = false;
    int left = QString::fromStdString(position.substr(0, comma)).trimmed().toInt(&okLeft);
    int top = QString::fromStdString(position.substr(comma + 1)).trimmed().toInt(&okTop);
    move(okLeft ? left : 0, okTop ? top : 0);
}

void TLyricsMemoForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (menuItem) menuItem->setText("Show Karaoke Lyrics");
    // Moves before the position is written, so hiding with Shift held also saves 5,5.
    if (shiftHeld && shiftHeld()) move(5, 5);
    const std::string ini = SettingsFile();
    if (platform::FileExists(ini))
        platform::IniFile(ini).WriteString(kSection, "Window Position", song::Fmt("%d, %d", x(), y()));
}

} // namespace editors::ui
