#pragma once
// The main window's play displays beside the track tools: the progress of the song (prProgress)
// with its position text (stRenderInfo), the polyphony meter (prMaxPolyphony) with the most voices
// used (laVoices), and the processor meter (prCPU, the mean load after a play). The synth panel
// writes them while a song plays.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace mainwindow::ui {

class TPlayMeters : public QWidget
{
    Q_OBJECT
  public:
    explicit TPlayMeters(QWidget* parent = nullptr);

    void SetProgress(int percent, const QString& text);
    void SetPolyphony(int value, int maximum, int voicesUsed);
    void SetCpu(int load);
    // Idle: no progress, polyphony 0 of 50.
    void Reset();

    QProgressBar* prProgress = nullptr;
    QLabel* stRenderInfo = nullptr;
    QProgressBar* prMaxPolyphony = nullptr;
    QLabel* laVoices = nullptr;
    QProgressBar* prCPU = nullptr;
};

} // namespace mainwindow::ui
