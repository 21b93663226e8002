/*
 * Shows extraction progress in a separate window while the main window is disabled. A run is
 * Begin, then Progress calls, then End; busy_ records that this object has set an override cursor.
 * Begin and Progress paint with repaint() because the work occupies the thread that would
 * otherwise handle paint events.
 */
#include "mainwindow/ui/SfArkWait.h"

#include "mainwindow/ui/MainForm.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace mainwindow::ui {

// The customized hints give a title bar without a close button.
TWaitForm::TWaitForm()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("WaitForm");
    setWindowTitle("Processing...");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(420);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
}

SfArkWaitView::SfArkWaitView(TMainForm& form) : form_(&form), wait_(std::make_unique<TWaitForm>()) {}

SfArkWaitView::~SfArkWaitView()
{
    // Covers destruction after a Begin that had no End.
    if (busy_) QApplication::restoreOverrideCursor();
}

void SfArkWaitView::Begin(const std::string&, const std::string&)
{
    // Qt stacks override cursors, so a second Begin must not push another: End pops only one.
    if (!busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
    if (form_) form_->setEnabled(false);
    if (!wait_) return;
    wait_->ProgressBar1->setValue(0);
    // With the main window's centre at (500, 400) and a 440 x 80 wait window, whose own centre is
    // (219, 39), the top left corner goes to (281, 361).
    if (form_) wait_->move(form_->geometry().center() - wait_->rect().center());
    wait_->show();
    wait_->raise();
    wait_->repaint();
}

void SfArkWaitView::Progress(int percent, const std::string& text)
{
    if (!wait_) return;
    // Long paths may break after any folder (a zero-width space after each separator).
    wait_->Label1->setText(QString::fromStdString(text).replace('/', QStringLiteral("/\u200B")));
    wait_->ProgressBar1->setValue(percent);
    wait_->adjustSize();
    // The extraction runs on this thread: the window is painted now (no other event may run).
    wait_->repaint();
}

void SfArkWaitView::End()
{
    if (wait_) wait_->hide();
    if (form_) form_->setEnabled(true);
    if (busy_) QApplication::restoreOverrideCursor();
    busy_ = false;
}

void SfArkWaitView::Status(const std::string& text)
{
    if (form_) form_->StatusText(0, QString::fromStdString(text));
}

} // namespace mainwindow::ui
