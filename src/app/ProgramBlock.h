#pragma once
// The program block: the program's windows created in their fixed order, the main window first,
// wired to each other as the running program has them. main() builds one and runs the message
// loop; the program's end-to-end tests build one the same way. One block exists at a time.
#include <memory>

namespace mainwindow::ui {
class TMainForm;
class TTransport;
struct MainFormEnvironment;
} // namespace mainwindow::ui

class ShellWindows;

class ProgramBlock
{
  public:
    explicit ProgramBlock(const mainwindow::ui::MainFormEnvironment& env);
    ~ProgramBlock(); // the windows go in the program's order, before the application object
    ProgramBlock(const ProgramBlock&) = delete;
    ProgramBlock& operator=(const ProgramBlock&) = delete;

    // Shows the main window (its show handler runs), then loads the plug-in catalogue and shows
    // the first page's lists; false when the program ends at once (handed over or refused).
    bool Show();
    mainwindow::ui::TMainForm& MainForm() const;
    mainwindow::ui::TTransport* TheTransport() const;

  private:
    std::shared_ptr<ShellWindows> shellWindows_;
};
