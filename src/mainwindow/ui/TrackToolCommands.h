#pragma once
// The track tools of the tracks page: "Organize tracks..." in the track pop-up menu (a window that
// stays open beside the grid), "Merge/Split tracks" (modal) from the track edit window, and the
// audio-track commands.
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QAction;

namespace mainwindow::ui {

class TMainForm;
class TTransport;
class TOrgTracksForm;
class TAudioTrackCommands;
class TMergeSplitForm;

class TTrackToolCommands : public QObject
{
    Q_OBJECT
  public:
    TTrackToolCommands(TMainForm& form, TTransport* transport);
    ~TTrackToolCommands() override;

    void OrgTracksClick();
    // Shows the merge/split window modally (also the track edit window's "Merge/Split").
    void MergeSplitClick();

    TOrgTracksForm* OrgTracksForm();
    TAudioTrackCommands* AudioTracks() const { return audio_; }

    // Tests fill in and answer the merge/split window (it is not shown then).
    std::function<void(TMergeSplitForm&)> runMergeSplit;

  private:
    void Stabilize();
    void ConnectTrackEdit();

    TMainForm& form_;
    QPointer<TOrgTracksForm> org_;
    TAudioTrackCommands* audio_ = nullptr;
    QAction* organize_ = nullptr;
};

// Adds the track tools to the main window.
TTrackToolCommands* InstallTrackTools(TMainForm& form, TTransport* transport);

} // namespace mainwindow::ui
