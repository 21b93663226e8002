/*
 * Connects the program with the separate SoundFont editor over local sockets. Incoming messages
 * reach link_ through server_, and notices it has kept are applied from a timer when no engine
 * plays. Outgoing requests go through Poke, and link_.OpenInQuillet records the files the editor
 * was asked to open, so that a closing bank leads to a close request only for those. The bank hook
 * is a plain function and finds the form through the global DDEForm.
 */
#include "shell/ui/DDEForm.h"

#include "banks/Sf2Pool.h"
#include "engine/Render.h"
#include "platform/qt/InstanceLink.h"
#include "platform/qt/MessageBoxes.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace shell::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// The request lines travel as one text, a line each.
constexpr uint32_t kPokeOpen = 1;

// Banks tell the link when they close (the pool frees them).
void BankClosing(banks::TSf2Riff& bank)
{
    if (DDEForm) DDEForm->CloseFileInQuillet(&bank);
}

} // namespace

// Places both sockets in the folder of the program's own instance socket. Without such a path both
// names stay empty, and EditorRunning then reports false.
TDDEForm::Paths TDDEForm::DefaultPaths()
{
    Paths p;
    const QString ipc = platform::qt::DefaultSocketPath();
    if (ipc.isEmpty()) return p;
    const QString folder = QFileInfo(ipc).absolutePath();
    p.linkSocket = folder + "/editor-link.sock";
    p.editorSocket = folder + "/quillet.sock";
    return p;
}

TDDEForm::TDDEForm(Paths paths, QWidget* parent)
    : QDialog(parent), paths_(std::move(paths)), blocks_(paths_.sharedMemory), link_(*this, blocks_)
{
    setObjectName("DDEForm");
    setWindowTitle("Quillet IPC");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    // Created before the server, because a failed Listen below already writes to it through Log.
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1);

    server_ = new platform::qt::InstanceServer(
        [this](const platform::qt::LinkMessage& m) {
            return link_.Handle(m.msg, uint32_t(m.wParam), uint32_t(m.lParam));
        },
        this);
    if (server_->Listen(paths_.linkSocket) != platform::qt::InstanceServer::ListenResult::Listening)
        Log("The link socket " + paths_.linkSocket.toStdString() + " cannot be opened");
    connect(server_, &platform::qt::InstanceServer::peerRefused, this,
            [this](const QString& reason) { Log("Refused: " + reason.toStdString()); });
    // Notices kept while an engine played are applied once it has ended.
    pendingTimer_ = new QTimer(this);
    pendingTimer_->setInterval(250);
    connect(pendingTimer_, &QTimer::timeout, this, [this] {
        // Checked four times a second, so kept notices wait up to about 250 ms after the engine
        // has ended.
        if (link_.PendingCount() > 0 && !EnginePlaying()) link_.ApplyPending();
    });
    pendingTimer_->start();
    DDEForm = this;
    // Installed after DDEForm is set, so the hook finds the form from its first call.
    banks::SetBankClosingHook(&BankClosing);
}

TDDEForm::~TDDEForm()
{
    // Only the form that is still current removes the hook; otherwise a form constructed later
    // would lose its closing notices.
    if (DDEForm == this) {
        DDEForm = nullptr;
        banks::SetBankClosingHook(nullptr);
    }
}

bool TDDEForm::EditorRunning() const
{
    // Tests only that the socket file exists; whether an editor answers shows in the result of
    // Poke.
    return !paths_.editorSocket.isEmpty() && QFileInfo::exists(paths_.editorSocket);
}

bool TDDEForm::Poke(const std::vector<std::string>& lines, int timeoutMs, QString* error)
{
    platform::qt::LinkMessage m;
    m.msg = kPokeOpen;
    for (const std::string& line : lines)
        m.text += QString::fromStdString(line) + "\n";
    // The limit applies to the joined text with its line ends: "a" and "b" become "a\nb\n" and
    // count as 4 characters.
    if (m.text.size() > platform::qt::kMaxTextChars) {
        if (error) *error = "The request to the editor is too long.";
        return false;
    }
    if (!platform::qt::SendToInstance(paths_.editorSocket, m, timeoutMs)) {
        if (error) *error = "The SoundFont editor does not answer.";
        return false;
    }
    return true;
}

// A null bank means the one used last, which link_.QuilletSf2 keeps alive. If there has never been
// one, nothing is sent and the result is still true.
bool TDDEForm::OpenFileInQuillet(std::shared_ptr<banks::TSf2Riff> bank, uint16_t bankNr, uint16_t presetNr,
                                 QString* error)
{
    if (bank) link_.QuilletSf2 = std::move(bank);
    if (!link_.QuilletSf2) return true;
    const std::string file = link_.QuilletSf2->FileName;
    if (!Poke(TEditorLink::OpenRequest(file, bankNr, presetNr, paths_.linkSocket.toStdString()), 3000, error))
        return false;
    // Recorded only after the request went out. A file opened twice has two entries, and a close
    // request removes one of them.
    link_.OpenInQuillet.push_back(file);
    return true;
}

void TDDEForm::CloseFileInQuillet(const banks::TSf2Riff* bank)
{
    if (!bank || !EditorRunning()) return;
    auto& open = link_.OpenInQuillet;
    const auto it = std::find(open.begin(), open.end(), bank->FileName);
    if (it == open.end()) return;
    // If the request fails, the entry stays in the list. The wait is 1 second here, against 3 for
    // opening, and the error text is dropped.
    if (!Poke(TEditorLink::CloseRequest(bank->FileName), 1000, nullptr)) return;
    open.erase(std::find(open.begin(), open.end(), bank->FileName));
}

bool TDDEForm::AskRestoreOriginal()
{
    platform::qt::BoxRequest request;
    request.kind = platform::qt::BoxKind::Confirmation;
    request.caption = "SoundFont was changed in Quillet";
    request.text = "The SoundFont was NOT saved. Do you want to restore the original SoundFont now?";
    request.buttons = {Answer::Yes, Answer::No};
    // No is the default, so pressing Enter at once does not discard the changes made in the
    // editor.
    request.defaultAnswer = Answer::No;
    return MessageBoxes::Show(request) == Answer::Yes;
}

std::shared_ptr<banks::TSf2Riff> TDDEForm::OpenBank(const std::string& file)
{
    // The shared pool is created on first use, so a bank can be requested before other code has
    // set it up.
    if (!banks::Sf2Pool) banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
    return banks::Sf2Pool->GetSF(file, false);
}

void TDDEForm::Repaint(bool presetColumn)
{
    if (repaintGrid) repaintGrid(presetColumn);
}

bool TDDEForm::EnginePlaying()
{
    // A non-null RenderThread counts as playing; the pointer is atomic and is only compared here,
    // not followed.
    return engine::RenderThread.load() != nullptr;
}

void TDDEForm::Log(const std::string& line)
{
    Memo1->appendPlainText(QString::fromStdString(line));
}

} // namespace shell::ui
