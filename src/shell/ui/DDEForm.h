#pragma once
// The link window of the companion SoundFont editor ("Quillet IPC", never shown): it listens on a
// per-user local socket for the editor's notices (messages 1057 to 1069, their blocks in the
// editor's shared memory), applies them to the linked bank and logs them in its memo; and it sends
// the editor the requests to open and close a bank. docs/editor-link.md describes the protocol.
//
//   auto* link = new TDDEForm(TDDEForm::DefaultPaths(), mainForm);
//   link->OpenFileInQuillet(bank, 0, 5);   // the editor command, when EditorRunning()
#include "shell/EditorLink.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QPlainTextEdit;
class QTimer;

namespace platform::qt {
class InstanceServer;
}

namespace shell::ui {

class TDDEForm : public QDialog, public shell::EditorLinkHost
{
    Q_OBJECT
  public:
    struct Paths
    {
        QString linkSocket;   // where the editor reaches this window
        QString editorSocket; // where the editor listens while it runs
        std::string sharedMemory = shell::PosixSharedBlocks::DefaultName();
    };
    static Paths DefaultPaths();

    explicit TDDEForm(Paths paths, QWidget* parent = nullptr);
    ~TDDEForm() override;

    // The editor runs (its socket answers).
    bool EditorRunning() const;
    // Asks the editor to open a bank (nullptr: the linked one) at bank:preset; the bank becomes
    // the linked one. False, with the reason in *error, when the editor could not be reached.
    bool OpenFileInQuillet(std::shared_ptr<banks::TSf2Riff> bank, uint16_t bankNr, uint16_t presetNr,
                           QString* error = nullptr);
    // Asks the editor to close a bank it was asked to open; nothing for other banks.
    void CloseFileInQuillet(const banks::TSf2Riff* bank);
    void FormKlose() {}

    shell::TEditorLink& Link() { return link_; }
    platform::qt::InstanceServer& Server() { return *server_; }
    const Paths& SocketPaths() const { return paths_; }

    // The tracks grid repaints its sound-source column (and the preset column).
    std::function<void(bool presetColumn)> repaintGrid;

    QPlainTextEdit* Memo1 = nullptr;

    // shell::EditorLinkHost
    bool AskRestoreOriginal() override;
    std::shared_ptr<banks::TSf2Riff> OpenBank(const std::string& file) override;
    void Repaint(bool presetColumn) override;
    bool EnginePlaying() override;
    void Log(const std::string& line) override;

  private:
    bool Poke(const std::vector<std::string>& lines, int timeoutMs, QString* error);

    Paths paths_;
    shell::PosixSharedBlocks blocks_;
    shell::TEditorLink link_;
    platform::qt::InstanceServer* server_ = nullptr;
    QTimer* pendingTimer_ = nullptr;
};

// The link window while it exists.
inline TDDEForm* DDEForm = nullptr;

} // namespace shell::ui
