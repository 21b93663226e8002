#pragma once
// The program block: the program's windows created in their fixed order, the main window first
// (its creation chooses the settings file every later window reads), wired to one another; their
// first show; and their release in the order the program ends. main() runs it, and the program's
// own tests build the very same windows.
//
// Usage:
//   std::unique_ptr<Program> program = CreateProgram(env);
//   if (ShowProgram(*program)) app.exec();
//   ReleaseProgram(std::move(program));
#include <functional>
#include <memory>
#include <string>

namespace mainwindow::ui {
class TMainForm;
class TTransport;
struct MainFormEnvironment;
} // namespace mainwindow::ui
namespace playback::vst {
class TVstCatalogue;
}

class ShellWindows;

struct Program
{
    Program();
    ~Program();
    std::unique_ptr<mainwindow::ui::TMainForm> mainWindow; // owns the other windows
    mainwindow::ui::TTransport* transport = nullptr;       // the transport that plays the song
    std::shared_ptr<ShellWindows> shell;
    std::unique_ptr<playback::vst::TVstCatalogue> catalogue; // loaded at the first show
};

// Creates and wires the windows (not shown yet). The main window may already be terminating
// (no usable settings file): the program then ends without showing anything.
std::unique_ptr<Program> CreateProgram(const mainwindow::ui::MainFormEnvironment& env);
// Shows the main window (its show handler runs) and what follows the first show; false when the
// program ends at once (the show handler gave up, or the start file went to another copy).
bool ShowProgram(Program& program);
// Releases the windows in the order the program ends.
void ReleaseProgram(std::unique_ptr<Program> program);

// Every hook of the program's windows: visit(table, hook, filled). The program's hook check
// fails on a hook left empty.
void VisitProgramHooks(
    const Program& program,
    const std::function<void(const std::string& table, const char* hook, bool filled)>& visit);
