#pragma once
// The song document's announcements as Qt signals. The main window owns the one SongSignals of
// the program (TMainForm::Song()); every window connects to it once and refreshes itself from the
// document instead of being called by the window that made a change.
//
// Usage (in a window's constructor):
//   SongSignals& song = MainForm->Song();
//   connect(&song, &SongSignals::trackEdited, this, &TPianoRollForm::TrackEdited);
//   connect(&song, &SongSignals::songOpened, this, &TPianoRollForm::SongOpened);
//   connect(&song, &SongSignals::playStateChanged, this, &TPianoRollForm::Stabilize);
// and makes its changes through the document:
//   mainwindow::TrackEdit edit(song.Document(), t); ...; edit.Commit();
//   song.Document().TrackChanged(t, mainwindow::TrackValue::Mixer);
// The signals are emitted synchronously on the GUI thread, right after the change.
#include "mainwindow/SongDocument.h"

#include <QObject>
#include <QString>

namespace mainwindow::ui {

class SongSignals : public QObject, public SongListener
{
    Q_OBJECT
  public:
    explicit SongSignals(SongDocument& document, QObject* parent = nullptr);
    ~SongSignals() override;

    SongDocument& Document() const { return document_; }

  signals:
    // A song is in the table (or none after a failed open); Document().Values() hold what was read.
    void songOpened();
    // The events of a track changed.
    void trackEdited(int track);
    // An arrangement value of a track changed (track kAllTracks: several tracks).
    void trackChanged(int track, mainwindow::TrackValue what);
    // Rows were added, moved or removed.
    void rowsChanged();
    // A whole-song value of the arrangement changed.
    void songValueChanged(mainwindow::SongValue what);
    void changeMarksChanged(bool midiChanged, bool arrChanged);
    void captionChanged(const QString& caption);
    // A song play started or ended: windows enable and disable their controls (Stabilize).
    void playStateChanged(bool playing);
    // The track the commands and editors work on.
    void trackFocused(int track);
    void arrangementSaved(const QString& file, bool newFile);
    // The MIDI file was written: editors show their undo histories (now empty) again.
    void midiSaved(const QString& file);

  private:
    void SongOpened() override { emit songOpened(); }
    void TrackEdited(int track) override { emit trackEdited(track); }
    void TrackChanged(int track, TrackValue what) override { emit trackChanged(track, what); }
    void RowsChanged() override { emit rowsChanged(); }
    void SongValueChanged(SongValue what) override { emit songValueChanged(what); }
    void ChangeMarksChanged(bool midi, bool arr) override { emit changeMarksChanged(midi, arr); }
    void CaptionChanged(const std::string& caption) override
    {
        emit captionChanged(QString::fromStdString(caption));
    }
    void PlayStateChanged(bool playing) override { emit playStateChanged(playing); }
    void TrackFocused(int track) override { emit trackFocused(track); }
    void ArrangementSaved(const std::string& file, bool newFile) override
    {
        emit arrangementSaved(QString::fromStdString(file), newFile);
    }
    void MidiSaved(const std::string& file) override { emit midiSaved(QString::fromStdString(file)); }

    SongDocument& document_;
};

} // namespace mainwindow::ui

Q_DECLARE_METATYPE(mainwindow::TrackValue)
Q_DECLARE_METATYPE(mainwindow::SongValue)
