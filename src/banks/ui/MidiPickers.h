#pragma once
// The two small stay-on-top choosers of a General MIDI program ("Choose Midi Program", 128
// buttons) and of a drum kit ("Choose Midi Program (Percussion)", the 16 standard kits). The
// caller sets btnIndex, shows the window modally and reads btnIndex back: a button click chooses
// and closes; a key, or a click beside the buttons, closes with the old choice.
#include <QDialog>

class QButtonGroup;

namespace banks::ui {

class TMidiPicker : public QDialog
{
    Q_OBJECT
  public:
    int btnIndex = 0;
    bool baseOne = false; // the display offset the captions were made with
    QButtonGroup* btnGroup = nullptr;

    // Shows the window modally at btnIndex; returns btnIndex afterwards.
    int Choose(int current);

  protected:
    TMidiPicker(const QString& caption, int count, int columns, QWidget* parent);
    virtual QString Caption(int index, int offset) const = 0;
    void MakeCaptions();
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int count_;
};

class TfMidiProgs : public TMidiPicker
{
    Q_OBJECT
  public:
    explicit TfMidiProgs(QWidget* parent = nullptr);

  protected:
    QString Caption(int index, int offset) const override;
};

// btnIndex is the row of the kit in the table of standard kits, not its program.
class TfMidiPercs : public TMidiPicker
{
    Q_OBJECT
  public:
    explicit TfMidiPercs(QWidget* parent = nullptr);
    // The row of the kit with that program; 0 when none has it.
    static int RowOfProgram(int program);
    static int ProgramOfRow(int row);

  protected:
    QString Caption(int index, int offset) const override;
};

// The program's choosers, made on first use as dialogs of owner (made again when owner went).
TfMidiProgs* fMidiProgs(QWidget* owner);
TfMidiPercs* fMidiPercs(QWidget* owner);

} // namespace banks::ui
