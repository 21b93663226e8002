// The piano roll's copy buffers and the system clipboard ("Copy / Paste" page), and the commands
// that open the paste dialog.
#include "editors/ui/PastePosForm.h"
#include "editors/ui/PianoRollForm.h"
#include "platform/qt/MessageBoxes.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace editors::ui {

using platform::qt::MessageBoxes;
using song::MidiIO;
using song::Tracks;

namespace {

QString EventCount(int n)
{
    return n == 1 ? QString("1 event") : QString("%1 events").arg(n);
}

bool AnyBufferFilled(const CopyBuffers& b)
{
    return std::any_of(b.events.begin(), b.events.end(), [](const song::TArrData& d) { return !d.empty(); });
}

} // namespace

// The kind is stored even when it cannot be copied. Unchecking the box is what keeps
// btnCopyNowClick from using it then.
void TPianoRollForm::SetCurrentController(int kind, const QString& caption, bool copyable)
{
    currentCtrlKind_ = kind;
    laCurrentCtrl->setText(caption);
    laCurrentCtrl->setEnabled(copyable);
    cbCopyCurrCtrl->setEnabled(copyable);
    if (!copyable) cbCopyCurrCtrl->setChecked(false);
}

void TPianoRollForm::cbCopyCurrCtrlClick()
{
    if (!cbCopyCurrCtrl->isChecked()) return;
    // Copying the current controller replaces the two general choices, because btnCopyNowClick
    // passes a single kind to the filter.
    cbCopyProgs->setChecked(false);
    cbCopyCtrls->setChecked(false);
    PRPageControl->setCurrentIndex(pgControllers);
}

void TPianoRollForm::btnCopyNowClick()
{
    const int t = EditTrack();
    if (!IsMidiTrack(t) || !MidiIO) return;
    // The current controller comes first, then 0 for cbCopyProgs, and -1 when neither is checked.
    const int kind = cbCopyCurrCtrl->isChecked() ? currentCtrlKind_ : cbCopyProgs->isChecked() ? 0 : -1;
    song::TArrData& data = Tracks[t].Data;
    const int count =
        KeepCopyableSelection(data, CopyFilter{cbCopyNotes->isChecked(), cbCopyCtrls->isChecked(), kind});
    // The filter has worked on the track's own selection, so the count and the grid are refreshed
    // even when nothing is left to copy.
    GetNumSelNotes();
    RepaintGrid();
    emit viewChanged();
    if (count == 0) {
        stClipboard->setText("0 events");
        MessageBoxes::Info("Nothing to copy!");
        return;
    }
    if (BufferNr < 0) {
        // Setting the text also makes QClipboard emit dataChanged, which the constructor connects
        // to NotesInClipboard, so the new text is probed again from there.
        QGuiApplication::clipboard()->setText(
            QString::fromStdString(ClipboardText(SelectedEvents(data), MidiIO->PPQN)));
        stClipboard->setText(EventCount(count));
    } else {
        // Higher buffer numbers end in the last of the three buffers. The PPQN is stored beside
        // the events because their times are ticks and mean nothing without it.
        const size_t b = static_cast<size_t>(std::min(BufferNr, 2));
        Buffers.events[b] = SelectedEvents(data);
        Buffers.ppqn[b] = MidiIO->PPQN;
        stBuf[b]->setText(QString::number(count));
    }
    btnPasteNow->setEnabled(true);
}

int TPianoRollForm::NotesInClipboard(QString& text, int& version)
{
    text = QGuiApplication::clipboard()->text();
    const ClipboardProbe probe = ProbeClipboard(text.toStdString());
    version = probe.version;
    // Version 0 marks text that was not recognised and counts as no notes. The paste button still
    // stays enabled while one of the copy buffers holds events.
    NumNotesClipboard = probe.version ? probe.count : 0;
    stClipboard->setText(EventCount(NumNotesClipboard));
    btnPasteNow->setEnabled(AnyBufferFilled(Buffers) || NumNotesClipboard > 0);
    return NumNotesClipboard;
}

void TPianoRollForm::rbBufClick(int buffer)
{
    BufferNr = std::clamp(buffer, 0, 2);
}

void TPianoRollForm::rbClipboardClick()
{
    BufferNr = -1;
    const QString text = QGuiApplication::clipboard()->text();
    // Only the leading tag is compared here, without counting events. The button is switched on
    // but never off, since a filled buffer may have enabled it already.
    if (text.startsWith(
            QString::fromLatin1(kClipTagEvents.data(), static_cast<int>(kClipTagEvents.size()))) ||
        text.startsWith(QString::fromLatin1(kClipTagNotes.data(), static_cast<int>(kClipTagNotes.size()))))
        btnPasteNow->setEnabled(true);
}

void TPianoRollForm::Paste1Click()
{
    if (!MidiIO || MidiIO->BarSize == 0) {
        MessageBoxes::Error("Nothing to do!");
        return;
    }
    StopKeyboardPlay();
    PastePosForm->show();
    PastePosForm->raise();
    PastePosForm->SetPosition();
}

void TPianoRollForm::btnPasteNowClick()
{
    if (!MidiIO || MidiIO->BarSize == 0) {
        MessageBoxes::Error("Nothing to do!");
        return;
    }
    BufferNr = 0;
    // setChecked does not emit clicked, so btnInsertNoteClick is not run. The exclusive tool group
    // releases the tool that was active.
    btnNoteInfo->setChecked(true);
    PastePosForm->show();
    PastePosForm->raise();
    if (cbCopyCurrCtrl->isChecked()) PRPageControl->setCurrentIndex(pgControllers);
}

} // namespace editors::ui
