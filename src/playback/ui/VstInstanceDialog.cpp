/*
 * Asks whether several tracks share one instrument instance or get one each, and keeps the answer
 * in a file-level flag that presets the radio buttons of the next dialog and outlives each dialog
 * object.
 */
#include "playback/ui/VstInstanceDialog.h"

#include "platform/qt/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace playback::ui {

namespace {
bool individualChosen = false; // the radio group's state between showings
} // namespace

TfVSTInstance::TfVSTInstance(QWidget* parent) : QDialog(parent)
{
    setObjectName("fVSTInstance");
    setWindowTitle("Assign VST instrument");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Assign instrument to multiple tracks:", this);
    group->setObjectName("rgInstance");
    auto* radios = new QVBoxLayout(group);
    rbSingle = new QRadioButton("A single instance", group);
    rbIndividual = new QRadioButton("Individual instances", group);
    radios->addWidget(rbSingle);
    radios->addWidget(rbIndividual);
    (individualChosen ? rbIndividual : rbSingle)->setChecked(true);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    close->setObjectName("btnClose");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

bool TfVSTInstance::AskIndividual(QWidget* parent)
{
    // With automatic message boxes no dialog appears, and the answer is the last choice, which is
    // false (a single instance) until someone picks otherwise.
    if (platform::qt::MessageBoxes::Automatic()) return individualChosen;
    TfVSTInstance dialog(parent);
    dialog.exec();
    // The button is read however the dialog was closed, so Escape keeps the current choice just as
    // "Close" does.
    individualChosen = dialog.rbIndividual->isChecked();
    return individualChosen;
}

} // namespace playback::ui
