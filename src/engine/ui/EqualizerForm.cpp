/*
 * Builds the ten-band equaliser dialog and carries edits between its sliders, the preset list and
 * one equaliser record. SetMyEqualizer picks the record and loads its gains into the sliders. A
 * slider moved by the user goes through tbXXChange to a single band, while a chosen preset sets
 * the sliders first and is then copied band by band to the record. settingBars_ keeps such
 * program-made moves from counting as edits. Item 0 of the preset list is the flat setting, and
 * index -1 means that no preset is chosen.
 */
#include "engine/ui/EqualizerForm.h"

#include "engine/EffectsIni.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/qt/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace engine::ui {

using platform::qt::Answer;

namespace {
// Slider position of 0 dB: position = gain + 15, so -15 dB sits at 0, +4 dB at 19 and +15 dB at
// 30.
constexpr int kZeroPos = 15;
constexpr const char* kBarNames[kEqBands] = {"tb32Hz", "tb65Hz", "tb125Hz", "tb250Hz", "tb500Hz",
                                             "tb1kHz", "tb2kHz", "tb4kHz",  "tb8kHz",  "tb16kHz"};
constexpr const char* kBandLabels[kEqBands] = {"32 Hz", "65 Hz", "125 Hz", "250 Hz", "500Hz",
                                               "1 kHz", "2 kHz", "4 kHz",  "8 kHz",  "16 kHz"};

QToolButton* MakeButton(QWidget* parent, const char* name, const char* hint, const char* text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setText(text);
    return b;
}
} // namespace

TEqualizerForm::TEqualizerForm(platform::MemIniFile* settings, QWidget* parent, EffectsDialogHooks hooks)
    : QDialog(parent), settings_(settings), hooks_(std::move(hooks))
{
    setObjectName("EqualizerForm");
    setWindowTitle("Equalizer");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("+15dB", this), 0, 0, Qt::AlignTop);
    grid->addWidget(new QLabel("0dB", this), 0, 0, Qt::AlignVCenter);
    grid->addWidget(new QLabel("-15dB", this), 0, 0, Qt::AlignBottom);
    for (int i = 0; i < kEqBands; ++i) {
        auto* bar = new QSlider(Qt::Vertical, this);
        bar->setObjectName(kBarNames[i]);
        // tbXXChange gets the band back as Tag - 101, so the two offsets must stay equal.
        bar->setProperty("Tag", 101 + i);
        bar->setRange(0, 2 * kZeroPos);
        bar->setPageStep(5);
        bar->setValue(kZeroPos);
        bar->setToolTip("0");
        bar->setMinimumHeight(120);
        bars[i] = bar;
        grid->addWidget(bar, 0, i + 1, Qt::AlignHCenter);
        grid->addWidget(new QLabel(kBandLabels[i], this), 1, i + 1, Qt::AlignHCenter);
        // valueChanged also fires for setValue, which is why tbXXChange tests created_ and
        // settingBars_.
        connect(bar, &QSlider::valueChanged, this, [this, bar] { tbXXChange(bar); });
    }

    auto* presets = new QHBoxLayout;
    presets->addWidget(new QLabel("Presets", this));
    cbPresets10 = new QComboBox(this);
    cbPresets10->setObjectName("cbPresets10");
    cbPresets10->setMinimumWidth(160);
    presets->addWidget(cbPresets10);
    btnSave10 = MakeButton(this, "btnSave10", "Save", "S");
    btnAdd10 = MakeButton(this, "btnAdd10", "Add new", "+");
    btnRemove10 = MakeButton(this, "btnRemove10", "Remove", "-");
    btnFlat10 = MakeButton(this, "btnFlat10", "Flat", "F");
    btnSave10->setEnabled(false);
    btnRemove10->setEnabled(false);
    for (auto* b : {btnSave10, btnAdd10, btnRemove10, btnFlat10})
        presets->addWidget(b);
    presets->addStretch();
    cbEnabled10 = new QCheckBox("Enabled", this);
    cbEnabled10->setObjectName("cbEnabled10");
    cbEnabled10->setChecked(true);
    presets->addWidget(cbEnabled10);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    presets->addWidget(btnOK);
    grid->addLayout(presets, 2, 0, 1, kEqBands + 1);

    // activated fires only for the user's choice, so the setCurrentIndex calls elsewhere in the
    // dialog do not run cbPresets10Change.
    connect(cbPresets10, &QComboBox::activated, this, [this] { cbPresets10Change(); });
    // Save and Add share one handler; the button passed in decides whether a name is asked for.
    connect(btnSave10, &QToolButton::clicked, this, [this] { btnAdd10Click(btnSave10); });
    connect(btnAdd10, &QToolButton::clicked, this, [this] { btnAdd10Click(btnAdd10); });
    connect(btnRemove10, &QToolButton::clicked, this, [this] { btnRemove10Click(); });
    connect(btnFlat10, &QToolButton::clicked, this, [this] { btnFlat10Click(); });
    // clicked, unlike toggled, stays silent when SetMyEqualizer sets the box, so showing a record
    // does not write to it.
    connect(cbEnabled10, &QCheckBox::clicked, this, [this] { cbEnabled10Click(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
    setFixedSize(sizeHint());
}

void TEqualizerForm::FormCreate()
{
    MyEqualizer = nullptr;
    // Flat must go in first, because index 0 is tested as the flat setting in the handlers below.
    cbPresets10->addItem(kFlat);
    if (settings_)
        for (const auto& [name, gains] : ReadEqualizerPresets(*settings_))
            cbPresets10->addItem(QString::fromStdString(name));
    cbPresets10->setCurrentIndex(0);
    // From here on tbXXChange treats slider moves as edits.
    created_ = true;
}

// Ignores case, so "Rock" finds "rock"; the first match wins and -1 means none.
int TEqualizerForm::FindItem(const QString& name) const
{
    for (int i = 0; i < cbPresets10->count(); ++i)
        if (cbPresets10->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TGains TEqualizerForm::BarGains() const
{
    TGains g{};
    // Positions 0 to 30 become -15 to 15, which fits an int8_t.
    for (int i = 0; i < kEqBands; ++i)
        g[i] = int8_t(bars[i]->value() - kZeroPos);
    return g;
}

void TEqualizerForm::SetBars(const TGains& gains)
{
    // Bars moved here are not user changes.
    settingBars_ = true;
    for (int i = 0; i < kEqBands; ++i) {
        bars[i]->setValue(gains[i] + kZeroPos);
        // The hint is set here because tbXXChange returns early while settingBars_ is true.
        bars[i]->setToolTip(QString::number(gains[i]));
    }
    settingBars_ = false;
}

// Writes all ten slider gains to the record. Needed after SetBars, whose moves do not reach the
// record through tbXXChange.
void TEqualizerForm::SetMyEqualizerGain()
{
    if (!MyEqualizer) return;
    const TGains g = BarGains();
    for (int i = 0; i < kEqBands; ++i)
        SetEqualizerGain(*MyEqualizer, i, g[i]);
}

// Flat (index 0) and an empty selection (-1) can never be removed. The "From Arrangement" item is
// refused only when the caller passes false, as cbPresets10Change does.
void TEqualizerForm::UpdateRemoveButton(bool allowFromArrangement)
{
    const int ix = cbPresets10->currentIndex();
    btnRemove10->setEnabled(ix > 0 &&
                            (allowFromArrangement || cbPresets10->currentText() != kFromArrangement));
}

void TEqualizerForm::SetMyEqualizer(int EqIX)
{
    // -1 is the main output in record 0, and channel 0 is record 1. An index outside the range
    // leaves the dialog on its present record.
    if (EqIX < -1 || EqIX >= kEffectOutputs - 1) return;
    MyEqualizer = &Equalizers[EqIX + 1];
    setWindowTitle(EqIX < 0 ? QString("Equalizer - main output")
                            : QString("Equalizer - channel %1").arg(EqIX));
    cbEnabled10->setChecked(MyEqualizer->Enabled);
    const TGains gains = MyEqualizer->CurrentGains();
    SetBars(gains);

    // Zero gains are tested first, so they show as Flat even when they came from the arrangement.
    if (gains == TGains{}) {
        cbPresets10->setCurrentIndex(0);
    } else if (MyEqualizer->GotFromArr && gains == MyEqualizer->GainsFromArr) {
        int ix = FindItem(kFromArrangement);
        if (ix < 0) {
            // The item is added when first needed; later calls find it and do not add a second
            // one.
            cbPresets10->addItem(kFromArrangement);
            ix = cbPresets10->count() - 1;
        }
        cbPresets10->setCurrentIndex(ix);
    } else {
        // Starting from no selection leaves the list blank when no stored preset has exactly these
        // ten gains. With several equal presets, the first one read is shown.
        cbPresets10->setCurrentIndex(-1);
        if (settings_)
            for (const auto& [name, stored] : ReadEqualizerPresets(*settings_))
                if (stored == gains) {
                    cbPresets10->setCurrentIndex(FindItem(QString::fromStdString(name)));
                    break;
                }
    }
}

void TEqualizerForm::tbXXChange(QSlider* bar)
{
    if (!created_ || settingBars_) return;
    // A moved band is no longer flat. A named preset stays selected, so that Save can store the
    // new gains under its name.
    if (cbPresets10->currentIndex() == 0) cbPresets10->setCurrentIndex(-1);
    btnSave10->setEnabled(true);
    const int gain = bar->value() - kZeroPos;
    bar->setToolTip(QString::number(gain));
    // Moving the last raised or lowered band back to 0 selects Flat again.
    if (BarGains() == TGains{}) cbPresets10->setCurrentIndex(0);
    UpdateRemoveButton(true);
    hooks_.MarkArrChanged();
    // Tag 103 gives band 2, the 125 Hz slider.
    if (MyEqualizer) SetEqualizerGain(*MyEqualizer, bar->property("Tag").toInt() - 101, gain);
}

void TEqualizerForm::cbPresets10Change()
{
    if (!MyEqualizer) return;
    hooks_.MarkArrChanged();
    UpdateRemoveButton(false);
    const QString item = cbPresets10->currentText();
    if (cbPresets10->currentIndex() == 0) {
        // Flat has its own path, which resets the record with ResetEqualizerGains and turns Remove
        // off.
        btnFlat10Click();
        return;
    }
    if (item == kFromArrangement) {
        SetBars(MyEqualizer->GainsFromArr);
    } else {
        if (!settings_) return;
        const std::string value = settings_->ReadString(kEqualizerSection, item.toStdString(), "");
        const auto gains = ParseEqualizerPreset(value);
        // A value that does not parse leaves the sliders and the record as they were.
        if (!gains) return;
        SetBars(*gains);
    }
    // SetBars held tbXXChange back, so the new gains still have to go to the record.
    SetMyEqualizerGain();
}

void TEqualizerForm::btnFlat10Click()
{
    SetBars(TGains{});
    if (MyEqualizer) ResetEqualizerGains(*MyEqualizer);
    cbPresets10->setCurrentIndex(0);
    btnRemove10->setEnabled(false);
}

// The hook, when set, replaces the Qt dialog entirely. Either way nullopt means cancelled. getText
// takes a non-const parent, hence the const_cast.
std::optional<QString> TEqualizerForm::AskName() const
{
    const QString title = "Equalizer - 10 bands", prompt = "Name for new configuration", def = "?";
    if (hooks_.InputQuery) return hooks_.InputQuery(title, prompt, def);
    bool ok = false;
    QString name =
        QInputDialog::getText(const_cast<TEqualizerForm*>(this), title, prompt, QLineEdit::Normal, def, &ok);
    if (!ok) return std::nullopt;
    return name;
}

void TEqualizerForm::btnAdd10Click(QToolButton* sender)
{
    if (!settings_) return;
    QString name;
    // Save stores under the selected item without asking; with nothing selected it asks for a name
    // just as Add does.
    const bool saveSelected = sender == btnSave10 && cbPresets10->currentIndex() >= 0;
    if (saveSelected) {
        name = cbPresets10->currentText();
    } else {
        for (;;) {
            auto answer = AskName();
            if (!answer) return;
            name = *answer;
            // "?" is the text offered by AskName, so leaving it unchanged asks again.
            if (name == "?") continue;
            // The test covers the whole list, so Flat in any letter case is refused too.
            if (FindItem(name) >= 0) {
                platform::qt::BoxRequest box;
                box.kind = platform::qt::BoxKind::Error;
                box.text = "Name already exists";
                box.buttons = {Answer::Ok, Answer::Cancel};
                box.defaultAnswer = Answer::Cancel;
                // OK goes back to the name question; any other answer gives up without storing.
                if (platform::qt::MessageBoxes::Show(box) != Answer::Ok) return;
                continue;
            }
            break;
        }
    }
    // Stored before the list is touched, so a refused name does not appear as an item.
    if (!WriteEqualizerPreset(*settings_, name.toStdString(), BarGains())) {
        platform::DebugLine("Equalizer preset name cannot be stored: " + name.toStdString());
        return;
    }
    // Only a new name needs a new item; a saved one is already listed and selected.
    if (!saveSelected) {
        cbPresets10->addItem(name);
        cbPresets10->setCurrentIndex(cbPresets10->count() - 1);
    }
    btnSave10->setEnabled(true);
    UpdateRemoveButton(true);
}

void TEqualizerForm::btnRemove10Click()
{
    const int ix = cbPresets10->currentIndex();
    // Stops both for no selection (-1) and for Flat (0).
    if (ix <= 0) return;
    if (settings_) DeleteEqualizerPreset(*settings_, cbPresets10->currentText().toStdString());
    cbPresets10->removeItem(ix);
    cbPresets10->setCurrentIndex(0);
    // The removed preset's gains are still in the sliders and the record, so both are set back to
    // zero.
    btnFlat10Click();
}

void TEqualizerForm::cbEnabled10Click()
{
    if (MyEqualizer) MyEqualizer->Enabled = cbEnabled10->isChecked();
}

} // namespace engine::ui
