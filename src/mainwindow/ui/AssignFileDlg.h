#pragma once
// "Assign file": asked when a bank file is given to a track with several program changes, which
// of them take it: 0 "The whole track", 1 "Current program change only" (the default), 2 "From
// current program to the end".
#include <QDialog>

class QButtonGroup;

namespace mainwindow::ui {

class TAssignFileDlg : public QDialog
{
    Q_OBJECT
  public:
    explicit TAssignFileDlg(QWidget* parent = nullptr);

    QButtonGroup* rgAssignTo = nullptr;

    // Shows the dialog modally for the track; the item chosen (1 when cancelled).
    int AssignFileTo(int track);
};

} // namespace mainwindow::ui
