/*
 * Turns a BatchOutput into widgets and the widgets back into a BatchOutput. The constructor fills
 * the controls from the given settings, forcing the stored indexes into range, and Result reads
 * whatever the controls hold at that moment. The destination and the sample format are stored as
 * positions, so the order of their captions must match the values used elsewhere, while the file
 * type travels as item data.
 */
#include "shell/ui/BatchOutputDialog.h"

#include "platform/qt/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace shell::ui {

TBatchOutputDialog::TBatchOutputDialog(const BatchOutput& output, std::vector<std::pair<int, QString>> types,
                                       std::string appPath, QWidget* parent)
    : QDialog(parent), types_(std::move(types))
{
    setObjectName("BatchOutputDialog");
    setWindowTitle("Select output folder and file format");
    auto* folderRow = new QHBoxLayout;
    edFolder = new QLineEdit(QString::fromStdString(output.folder), this);
    edFolder->setObjectName("edFolder");
    auto* browse = new QPushButton("...", this);
    auto* useDefault = new QPushButton("Application Data folder", this);
    folderRow->addWidget(edFolder, 1);
    folderRow->addWidget(browse);
    folderRow->addWidget(useDefault);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, "Output folder", edFolder->text(),
                                                                 QFileDialog::DontUseNativeDialog);
        // Cancelling the folder dialog gives an empty string; the folder entered before is then
        // kept.
        if (!chosen.isEmpty()) edFolder->setText(chosen);
    });
    // appPath is captured by value, since the constructor's parameter is gone by the time the
    // button is clicked.
    connect(useDefault, &QPushButton::clicked, this, [this, appPath] { edFolder->setText(QString::fromStdString(appPath)); });

    auto* dest = new QGroupBox(" Save audio files in ", this);
    dest->setObjectName("rgDestFolder");
    auto* destLayout = new QVBoxLayout(dest);
    // The position of a caption is the value of destFolder: 0 beside the midi files, 1 beside the
    // arrangements, 2 in edFolder. A new choice belongs at the end, with the loops and the clamp
    // widened.
    const char* captions[] = {"The same folders as the midi files", "The same folders as the arrangement files",
                              "In the folder specified above"};
    for (int i = 0; i < 3; ++i) {
        rgDestFolder[size_t(i)] = new QRadioButton(captions[i], dest);
        destLayout->addWidget(rgDestFolder[size_t(i)]);
    }
    // A stored value out of range still selects a button: 7 becomes 2 and -1 becomes 0.
    rgDestFolder[size_t(std::clamp(output.destFolder, 0, 2))]->setChecked(true);

    cbFormat = new QComboBox(this);
    cbFormat->setObjectName("cbFormat");
    for (const auto& [type, caption] : types_) {
        cbFormat->addItem(caption, type);
        // The item just added is the last one, hence count() - 1. When no type matches, the combo
        // box stays on its first entry.
        if (type == output.audioFileType) cbFormat->setCurrentIndex(cbFormat->count() - 1);
    }
    cbWaveFormat = new QComboBox(this);
    cbWaveFormat->setObjectName("cbWaveFormat");
    // The index is stored as wavBitDepth, so 1 means 24 bit; the number is not a count of bits.
    cbWaveFormat->addItems({"16 bit integer", "24 bit integer", "32 bit float"});
    cbWaveFormat->setCurrentIndex(std::clamp(output.wavBitDepth, 0, 2));
    cbSkipConverted = new QCheckBox("Skip previously rendered files", this);
    cbSkipConverted->setObjectName("cbSkipConverted");
    cbSkipConverted->setChecked(output.skipConverted);
    auto* form = new QFormLayout;
    form->addRow(" Audio file format ", cbFormat);
    form->addRow("WAV format", cbWaveFormat);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("&OK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folderRow);
    layout->addWidget(dest);
    layout->addLayout(form);
    layout->addWidget(cbSkipConverted);
    layout->addWidget(buttons);
}

// Does not tell whether the dialog was accepted; the caller has to look at the dialog's result
// first. It starts from a default BatchOutput and not from the one given to the constructor.
BatchOutput TBatchOutputDialog::Result() const
{
    BatchOutput r;
    for (int i = 0; i < 3; ++i)
        if (rgDestFolder[size_t(i)]->isChecked()) r.destFolder = i;
    // Taken as typed, without trimming or a test that the folder exists.
    r.folder = edFolder->text().toStdString();
    // The type comes from the item's data, so the offered types can differ in number and order.
    // With no types offered, this gives 0.
    r.audioFileType = cbFormat->currentData().toInt();
    r.wavBitDepth = cbWaveFormat->currentIndex();
    r.skipConverted = cbSkipConverted->isChecked();
    return r;
}

} // namespace shell::ui
