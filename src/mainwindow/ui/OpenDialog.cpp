/*
 * Asks for a file to open and whether the data of its arrangement should be read along with it.
 * AskOpenMidiOrArrangement either takes a ready answer from MessageBoxes or builds the dialog,
 * fills it from the start file, runs it and turns the result into an OpenChoice. While the dialog
 * is up, currentChanged feeds SelectionChange, which looks up the arrangement through Host() and
 * updates the pane. The pane's box is read back after the dialog has closed.
 */
#include "mainwindow/ui/OpenDialog.h"

#include "mainwindow/OpenFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace mainwindow::ui {

namespace {

using platform::qt::MessageBoxes;

constexpr const char* kTitle = "Open MIDI or Arrangement";
constexpr const char* kNoArrangement = "No arrangement";
constexpr const char* kFilter =
    "Midi and Arrangements files|*.mid;*.midi;*.rmi;*.cvarr;*.c2arr|Only Arrangement files|*.cvarr;*.c2arr|"
    "Only Midi files|*.mid|Only Karaoke files|*.kar|All files|*";

// The runner sits in a function-local static, so it is built on first use. An empty function means
// that exec() runs the dialog.
OpenDialogRunner& Runner()
{
    static OpenDialogRunner runner;
    return runner;
}

} // namespace

TReadArrOptionForm::TReadArrOptionForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("ReadArrOptionForm");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel("Arrangement:", this);
    laArrFile = new QLabel(kNoArrangement, this);
    laArrFile->setObjectName("laArrFile");
    laArrFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbReadArrData = new QCheckBox("Read data from Arrangement as well", this);
    cbReadArrData->setObjectName("cbReadArrData");
    cbReadArrData->setToolTip("Unchel to only read the MIDI data");
    cbReadArrData->setChecked(true);
    row->addWidget(caption);
    row->addWidget(laArrFile, 1);
    row->addWidget(cbReadArrData);
}

TOpenMidiOrArrDialog::TOpenMidiOrArrDialog(QWidget* parent, const std::string& openArrangement)
    : QFileDialog(parent)
{
    setObjectName("ApOpenMIDIorArrDialog");
    setWindowTitle(kTitle);
    // Qt's own dialog is needed because the pane is added to its grid layout below; a native
    // dialog has no widget layout to extend.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(platform::qt::QtNameFilters(kFilter));
    pane = new TReadArrOptionForm(this);
    if (!openArrangement.empty()) pane->laArrFile->setText(QString::fromStdString(openArrangement));
    // rowCount() is the first free row: with rows 0 to 3 in use, the pane goes into row 4 and
    // spans the full width.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(pane, grid->rowCount(), 0, 1, grid->columnCount());
    connect(this, &QFileDialog::currentChanged, this, &TOpenMidiOrArrDialog::SelectionChange);
}

void TOpenMidiOrArrDialog::SelectionChange(const QString& path)
{
    const QFileInfo info(path);
    // Moving onto a folder or a missing path leaves the pane as it was.
    if (!info.isFile()) return;
    pane->laArrFile->setText(kNoArrangement);
    const std::string file = info.absoluteFilePath().toStdString();
    const std::string arrangement = song::IsMidiFile(file) ? Host().FindArrFile(file) : std::string();
    if (!arrangement.empty()) pane->laArrFile->setText(QString::fromStdString(arrangement));
    // Disabling the box keeps its tick, so the user's setting returns with the next file that has
    // an arrangement.
    pane->cbReadArrData->setEnabled(!arrangement.empty());
}

QString TOpenMidiOrArrDialog::ChosenFile() const
{
    const QStringList chosen = selectedFiles();
    // A folder counts as no choice, and the caller then treats the result as a cancel.
    return chosen.isEmpty() || QFileInfo(chosen.first()).isDir() ? QString() : chosen.first();
}

bool TOpenMidiOrArrDialog::ReadArrData() const
{
    return pane->cbReadArrData->isChecked();
}

std::optional<OpenChoice> AskOpenMidiOrArrangement(QWidget* parent, const std::string& startFile,
                                                   const std::string& midiPath,
                                                   const std::string& openArrangement)
{
    platform::qt::FileRequest request;
    request.title = kTitle;
    const QFileInfo start(QString::fromStdString(startFile));
    // With /songs/a.mid as start file the request gets folder /songs and name a.mid; an empty
    // start file gives midiPath and *.mid.
    request.folder = startFile.empty() ? QString::fromStdString(midiPath) : start.absolutePath();
    request.fileName = startFile.empty() ? QString("*.mid") : start.fileName();
    request.filter = kFilter;
    // An installed runner wins over the prepared answers. On this path no pane exists, so
    // readArrData is simply true.
    if (!Runner() && (MessageBoxes::HasFileAnswerer() || MessageBoxes::Automatic())) {
        const QString chosen = MessageBoxes::AskFileName(request);
        if (chosen.isEmpty()) return std::nullopt;
        return OpenChoice{chosen.toStdString(), true};
    }
    int result = QDialog::Rejected;
    TOpenMidiOrArrDialog dialog(parent, openArrangement);
    try {
        dialog.setDirectory(request.folder);
        if (!startFile.empty()) {
            dialog.selectFile(start.absoluteFilePath());
            // Called directly so that the pane matches the start file without depending on a
            // currentChanged signal from selectFile.
            dialog.SelectionChange(start.absoluteFilePath());
        }
        MessageBoxes::DecorateFileDialog(dialog, request); // the folder history on top
        result = Runner() ? Runner()(dialog) : dialog.exec();
    } catch (...) {
        // An exception from setting up or running the dialog ends here, and the caller sees the
        // same empty result as for a cancel.
        MessageBoxes::Error("Could not display File Open or Save dialog. Please try again later.");
        return std::nullopt;
    }
    const QString chosen = dialog.ChosenFile();
    if (result != QDialog::Accepted || chosen.isEmpty()) return std::nullopt;
    return OpenChoice{chosen.toStdString(), dialog.ReadArrData()};
}

void SetOpenDialogRunner(OpenDialogRunner runner)
{
    Runner() = std::move(runner);
}

} // namespace mainwindow::ui
