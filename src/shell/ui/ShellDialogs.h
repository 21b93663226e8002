#pragma once
// The shell's windows as the program block creates and connects them: the "Other options" page
// (docked in the main window's synth tabs), the settings window, the companion-editor link, the
// About and version-notes windows with the update check, and the error report. Each window's
// entry points become the main window's hooks and commands here.
//
//   InstallShellDialogs(mainForm, environment);   // before the main window is first shown
//   ...
//   SetupForm1->SetVstCatalogue(&catalogue);       // once the plug-in catalogue exists
namespace mainwindow::ui {
class TMainForm;
struct MainFormEnvironment;
} // namespace mainwindow::ui

namespace shell::ui {

void InstallShellDialogs(mainwindow::ui::TMainForm& form, const mainwindow::ui::MainFormEnvironment& env);
// Releases what InstallShellDialogs made that the main window does not own (at the program's end).
void ReleaseShellDialogs();

} // namespace shell::ui
