/*
 * Edits one entry of ReverbSettings through three sliders and a check box. SetReveerbdata picks
 * the entry and copies it into the controls; after that each handler writes its own field straight
 * back and reports the change through hooks_. There is no apply or cancel step, so OK only closes
 * the dialog. Until SetReveerbdata is called, MidiChnl is -1 and edits go to entry 0, the main
 * output.
 */
#include "engine/ui/ReverbForm.h"

#include "engine/Reverb.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace engine::ui {

namespace {
QSlider* MakeBar(QWidget* parent, const char* name, int max, int pos)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    // The range goes first because a slider clamps its value to the range it has at that moment.
    bar->setRange(0, max);
    bar->setValue(pos);
    return bar;
}
} // namespace

TFmReverb::TFmReverb(QWidget* parent, EffectsDialogHooks hooks) : QDialog(parent), hooks_(std::move(hooks))
{
    setObjectName("FmReverb");
    setWindowTitle("Reveerb");
    auto* grid = new QGridLayout(this);

    tbAmount = MakeBar(this, "tbAmount", 100, 50);
    stAmount = new QLabel("50", this);
    stAmount->setObjectName("stAmount");
    grid->addWidget(new QLabel("Amount", this), 0, 0);
    grid->addWidget(tbAmount, 0, 1, 1, 2);
    grid->addWidget(stAmount, 0, 3);

    tbWidth = MakeBar(this, "tbWidth", 100, 80);
    stWidth = new QLabel("80", this);
    stWidth->setObjectName("stWidth");
    grid->addWidget(new QLabel("Width", this), 1, 0);
    grid->addWidget(tbWidth, 1, 1, 1, 2);
    grid->addWidget(stWidth, 1, 3);

    tbRoom = MakeBar(this, "tbRoom", 5, 3);
    tbRoom->setPageStep(1);
    tbRoom->setTickPosition(QSlider::TicksBelow);
    grid->addWidget(new QLabel("Size", this), 2, 0);
    grid->addWidget(tbRoom, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Smaller", this), 3, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel("Larger", this), 3, 2, Qt::AlignRight);

    cbEnabled = new QCheckBox("Enabled", this);
    cbEnabled->setObjectName("cbEnabled");
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    grid->addWidget(cbEnabled, 4, 0, 1, 2);
    grid->addWidget(btnOK, 4, 3);

    // The signals are connected after the start positions are set, so building the dialog writes
    // nothing into ReverbSettings.
    connect(tbAmount, &QSlider::valueChanged, this, [this] { tbAmountChange(); });
    connect(tbWidth, &QSlider::valueChanged, this, [this] { tbWidthChange(); });
    connect(tbRoom, &QSlider::valueChanged, this, [this] { tbRoomChange(); });
    // setChecked does not emit clicked, so loading a record does not reach cbEnabledClick, which
    // therefore has no loading_ test.
    connect(cbEnabled, &QCheckBox::clicked, this, [this] { cbEnabledClick(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(sizeHint());
}

void TFmReverb::SetReveerbdata(int c)
{
    // The entry used is c + 1, so c may run from -1 to kEffectOutputs - 2; any other value leaves
    // the dialog on the record it had.
    if (c < -1 || c >= kEffectOutputs - 1) return;
    MidiChnl = c;
    const TReverbSettings& s = ReverbSettings[RecordIndex()];
    setWindowTitle(c < 0 ? QString("Reveerb - main output") : QString("Reveerb - channel %1").arg(c));
    // Showing a record changes nothing in it.
    loading_ = true;
    // setValue runs the change handlers, which would store the slider's clamped value and mark the
    // arrangement changed. With loading_ set, a stored Amount of 120 shows as 100 and the record
    // keeps 120.
    tbAmount->setValue(s.Amount);
    tbWidth->setValue(s.Width);
    tbRoom->setValue(s.Room);
    cbEnabled->setChecked(s.Enabled);
    stAmount->setText(QString::number(tbAmount->value()));
    stWidth->setText(QString::number(tbWidth->value()));
    loading_ = false;
}

void TFmReverb::tbAmountChange()
{
    stAmount->setText(QString::number(tbAmount->value()));
    if (loading_) return;
    ReverbSettings[RecordIndex()].Amount = tbAmount->value();
    hooks_.MarkArrChanged();
}

void TFmReverb::tbWidthChange()
{
    stWidth->setText(QString::number(tbWidth->value()));
    if (loading_) return;
    ReverbSettings[RecordIndex()].Width = tbWidth->value();
    hooks_.MarkArrChanged();
}

void TFmReverb::tbRoomChange()
{
    if (loading_) return;
    ReverbSettings[RecordIndex()].Room = tbRoom->value();
    hooks_.MarkArrChanged();
}

void TFmReverb::cbEnabledClick()
{
    // The running reverb starts again from silence when the engine sees the change.
    ReverbSettings[RecordIndex()].Enabled = cbEnabled->isChecked();
    hooks_.MarkArrChanged();
}

} // namespace engine::ui
