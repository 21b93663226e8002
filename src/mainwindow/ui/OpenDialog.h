#pragma once
// The open dialog of the main window ("Open MIDI or Arrangement", Ctrl+O and the open button):
// the program's folder history on top and, below, the arrangement that goes with the chosen MIDI
// file, with "Read data from Arrangement as well" so that a MIDI file can be opened without it.
//
//   if (std::optional<OpenChoice> c = AskOpenMidiOrArrangement(&form, start, midiPath, arrFile))
//       form.ReadArrData = c->readArrData, OpenChosenFile(c->file, start);
#include <QFileDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;

namespace mainwindow::ui {

// The bottom pane.
class TReadArrOptionForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TReadArrOptionForm(QWidget* parent = nullptr);
    QLabel* laArrFile = nullptr;
    QCheckBox* cbReadArrData = nullptr;
};

class TOpenMidiOrArrDialog : public QFileDialog
{
    Q_OBJECT
  public:
    // openArrangement: the arrangement in use, shown until a file is chosen ("No arrangement").
    TOpenMidiOrArrDialog(QWidget* parent, const std::string& openArrangement);
    // A file was chosen in the list: a MIDI file shows its arrangement, if it has one, and the
    // box may be used; any other file shows "No arrangement" and leaves the box off.
    void SelectionChange(const QString& path);
    QString ChosenFile() const;
    bool ReadArrData() const;
    using QFileDialog::accept; // OK, also for a dialog driven without its own event loop

    TReadArrOptionForm* pane = nullptr;
};

struct OpenChoice
{
    std::string file;
    bool readArrData = true;
};

// Runs the dialog starting at startFile (else "*.mid" in midiPath); none when cancelled. Without
// a dialog runner, a test's file answers (or the automatic ones) stand for the dialog.
std::optional<OpenChoice> AskOpenMidiOrArrangement(QWidget* parent, const std::string& startFile,
                                                   const std::string& midiPath,
                                                   const std::string& openArrangement);

// Tests: runs the dialog instead of exec() (nullptr: back to exec()).
using OpenDialogRunner = std::function<int(TOpenMidiOrArrDialog&)>;
void SetOpenDialogRunner(OpenDialogRunner runner);

} // namespace mainwindow::ui
