#pragma once
// The About window with the program's version and the update check, and the version-notes window
// that shows the program's page of news ("New2.html"). The check runs in the background on a timer
// of the GUI thread; the daily check started by the main window shows no errors.
//
//   TAboutForm about(settingsFile, parent);
//   about.btnGetVersionClick(true);   // the button; RunDailyCheck() for the main window
#include "shell/UpdateCheck.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

namespace shell::ui {

// Links open only when they are http, https or mailto; the opener can be replaced (tests).
bool OpenLink(const QUrl& url);
inline std::function<bool(const QUrl&)> LinkOpener;

class TAboutForm : public QDialog
{
    Q_OBJECT
  public:
    TAboutForm(std::string settingsFile, QWidget* parent = nullptr);
    ~TAboutForm() override;

    // The update check; byUser false is the silent daily check.
    void btnGetVersionClick(bool byUser);
    void RunDailyCheck() { btnGetVersionClick(false); }
    bool Checking() const;
    const shell::UpdateCheck* Check() const { return check_.get(); }

    // Where the update is saved (empty: the folder for application data at the time of the check).
    std::string DownloadFolder;
    // The first panel of the main window's status bar ("Downloaded %d bytes").
    std::function<void(const QString&)> statusText;

    QLabel* laVersion = nullptr;
    QPushButton* btnGetVersion = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* laWebSite = nullptr;
    QLabel* laMail = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::string settingsFile_;
    std::unique_ptr<shell::UpdateCheck> check_;
    QTimer* poll_ = nullptr;
};

class TAboutVersionForm : public QDialog
{
    Q_OBJECT
  public:
    // page: the version notes ("New2.html" of the program's data).
    TAboutVersionForm(std::string page, QWidget* parent = nullptr);
    ~TAboutVersionForm() override;
    // Loads the page; false (and the message shown) when it cannot be read.
    bool LoadPage();

    QTextBrowser* HtmlViewer1 = nullptr;
    QPushButton* btnOk = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::string page_;
};

inline TAboutForm* AboutForm = nullptr;
inline TAboutVersionForm* AboutVersionForm = nullptr;

} // namespace shell::ui
