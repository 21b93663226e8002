/*
 * Runs a dialog that looks for the missing MIDI files of arrangements under a folder chosen in a
 * tree, and lists the outcome row by row. Each showing picks a start folder and empties the table;
 * a search then stores the chosen folder, fills the table and leaves the arrangements that stay
 * unmatched in BadArrs. That list is the state the later steps share: it decides which notes and
 * buttons are active, and it is what the renaming step receives. Closing the dialog empties it.
 */
#include "shell/ui/SearchForMidi.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/ArrLookup.h"
#include "shell/ui/FolderTree.h"
#include "song/Common.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace shell::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

// The widgets get the form as parent, so Qt deletes them with it. Their order of creation is also
// the default tab order, so Close is reached before Hide although it stands further right.
TSearchForMidiForm::TSearchForMidiForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("SearchForMidiForm");
    setWindowTitle("Search for lost midi files");
    auto* text = new QLabel("Search all arrangements for \"lost\" midi files. Specify the top level folder for where "
                            "you keep your midi files. All subfolders will be searched as well.",
                            this);
    text->setWordWrap(true);
    JamShellTree = new FolderTree("JamShellTree", this);
    ValueListEditor1 = new QTableWidget(0, 2, this);
    ValueListEditor1->setObjectName("ValueListEditor1");
    ValueListEditor1->setHorizontalHeaderLabels({"File", "Status"});
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ValueListEditor1->verticalHeader()->hide();
    // The table only shows results; without this a double click would open a cell for editing.
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnSearch = new QPushButton("Search", this);
    btnClose = new QPushButton("Close", this);
    btnHide = new QPushButton("Hide Arrangements with lost files", this);
    cbShowOnlyLost = new QCheckBox("Show only LOST files", this);
    stAllFound = new QLabel("All files were found", this);
    stSomeLost = new QLabel("Some files were NOT found! (Status = LOST)", this);
    stSomeLost->setStyleSheet("color: red");

    auto* lists = new QHBoxLayout;
    lists->addWidget(JamShellTree, 1);
    lists->addWidget(ValueListEditor1, 1);
    auto* notes = new QHBoxLayout;
    notes->addWidget(new QLabel("Status \"@ARR\" = Midi in Arrangement", this));
    notes->addStretch();
    notes->addWidget(stAllFound);
    notes->addWidget(stSomeLost);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnHide);
    buttons->addWidget(cbShowOnlyLost);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(lists, 1);
    layout->addLayout(notes);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(btnSearch, &QPushButton::clicked, this, &TSearchForMidiForm::btnSearchClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHide, &QPushButton::clicked, this, &TSearchForMidiForm::btnHideClick);
    connect(cbShowOnlyLost, &QCheckBox::clicked, this, &TSearchForMidiForm::cbShowOnlyLostClick);
}

std::string TSearchForMidiForm::SettingsFile() const
{
    // Inside this class the plain name IniFile is the string member, which is why the settings
    // class is written platform::IniFile in the methods below.
    return IniFile.empty() ? song::INIFILEX : IniFile;
}

QString TSearchForMidiForm::SelectedFolder() const
{
    return JamShellTree->SelectedFolder();
}

bool TSearchForMidiForm::SelectFolder(const QString& folder)
{
    return JamShellTree->SelectFolder(folder);
}

void TSearchForMidiForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The start folder is the stored MidiPath, else the folder of the open MIDI file, else the
    // arrangement folder. With nothing stored and CurrentMidi "/music/a/song.mid" it becomes
    // "/music/a".
    std::string folder = platform::MemIniFile(SettingsFile()).ReadString("Files", "MidiPath", "");
    if (folder.empty())
        folder = !CurrentMidi.empty() ? QFileInfo(QString::fromStdString(CurrentMidi)).path().toStdString()
                                      : song::ArrPath;
    // A folder that no longer exists is passed over silently; the message appears only for one
    // that exists but that the tree cannot select.
    if (platform::DirectoryExists(folder) && !SelectFolder(QString::fromStdString(folder)))
        MessageBoxes::Error(QString::fromStdString("Could not locate folder " + folder));
    stAllFound->hide();
    stSomeLost->hide();
    btnHide->setEnabled(false);
    cbShowOnlyLost->setEnabled(false);
    JamShellTree->setFocus();
    ValueListEditor1->setRowCount(0);
}

void TSearchForMidiForm::AddRow(const std::string& caption, const std::string& status)
{
    // The row count before the insertion is the index of the new last row: with 3 rows present,
    // the new one gets index 3. The table takes ownership of the items.
    const int row = ValueListEditor1->rowCount();
    ValueListEditor1->insertRow(row);
    ValueListEditor1->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(caption)));
    ValueListEditor1->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(status)));
}

void TSearchForMidiForm::btnSearchClick()
{
    const std::string folder = SelectedFolder().toStdString();
    const std::string ini = SettingsFile();
    // The path is written only when the settings file already exists and holds another value, so a
    // search neither creates that file nor rewrites it for nothing.
    if (platform::FileExists(ini) && platform::MemIniFile(ini).ReadString("Files", "MidiPath", "") != folder)
        platform::IniFile(ini).WriteString("Files", "MidiPath", folder);
    ValueListEditor1->setRowCount(0);
    // The search runs on the interface thread, so the window does not respond until it ends. Qt
    // stacks override cursors, so each set needs its restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LostFileSearch found = SearchLostMidiFiles(song::ArrPath, folder);
    QApplication::restoreOverrideCursor();
    // Without any arrangement the table stays empty and the notes and buttons below are not
    // touched.
    if (!found.anyArrangement) return;
    BadArrs = found.BadArrs;
    bool relinked = false;
    for (const LostFileRow& row : found.rows) {
        AddRow(row.caption, row.status);
        // One FOUND row is enough. The flag is gathered over all rows so that the arrangement
        // lookup is rebuilt once after the loop and not for each row.
        relinked = relinked || row.status == "FOUND";
    }
    // The browser's column and the open command see the new paths at once.
    if (relinked) FindArrFiles();
    const bool lost = !BadArrs.empty();
    stSomeLost->setVisible(lost);
    stAllFound->setVisible(!lost);
    btnHide->setEnabled(lost);
    cbShowOnlyLost->setEnabled(lost);
}

void TSearchForMidiForm::cbShowOnlyLostClick()
{
    ValueListEditor1->setRowCount(0);
    for (const std::string& arr : BadArrs)
        AddRow(LostFileCaption(arr), "LOST");
}

void TSearchForMidiForm::btnHideClick()
{
    if (MessageBoxes::Confirm("This function will rename lost Arrangement files to <filename>.c?arr.bad",
                              {Answer::Ok, Answer::Cancel}, Answer::Cancel) != Answer::Ok)
        return;
    // The list is emptied only after the call, which takes it as input. A second click would then
    // pass an empty list.
    HideLostArrangements(BadArrs);
    BadArrs.clear();
    ValueListEditor1->setRowCount(0);
}

void TSearchForMidiForm::done(int result)
{
    // QDialog's accept and reject both end in done, so the Close button and Escape pass through
    // here alike. Clearing comes first because the base method emits finished, and its receivers
    // then see an empty list.
    BadArrs.clear();
    QDialog::done(result);
}

} // namespace shell::ui
