#pragma once
// The "Save MIDI file" dialog (ApSaveMidiDialog): the program's own file dialog for MIDI files with
// the format form (TfSaveMidiFormat, radio group rgFormat: item 0 MIDI Type 0, item 1 MIDI Type 1)
// below it and the folder history of MIDI saves in its top pane.
//
// Usage:
//   std::optional<song::SaveMidiChoice> c = TSaveMidiDialog::Ask(&form, "/songs/a.mid", 1, "/songs/");
// Tests answer the dialog itself (platform::qt::MessageBoxes::SetDialogAnswerer): they find it as
// a TSaveMidiDialog, choose a file and a format button and accept it.
#include "song/SongHost.h"

#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>

#include <optional>
#include <string>
#include <string_view>

class QButtonGroup;
class QRadioButton;

namespace mainwindow {
enum class RenamedMidiChoice;
}

namespace mainwindow::ui {

class TfSaveMidiFormat : public QGroupBox
{
    Q_OBJECT
  public:
    explicit TfSaveMidiFormat(QWidget* parent = nullptr);
    int Format() const;
    void SetFormat(int format);

    QButtonGroup* rgFormat = nullptr;
    QRadioButton* rbFormat0 = nullptr;
    QRadioButton* rbFormat1 = nullptr;
};

class TSaveMidiDialog : public QFileDialog
{
    Q_OBJECT
  public:
    // fileName: the proposed file (a name without folder starts in folder); format: 0 or 1.
    TSaveMidiDialog(QWidget* parent, const QString& fileName, int format, const QString& folder);

    TfSaveMidiFormat* FormatForm() const { return format_; }
    // The file chosen (".mid" added to a name without extension) and the format.
    QString ChosenFile() const;
    int Format() const;

    // Shows the dialog; the name and format chosen, none on Cancel.
    static std::optional<song::SaveMidiChoice> Ask(QWidget* parent, std::string_view fileName, int format,
                                                   const std::string& folder);

  private:
    TfSaveMidiFormat* format_ = nullptr;
};

// "Saved MIDI with new name" (fSaveMidiAs): what becomes of the arrangement in use after the MIDI
// file was saved under another name. Its caption is the new name; item 1 is chosen at first.
class TfSaveMidiAs : public QDialog
{
    Q_OBJECT
  public:
    TfSaveMidiAs(QWidget* parent, const QString& newName);
    RenamedMidiChoice Choice() const;

    // Shows the window; a closed window counts as its first choice (item 1, no change).
    static RenamedMidiChoice Ask(QWidget* parent, const std::string& newName);

    QButtonGroup* rgChoices = nullptr;
};

} // namespace mainwindow::ui
