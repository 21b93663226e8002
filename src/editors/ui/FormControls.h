#pragma once
// Small helpers that build the editors' controls with their object names (tests find them by
// name), and the bar:beat:tick counter of the loaded song.
#include "editors/BarBeatTick.h"

#include <QString>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;

namespace editors::ui {

QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value = 0);
QPushButton* Button(QWidget* parent, const char* name, const QString& text);
QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool checked = false);
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, bool checkable);

// The counter of positions in the loaded song: its beats per bar and PPQN ticks per beat.
BarBeatTick SongCounter();

} // namespace editors::ui
