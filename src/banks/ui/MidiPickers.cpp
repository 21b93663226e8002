/*
 * Builds a grid of checkable buttons whose group id is the index of the choice, and runs it as a
 * modal dialog. The base class lays out the buttons and handles closing, while the derived classes
 * supply the captions from the song tables. Captions depend on the display offset, so they are
 * checked again at each showing. The two access functions at the end keep one picker of each kind
 * alive between uses.
 */
#include "banks/ui/MidiPickers.h"

#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "song/Common.h"

#include <QButtonGroup>
#include <QFontMetrics>

#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace banks::ui {

TMidiPicker::TMidiPicker(const QString& caption, int count, int columns, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), count_(count)
{
    setWindowTitle(caption);
    btnGroup = new QButtonGroup(this);
    btnGroup->setExclusive(true);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(1);
    grid->setContentsMargins(4, 4, 4, 4);
    // Rounded up so that a last, partly filled column still fits: 128 buttons in 8 columns give 16
    // rows, and button 17 lands in row 1 of column 1.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        button->setFont(small);
        // The buttons take no focus, so key presses reach the dialog, where any key closes it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet("text-align: left; padding: 1px 4px;");
        btnGroup->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows); // numbers run down the columns
    }
    // The only place where the user's action changes btnIndex; the other ways of closing leave it
    // alone.
    connect(btnGroup, &QButtonGroup::idClicked, this, [this](int id) {
        btnIndex = id;
        accept();
    });
}

// Calls the virtual Caption, so the derived constructors call it; in the base constructor the
// override would not be reachable yet.
void TMidiPicker::MakeCaptions()
{
    baseOne = DisplayOffset() == 1;
    // The buttons share one width, that of the longest caption plus 12 pixels and at least 120.
    int width = 120;
    for (int i = 0; i < count_; ++i) {
        QAbstractButton* b = btnGroup->button(i);
        b->setText(Caption(i, DisplayOffset()));
        width = std::max(width, b->fontMetrics().horizontalAdvance(b->text()) + 12);
    }
    for (QAbstractButton* b : btnGroup->buttons())
        b->setMinimumWidth(width); // every name in full
    adjustSize();
}

int TMidiPicker::Choose(int current)
{
    btnIndex = current;
    exec();
    return btnIndex;
}

void TMidiPicker::showEvent(QShowEvent* event)
{
    // The offset may have changed since the last showing, for example from 0 to 1, and then every
    // number in the captions is off by one.
    if (baseOne != (DisplayOffset() == 1) || btnGroup->button(0)->text().isEmpty()) MakeCaptions();
    if (QAbstractButton* b = btnGroup->button(btnIndex)) b->setChecked(true);
    QDialog::showEvent(event);
}

void TMidiPicker::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    reject();
}

void TMidiPicker::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    reject(); // beside the buttons
}

TfMidiProgs::TfMidiProgs(QWidget* parent) : TMidiPicker("Choose Midi Program", 128, 8, parent)
{
    setObjectName("fMidiProgs");
    MakeCaptions();
}

QString TfMidiProgs::Caption(int index, int offset) const
{
    return QString("%1 %2")
        .arg(index + offset, 3, 10, QChar('0'))
        .arg(song::GMProgramNames[static_cast<size_t>(index)]);
}

TfMidiPercs::TfMidiPercs(QWidget* parent) : TMidiPicker("Choose Midi Program (Percussion)", 16, 2, parent)
{
    setObjectName("fMidiPercs");
    MakeCaptions();
}

QString TfMidiPercs::Caption(int index, int offset) const
{
    const song::TPercussion& kit = song::PercussionSets[static_cast<size_t>(index)];
    return QString("%1=%2").arg(kit.ix + offset, 3, 10, QChar('0')).arg(kit.name);
}

int TfMidiPercs::RowOfProgram(int program)
{
    for (size_t i = 0; i < song::PercussionSets.size(); ++i)
        if (song::PercussionSets[i].ix == program) return static_cast<int>(i);
    return 0;
}

int TfMidiPercs::ProgramOfRow(int row)
{
    // A row outside the table is clamped to 0..15, so -1 gives the program of the first kit.
    return song::PercussionSets[static_cast<size_t>(std::clamp(row, 0, 15))].ix;
}

TfMidiProgs* fMidiProgs(QWidget* owner)
{
    // QPointer becomes null when the owner deletes the dialog, and the next call makes a new one.
    // While a picker exists, a different owner is ignored.
    static QPointer<TfMidiProgs> picker;
    if (!picker) picker = new TfMidiProgs(owner);
    return picker;
}

TfMidiPercs* fMidiPercs(QWidget* owner)
{
    static QPointer<TfMidiPercs> picker;
    if (!picker) picker = new TfMidiPercs(owner);
    return picker;
}

} // namespace banks::ui
