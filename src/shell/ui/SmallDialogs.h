#pragma once
// Small shared windows: the self-closing "Not allowed" notice, the fading notice with its "do not
// show again" box, the "Save file" question about changed MIDI data, and the list of keyboard
// shortcuts.
#include "platform/qt/MessageBoxes.h"

#include <QDialog>
#include <QString>

#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace shell::ui {

// "Not allowed": closes itself after two seconds.
class TNotAllowedForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TNotAllowedForm(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// A borderless stay-on-top notice that fades in, stays WaitTime ms (negative: until closed) and
// fades out. "Do not show this message again" writes [Options] IniOption into the settings file.
class TMessageHint : public QDialog
{
    Q_OBJECT
  public:
    explicit TMessageHint(QWidget* parent = nullptr);

    int WaitTime = 3000;
    QString IniOption;
    std::string IniFile; // the settings file
    QLabel* Text = nullptr;
    QCheckBox* cbShowAgain = nullptr;

    int AlphaBlendValue() const { return alpha_; }
    bool Starting() const { return starting_; }
    int Interval() const;
    // One tick of the fade (every 100 ms, or after the hold).
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetAlpha(int alpha);
    void cbShowAgainClick();

    QTimer* timer_ = nullptr;
    bool starting_ = false;
    bool holding_ = false;
    int alpha_ = 255;
};

// "Save file": the question asked before changed MIDI data would be lost.
// Results: "&Save" Yes, "&No" No, "Save &As..." Ok, "Save in A&rrangement" Ignore.
class TfCustomMsgBox : public QDialog
{
    Q_OBJECT
  public:
    enum class DlgType { Warning, Error, Information, Confirmation, Custom };
    explicit TfCustomMsgBox(QWidget* parent = nullptr);

    DlgType Type = DlgType::Warning;
    // The note about the changed arrangement is shown only when it has changed.
    platform::qt::Answer Ask(bool arrangementChanged);
    QLabel* Note() const { return note_; }
    QLabel* Icon() const { return icon_; }

  private:
    void Finish(platform::qt::Answer answer);
    QLabel* icon_ = nullptr;
    QLabel* note_ = nullptr;
    platform::qt::Answer answer_ = platform::qt::Answer::Closed;
};

// "Keyboard shortcuts": the text of "ShortKeys.txt", or "File not found".
class TfKeyShortcuts : public QDialog
{
    Q_OBJECT
  public:
    explicit TfKeyShortcuts(const std::string& file, QWidget* parent = nullptr);
    QPlainTextEdit* Memo = nullptr;
};

// Instances created by the program block (owned by the main window).
inline TNotAllowedForm* NotAllowedForm = nullptr;
inline TMessageHint* MessageHint = nullptr;
inline TfCustomMsgBox* fCustomMsgBox = nullptr;

} // namespace shell::ui
