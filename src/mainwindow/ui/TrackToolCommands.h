#pragma once
// The track tools of the tracks page: "Organize tracks..." (a window that stays open beside the
// grid), "Merge/Split tracks..." (modal) and the audio-track commands, all in the track pop-up
// menu. The merge and split make and delete tracks through the main window's row commands, which
// are given through the hooks below.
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

    // The row commands the merge and split use (see TMergeSplitForm).
    std::function<int()> newMergeTrack;
    std::function<int(int source, const std::string& ranges)> newSplitTrack;
    std::function<void(const std::vector<int>& rows)> deleteTracks;
    // Tests fill in and answer the merge/split window (it is not shown then).
    std::function<void(TMergeSplitForm&)> runMergeSplit;

  private:
    void Stabilize();

    TMainForm& form_;
    QPointer<TOrgTracksForm> org_;
    TAudioTrackCommands* audio_ = nullptr;
    QAction* organize_ = nullptr;
    QAction* mergeSplit_ = nullptr;
};

// Adds the track tools to the main window.
TTrackToolCommands* InstallTrackTools(TMainForm& form, TTransport* transport);

} // namespace mainwindow::ui
