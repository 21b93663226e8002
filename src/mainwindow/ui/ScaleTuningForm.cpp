/*
 * Fills twelve spin boxes from a named scale and a key note, and stores edited values back under a
 * name. Choosing an entry in either combo box leads to cbTuningScalesClick, which reads the
 * scale's text from file_, applies it for the key note and writes the spin boxes; their change
 * signals refresh the factor labels. The constructor builds and connects the widgets before
 * FormCreate fills the list and GetDefaults picks the stored default. DefaultScale is a row index
 * in the combo box, so inserting or removing rows has to move it.
 */
#include "mainwindow/ui/ScaleTuningForm.h"

#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mainwindow::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// The three tables and the arrays ed and st share one index, 0 for C to 11 for B.
const char* const kKeyNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kEditNames[12] = {"edC_st",  "edC1_st", "edD_st",  "edD1_st", "edE_st",  "edF_st",
                                    "edF1_st", "edG_st",  "edG1_st", "edA_st",  "edA1_st", "edH_st"};
const char* const kFactorNames[12] = {"stC",  "stC1", "stD",  "stD1", "stE",  "stF",
                                      "stF1", "stG",  "stG1", "stA",  "stA1", "stB"};

} // namespace

TScaleTuningForm::TScaleTuningForm(std::vector<std::string> readFolders, std::string writeFolder,
                                   std::string settingsFile, QWidget* parent)
    : QDialog(parent), file_(std::make_unique<TuningScalesFile>(readFolders, writeFolder)),
      settingsFile_(std::move(settingsFile))
{
    setObjectName("ScaleTuningForm");
    setWindowTitle("Scale-tuning");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    cbTuningScales = new QComboBox(this);
    cbTuningScales->setObjectName("cbTuningScales");
    cbTuningScales->setEditable(true);
    // Pressing Enter on a typed name must not add a row; btnSaveTuningClick inserts it in its
    // sorted place once the file is written.
    cbTuningScales->setInsertPolicy(QComboBox::NoInsert);
    cbTuningScales->setMinimumWidth(220);
    top->addWidget(cbTuningScales, 1);
    top->addWidget(new QLabel("Key note:", this));
    clRootKey = new QComboBox(this);
    clRootKey->setObjectName("clRootKey");
    for (const char* key : kKeyNames)
        clRootKey->addItem(key);
    top->addWidget(clRootKey);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    for (int k = 0; k < 12; ++k) {
        auto* name = new QLabel(kKeyNames[k], this);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(name, 0, k);
        ed[k] = new QSpinBox(this);
        ed[k]->setObjectName(kEditNames[k]);
        ed[k]->setRange(-kMaxTuningCents, kMaxTuningCents);
        ed[k]->setFixedWidth(52);
        grid->addWidget(ed[k], 1, k);
        // valueChanged also fires for setValue from code, so loading a scale refreshes the labels
        // too. A box that stays at 0 sends no signal, which is why the labels start at 1.000.
        st[k] = new QLabel("1.000", this);
        st[k]->setObjectName(kFactorNames[k]);
        st[k]->setAlignment(Qt::AlignCenter);
        grid->addWidget(st[k], 2, k);
        connect(ed[k], &QSpinBox::valueChanged, this, [this, k] { ShowFactor(k); });
    }
    layout->addLayout(grid);
    layout->addWidget(new QLabel("Values above are in deviations in cents from the standard scale. Values "
                                 "below are the relative factors.",
                                 this));
    layout->addWidget(new QLabel("(Also see related items in Pianoroll)", this));

    auto* buttons = new QHBoxLayout;
    btnSaveTuning = new QPushButton("Save", this);
    btnSaveTuning->setObjectName("btnSaveTuning");
    btnDelTuning = new QPushButton("Delete", this);
    btnDelTuning->setObjectName("btnDelTuning");
    btnDefaultScale = new QPushButton("Make Default", this);
    btnDefaultScale->setObjectName("btnDefaultScale");
    btnDefaultScale->setToolTip("<NONE>");
    btnClose = new QPushButton("Close and apply", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    for (QPushButton* b : {btnSaveTuning, btnDelTuning, btnDefaultScale})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    // activated fires for user choices, not for setCurrentIndex, so code that changes a selection
    // and wants it applied has to call cbTuningScalesClick itself.
    connect(cbTuningScales, &QComboBox::activated, this, &TScaleTuningForm::cbTuningScalesClick);
    connect(clRootKey, &QComboBox::activated, this, &TScaleTuningForm::clRootKeyChange);
    connect(btnSaveTuning, &QPushButton::clicked, this, &TScaleTuningForm::btnSaveTuningClick);
    connect(btnDelTuning, &QPushButton::clicked, this, &TScaleTuningForm::btnDelTuningClick);
    connect(btnDefaultScale, &QPushButton::clicked, this, &TScaleTuningForm::btnDefaultScaleClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TScaleTuningForm::~TScaleTuningForm() = default;

TuningCents TScaleTuningForm::Cents() const
{
    TuningCents c{};
    for (int k = 0; k < 12; ++k)
        c[static_cast<size_t>(k)] = ed[static_cast<size_t>(k)]->value();
    return c;
}

void TScaleTuningForm::ShowFactor(int k)
{
    st[static_cast<size_t>(k)]->setText(
        QString::fromStdString(TuningFactorText(ed[static_cast<size_t>(k)]->value())));
}

void TScaleTuningForm::SetEditing(bool on)
{
    btnDelTuning->setEnabled(on);
    btnSaveTuning->setEnabled(on);
    for (QSpinBox* e : ed)
        e->setEnabled(on);
}

void TScaleTuningForm::FormCreate()
{
    const std::vector<std::string> names = file_->SortedNames();
    for (const std::string& name : names)
        cbTuningScales->addItem(QString::fromStdString(name));
    if (!names.empty()) {
        cbTuningScales->setCurrentIndex(cbTuningScales->findText(kEqualTemperament));
        // With -1 here, the test below takes the row just selected, equal temperament if it is
        // listed, as the default.
        DefaultScale = -1;
        cbTuningScalesClick();
    }
    if (DefaultScale == -1) {
        DefaultScale = cbTuningScales->currentIndex();
    } else {
        cbTuningScales->setCurrentIndex(DefaultScale);
        cbTuningScalesClick();
    }
    if (DefaultScale >= 0 && DefaultScale < cbTuningScales->count())
        btnDefaultScale->setToolTip(cbTuningScales->itemText(DefaultScale));
    // Stored defaults come last: they are looked up by name in the filled list and override the
    // choice made above.
    if (!settingsFile_.empty()) GetDefaults(platform::MemIniFile(settingsFile_));
}

// A name for which the file gives an empty value leaves the numbers as they are, so they can be
// saved under a newly typed name. applying_ makes a nested call return at once.
void TScaleTuningForm::cbTuningScalesClick()
{
    if (applying_) return;
    applying_ = true;
    btnDefaultScale->setEnabled(cbTuningScales->currentIndex() != DefaultScale);
    const std::string name = cbTuningScales->currentText().toStdString();
    SetEditing(name != kEqualTemperament);
    const std::string value = file_->Value(name);
    if (!value.empty()) {
        // Starting from the current values lets pitch classes that the walk does not reach keep
        // their numbers.
        TuningCents cents = Cents();
        // A part that is not a number stops the walk; the pitch classes before it are set.
        ApplyScaleValue(value, clRootKey->currentIndex(), cents);
        for (int k = 0; k < 12; ++k)
            ed[static_cast<size_t>(k)]->setValue(cents[static_cast<size_t>(k)]);
    }
    applying_ = false;
}

// Both boxes are set before the single apply, so the scale is rotated to the new key note, not the
// old one. Names match without regard to case, and a key outside 0..11, such as 12, becomes 0 (C).
void TScaleTuningForm::SelectScale(const std::string& name, int rootKey)
{
    const int index = cbTuningScales->findText(QString::fromStdString(name), Qt::MatchFixedString);
    if (index >= 0) cbTuningScales->setCurrentIndex(index);
    clRootKey->setCurrentIndex(rootKey >= 0 && rootKey <= 11 ? rootKey : 0);
    cbTuningScalesClick();
}

// Scale and key are independent settings: either may be missing and then keeps its present value.
// An unknown scale name sets DefaultScale to -1 but leaves the selected row.
void TScaleTuningForm::GetDefaults(const platform::MemIniFile& ini)
{
    const auto& scaleKey = shell::keys::DefaultTuningScale;
    const auto& rootKey = shell::keys::DefaultTuningRootKey;
    if (ini.ValueExists(scaleKey.section, scaleKey.key)) {
        DefaultScale = cbTuningScales->findText(QString::fromStdString(shell::ReadString(ini, scaleKey)),
                                                Qt::MatchFixedString);
        if (DefaultScale >= 0) {
            cbTuningScales->setCurrentIndex(DefaultScale);
            btnDefaultScale->setToolTip(cbTuningScales->itemText(DefaultScale));
        }
        cbTuningScalesClick();
    }
    if (ini.ValueExists(rootKey.section, rootKey.key)) {
        DefaultRootKey = ini.ReadInteger(rootKey.section, rootKey.key, DefaultRootKey);
        if (DefaultRootKey > 11 || DefaultRootKey < 0) DefaultRootKey = 0;
        clRootKey->setCurrentIndex(DefaultRootKey);
        cbTuningScalesClick();
    }
}

// The scale is stored by name, not by row, because rows shift as scales are added or deleted.
// Without a settings file the default lives only in this object.
void TScaleTuningForm::btnDefaultScaleClick()
{
    DefaultScale = cbTuningScales->currentIndex();
    DefaultRootKey = clRootKey->currentIndex();
    const QString name = cbTuningScales->itemText(DefaultScale);
    btnDefaultScale->setToolTip(name);
    btnDefaultScale->setEnabled(false);
    // The default outlasts the run.
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    shell::WriteString(ini, shell::keys::DefaultTuningScale, name.toStdString());
    shell::WriteInt(ini, shell::keys::DefaultTuningRootKey, DefaultRootKey);
}

// The file is written first and the list changes only on success, so a failed save leaves the rows
// as they were. An empty name returns false without a message.
bool TScaleTuningForm::btnSaveTuningClick()
{
    const QString name = cbTuningScales->currentText().trimmed();
    if (name.isEmpty()) return false;
    const int root = clRootKey->currentIndex();
    if (!file_->Store(name.toStdString(), FormatScaleValue(Cents(), root))) {
        MessageBoxes::Error(QString("Could not save Scale Tuning file: \"%1\".\r\nPlease try again later.")
                                .arg(QString::fromStdString(file_->WritePath())));
        return false;
    }
    // Case is ignored, so saving "just" when "Just" is listed adds no second row.
    int index = cbTuningScales->findText(name, Qt::MatchFixedString);
    if (index < 0) {
        // The list stays sorted as the file's keys are.
        index = 0;
        while (index < cbTuningScales->count() &&
               QString::compare(cbTuningScales->itemText(index), name, Qt::CaseInsensitive) < 0)
            ++index;
        cbTuningScales->insertItem(index, name);
        // With rows A, C, D and D as default (2), saving B inserts at row 1 and the default moves
        // to 3, still D. A default of -1 stays.
        if (DefaultScale >= index) ++DefaultScale;
    }
    cbTuningScales->setCurrentIndex(index);
    if (arrangementLoaded && arrangementLoaded()) {
        if (arrangementChanged) arrangementChanged();
    } else if (!settingsFile_.empty()) {
        platform::IniFile ini(settingsFile_);
        // Row 0 is recorded by removing the scale key; other rows are written by name.
        if (index > 0)
            shell::WriteString(ini, shell::keys::TuningScale, name.toStdString());
        else
            shell::DeleteSetting(ini, shell::keys::TuningScale);
        shell::WriteInt(ini, shell::keys::TuningRootKey, root);
    }
    return true;
}

void TScaleTuningForm::btnDelTuningClick()
{
    if (MessageBoxes::Confirm("Are you sure?", {Answer::Yes, Answer::Cancel}, Answer::Cancel) != Answer::Yes)
        return;
    const int index = cbTuningScales->findText(cbTuningScales->currentText(), Qt::MatchFixedString);
    if (index < 0) return;
    // Deleting the default hands the role to equal temperament. With rows A, B, E, where E is
    // equal temperament, deleting B (1) first gives 2, and the decrement after the removal makes
    // it 1.
    if (index == DefaultScale) {
        DefaultScale = cbTuningScales->findText(kEqualTemperament);
        btnDefaultScale->setToolTip(kEqualTemperament);
    }
    if (!file_->Remove(cbTuningScales->itemText(index).toStdString())) {
        MessageBoxes::Error(QString("Could not save Scale Tuning file: \"%1\".\r\nPlease try again later.")
                                .arg(QString::fromStdString(file_->WritePath())));
        return;
    }
    cbTuningScales->removeItem(index);
    if (DefaultScale > index) --DefaultScale;
    // Removing the last of five rows (4) selects row 3; an emptied list gives -1.
    cbTuningScales->setCurrentIndex(std::min(index, cbTuningScales->count() - 1));
    cbTuningScalesClick();
}

} // namespace mainwindow::ui
