// The "Program" group of the VST editor window: choosing, naming, program files, stored data and
// the watch for changes of the shown program.
#include "playback/ui/VstEditWindow.h"

#include "banks/ui/BankPresetForm.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "playback/VstProgramSource.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>

namespace playback::ui {

namespace {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

constexpr const char* kFxpFilter = "VST Effects Program|*.fxp|All files|*.*";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string S(const QString& s)
{
    return s.toStdString();
}

// The hook answers first when one is set. In automatic runs no dialog opens and the result equals
// Cancel. An empty optional means cancelled, while an empty text confirmed with OK is a real
// answer, so callers must test the optional and not the text.
std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value)
{
    if (EditorHooks().askText) return EditorHooks().askText(caption, prompt, value);
    if (MessageBoxes::Automatic()) return std::nullopt;
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (!ok) return std::nullopt;
    return text;
}

bool ArrLoaded()
{
    // The conditional yields a temporary function, which the const reference keeps alive to the
    // end of the call. Without a rack it is empty and the result is false.
    const auto& loaded = vst::VstRack ? vst::VstRack->buses.hooks.arrLoaded : std::function<bool()>();
    return loaded && loaded();
}

std::string ArrFile()
{
    const auto& file = vst::VstRack ? vst::VstRack->buses.hooks.arrangementFile : std::function<std::string()>();
    return file ? file() : std::string();
}

} // namespace

void TVSTEWindow::SetProgramButton(const QString& text)
{
    // A single "&" in a button text marks a shortcut key in Qt and is not drawn, so it is doubled
    // in a copy: "R&B" goes to the button as "R&&B", while the caption kept in Programs stays
    // "R&B".
    QString shown = text;
    btnProgram->setText(shown.replace("&", "&&"));
    if (AEffect) AEffect->Programs.caption = S(text);
}

// A negative n follows the program the plug-in is already on; another n is sent to the plug-in
// only if it differs. Programs.shown ends as n, and Timer1Timer later compares it with the plug-in
// to notice a switch made elsewhere.
void TVSTEWindow::SelectProg(int n)
{
    if (!AEffect) return;
    if (n < 0)
        n = AEffect->GetProgram();
    else if (AEffect->GetProgram() != n)
        AEffect->SetProgram(n);
    vst::TVstPrograms& programs = AEffect->Programs;
    programs.Fit(*AEffect);
    programs.shown = n;
    UpdateProgramCaption();
    btnDeleteprog->setEnabled(programs.Valid(n) && programs[n].user);
}

void TVSTEWindow::UpdateProgramCaption()
{
    if (!AEffect) return;
    // A plug-in with a single, unnamed program keeps the caption it has, such as the default one
    // set by CreateEditor.
    if (AEffect->numPrograms() >= 2 || !AEffect->GetProgramName().empty())
        SetProgramButton(Q(AEffect->GetProgramName()));
    int bus = 0, slot = 0;
    // FindBusSlot is false without a rack, so VstRack is read only once it is known to exist. The
    // hook runs only if the current bus is the one this effect sits in.
    if (FindBusSlot(bus, slot) && bus == vst::VstRack->buses.CurrentBus && vst::VstRack->buses.hooks.showBus)
        vst::VstRack->buses.hooks.showBus();
}

void TVSTEWindow::ShowProgramFile()
{
    if (!AEffect) return;
    const vst::TVstPrograms& programs = AEffect->Programs;
    const int n = programs.shown;
    if (!programs.Valid(n)) {
        stProgFile->clear();
        return;
    }
    const std::string& file = programs[n].defFxp;
    stProgFile->setText(platform::FileExists(file) ? QFileInfo(Q(file)).fileName() : Q(file));
}

void TVSTEWindow::ShowProgramState()
{
    if (!AEffect) return;
    const vst::TVstPrograms& programs = AEffect->Programs;
    UpdateProgramCaption();
    btnDeleteprog->setEnabled(programs.Valid(programs.shown) && programs[programs.shown].user);
    ShowProgramFile();
    if (!UsesOwnEditor()) RefreshSliders();
}

bool TVSTEWindow::SaveProgToIni(const std::string* arrFile)
{
    if (!AEffect) return false;
    platform::MemIniFile ini(arrFile ? *arrFile : song::INIFILEX);
    // For an arrangement file the instance number is passed, for the general ini file 0;
    // btnDeleteprogClick uses the same pairing. The file is updated only if something was written,
    // but the caption hook runs either way.
    const bool written = AEffect->Programs.SaveProgToIni(*AEffect, ini, arrFile ? AEffect->Instance : 0);
    if (written) ini.UpdateFile();
    if (EditorHooks().setProgramCaption) EditorHooks().setProgramCaption();
    return written;
}

void TVSTEWindow::SetDefaultFXP(const std::string& fileName)
{
    if (!AEffect || !ArrLoaded() || AEffect->Programs.Count() == 0) return;
    if (MessageBoxes::Confirm("Do you want to make this FXP file the default for this Arrangement?",
                              {Answer::Yes, Answer::No}, Answer::No) != Answer::Yes)
        return;
    platform::MemIniFile arr(ArrFile());
    // The default is written for the entry in Programs.shown, so a caller must have the right
    // program shown before it gets here. On a false result the arrangement file is not updated.
    if (!AEffect->Programs.WriteDefaultFxp(*AEffect, arr, AEffect->Programs.shown, fileName)) return;
    arr.UpdateFile();
    btnDeleteprog->setEnabled(true);
    ShowProgramFile();
}

// ---- Handlers ----------------------------------------------------------------------------------

void TVSTEWindow::btnProgramClick()
{
    if (!AEffect) return;
    banks::ui::TfBankPreset* picker = banks::ui::fBankPreset(EditorHooks().owner ? EditorHooks().owner : this);
    TVstProgramSource source(*AEffect);
    picker->FillupVST(&source, CWidth, CHeight);
    picker->move(btnProgram->mapToGlobal(QPoint(0, btnProgram->height())));
    const int result = picker->exec();
    song::ods("modal %d", result);
    const int chosen = picker->selProgram;
    const QSize size = picker->size();
    picker->VSTEffect = nullptr; // the source ends here
    // The release of that Esc can still arrive at this window; keyReleaseEvent reads the flag and
    // leaves the window open.
    if (result == banks::ui::TfBankPreset::mrEscape) donotclose = true;
    if (result != banks::ui::TfBankPreset::mrPicked) return;
    CWidth = size.width();
    CHeight = size.height();
    vst::TVstPrograms& programs = AEffect->Programs;
    if (chosen >= 0 && chosen != AEffect->GetProgram()) {
        try {
            btnDeleteprog->setEnabled(programs.Valid(chosen) && programs[chosen].user);
            AEffect->SetProgram(chosen);
            AEffect->EditIdle();
        } catch (...) {
            return;
        }
        SelectProg(chosen);
        MarkArrChanged();
        if (!UsesOwnEditor()) RefreshSliders();
        AEffect->EditIdle();
    }
    platform::qt::PumpFor(100);
    ShowProgramFile();
    if (EditorHooks().repaintGrid) EditorHooks().repaintGrid();
}

void TVSTEWindow::btnNameClick()
{
    if (!AEffect || AEffect->numPrograms() <= 0) return;
    const std::optional<QString> name =
        AskText(this, "New name for program", "Name", Q(AEffect->GetProgramName()));
    if (!name) return;
    const int n = AEffect->Programs.shown;
    AEffect->Programs.CheckChanged(*AEffect, n); // the reference exists before the mark
    AEffect->SetProgramName(S(*name));
    // The typed name goes up at once. UpdateProgramCaption then reads the name back, so a plug-in
    // that shortens it gets its own version shown.
    SetProgramButton(*name);
    UpdateProgramCaption();
    AEffect->Programs.MarkChanged(n);
    if (EditorHooks().arrHasChanged) EditorHooks().arrHasChanged();
}

void TVSTEWindow::btnSaveProgClick()
{
    if (!AEffect) return;
    vst::TVstPrograms& programs = AEffect->Programs;
    const int n = programs.shown;
    std::string proposed = programs.Valid(n) ? programs[n].defFxp : std::string();
    // Without an existing file the proposal is built from the effect and program names. A plug-in
    // with fewer than two programs gives "Default"; one with more, whose current program has an
    // empty name, gives "NEW".
    if (!platform::FileExists(proposed)) {
        std::string program = AEffect->numPrograms() >= 2 ? AEffect->GetProgramName() : "Default";
        if (program.empty()) program = "NEW";
        proposed = vst::ProposedFxpName(EffectName(false), program);
    }
    platform::qt::FileRequest request;
    request.title = "Save FX Program";
    request.folder = Q(song::ArrPath);
    request.fileName = Q(proposed);
    request.filter = kFxpFilter;
    request.save = true;
    std::string file = S(MessageBoxes::AskFileName(request));
    if (file.empty()) return;
    // "Lead" becomes "Lead.fxp"; a name that already has an extension is kept as typed.
    if (std::filesystem::path(file).extension().empty()) file += ".fxp";
    if (!AEffect->SavePreset(file)) {
        MessageBoxes::Error(Q("Could not write " + file));
        return;
    }
    if (programs.Count() > 0 && programs.Valid(n)) {
        programs[n].defFxp = file;
        SetDefaultFXP(file);
    }
    stProgFile->setText(QFileInfo(Q(file)).fileName());
}

void TVSTEWindow::btnEffsFileClick()
{
    if (!AEffect) return;
    const int n = AEffect->GetProgram();
    vst::TVstPrograms& programs = AEffect->Programs;
    if (openFolder_.empty() && EditorHooks().selectedEffectFolder) openFolder_ = EditorHooks().selectedEffectFolder();
    const std::string current = programs.Valid(n) ? programs[n].defFxp : std::string();
    platform::qt::FileRequest request;
    request.title = "Open FX Program";
    request.folder = Q(openFolder_);
    request.fileName = platform::FileExists(current) ? Q(current) : QString("*.fxp");
    request.filter = kFxpFilter;
    const std::string file = S(MessageBoxes::AskFileName(request));
    if (file.empty()) return;
    openFolder_ = std::filesystem::path(file).parent_path().string();
    if (!AEffect->LoadPreset(file)) return;
    AEffect->EditIdle();
    // If the load left the plug-in on another program, this returns it to n. It also makes n the
    // shown entry, which SetDefaultFXP writes to.
    SelectProg(n);
    SetDefaultFXP(file);
    if (programs.Valid(n)) programs[n].defFxp = file;
    if (!UsesOwnEditor()) RefreshSliders();
    stProgFile->setText(QFileInfo(Q(file)).fileName());
}

void TVSTEWindow::btnDeleteprogClick()
{
    if (!AEffect) return;
    const int n = AEffect->Programs.shown;
    const bool inArrangement = ArrLoaded();
    platform::MemIniFile ini(inArrangement ? ArrFile() : song::INIFILEX);
    AEffect->Programs.DeleteStored(*AEffect, ini, n, inArrangement ? AEffect->Instance : 0);
    ini.UpdateFile();
    MessageBoxes::Info("The original parameters will be restored after you restart Corvalune2! NOTE: Externally "
                       "saved \"*.fxp\" files were NOT deleted.");
    btnDeleteprog->setEnabled(false);
}

void TVSTEWindow::Timer1Timer()
{
    if (!AEffect) return;
    if (UsesOwnEditor()) {
        AEffect->EditIdle();
        // The plug-in's own editor can switch programs without this window: with shown at 3 and
        // the plug-in at 5, SelectProg(-1) takes over 5. The tick ends there and the timer starts
        // a full interval anew, so the change check waits for the next one.
        if (btnProgram->isEnabled() && AEffect->GetProgram() != AEffect->Programs.shown) {
            SelectProg(-1);
            ShowProgramFile();
            Timer1->start();
            return;
        }
    }
    const bool changed = AEffect->Programs.CheckChanged(*AEffect, AEffect->Programs.shown);
    const std::string name = EffectName(true);
    if (changed) {
        setWindowTitle(Q(name + " - " + std::string(vst::kProgramHasChanged)));
        if (EditorHooks().arrHasChanged) EditorHooks().arrHasChanged();
    } else {
        setWindowTitle(Q(name));
    }
    // A flag left over from the picker ends with a completed tick, so a later Esc closes the
    // window as usual.
    donotclose = false;
}

} // namespace playback::ui
