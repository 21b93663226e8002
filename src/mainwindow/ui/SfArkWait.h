#pragma once
// The "Processing..." window (WaitForm) that an sfArk extraction shows: the file and folder and the
// percent done, above a progress bar. It stays on top, centred on the main window, which is
// disabled meanwhile; the extraction's result goes to status bar panel 0.
#include "banks/SfArk.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QProgressBar;

namespace mainwindow::ui {

class TMainForm;

class TWaitForm : public QDialog
{
    Q_OBJECT
  public:
    TWaitForm();
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
};

// The extraction's view in the program's windows (installed with banks::SetSfArkView).
class SfArkWaitView final : public banks::ISfArkView
{
  public:
    explicit SfArkWaitView(TMainForm& form);
    ~SfArkWaitView() override;

    void Begin(const std::string& source, const std::string& targetFolder) override;
    void Progress(int percent, const std::string& text) override;
    void End() override;
    void Status(const std::string& text) override;

    TWaitForm* WaitForm() const { return wait_.get(); }

  private:
    QPointer<TMainForm> form_;
    // A window of its own: it stays enabled while the main window waits.
    std::unique_ptr<TWaitForm> wait_;
    bool busy_ = false;
};

} // namespace mainwindow::ui
