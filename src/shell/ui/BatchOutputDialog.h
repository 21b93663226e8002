#pragma once
// The choices a batch to files needs before it starts: where the audio files go, their format and
// sample format, and whether songs rendered before are skipped.
#include "shell/ui/PlaylistFrame.h"

#include <QDialog>

#include <array>

#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace shell::ui {

class TBatchOutputDialog : public QDialog
{
    Q_OBJECT
  public:
    // types: the output types offered (AudioFileType and caption), WAV first.
    TBatchOutputDialog(const BatchOutput& output, std::vector<std::pair<int, QString>> types,
                       std::string appPath, QWidget* parent = nullptr);
    BatchOutput Result() const;

    std::array<QRadioButton*, 3> rgDestFolder{};
    QLineEdit* edFolder = nullptr;
    QComboBox* cbFormat = nullptr;
    QComboBox* cbWaveFormat = nullptr;
    QCheckBox* cbSkipConverted = nullptr;

  private:
    std::vector<std::pair<int, QString>> types_;
};

} // namespace shell::ui
