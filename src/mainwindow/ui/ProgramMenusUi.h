#pragma once
// The tracks grid's program and sound-file menus and the sound-bank commands of the main menu:
// a row's program button lists the track's program changes; "MIDI Program" chooses a new program
// (changing the MIDI data); the "SF2 File" drop-down lists the open banks and the history; "BANK"
// switches banks off and on; "SoundFont Info" in the tools menu.
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QPoint;

namespace song {
struct TrackDataRec;
struct TProgsRec;
} // namespace song

namespace mainwindow::ui {

class TMainForm;

inline constexpr const char* kSoundFontsPageDefault = "https://musical-artifacts.com/artifacts?formats=sf2";

class TProgramMenus : public QObject
{
    Q_OBJECT
  public:
    explicit TProgramMenus(TMainForm& form);

    // The program list of a track's program button, shown below the button.
    void ShowProgramList(int track, const QPoint& at);
    void pmProgramsPopup(int track);
    void TimeProgMenuClick(int tag);
    // "MIDI Program": the program chooser for the focused MIDI track.
    void btnMidiProgClick();
    void pmSf2FilesPopup();
    void pmSf2FilesMenuItemClick(QAction* item);
    void ClearSf2History();
    void SoundFontsWebPageClick();
    void pmBanksOnOffPopup();
    void Disablebanks1Click(bool disable);
    void ResetAllbanksClick();
    void SoundFontInfo1Click();

    QMenu* ProgramsMenu() const { return pmPrograms_; }
    QMenu* SoundFilesMenu() const { return pmSf2Files_; }
    QMenu* BanksMenu() const { return pmBanksOnOff_; }

    // The program choosers (a list of texts and the current index; none for Cancel): GM programs
    // and drum kits. Empty: a list dialog.
    std::function<std::optional<int>(const QString& title, const QStringList& items, int current)>
        chooseFromList;
    // Adds an event to a track through the editors' insertion (an undo copy and an analysis).
    std::function<void(int track, const song::TrackDataRec& event)> insertEvent;
    // The web page of more SoundFonts (https; empty: no entry).
    std::string soundFontsPage = kSoundFontsPageDefault;
    // Live play resets its banks (the engine's current presets by channel).
    std::function<bool()> engineLive;
    std::function<void()> resetEngineBanks;

  private:
    int NumberBase() const;
    // The program's preset (resolved when missing) becomes the shown one.
    void ShowAsCurrentPreset(int track, song::TProgsRec& program, bool checkOverrides);
    std::optional<int> Choose(const QString& title, const QStringList& items, int current);

    TMainForm& form_;
    QMenu* pmPrograms_ = nullptr;
    QMenu* pmSf2Files_ = nullptr;
    QMenu* pmBanksOnOff_ = nullptr;
    QAction* disableBanks_ = nullptr;
    QAction* enableBanks_ = nullptr;
    int programsTrack_ = 0;
};

} // namespace mainwindow::ui
