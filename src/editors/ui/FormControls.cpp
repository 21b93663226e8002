/*
 * Builds named Qt controls for the editor forms, each owned by the parent passed in, and makes the
 * bar, beat and tick counter from the loaded song.
 */
#include "editors/ui/FormControls.h"

#include "editors/RollGeometry.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace editors::ui {

QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setValue(value);
    // With tracking off, typing 120 reports one value when it is committed, not 1, 12 and 120 on
    // the way.
    s->setKeyboardTracking(false);
    return s;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool checked)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

BarBeatTick SongCounter()
{
    // The PPQN is fixed here, while the beats per bar are looked up at each call. Without a song
    // the counter uses the default PPQN and 4 beats.
    const int ppqn = song::MidiIO ? SafePpqn(song::MidiIO->PPQN) : kDefaultPpqn;
    return BarBeatTick::Position([](int bar) { return song::MidiIO ? song::MidiIO->GetBeatsPerBar(bar) : 4; },
                                 ppqn);
}

} // namespace editors::ui
