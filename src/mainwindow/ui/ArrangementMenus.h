#pragma once
// The arrangement and MIDI file commands of the main window: the open menu of the arrangement
// folder with its "Most recent" list, the File menu's recent files and save commands, the save
// button's popup, and the hosts through which the saving and file commands reach the windows.
#include "mainwindow/ArrWriter.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/OpenMenu.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QToolButton;

namespace mainwindow::ui {

class TMainForm;

class TArrangementMenus : public QObject
{
    Q_OBJECT
  public:
    // settingsFile: where the menu options and the recent lists' clearing go (empty: nowhere).
    explicit TArrangementMenus(std::string settingsFile, QObject* parent = nullptr);
    ~TArrangementMenus() override;

    QMenu* OpenMenu() const { return OpenMenu_; }
    QMenu* MostRecentMenu() const { return pmMostRecent_; }
    QMenu* RecentFilesMenu() const { return mnuRecentFiles_; }
    QMenu* SaveArrAsMenu() const { return pmSaveArrAs_; }
    const RecentFileLists& RecentLists() const { return recent_; }

    // Rebuilds the generated part of the open menu from ArrPath.
    void CreateOpenMenu();
    void AddFileToMostRecent(const std::string& file);
    void ClearRecentHistory();
    void SortByNameClick();
    void SortByDateTimeClick();
    void UseAlphasubmenusClick();
    // Reads "Sort Arrangements" and "Use Alpha submenus".
    void ReadOptions();

    // "Save MIDI file" and the save button (enabled when the song can be written to its file).
    void MidiSaveEnabled(bool enabled);
    // The program became active (ApplicationEvents1Activate): after start-up and with no engine
    // running, banks and the MIDI file changed on disk are offered for reload.
    void ApplicationActivated();

    // Hooks other windows fill in (the program's hook check walks them):
    // opens the arrangement of a menu item (the file commands' menu open);
    std::function<void(const std::string& file)> openArrangement;
    std::function<void()> deleteArrangement, selectFolder, findLostFiles;
    // an arrangement was saved or deleted (the lookup from MIDI files to arrangements is rebuilt);
    std::function<void()> arrangementsChanged;
    // an arrangement file was deleted: its playlist entry goes;
    std::function<void(const std::string& file)> arrangementDeleted;
    // the "Save file" box for changed MIDI data (a window of the shell);
    std::function<MidiSaveChoice()> askSaveChangedMidi;
    // the recent lists changed.
    std::function<void()> recentChanged;
    // Calls visit(name, filled) for every hook above.
    void VisitHooks(const std::function<void(const char* name, bool filled)>& visit) const;

    // The hosts of saving and of the file commands while this window is installed.
    struct Hosts;
    std::unique_ptr<Hosts> hosts;

  private:
    friend TArrangementMenus* InstallArrangementMenus(TMainForm& form);
    void AddItems(QMenu* menu, const std::vector<OpenMenuItem>& items);
    void FillRecentMenus();
    QAction* FileItem(QMenu* menu, const std::string& caption, const std::string& path);

    std::string settingsFile_;
    RecentFileLists recent_;
    QMenu* OpenMenu_;
    QMenu* pmMostRecent_;
    QMenu* mnuRecentFiles_;
    QMenu* pmSaveArrAs_;
    QAction* Erasearrangement1_ = nullptr;
    QAction* saveMidi_ = nullptr;
    QAction* saveWithMidiData_ = nullptr;
    QToolButton* btnSaveMidi_ = nullptr;
    QAction* SortByName_ = nullptr;
    QAction* SortByDateTime_ = nullptr;
    QAction* UseAlphasubmenus_ = nullptr;
    int fixedItems_ = 0;
};

// Connects the commands to the main window: the open and save buttons' popups, the File menu's
// items, the hooks of the close query and the hosts of saving and file commands.
TArrangementMenus* InstallArrangementMenus(TMainForm& form);

} // namespace mainwindow::ui
