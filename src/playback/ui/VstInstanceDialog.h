#pragma once
// "Assign VST instrument": one instance for several tracks, or one each. The choice stays for the
// next time the dialog is shown.
#include <QDialog>

class QRadioButton;

namespace playback::ui {

class TfVSTInstance : public QDialog
{
    Q_OBJECT
  public:
    explicit TfVSTInstance(QWidget* parent = nullptr);
    // Shows the dialog modally; true for "Individual instances".
    static bool AskIndividual(QWidget* parent);

    QRadioButton* rbSingle = nullptr;
    QRadioButton* rbIndividual = nullptr;
};

} // namespace playback::ui
