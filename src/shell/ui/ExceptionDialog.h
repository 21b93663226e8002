#pragma once
// The error report window and the ways failures reach it: exceptions that leave an event handler
// (TReportingApplication::notify), exceptions that leave a thread or the program (the terminate
// handler: a worker's report is shown by the GUI thread while the worker stops), and crashes,
// whose report a fatal-signal handler writes into a prepared file that the next start shows.
//
//   TReportingApplication app(argc, argv);                    // instead of QApplication
//   InstallExceptionReport(settingsFile, crashFolder);         // once the settings file is known
//   ... EndExceptionReport();                                  // a normal end
#include "shell/ErrorReport.h"

#include <QApplication>
#include <QDialog>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace shell::ui {

class TExceptionDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit TExceptionDialog(QWidget* parent = nullptr);
    ~TExceptionDialog() override;

    // Builds the report of an exception and shows it modally; a second one while a report is
    // shown gets the standard message box.
    static void ShowException(const shell::ExceptionInfo& info);
    // A report a crash left (shown as it was written).
    static void ShowCrashReport(const std::string& text);
    // The window being shown, or nullptr.
    static TExceptionDialog* Current();

    void BuildDetails();
    void btnDetailsClick();
    void btnSendClick();
    QString ReportText() const;

    bool FDetailsVisible = false;
    int FFullHeight = 0;
    int FNonDetailsHeight = 0;
    // Runs once the window is shown and its details are built (tests).
    static inline std::function<void(TExceptionDialog&)> onShown;

    QLabel* Label1 = nullptr;
    QLabel* IconLabel = nullptr;
    QPushButton* SendBtn = nullptr;
    QPushButton* DetailsBtn = nullptr;
    QFrame* Bevel1 = nullptr;
    QPlainTextEdit* DetailsMemo = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetHeader(const std::string& header, const shell::ExceptionInfo* info);
    void ShowDetails(bool show);

    shell::ExceptionInfo info_;
    bool haveInfo_ = false;
    bool detailsBuilt_ = false;
};

// Catches what an event handler throws and reports it.
class TReportingApplication : public QApplication
{
    Q_OBJECT
  public:
    TReportingApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Reports the exception being handled (inside a catch block of the GUI thread).
void ReportCurrentException();
// The settings file (the report server) and the folder for crash reports; installs the terminate
// and fatal-signal handlers. Reports that crashed runs left are shown once the event loop runs.
void InstallExceptionReport(const std::string& settingsFile, const std::string& crashFolder);
// The program ends normally.
void EndExceptionReport();

} // namespace shell::ui
