/*
 * Shows the state of playing in a row of progress bars and labels, where each setter limits its
 * bar value to the bar's range, because QProgressBar ignores a value outside it and would keep the
 * old reading.
 */
#include "mainwindow/ui/PlayMeters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace mainwindow::ui {

namespace {
// In the format, %p stands for the percentage and %v for the plain value.
QProgressBar* Meter(QWidget* parent, const char* name, const QString& format, int width)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setFormat(format);
    bar->setFixedWidth(width);
    bar->setMaximumHeight(18);
    return bar;
}
} // namespace

TPlayMeters::TPlayMeters(QWidget* parent) : QWidget(parent)
{
    setObjectName("PlayMeters");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    prProgress = Meter(this, "prProgress", "%p%", 120);
    prProgress->setRange(0, 100);
    stRenderInfo = new QLabel(this);
    stRenderInfo->setObjectName("stRenderInfo");
    stRenderInfo->setMinimumWidth(230);
    prMaxPolyphony = Meter(this, "prMaxPolyphony", "%v", 70);
    prMaxPolyphony->setToolTip("Voices playing");
    laVoices = new QLabel("0", this);
    laVoices->setObjectName("laVoices");
    laVoices->setToolTip("Most voices used");
    prCPU = Meter(this, "prCPU", "CPU %p%", 80);
    prCPU->setRange(0, 100);
    row->addWidget(prProgress);
    row->addWidget(stRenderInfo);
    row->addWidget(prMaxPolyphony);
    row->addWidget(laVoices);
    row->addWidget(prCPU);
    // Needs every control created above, since it writes through their pointers.
    Reset();
}

void TPlayMeters::SetProgress(int percent, const QString& text)
{
    prProgress->setValue(std::clamp(percent, 0, 100));
    stRenderInfo->setText(text);
}

void TPlayMeters::SetPolyphony(int value, int maximum, int voicesUsed)
{
    // The maximum is set first because the value is clamped against it, and is at least 1 because
    // a range of 0 to 0 turns the bar into a busy indicator. With value 70 and maximum 50 the bar
    // shows 50.
    prMaxPolyphony->setMaximum(std::max(1, maximum));
    prMaxPolyphony->setValue(std::clamp(value, 0, prMaxPolyphony->maximum()));
    laVoices->setText(QString::number(voicesUsed));
}

void TPlayMeters::SetCpu(int load)
{
    prCPU->setValue(std::clamp(load, 0, 100));
}

// Leaves prCPU alone, so the last load stays readable.
void TPlayMeters::Reset()
{
    SetProgress(0, {});
    SetPolyphony(0, 50, 0);
}

} // namespace mainwindow::ui
