/*
 * Builds a small modal dialog of three radio buttons and returns the number of the chosen one. The
 * button ids given in the constructor are the return values of AssignFileTo, so the order of the
 * captions is part of the contract with the callers.
 */
#include "mainwindow/ui/AssignFileDlg.h"

#include "platform/qt/MessageBoxes.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mainwindow::ui {

TAssignFileDlg::TAssignFileDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("AssignFileDlg");
    setWindowTitle("Assign file");
    auto* group = new QGroupBox("Assign to", this);
    auto* items = new QVBoxLayout(group);
    rgAssignTo = new QButtonGroup(this);
    const char* captions[] = {"The whole track", "Current program change only",
                              "From current program to the end"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(captions[i], group);
        rgAssignTo->addButton(radio, i);
        items->addWidget(radio);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

int TAssignFileDlg::AssignFileTo(int track)
{
    setWindowTitle(QString("Assign file to track %1").arg(track));
    // Set anew at each call, so an earlier choice in the same dialog does not carry over.
    rgAssignTo->button(1)->setChecked(true);
    if (platform::qt::MessageBoxes::Automatic()) return 1; // no one to ask: the default
    if (exec() != QDialog::Accepted) return 1;
    // checkedId() is -1 when no button is checked; that too becomes the default 1.
    return rgAssignTo->checkedId() < 0 ? 1 : rgAssignTo->checkedId();
}

} // namespace mainwindow::ui
