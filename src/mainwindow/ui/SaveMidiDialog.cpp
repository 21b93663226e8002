/*
 * Runs two modal dialogs around saving a MIDI file and turns their widgets into plain values.
 * TSaveMidiDialog embeds a TfSaveMidiFormat in its layout, and its static Ask builds the dialog,
 * runs it and reads path and format only after acceptance. TfSaveMidiAs follows the same pattern
 * for a choice among three radio buttons. In both, the button ids are the result values, so ids
 * and meanings must change together.
 */
#include "mainwindow/ui/SaveMidiDialog.h"

#include "mainwindow/FileCommands.h"
#include "platform/qt/MessageBoxes.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow::ui {

TfSaveMidiFormat::TfSaveMidiFormat(QWidget* parent) : QGroupBox("MIDI file format", parent)
{
    setObjectName("TfSaveMidiFormat");
    rgFormat = new QButtonGroup(this);
    rgFormat->setObjectName("rgFormat");
    rbFormat0 = new QRadioButton("MIDI Type 0 (one single track)", this);
    rbFormat0->setObjectName("rbFormat0");
    rbFormat1 = new QRadioButton("MIDI Type 1 (one track per instrument)", this);
    rbFormat1->setObjectName("rbFormat1");
    rgFormat->addButton(rbFormat0, 0);
    rgFormat->addButton(rbFormat1, 1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(rbFormat0);
    row->addWidget(rbFormat1);
    row->addStretch();
    rbFormat1->setChecked(true);
}

// checkedId() is -1 when no button is checked, which counts as format 1, so the result is 0 or 1.
int TfSaveMidiFormat::Format() const
{
    return rgFormat->checkedId() == 0 ? 0 : 1;
}

// Any value but 0 selects Type 1: a format of 2 checks rbFormat1, and Format() then returns 1.
void TfSaveMidiFormat::SetFormat(int format)
{
    (format == 0 ? rbFormat0 : rbFormat1)->setChecked(true);
}

TSaveMidiDialog::TSaveMidiDialog(QWidget* parent, const QString& fileName, int format, const QString& folder)
    : QFileDialog(parent)
{
    setObjectName("ApSaveMidiDialog");
    setWindowTitle("Save MIDI file");
    // Needed before the layout() call below: a native dialog has no Qt grid that could take the
    // format form.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters({"Midi files (*.mid *.midi *.kar *.rmi)", "All files (*)"});
    setDefaultSuffix("mid");
    const QFileInfo proposed(fileName);
    const bool hasFolder = fileName.contains('/');
    // A path such as "/songs/a.mid" opens in "/songs" and ignores folder; a bare "a.mid" opens in
    // folder.
    setDirectory(hasFolder ? proposed.absolutePath() : folder);
    selectFile(proposed.fileName());
    format_ = new TfSaveMidiFormat(this);
    format_->SetFormat(format);
    // rowCount() is the index just past the last row, so the form lands below the rest. Without a
    // grid it is not placed, but Format() still works.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(format_, grid->rowCount(), 0, 1, grid->columnCount());
    platform::qt::FileRequest history;
    history.title = windowTitle();
    history.save = true;
    history.historyOwner = 4; // the folder history of MIDI saves
    platform::qt::MessageBoxes::DecorateFileDialog(*this, history);
}

QString TSaveMidiDialog::ChosenFile() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return {};
    QString file = files.first();
    // "song" becomes "song.mid", while "song.kar" and "song.v2" count as having an extension and
    // stay as they are.
    if (QFileInfo(file).suffix().isEmpty()) file += ".mid";
    return file;
}

int TSaveMidiDialog::Format() const
{
    return format_->Format();
}

std::optional<song::SaveMidiChoice> TSaveMidiDialog::Ask(QWidget* parent, std::string_view fileName,
                                                         int format, const std::string& folder)
{
    TSaveMidiDialog dialog(parent, QString::fromUtf8(fileName.data(), qsizetype(fileName.size())), format,
                           QString::fromStdString(folder));
    if (platform::qt::MessageBoxes::Exec(dialog) != QDialog::Accepted) return std::nullopt;
    const QString file = dialog.ChosenFile();
    if (file.isEmpty()) return std::nullopt;
    return song::SaveMidiChoice{file.toStdString(), dialog.Format()};
}

TfSaveMidiAs::TfSaveMidiAs(QWidget* parent, const QString& newName) : QDialog(parent)
{
    setObjectName("fSaveMidiAs");
    setWindowTitle(newName);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Pleas choose one of", this);
    group->setObjectName("rgChoices");
    auto* items = new QVBoxLayout(group);
    rgChoices = new QButtonGroup(this);
    const char* const kItems[] = {"Link the existing Arrangement to the new file",
                                  "Leave the link to the old original file (no change)",
                                  "Create a new Arrangement for the new file"};
    // The index becomes the button id that Choice() casts to RenamedMidiChoice, so the texts must
    // keep the order of that enum's values.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(kItems[i], group);
        item->setObjectName(QString("rgChoices%1").arg(i));
        rgChoices->addButton(item, i);
        items->addWidget(item);
    }
    rgChoices->button(1)->setChecked(true);
    layout->addWidget(group);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(ok);
}

// The clamp keeps the cast in range: -1, for no checked button, becomes 0.
RenamedMidiChoice TfSaveMidiAs::Choice() const
{
    return static_cast<RenamedMidiChoice>(std::clamp(rgChoices->checkedId(), 0, 2));
}

RenamedMidiChoice TfSaveMidiAs::Ask(QWidget* parent, const std::string& newName)
{
    TfSaveMidiAs dialog(parent, QString::fromStdString(newName));
    // Escape or closing the window rejects the dialog and keeps the old link, whatever button is
    // checked.
    if (platform::qt::MessageBoxes::Exec(dialog) != QDialog::Accepted) return RenamedMidiChoice::KeepOldLink;
    return dialog.Choice();
}

} // namespace mainwindow::ui
