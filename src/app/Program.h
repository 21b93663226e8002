#pragma once
// The running program: its windows created in their fixed order, the main window first, and
// connected to each other. main() runs one; the end-to-end tests run one after another on the same
// settings file, as a user closes the program and starts it again.
#include "mainwindow/ui/MainForm.h"

#include <functional>
#include <memory>
#include <string>

class ShellWindows;

namespace editors {
class EnginePositionSource;
}
namespace editors::ui {
class SynthPanelRange;
}
namespace mainwindow::ui {
class TTransport;
}
namespace playback::vst {
class TVstCatalogue;
}

class Program
{
  public:
    // pool: the main window's bank pool (none: the program's own).
    explicit Program(const mainwindow::ui::MainFormEnvironment& env,
                     std::unique_ptr<mainwindow::ui::BankPoolPort> pool = nullptr);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    mainwindow::ui::TMainForm& MainWindow() { return *mainWindow_; }
    // The transport that plays the song (none when the program ended at its creation).
    mainwindow::ui::TTransport* Transport() { return transport_; }
    bool Terminating() const { return mainWindow_->Terminating(); }

    // Shows the main window, which runs its show handler, then loads what needs the shown window.
    // False when the program ended while it was shown (no default SoundFont was accepted).
    bool Show();

  private:
    void CreateWindows(std::unique_ptr<mainwindow::ui::BankPoolPort> pool);
    void ConnectWindows();
    void ConnectPianoRoll();
    void ConnectShellWindows();
    void LoadVstCatalogue();

    const mainwindow::ui::MainFormEnvironment env_;
    std::unique_ptr<mainwindow::ui::TMainForm> mainWindow_;
    mainwindow::ui::TTransport* transport_ = nullptr; // owned by the main window
    std::unique_ptr<editors::EnginePositionSource> enginePosition_;
    std::unique_ptr<editors::ui::SynthPanelRange> panelRange_;
    std::unique_ptr<playback::vst::TVstCatalogue> catalogue_;
    std::shared_ptr<ShellWindows> shellWindows_;
};

// Every hook of the program's windows: visit(table, hook, filled). The program's hook check fails
// on a hook left empty.
void VisitProgramHooks(Program& program,
                       const std::function<void(const std::string& table, const char* hook, bool filled)>& visit);
