/*
 * Builds small dialogs in code and runs the timing and the answers behind them. The timed notices
 * start their timer from the show event, so a window that is shown again begins its cycle afresh.
 * The question window runs modally inside its own call and hands back the pressed button's answer
 * through a member that is reset before each showing. The shortcut list reads its text once, in
 * the constructor. Child widgets and timers belong to their dialog, so nothing is deleted here.
 */
#include "shell/ui/SmallDialogs.h"

#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace shell::ui {

using platform::qt::Answer;

// ---- Not allowed --------------------------------------------------------------------------

TNotAllowedForm::TNotAllowedForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("NotAllowedForm");
    setWindowTitle("Not allowed");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel("Not allowed while playing!", this);
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    auto* ok = new QPushButton("OK", this);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QDialog::accept);
}

// The two seconds count from the moment of showing, because the constructor only prepares the
// timer and does not start it.
void TNotAllowedForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Timer1->start();
}

void TNotAllowedForm::hideEvent(QHideEvent* event)
{
    // OK can hide the window before the timer ends; stopping it keeps a late timeout from calling
    // accept on a hidden dialog.
    Timer1->stop();
    QDialog::hideEvent(event);
}

// ---- fading notice ------------------------------------------------------------------------

TMessageHint::TMessageHint(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName("MessageHint");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x87, 0xCE, 0xEB)); // sky blue
    setPalette(p);
    auto* layout = new QVBoxLayout(this);
    Text = new QLabel(this);
    Text->setWordWrap(true);
    layout->addWidget(Text);
    auto* row = new QHBoxLayout;
    cbShowAgain = new QCheckBox("Do not show this message again", this);
    auto* close = new QPushButton("Close", this);
    row->addWidget(cbShowAgain);
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(cbShowAgain, &QCheckBox::clicked, this, &TMessageHint::cbShowAgainClick);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TMessageHint::Timer1Timer);
}

// Gives -1 while the timer is stopped, which tells a notice that stays until closed from one that
// is still counting.
int TMessageHint::Interval() const
{
    return timer_->isActive() ? timer_->interval() : -1;
}

void TMessageHint::SetAlpha(int alpha)
{
    alpha_ = alpha;
    setWindowOpacity(alpha / 255.0);
}

void TMessageHint::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Both flags are set again because the notice is reused: it may have been closed in the middle
    // of a hold or a fade.
    starting_ = true;
    holding_ = false;
    SetAlpha(15);
    timer_->start(100);
}

void TMessageHint::Timer1Timer()
{
    if (starting_) {
        // Nine ticks lead from 15 to 240 (15, 40, ... 215, 240); the tenth finds 240 above 230 and
        // sets 255, so fading in takes about a second.
        if (alpha_ <= 230) {
            SetAlpha(alpha_ + 25);
            return;
        }
        SetAlpha(255);
        starting_ = false;
        if (WaitTime < 0) {
            timer_->stop(); // stays until closed
        } else {
            holding_ = true;
            // The same timer measures the hold, so the next tick comes after WaitTime and not
            // after 100 ms.
            timer_->start(WaitTime);
        }
        return;
    }
    if (holding_) {
        holding_ = false;
        // The hold is over: the timer must return to 100 ms, or each fading step would last as
        // long as the hold.
        timer_->start(100);
        SetAlpha(230);
        return;
    }
    SetAlpha(alpha_ - 25);
    // From 230 the ninth step reaches 5 (230, 205, ... 30, 5) and closes the window, so alpha does
    // not fall below zero.
    if (alpha_ < 25) {
        timer_->stop();
        close();
    }
}

void TMessageHint::cbShowAgainClick()
{
    // Without an option name or a settings file the choice is not stored, but the notice still
    // closes. The stored value is true when the box is ticked, that is, when the message is
    // unwanted.
    if (!IniOption.isEmpty() && !IniFile.empty()) {
        platform::IniFile ini(IniFile);
        ini.WriteBool("Options", IniOption.toStdString(), cbShowAgain->isChecked());
    }
    timer_->stop();
    close();
}

// ---- Save file ----------------------------------------------------------------------------

TfCustomMsgBox::TfCustomMsgBox(QWidget* parent) : QDialog(parent)
{
    setObjectName("fCustomMsgBox");
    setWindowTitle("Save file");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    icon_ = new QLabel(this);
    top->addWidget(icon_);
    top->addWidget(new QLabel("The MIDI data has changed. Save now?", this), 1);
    layout->addLayout(top);
    note_ =
        new QLabel("As also  the Arrangement has changed it is strongly recommended that you save the MIDI "
                   "file BEFORE saving the Arrangement.",
                   this);
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, Answer> kButtons[] = {{"&Save", Answer::Yes},
                                                       {"&No", Answer::No},
                                                       {"Save &As...", Answer::Ok},
                                                       {"Save in A&rrangement", Answer::Ignore}};
    for (const auto& [caption, answer] : kButtons) {
        auto* b = new QPushButton(caption, this);
        // The object name is the caption with its ampersand, so a search for the button must use
        // "&Save", not "Save".
        b->setObjectName(caption);
        // The answer is copied into the lambda because the table of buttons is gone once the
        // constructor returns.
        connect(b, &QPushButton::clicked, this, [this, a = answer] { Finish(a); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
}

void TfCustomMsgBox::Finish(Answer answer)
{
    answer_ = answer;
    accept();
}

Answer TfCustomMsgBox::Ask(bool arrangementChanged)
{
    // The order must match the first four values of DlgType, whose number is the index; Custom is
    // 4 and clears the icon.
    static const QStyle::StandardPixmap kIcons[] = {
        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
        QStyle::SP_MessageBoxQuestion};
    const int type = static_cast<int>(Type);
    if (type < 4)
        icon_->setPixmap(style()->standardIcon(kIcons[type]).pixmap(32, 32));
    else
        icon_->clear();
    note_->setVisible(arrangementChanged);
    // Reset first, so that closing the window without a button gives Closed and not the answer of
    // the previous question.
    answer_ = Answer::Closed;
    platform::qt::MessageBoxes::Exec(*this); // tests press its buttons; automatic runs close it
    return answer_;
}

// ---- keyboard shortcuts -------------------------------------------------------------------

TfKeyShortcuts::TfKeyShortcuts(const std::string& file, QWidget* parent) : QDialog(parent)
{
    setObjectName("fKeyShortcuts");
    setWindowTitle("Keyboard shortcuts");
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);
    // This text stays when no file name is given or reading fails.
    Memo = new QPlainTextEdit("File not found", this);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo);
    auto* close = new QPushButton("Close", this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    std::string bytes;
    if (!file.empty() && platform::ReadFileBytes(file, bytes, 1u << 20)) {
        std::string text = platform::DecodeText(bytes);
        // A UTF-8 byte order mark at the very start would otherwise become an invisible first
        // character of the text.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        Memo->setPlainText(QString::fromStdString(text));
    }
}

} // namespace shell::ui
