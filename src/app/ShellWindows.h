#pragma once
// The favourites frame and file browser on the first page, batch play through the transport, the
// lyrics and practice windows, the lost-file search and the folder-history pane of the file
// dialogs, connected to the main window.
#include <memory>

namespace mainwindow::ui {
class TArrangementMenus;
class TMainForm;
struct MainFormEnvironment;
} // namespace mainwindow::ui

class ShellWindows;

// Before the main window is first shown (the first page needs its window by then).
std::shared_ptr<ShellWindows> InstallShellWindows(mainwindow::ui::TMainForm& form,
                                                  const mainwindow::ui::MainFormEnvironment& env,
                                                  mainwindow::ui::TArrangementMenus* menus);
// Once the main window has been shown: the list, the lookup, the lyrics window as last time.
void ShellWindowsShown(ShellWindows& shell);
