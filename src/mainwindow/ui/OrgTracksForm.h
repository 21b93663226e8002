#pragma once
// "Organize tracks": reorders the MIDI rows of the track table while it stays open beside the
// tracks grid (the track to move is the one focused in the grid). Moves act on MIDI rows only;
// layers keep their tracks. Cancel puts back the order shown when the window opened; OK keeps the
// new order, which the next save of the arrangement or the MIDI file stores.
#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace mainwindow::ui {

class TMainForm;

class TOrgTracksForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TOrgTracksForm(TMainForm& form);

    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnChnlOrder = nullptr;
    QPushButton* btnRestoreOrder = nullptr;
    QCheckBox* cbAutoOrder = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Swaps the focused MIDI row with MIDI row newTrack.
    void MoveTrack(int newTrack);
    void btnMoveUpClick();
    void btnMoveDownClick();
    void btnChnlOrderClick();
    void btnRestoreOrderClick();
    void btnOKClick();
    void btnCancelClick();
    void cbAutoOrderClick();
    void FormShow();

    // The order changed since the window opened.
    bool OrderChanged() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    // Applies `order` to the MIDI rows and to the record of where each shown row went.
    void Reorder(const std::vector<int>& order);
    void Stabilize();

    TMainForm& form_;
    std::vector<int> shown_; // for each row, the row it had when the window opened
    int focusedAtShow_ = 0;
    bool arrChangedAtShow_ = false;
    bool reordering_ = false;
};

} // namespace mainwindow::ui
