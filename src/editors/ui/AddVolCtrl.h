#pragma once
// "Insert New Volume Controller": one volume controller (CC 7) at a bar, beat and tick of a track,
// the position starting at the piano roll's cursor. Shown by the main grid's "VOL" command.
#include "editors/ui/BbtEdits.h"

#include <QDialog>

#include <cstdint>

class QSpinBox;

namespace mainwindow {
class SongDocument;
}

namespace editors::ui {

class TfAddVolCtrl : public QDialog
{
    Q_OBJECT
  public:
    TfAddVolCtrl(mainwindow::SongDocument& document, QWidget* parent = nullptr);

    // Sets the dialog up for the track at the cursor tick (tests press OK themselves).
    void Prepare(int track, uint32_t cursor);
    // Prepare and show modally; the event is in the track when the result is Accepted.
    int ShowFor(int track, uint32_t cursor);
    void btnOKClick();

    int track = 0;
    QSpinBox* spedBar = nullptr;
    QSpinBox* spedBeat = nullptr;
    QSpinBox* spedTicks = nullptr;
    QSpinBox* spedVolume = nullptr;

  private:
    mainwindow::SongDocument& doc_;
    BbtEdits* time_ = nullptr;
};

inline TfAddVolCtrl* fAddVolCtrl = nullptr;

} // namespace editors::ui
