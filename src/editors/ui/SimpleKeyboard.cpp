/*
 * Runs a floating keyboard window that lights the keys sounding in song playback, beside a check
 * list of tracks and a mirror of the playback panel's buttons. Key changes arrive as messages: the
 * handler compares the shared note tables with LiveNotes, the window's own record of what it has
 * drawn, and repaints the keys that differ into an off-screen picture, which the keyboard widget
 * copies to the screen. The check boxes write the Tracks flags in the same shared tables.
 * CreateTrackList reads the song's track table, so it has to run after a song is loaded, and
 * ConnectPanel adds connections, so it is meant for one call per window.
 */
#include "editors/ui/SimpleKeyboard.h"

#include "editors/ui/PianoRollForm.h"

#include "engine/Follower.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/qt/BgrColor.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/WindowPlace.h"
#include "playback/ui/SynthForm.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace editors::ui {

namespace {

// 75 white keys of 9 pixels give 675. The right outline of the last key falls on x = 675, just
// outside the picture, and Fill clips it.
constexpr int kKeysWidth = 675, kKeysHeight = 41;
constexpr uint32_t kSilver = 12632256;
// Indexed by NoteColor, like the menu items and ColorIcon's choices, so the orders have to stay
// the same.
constexpr const char* kColorNames[] = {"Track", "Red", "Blue", "Green"};
constexpr const char* kHintKey = "Hide Note Colors Hint";

// Track colours until the piano roll gives its own.
constexpr uint32_t kDefaultPalette[] = {0x0000FF, 0x00A000, 0xFF0000, 0x00C0FF, 0xC000C0, 0xC0C000,
                                        0x0080FF, 0x808000, 0x8000FF, 0x00FF80, 0xFF8000, 0x4040C0};

// The low byte of the input is red and the third byte is blue, the reverse of QRgb. For example
// 16711680 (0xFF0000) becomes pure blue.
QRgb Rgb(uint32_t bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Fills [x0, x1) x [y0, y1) of the picture, clipped.
void Fill(QImage& img, int x0, int y0, int x1, int y1, QRgb c)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.width());
    y1 = std::min(y1, img.height());
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // After clipping, x1 can lie left of x0. Taking the larger of the two turns that into an
        // empty range instead of a backward one.
        std::fill(row + x0, row + std::max(x0, x1), c);
    }
}

// A rectangle with a one-pixel outline, corners inclusive.
void Box(QImage& img, int x0, int y0, int x1, int y1, QRgb outline, QRgb inside)
{
    // Fill excludes its far edges while the corners here are inclusive, hence the + 1. The inside
    // then covers x0 + 1 to x1 - 1, which leaves the outline one pixel wide.
    Fill(img, x0, y0, x1 + 1, y1 + 1, outline);
    Fill(img, x0 + 1, y0 + 1, x1, y1, inside);
}

// Seven bands from red to violet: the mark of a key held by several tracks.
QImage Rainbow()
{
    QImage img(9, 17, QImage::Format_RGB32);
    // The hue grows along the diagonal: x + y runs from 0 to 8 + 16 = 24, so the hue runs from 0
    // to 300 and stops at violet before it would return to red.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, QColor::fromHsv(int(300.0 * (x + y) / 24.0) % 360, 255, 255).rgb());
    return img;
}

// Choice 0, the track colours, has no single colour and gets the rainbow, scaled to the icon.
// Choices 1 to 3 are plain squares.
QIcon ColorIcon(int choice)
{
    QPixmap pm(12, 12);
    if (choice == 0) {
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawImage(pm.rect(), Rainbow());
    } else {
        // The leading 0 only fills the slot of choice 0, so that the other choices index the array
        // directly.
        const uint32_t c[] = {0, TSKeyboardForm::kRed, TSKeyboardForm::kBlue, TSKeyboardForm::kGreen};
        pm.fill(platform::qt::FromBgr(c[choice]));
    }
    return QIcon(pm);
}

QToolButton* Button(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return b;
}

QToolButton* TextButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    return b;
}

} // namespace

// ---- keyboard picture ---------------------------------------------------------------------------

TKeysBox::TKeysBox(QWidget* parent) : QWidget(parent)
{
    setObjectName("pbKeyboard");
    setFixedSize(kKeysWidth, kKeysHeight);
    // paintEvent covers the whole exposed area from the picture, so Qt need not erase the
    // background first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_ = QImage(kKeysWidth, kKeysHeight, QImage::Format_RGB32);
    picture_.fill(Qt::white);
}

// Copies only the exposed part. Drawing code therefore changes the picture and then calls update()
// for the same area; nothing is drawn straight to the widget.
void TKeysBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.drawImage(event->rect(), picture_, event->rect());
}

void TKeysBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (size() != picture_.size()) {
        // A new QImage holds undefined pixels, so the whole keyboard has to be painted again, not
        // just the keys that are down.
        picture_ = QImage(size(), QImage::Format_RGB32);
        if (paintAll) paintAll();
    }
}

// ---- window -------------------------------------------------------------------------------------

bool TSKeyboardForm::IsWhite(int note)
{
    const int pos = note % 12;
    return pos == 0 || pos == 2 || pos == 4 || pos == 5 || pos == 7 || pos == 9 || pos == 11;
}

// Counts the white keys below the note, seven per octave. A black key gets the border between its
// white neighbours, which is the left edge of the next white key: notes 61 and 62 both give 9 * (5
// * 7 + 1) = 324, while note 60 gives 315.
int TSKeyboardForm::KeyX(int note)
{
    static constexpr int kWhiteBelow[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
    return 9 * (note / 12 * 7 + kWhiteBelow[note % 12]);
}

// Two columns are never used: 4 tracks give one column, 5 to 8 give three, 16 give five, 23 give
// six, and 24 or more give seven.
int TSKeyboardForm::ColumnsFor(int n)
{
    if (n <= 4) return 1;
    if (n < 9) return 3;
    if (n < 13) return 4;
    if (n <= 16) return 5;
    if (n < 24) return 6;
    return 7;
}

// Without a table of its own the window uses the program's shared one. It keeps a reference, not a
// copy, and the destructor still writes to it, so the tables must outlive the window.
TSKeyboardForm::TSKeyboardForm(std::string settingsFile, QWidget* owner, engine::TNowPlayingKeys* keys)
    : QWidget(owner, Qt::Tool), settingsFile_(std::move(settingsFile)),
      keys_(keys ? *keys : engine::NowPlayingKeys()), owner_(owner)
{
    setObjectName("SKeyboardForm");
    setWindowTitle("Now Playing ...");
    imRainbow = Rainbow();

    pbKeyboard = new TKeysBox(this);
    // The widget knows nothing of notes; it calls back here when a change of size makes it replace
    // its picture.
    pbKeyboard->paintAll = [this] { PaintKeyboard(); };
    auto* row = new QWidget(this);
    BuildTransport(row);

    listPanel_ = new QWidget(this);
    clbTracks = new QListWidget(listPanel_);
    clbTracks->setObjectName("clbTracks");
    clbTracks->setFlow(QListView::TopToBottom);
    clbTracks->setWrapping(true);
    clbTracks->setResizeMode(QListView::Adjust);
    clbTracks->viewport()->installEventFilter(this); // the columns follow the list's width
    btnClearAll = TextButton(listPanel_, "btnClearAll", "Clear all");
    btnCheckAll = TextButton(listPanel_, "btnCheckAll", "Check all");
    btnClose = TextButton(listPanel_, "btnClose", "Close");
    cbKeepOnTop = new QCheckBox("Keep on desktop", listPanel_);
    cbKeepOnTop->setObjectName("cbKeepOnTop");
    auto* side = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnCheckAll, btnClearAll, cbKeepOnTop, btnClose})
        side->addWidget(w);
    side->addStretch(1);
    auto* listLayout = new QHBoxLayout(listPanel_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(clbTracks, 1);
    listLayout->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(pbKeyboard);
    layout->addWidget(row);
    layout->addWidget(listPanel_, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Qt sends itemChanged for check states set by code as well as by the user. checking_ mutes
    // the handler during bulk changes, which write the shared flags themselves.
    connect(clbTracks, &QListWidget::itemChanged, this, [this] {
        if (!checking_) clbTracksClickCheck();
    });
    connect(btnCheckAll, &QToolButton::clicked, this, [this] { btnCheckAllClick(); });
    connect(btnClearAll, &QToolButton::clicked, this, [this] { btnClearAllClick(); });
    connect(btnClose, &QToolButton::clicked, this, &QWidget::close);
    connect(cbKeepOnTop, &QCheckBox::clicked, this, [this] { cbKeepOnTopClick(); });

    // Starts in the short form. The saved "Show More" choice is applied later, by CreateTrackList.
    // This needs listPanel_ to exist already, since it shows or hides it.
    SetClientHeight(kLessHeight);
    PaintKeyboard();
    keys_.Visible = false;
    // Registered last, because the handlers use the picture, the note tables and btnSelectAll.
    platform::qt::ProgramBus().Register(
        platform::WindowId::Keyboard, this,
        [this](const platform::Message& m) { return HandleMessage(m.msg, m.wParam, m.lParam); });
}

TSKeyboardForm::~TSKeyboardForm()
{
    // The hideEvent override is no longer reached once the base destructor runs, so the shared
    // flag has to be cleared here.
    keys_.Visible = false;
    // The global pointer is cleared only if it names this window; destroying another instance
    // leaves it alone.
    if (SKeyboardForm == this) SKeyboardForm = nullptr;
}

void TSKeyboardForm::BuildTransport(QWidget* row)
{
    btnBackwardBars = Button(row, "btnBackwardBars", "Backward to previous bar (hold CTRL to skip 10 bars)",
                             QStyle::SP_MediaSeekBackward);
    btnBackward = Button(row, "btnBackward", "Backward to start", QStyle::SP_MediaSkipBackward);
    btnPlay = Button(row, "btnPlay", "Press to play/stop", QStyle::SP_MediaPlay);
    btnPause = Button(row, "btnPause", "Press to pause", QStyle::SP_MediaPause);
    btnForward = Button(row, "btnForward", "Forward to next marker", QStyle::SP_MediaSkipForward);
    btnForwardBars = Button(row, "btnForwardBars", "Forward to next bar (hold CTRL to skip 10 bars)",
                            QStyle::SP_MediaSeekForward);
    btnAddMarkerNow =
        Button(row, "btnAddMarkerNow", "Create a marker at song position", QStyle::SP_FileDialogNewFolder);
    btnPlayNextSong = Button(row, "btnPlayNextSong", "Play next song", QStyle::SP_ArrowForward);
    // Everything but Play starts disabled. ConnectPanel later copies the panel's states and keeps
    // following them.
    for (QToolButton* b : {btnPause, btnBackward, btnForward, btnBackwardBars, btnForwardBars,
                           btnAddMarkerNow, btnPlayNextSong})
        b->setEnabled(false);
    btnPause->setCheckable(true);
    stRenderInfo = new QLabel(row);
    stRenderInfo->setObjectName("stRenderInfo");

    btnNoteClr = new QToolButton(row);
    btnNoteClr->setObjectName("btnNoteClr");
    btnNoteClr->setToolTip("Select color for pressed keys\r\nClick, or use right mouse button");
    btnNoteClr->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The main part of the button sends clicked and steps to the next colour; only the arrow
    // beside it opens the menu.
    btnNoteClr->setPopupMode(QToolButton::MenuButtonPopup);
    PopupMenu1 = new QMenu(btnNoteClr);
    PopupMenu1->setObjectName("PopupMenu1");
    // An action group is exclusive by default, so checking one colour unchecks the previous one.
    auto* group = new QActionGroup(PopupMenu1);
    const char* itemNames[] = {"TrackClr", "RedClr", "BlueClr", "GreenClr"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = PopupMenu1->addAction(ColorIcon(i), kColorNames[i]);
        a->setObjectName(itemNames[i]);
        a->setCheckable(true);
        group->addAction(a);
        colorItems[std::size_t(i)] = a;
        // triggered comes from the user's choice and not from setChecked, so NoteClrClick can
        // check the item without calling itself again.
        connect(a, &QAction::triggered, this, [this, i] { NoteClrClick(i, false); });
    }
    colorItems[0]->setChecked(true);
    btnNoteClr->setMenu(PopupMenu1);
    btnNoteClr->setText(kColorNames[0]);
    btnNoteClr->setIcon(ColorIcon(0));
    btnNoteClr->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(btnNoteClr, &QToolButton::clicked, this, [this] { NoteClrClick(-1, true); });
    connect(btnNoteClr, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(btnNoteClr->mapToGlobal(at)); });

    btnMoreOrLess = TextButton(row, "btnMoreOrLess", "More");
    btnMoreOrLess->setToolTip("Press to show/hide more options");
    btnSelectAll = TextButton(row, "btnSelectAll", "Always play all");
    btnSelectAll->setToolTip("Toggle to make all tracks selected by default");
    btnSelectAll->setCheckable(true);
    connect(btnMoreOrLess, &QToolButton::clicked, this, [this] { btnMoreOrLessClick(); });
    connect(btnSelectAll, &QToolButton::clicked, this, [this] { btnSelectAllClick(); });

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (QToolButton* b : {btnBackwardBars, btnBackward, btnPlay, btnPause, btnForward, btnForwardBars,
                           btnAddMarkerNow, btnPlayNextSong})
        layout->addWidget(b);
    layout->addWidget(stRenderInfo, 1);
    layout->addWidget(btnNoteClr);
    layout->addWidget(btnMoreOrLess);
    layout->addWidget(btnSelectAll);
}

bool TSKeyboardForm::ReadBool(const char* section, const char* key, bool def) const
{
    return platform::MemIniFile(settingsFile_).ReadBool(section, key, def);
}

void TSKeyboardForm::WriteBool(const char* section, const char* key, bool value) const
{
    // With no settings file there is nowhere to save, and the choice lasts only while the window
    // does.
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteBool(section, key, value);
}

// The one place that switches between the short and long forms. clientHeight_ is what
// btnMoreOrLessClick later tests, so the height should not be changed elsewhere. The height is
// fixed, but the user can still widen the window.
void TSKeyboardForm::SetClientHeight(int h)
{
    clientHeight_ = h;
    listPanel_->setVisible(h > kLessHeight);
    setFixedHeight(h);
    // The 4 extra pixels are the layout's left and right margins of 2 each, so the keyboard is not
    // cut.
    setMinimumWidth(kKeysWidth + 4);
}

// For a keyboard update, wParam 1 releases all keys and any other value asks for a comparison with
// the shared tables. For WM_SETPLAYALL, 1 presses the button and any other value releases it.
intptr_t TSKeyboardForm::HandleMessage(uint32_t msg, intptr_t wParam, intptr_t)
{
    if (msg == engine::WM_KEYBOARDUPDATE) {
        if (wParam == 1)
            AllKeysUp();
        else
            MsgUpdateKeys();
    } else if (msg == WM_SETPLAYALL) {
        MsgSelectAll(wParam == 1);
    }
    return 0;
}

// ---- keys ---------------------------------------------------------------------------------------

uint32_t TSKeyboardForm::KeyColor(int track) const
{
    switch (color_) {
    case RedClr:
        return kRed;
    case BlueClr:
        return kBlue;
    case GreenClr:
        return kGreen;
    default:
        break;
    }
    // A fixed colour chosen by the user has already returned above, so the track's own colour
    // counts only in the "Track" setting.
    if (hooks.trackColor) return hooks.trackColor(track);
    // Tracks count from 1 and the twelve colours repeat: track 1 takes entry 0, track 12 entry 11,
    // and track 13 entry 0 again. Track 0 or below is held at entry 0.
    return kDefaultPalette[std::size_t(std::max(track - 1, 0)) % std::size(kDefaultPalette)];
}

// Redraws the whole keyboard from LiveNotes alone, without looking at the shared tables. White
// keys come first because the black keys overlap them.
void TSKeyboardForm::PaintKeyboard()
{
    QImage& img = pbKeyboard->Picture();
    img.fill(Qt::white);
    // b is the line where the black keys end: for a height of 41 it is 27. A sounding white key is
    // coloured only below it, in rows 28 to 38, clear of the black keys.
    const int h = img.height(), b = h * 2 / 3;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), silver = Rgb(kSilver);
    for (int n = 0; n < 128; ++n) {
        if (!IsWhite(n)) continue;
        const int x = KeyX(n);
        // The right outline at x + 9 is also the left outline of the next white key, so neighbours
        // share one line.
        Box(img, x, 0, x + 9, h - 2, black, white);
        if (LiveNotes[std::size_t(n)] != 0)
            Fill(img, x + 1, b + 1, x + 9, h - 2, Rgb(KeyColor(LiveNotes[std::size_t(n)])));
    }
    // Stopping before 127 misses nothing, because 127 % 12 is 7, a white key.
    for (int n = 0; n < 127; ++n) {
        if (IsWhite(n)) continue;
        const int c = KeyX(n);
        const bool down = LiveNotes[std::size_t(n)] != 0;
        Box(img, c - 4, 1, c + 3, b - 1, black, down ? Rgb(KeyColor(LiveNotes[std::size_t(n)])) : black);
        // A raised black key gets a silver left and bottom edge; a pressed one loses them, which
        // makes it look pushed in.
        if (!down) {
            Fill(img, c - 4, 2, c - 3, b - 1, silver);
            Fill(img, c - 4, b - 1, c + 3, b, silver);
        }
    }
    // This pass draws no rainbows, so the record is cleared. The next MsgUpdateKeys then sees a
    // difference for each key still held by several tracks and draws its rainbow again.
    drawnRainbow_.fill(false);
    pbKeyboard->update();
}

// Redraws one key in place, with the same geometry as PaintKeyboard; a change to one has to be
// made in the other. The caller sets LiveNotes first, since the colour is read from there.
void TSKeyboardForm::DrawKey(int note)
{
    QImage& img = pbKeyboard->Picture();
    const int h = img.height(), b = h * 2 / 3;
    const uint8_t owner = LiveNotes[std::size_t(note)];
    const bool several = keys_.LiveNotesNumOn[std::size_t(note)].load(std::memory_order_relaxed) >= 2;
    // Records what this call really draws. The count may have changed since the caller read it,
    // and MsgUpdateKeys compares its next reading with this value.
    drawnRainbow_[std::size_t(note)] = several;
    QPainter p(&img);
    if (IsWhite(note)) {
        const int x = KeyX(note);
        // Only the front of the key is repainted, so the black keys above stay intact. With a
        // height of 41 this is 8 by 11 pixels from row 28, the same area PaintKeyboard fills.
        const QRect area(x + 1, b + 1, 8, h - 3 - b);
        if (!several)
            Fill(img, area.left(), area.top(), area.right() + 1, area.bottom() + 1,
                 owner != 0 ? Rgb(KeyColor(owner)) : qRgb(255, 255, 255));
        else
            p.drawImage(area.topLeft(), imRainbow, QRect(0, 0, area.width(), area.height()));
        // 10 pixels wide, to take in both outlines, x and x + 9.
        pbKeyboard->update(QRect(x, 0, 10, h));
    } else {
        const int c = KeyX(note);
        Box(img, c - 4, 1, c + 3, b - 1, qRgb(0, 0, 0), owner != 0 ? Rgb(KeyColor(owner)) : qRgb(0, 0, 0));
        if (!several) {
            if (owner == 0) {
                Fill(img, c - 4, 2, c - 3, b - 1, Rgb(kSilver));
                Fill(img, c - 4, b - 1, c + 3, b, Rgb(kSilver));
            }
        } else {
            // The rainbow is stretched over the inside of the key, 6 by 24 pixels at the normal
            // height, and the black outline drawn by Box stays visible.
            p.drawImage(QRect(c - 3, 2, 6, b - 3), imRainbow);
        }
        pbKeyboard->update(QRect(c - 5, 0, 10, h));
    }
    ++keysDrawn_;
}

// Clears the shared tables as well as the window's copy, so a following update does not light the
// old keys again. LiveNotes has to be zero before PaintKeyboard, which reads it.
void TSKeyboardForm::AllKeysUp()
{
    keys_.Clear();
    LiveNotes.fill(0);
    PaintKeyboard();
}

void TSKeyboardForm::MsgUpdateKeys()
{
    keys_.UpdateTaken();
    for (int n = 0; n < 128; ++n) {
        // The owning track and the number of holders are read separately. Both are needed, because
        // a second track joining or leaving can leave the owner unchanged while the rainbow has to
        // appear or go.
        const uint8_t now = keys_.LiveNotes1[std::size_t(n)].load(std::memory_order_relaxed);
        const bool several = keys_.LiveNotesNumOn[std::size_t(n)].load(std::memory_order_relaxed) >= 2;
        // A key whose holders went from several to one is drawn again too, without the rainbow.
        if (now == LiveNotes[std::size_t(n)] && several == drawnRainbow_[std::size_t(n)]) continue;
        // Stored before the drawing, because DrawKey takes the owner from LiveNotes.
        LiveNotes[std::size_t(n)] = now;
        DrawKey(n);
    }
}

// ---- track list ---------------------------------------------------------------------------------

int TSKeyboardForm::TrackOf(const QListWidgetItem* item) const
{
    // The track number set by CreateTrackList. A missing item gives 0, which the callers' range
    // checks reject.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Rebuilds the list from the song's track table and sets the shared Tracks flags to match the
// check boxes. Earlier check marks are not kept: each track starts checked if "Select all" is
// saved as on, otherwise if it is selected in the grid.
void TSKeyboardForm::CreateTrackList()
{
    // Every track's keys show until the user chooses otherwise: with only the grid's selection
    // (often the tempo track) a new user would see one track, or none.
    const bool selectAll = ReadBool("Player Piano", "Select all", true);
    // Only opens the long form. If the setting is off, the window keeps its present height.
    if (ReadBool("Player Piano", "Show More")) {
        SetClientHeight(kMoreHeight);
        btnMoreOrLess->setText("Less");
    }
    // Sets the button through the message handler, which changes its look without saving the
    // setting again.
    platform::qt::ProgramBus().Post({platform::WindowId::Keyboard, WM_SETPLAYALL, selectAll ? 1 : 0});
    checking_ = true;
    clbTracks->clear();
    // The whole table is cleared, not just the new song's range, or flags of a longer previous
    // song would stay set.
    for (std::size_t t = 1; t < keys_.Tracks.size(); ++t)
        keys_.Tracks[t] = false;
    for (int t = 1; t <= song::NumMidiTracks; ++t) {
        const auto& tr = song::Tracks[t];
        auto* item =
            new QListWidgetItem(QString("%1 - %2").arg(t).arg(QString::fromStdString(tr.TrName)), clbTracks);
        item->setData(Qt::UserRole, t);
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        // A track whose MidiChnl is negative appears in the list, but the user cannot tick or
        // untick it.
        if (tr.MidiChnl >= 0) flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        // The hook returns a number, not a bool: -1 means not selected, so the test is for more
        // than 0.
        const bool on = selectAll || (hooks.isTrackSelected && hooks.isTrackSelected(t) > 0);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        keys_.Tracks[std::size_t(t)] = on;
    }
    checking_ = false;
    // While a file is loading the grid is left alone.
    if (selectAll && !(hooks.loading && hooks.loading()) && hooks.repaintGrid) hooks.repaintGrid();
    // FitTrackColumns divides by columns_, so the count is set before the call.
    columns_ = ColumnsFor(song::NumMidiTracks);
    FitTrackColumns();
}

void TSKeyboardForm::FitTrackColumns()
{
    // The columns share the list's width, but none is narrower than the longest entry with its
    // check box: the list then scrolls sideways instead of cutting names.
    int widest = 0;
    for (int i = 0; i < clbTracks->count(); ++i)
        widest = std::max(widest, clbTracks->fontMetrics().horizontalAdvance(clbTracks->item(i)->text()));
    const int indicator = clbTracks->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 12;
    // The floor of 200 covers a list that has no real width yet. For example, 10 tracks give 4
    // columns; in a 600-pixel list the share is 150, but if the longest entry with its box needs
    // 165, the columns become 165 wide.
    const int share = std::max(clbTracks->viewport()->width(), 200) / std::max(columns_, 1);
    clbTracks->setGridSize(QSize(std::max(share, widest + indicator), clbTracks->fontMetrics().height() + 4));
}

// Goes through the whole list rather than the changed item, and writes every valid track's flag
// again, so the shared flags end up matching the boxes.
void TSKeyboardForm::clbTracksClickCheck()
{
    for (int i = 0; i < clbTracks->count(); ++i) {
        const QListWidgetItem* item = clbTracks->item(i);
        const int t = TrackOf(item);
        // Keeps the index within the Tracks entries 1 to 255; an item without a track number gives
        // 0 and is skipped.
        if (t < 1 || t > 255) continue;
        const bool on = item->checkState() == Qt::Checked;
        keys_.Tracks[std::size_t(t)] = on;
        if (on) continue;
        // The unchecked track's keys go up at once.
        for (int n = 0; n < 128; ++n) {
            auto& count = keys_.LiveNotesNumOn[std::size_t(n)];
            const uint8_t held = count.load(std::memory_order_relaxed);
            // Only keys shown for this track are released. A key that LiveNotes credits to another
            // track stays as it is.
            if (held == 0 || LiveNotes[std::size_t(n)] != t) continue;
            LiveNotes[std::size_t(n)] = 0;
            keys_.LiveNotes1[std::size_t(n)] = 0;
            count = uint8_t(held - 1);
            // Comes after the tables are changed, because DrawKey reads both the owner and the
            // number of holders.
            DrawKey(n);
        }
    }
}

void TSKeyboardForm::btnCheckAllClick()
{
    // Muting itemChanged avoids a scan of the whole list for each box. The price is that the
    // Tracks flags have to be written here by hand.
    checking_ = true;
    for (int i = 0; i < clbTracks->count(); ++i) {
        QListWidgetItem* item = clbTracks->item(i);
        item->setCheckState(Qt::Checked);
        if (const int t = TrackOf(item); t >= 1 && t <= 255) keys_.Tracks[std::size_t(t)] = true;
    }
    checking_ = false;
}

void TSKeyboardForm::btnClearAllClick()
{
    checking_ = true;
    for (int i = 0; i < clbTracks->count(); ++i) {
        QListWidgetItem* item = clbTracks->item(i);
        item->setCheckState(Qt::Unchecked);
        if (const int t = TrackOf(item); t >= 1 && t <= 255) keys_.Tracks[std::size_t(t)] = false;
    }
    checking_ = false;
    // With the handler muted nothing has released the keys of the unticked tracks, so all keys are
    // released together.
    AllKeysUp();
}

void TSKeyboardForm::MsgSelectAll(bool down)
{
    // setChecked does not send clicked, so btnSelectAllClick does not run and nothing is saved.
    btnSelectAll->setChecked(down);
}

// Saves the choice, which CreateTrackList reads for the next song. Switching it on also ticks the
// present tracks; switching it off leaves the ticks as they are.
void TSKeyboardForm::btnSelectAllClick()
{
    const bool down = btnSelectAll->isChecked();
    WriteBool("Player Piano", "Select all", down);
    if (!down) return;
    checking_ = true;
    for (int i = 0; i < clbTracks->count(); ++i) {
        QListWidgetItem* item = clbTracks->item(i);
        // Tracks the user cannot tick are passed over here, as are those already ticked.
        if (!(item->flags() & Qt::ItemIsEnabled) || item->checkState() == Qt::Checked) continue;
        item->setCheckState(Qt::Checked);
        if (const int t = TrackOf(item); t >= 1 && t <= 255) keys_.Tracks[std::size_t(t)] = true;
    }
    checking_ = false;
    if (hooks.repaintGrid) hooks.repaintGrid();
}

void TSKeyboardForm::btnMoreOrLessClick()
{
    // The present height serves as the state: at 70 the click opens the window to 182, and at 182
    // it goes back. The caption names what the next click will do.
    const bool more = clientHeight_ <= kLessHeight;
    SetClientHeight(more ? kMoreHeight : kLessHeight);
    btnMoreOrLess->setText(more ? "Less" : "More");
    WriteBool("Player Piano", "Show More", more);
}

// ---- key colours --------------------------------------------------------------------------------

void TSKeyboardForm::NoteClrClick(int chosen, bool fromButton)
{
    // Steps through the four colours in a circle: from Green, (3 + 1) % 4 = 0 returns to Track.
    if (fromButton) chosen = (color_ + 1) % 4;
    // The timer passes -1, which changes no colour and only shows the hint.
    if (chosen >= 0 && chosen < 4) {
        color_ = NoteColor(chosen);
        colorItems[std::size_t(chosen)]->setChecked(true);
        PopupMenu1->setDefaultAction(colorItems[std::size_t(chosen)]);
        btnNoteClr->setIcon(ColorIcon(chosen));
        btnNoteClr->setText(kColorNames[chosen]);
        // Every lit key changes colour, so the whole keyboard is redrawn. Rainbows come back with
        // the next key update.
        PaintKeyboard();
    }
    ShowHint();
}

void TSKeyboardForm::ShowHint()
{
    // Shows nothing once the user has turned the notice off, or when no hook is set to show it.
    if (ReadBool("Options", kHintKey) || !hooks.showHint) return;
    // The text is built from the button's caption, so NoteClrClick sets the caption first. An
    // example is "Red colors will be used for keys played".
    hooks.showHint(btnNoteClr->mapToGlobal(QPoint(0, 0)), 80, 3000,
                   btnNoteClr->text() + " " + "colors will be used for keys played", kHintKey);
}

void TSKeyboardForm::Timer1Timer()
{
    // The timer repeats by default; stopping it gives one hint for each time the window is shown,
    // half a second after it appears.
    Timer1->stop();
    NoteClrClick(-1, false);
}

// ---- window -------------------------------------------------------------------------------------

void TSKeyboardForm::btnPlayerPianoClick()
{
    if (isVisible()) {
        hide();
        return;
    }
    // Drops keys left over from before the window was hidden, so that it opens with a blank
    // keyboard.
    AllKeysUp();
    show();
    raise();
}

void TSKeyboardForm::cbKeepOnTopClick()
{
    // Changing a window's parent or flags hides it and can move it, so its visibility and position
    // are noted first and restored afterwards.
    const bool shown = isVisible();
    const QPoint at = pos();
    // On the desktop the window stays (on top) when the main window is minimised; otherwise it is
    // a tool window of the main window, above it but not above the program's dialogs.
    if (cbKeepOnTop->isChecked())
        setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    else
        setParent(owner_, Qt::Tool);
    move(at);
    if (shown) show();
}

void TSKeyboardForm::showEvent(QShowEvent* event)
{
    platform::qt::PlaceOnFirstShow(*this, owner_, platform::qt::Anchor::BottomCentre);
    QWidget::showEvent(event);
    // The shared flag follows the window: set here, cleared in hideEvent and in the destructor.
    keys_.Visible = true;
    Timer1->start();
}

void TSKeyboardForm::hideEvent(QHideEvent* event)
{
    keys_.Visible = false;
    QWidget::hideEvent(event);
}

void TSKeyboardForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closing only hides the window, since nothing here asks Qt to delete it on close, and the
        // same object can be shown again.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- transport mirror ---------------------------------------------------------------------------

void TSKeyboardForm::ConnectPanel(playback::ui::TSynthForm& panel)
{
    // The click handlers go through this pointer, so the panel has to exist for as long as the
    // buttons can be pressed. A second call would connect the buttons again, and each click would
    // then act twice.
    panel_ = &panel;
    // Read at the moment of the click, not when the connection is made.
    const auto ctrl = [] { return (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0; };
    connect(btnPlay, &QToolButton::clicked, this, [this] { panel_->btnPlayClick(); });
    connect(btnPause, &QToolButton::clicked, this, [this] { panel_->btnPauseClick(); });
    connect(btnBackward, &QToolButton::clicked, this, [this] { panel_->btnBackwardClick(); });
    connect(btnForward, &QToolButton::clicked, this, [this] { panel_->btnForwardClick(); });
    connect(btnBackwardBars, &QToolButton::clicked, this,
            [this, ctrl] { panel_->btnBackwardBarsClick(ctrl()); });
    connect(btnForwardBars, &QToolButton::clicked, this,
            [this, ctrl] { panel_->btnForwardBarsClick(ctrl()); });
    connect(btnAddMarkerNow, &QToolButton::clicked, this, [this] { panel_->btnAddMarkerNowClick(); });
    connect(btnPlayNextSong, &QToolButton::clicked, this, [this] { panel_->btnPlayNextSongClick(); });
    panel.AddPauseMirror(btnPause);
    // The buttons are enabled with the panel's, and the play button shows the panel's glyph.
    const std::pair<QToolButton*, QToolButton*> twins[] = {{panel.btnBackwardBars, btnBackwardBars},
                                                           {panel.btnBackward, btnBackward},
                                                           {panel.btnPlay, btnPlay},
                                                           {panel.btnPause, btnPause},
                                                           {panel.btnForward, btnForward},
                                                           {panel.btnForwardBars, btnForwardBars},
                                                           {panel.btnAddMarkerNow, btnAddMarkerNow},
                                                           {panel.btnPlayNextSong, btnPlayNextSong}};
    for (const auto& [theirs, ours] : twins) {
        // The event filter reports only later changes, so the present state is copied once here.
        ours->setEnabled(theirs->isEnabled());
        // The panel's button carries a pointer to its twin, which lets eventFilter find the button
        // to update without a lookup table.
        theirs->setProperty("keyboardTwin", QVariant::fromValue(static_cast<QObject*>(ours)));
        theirs->installEventFilter(this);
    }
    btnPlay->setIcon(panel.btnPlay->icon());
    // The panel's play position shows beside the keyboard's buttons too.
    panel.ports.positionText = [self = QPointer<TSKeyboardForm>(this),
                                previous = panel.ports.positionText](const QString& text) {
        // The handler that was set before is kept and called first, so the panel's own display
        // goes on working.
        if (previous) previous(text);
        // The panel may outlive this window; the guarded pointer becomes null when the window is
        // destroyed, and the text is then dropped.
        if (self && self->isVisible()) self->stRenderInfo->setText(text);
    };
}

// Serves two kinds of watched widget: the list's viewport, for its width, and the panel's buttons,
// for their enabled state. It only observes, and passes the event on to the base class.
bool TSKeyboardForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == clbTracks->viewport() && event->type() == QEvent::Resize) FitTrackColumns();
    if (event->type() == QEvent::EnabledChange) {
        // A watched widget without the property, such as the viewport, yields a null pointer here
        // and is skipped.
        if (auto* twin = qobject_cast<QToolButton*>(watched->property("keyboardTwin").value<QObject*>()))
            twin->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // The panel sets its play glyph after its buttons' states.
        if (panel_)
            QTimer::singleShot(0, this, [this] {
                // Runs on the next pass of the event loop, when the panel has finished its update.
                // Qt drops the call if this window is destroyed before then.
                if (panel_) btnPlay->setIcon(panel_->btnPlay->icon());
            });
    }
    return QWidget::eventFilter(watched, event);
}

// ---- program wiring -----------------------------------------------------------------------------

TSKeyboardForm* InstallPlayerPiano(mainwindow::ui::TMainForm& form, playback::ui::TSynthForm* panel)
{
    // The main form is the parent, and it owns the window.
    auto* keys = new TSKeyboardForm(form.Settings().iniFile, &form);
    SKeyboardForm = keys;
    keys->hooks.isTrackSelected = [&form](int t) {
        // With no grid the answer is -1, which CreateTrackList takes as not selected.
        return form.Grid() ? form.Grid()->IsTrackSelected(t) : -1;
    };
    keys->hooks.repaintGrid = [&form] {
        if (form.Grid()) form.Grid()->viewport()->update();
    };
    keys->hooks.loading = [] { return mainwindow::SongFiles.Loading; };
    // Without a piano roll every track is red (0x0000FF). As this hook is set, KeyColor does not
    // reach its default palette in a window made here.
    keys->hooks.trackColor = [](int t) { return PianoRollForm ? PianoRollForm->TrackColor(t) : 0x0000FFu; };
    // The panel is optional. Without one the transport buttons stay unconnected, and all but Play
    // stay disabled.
    if (panel) keys->ConnectPanel(*panel);
    // Passing keys as the receiver ends the connection when the keyboard window is destroyed.
    QObject::connect(&form.Song(), &mainwindow::ui::SongSignals::songOpened, keys, [keys, &form] {
        // Only the last extension is removed: "a.b.mid" gives the caption "a.b".
        keys->setWindowTitle(QFileInfo(QString::fromStdString(form.MidiFileName)).completeBaseName());
        keys->CreateTrackList();
    });
    // "Show Player Piano" and the "Player Piano" button.
    form.Hooks().showPlayerPiano = [keys] { keys->btnPlayerPianoClick(); };
    return keys;
}

} // namespace editors::ui
