/*
 * Builds the About window, which starts and polls the update check, and the window that shows the
 * version notes. A click or the daily call reads the settings file, creates a new UpdateCheck with
 * message boxes as its callbacks and starts poll_, which drives the check until it ends. Links
 * from both windows go through OpenLink, which filters them by scheme. Each window enters itself
 * in a global pointer when constructed and removes itself when destroyed.
 */
#include "shell/ui/AboutForm.h"

#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "shell/ui/FormHelpers.h"
#include "song/Common.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace shell::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

QLabel* LinkLabel(const char* name, const QString& target, const QString& text)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls, a "%2F" inside the address would be taken for the marker %2. The escaping
    // keeps quotes and angle brackets in the settings from breaking the tag.
    label->setText(QString("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
    // With this on, the label would open the link itself and not emit linkActivated, so OpenLink
    // would be bypassed.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& link) { OpenLink(QUrl(link)); });
    label->setVisible(!target.isEmpty());
    return label;
}

} // namespace

bool OpenLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        song::ods("Link not opened: " + url.toString().toStdString());
        return false;
    }
    return LinkOpener ? LinkOpener(url) : QDesktopServices::openUrl(url);
}

// ---- About ------------------------------------------------------------------------------------

TAboutForm::TAboutForm(std::string settingsFile, QWidget* parent)
    : QDialog(parent), settingsFile_(std::move(settingsFile))
{
    setObjectName("AboutForm");
    setWindowTitle("About");
    const platform::MemIniFile ini(settingsFile_);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("<b>Corvalune2</b>");
    title->setObjectName("laTitle");
    laVersion = new QLabel;
    laVersion->setObjectName("laVersion");
    layout->addWidget(title);
    layout->addWidget(laVersion);
    layout->addWidget(new QLabel("VST PlugIn Interface Technology by Steinberg Media Technologies GmbH "));
    const QString web = Q(ReadString(ini, keys::UpdateWebSite));
    const QString mail = Q(ReadString(ini, keys::UpdateMail));
    auto* more = new QLabel("For more information about Corvalune and other products visit");
    more->setVisible(!web.isEmpty());
    layout->addWidget(more);
    laWebSite = LinkLabel("LMDHTMLLabel1", web, web);
    // An empty mail address is passed on as an empty target, because "mailto:" alone would not
    // count as empty and the label would not be hidden.
    laMail = LinkLabel("LMDHTMLLabel2", mail.isEmpty() ? QString() : "mailto:" + mail, mail);
    layout->addWidget(laWebSite);
    layout->addWidget(laMail);
    auto* buttons = new QHBoxLayout;
    btnGetVersion = new QPushButton("Check for new version");
    btnGetVersion->setObjectName("btnGetVersion");
    btnClose = new QPushButton("&Close");
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    buttons->addWidget(btnGetVersion);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnGetVersion, &QPushButton::clicked, this, [this] { btnGetVersionClick(true); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    laVersion->setText("Version " + Q(song::ProgramVersion));
    // Only created here; btnGetVersionClick starts it once a check is under way. As a child of the
    // form it is deleted with it.
    poll_ = new QTimer(this);
    poll_->setInterval(10);
    connect(poll_, &QTimer::timeout, this, [this] {
        // Poll also returns true for a check that was never started, so the timer cannot keep
        // running for nothing.
        if (!check_ || check_->Poll()) poll_->stop();
    });
    AboutForm = this;
}

TAboutForm::~TAboutForm()
{
    // A form constructed later may have taken over the pointer, and its entry must stay.
    if (AboutForm == this) AboutForm = nullptr;
}

void TAboutForm::showEvent(QShowEvent* event)
{
    // Set again at each showing, so a ProgramVersion assigned after construction still appears.
    laVersion->setText("Version " + Q(song::ProgramVersion));
    QDialog::showEvent(event);
}

// Idle counts as not checking: it is the state of a check whose Start was refused.
bool TAboutForm::Checking() const
{
    return check_ && check_->CurrentState() != UpdateCheck::State::Done &&
           check_->CurrentState() != UpdateCheck::State::Idle;
}

void TAboutForm::btnGetVersionClick(bool byUser)
{
    // Replacing check_ below would destroy a running check together with its download, so a second
    // click does nothing.
    if (Checking()) return;
    // The settings are read anew for each check, so a changed address takes effect without
    // reopening the window.
    const platform::MemIniFile ini(settingsFile_);
    UpdateConfig config;
    config.baseUrl = ReadString(ini, keys::UpdateAddress);
    config.caFile = ReadString(ini, keys::UpdateCaFile);
    // Downloads stay where the user finds them later: the folder for application data (as the
    // settings have it now), else the settings' own folder; never a folder removed at exit.
    config.downloadFolder =
        DownloadFolder.empty() ? ChooseDownloadFolder({song::DataPath, song::AppPath}) : DownloadFolder;
    if (config.baseUrl.empty()) {
        // The check is off until an update site is set.
        if (byUser)
            MessageBoxes::Info(
                "No address for the update check is set in \"Corvalune.ini\" ([Update] Address).");
        return;
    }
    // The boxes are the same for both kinds of check; UpdateCheck decides from byUser which of
    // them it calls.
    UpdateBoxes boxes;
    boxes.error = [](const std::string& text) { MessageBoxes::Error(Q(text)); };
    boxes.information = [](const std::string& text) { MessageBoxes::Info(Q(text)); };
    boxes.askYesNo = [](const std::string& text) { return MessageBoxes::Confirm(Q(text)) == Answer::Yes; };
    // Captures the form and not the function, so statusText may be set or replaced while a
    // download runs.
    boxes.progress = [this](uint64_t bytes) {
        if (statusText) statusText(QString("Downloaded %1 bytes").arg(bytes));
    };
    check_ = std::make_unique<UpdateCheck>(config, boxes);
    // The timer is started only for an accepted check. When Poll later reports the end, check_ is
    // kept, so Check() still gives access to the result.
    if (check_->Start(byUser)) poll_->start();
}

// ---- version notes ----------------------------------------------------------------------------

TAboutVersionForm::TAboutVersionForm(std::string page, QWidget* parent)
    : QDialog(parent), page_(std::move(page))
{
    setObjectName("AboutVersionForm");
    auto* layout = new QVBoxLayout(this);
    HtmlViewer1 = new QTextBrowser;
    HtmlViewer1->setObjectName("HtmlViewer1");
    // The browser must not follow links itself, or a click would replace the notes with the
    // target; anchorClicked is still emitted and leads to OpenLink.
    HtmlViewer1->setOpenLinks(false);
    HtmlViewer1->setOpenExternalLinks(false);
    connect(HtmlViewer1, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenLink(url); });
    layout->addWidget(HtmlViewer1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(
        new QLabel("Go to main menu \"Help\", \"About this version...\" to see this message again!"));
    bottom->addStretch();
    btnOk = new QPushButton("Ok");
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    bottom->addWidget(btnOk);
    layout->addLayout(bottom);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 480);
    AboutVersionForm = this;
}

TAboutVersionForm::~TAboutVersionForm()
{
    if (AboutVersionForm == this) AboutVersionForm = nullptr;
}

// Reads the file afresh on each call. When it cannot be opened, the title is already set and the
// viewer keeps its former content.
bool TAboutVersionForm::LoadPage()
{
    setWindowTitle("New in Corvalune2, version " + Q(song::ProgramVersion));
    QFile file(Q(page_));
    if (!file.open(QIODevice::ReadOnly)) {
        MessageBoxes::Info("Could no open file " + Q(page_));
        return false;
    }
    // Set before the HTML so that relative names in the page, such as images, are looked up in the
    // page's own folder and not in the working directory.
    HtmlViewer1->setSearchPaths({QFileInfo(file).absolutePath()});
    HtmlViewer1->setHtml(QString::fromUtf8(file.readAll()));
    return true;
}

void TAboutVersionForm::showEvent(QShowEvent* event)
{
    // The result is ignored: after the message about an unreadable page, the window still opens.
    LoadPage();
    QDialog::showEvent(event);
}

} // namespace shell::ui
