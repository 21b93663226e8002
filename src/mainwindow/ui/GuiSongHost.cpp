/*
 * Answers the song model's calls by passing them on to the main window, the document, the
 * arrangement state or the settings file. The window is held by a QPointer, so once it is gone the
 * methods that need it do nothing or give an empty or default answer. Status texts and messages
 * may come from another thread and are queued to the GUI thread, while a question from there gets
 * its default answer at once. Each settings question opens the file anew, so no option is cached
 * here. Mixer changes come as a bracket: BeginMixerUpdate, CreateTrackBar per track,
 * EndMixerUpdate.
 */
#include "mainwindow/ui/GuiSongHost.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/ArrWriter.h"
#include "mainwindow/Assign.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/AskBox.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/SaveMidiDialog.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/ui/SynthForm.h"
#include "shell/RunOptions.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QThread>
#include <QTabWidget>

namespace mainwindow::ui {

namespace keys = shell::keys;

GuiSongHost::GuiSongHost(TMainForm& form) : form_(&form) {}

std::string GuiSongHost::SettingsFile() const
{
    // An empty name means that the window is gone; the setting readers and writers below test for
    // it.
    return form_ ? form_->Settings().iniFile : std::string();
}

namespace {

bool OnGuiThread()
{
    // The application object belongs to the thread that created it, which is the GUI thread, so it
    // must exist before the first call.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void GuiSongHost::StatusText(std::string_view text)
{
    if (!form_) return;
    // The text is copied here because the caller's view may be dead by the time a queued call
    // runs. The queued call holds the QPointer and tests it again, since the window can close in
    // between.
    const QString t = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (OnGuiThread())
        form_->StatusText(0, t);
    else // only the GUI thread touches the window
        QMetaObject::invokeMethod(form_, [form = form_, t] { if (form) form->StatusText(0, t); }, Qt::QueuedConnection);
}

void GuiSongHost::PumpEvents()
{
    // The status text is painted now. Nothing else may run here: a timer, a posted message or a
    // click could close the window or open another song under the half-read one.
    if (form_) form_->statusBar()->repaint();
}

void GuiSongHost::Message(song::DlgKind kind, std::string_view text)
{
    if (OnGuiThread()) {
        // On the GUI thread the box is called directly; from another thread the call returns at
        // once, before the user has seen anything.
        MessageBox(kind, text);
        return;
    }
    // Boxes show on the GUI thread only: another thread's message waits for it there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [kind, t = std::string(text)] { MessageBox(kind, t); },
        Qt::QueuedConnection);
}

int GuiSongHost::Ask(song::DlgKind kind, std::string_view title, std::string_view text, unsigned buttons,
                     int defaultAnswer)
{
    if (!OnGuiThread()) {
        // No other thread may wait for the user: the question takes its default answer.
        song::Info(text);
        // The answer is the default whatever buttons were offered, and the caller cannot tell it
        // from a real click, so the default must be an acceptable choice.
        return defaultAnswer;
    }
    // AskBox takes the title last, unlike this method; both are texts, so a mix-up would compile.
    return AskBox(kind, text, buttons, defaultAnswer, title);
}

bool GuiSongHost::ReadSettingBool(std::string_view section, std::string_view key, bool def)
{
    const std::string file = SettingsFile();
    // Without a settings file the caller's default answers, as if the key were not set.
    if (file.empty()) return def;
    return platform::MemIniFile(file).ReadBool(std::string(section), std::string(key), def);
}

void GuiSongHost::WriteSettingBool(std::string_view section, std::string_view key, bool value)
{
    const std::string file = SettingsFile();
    // Without a settings file the write is dropped silently.
    if (!file.empty()) platform::IniFile(file).WriteBool(std::string(section), std::string(key), value);
}

void GuiSongHost::MarkersChanged()
{
    Document().AnnounceValue(SongValue::Markers);
}

void GuiSongHost::Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                              bool checkOverrides, bool ignoreDefBanks, song::RPresetDataPtr& preset,
                              bool getWaveData)
{
    // The namespace must be spelled out: the bare name would find this method and call itself
    // without end. The same holds for Show_Preset below.
    mainwindow::Find_Preset(track, sf2File, ePreset, eBank, checkOverrides, ignoreDefBanks, preset,
                            getWaveData);
}

std::shared_ptr<banks::TSf2Riff> GuiSongHost::DefaultSf2()
{
    // The default SoundFont is kept open once it is asked for.
    if (!banks::DefaultSf2 && platform::FileExists(banks::DefaultSf2File)) {
        // The pool is made on first need. The pointer kept in banks::DefaultSf2 lets later calls
        // skip the file test and the pool; if it stays null, the next call tries again, so callers
        // must expect null.
        if (!banks::Sf2Pool) banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
        banks::DefaultSf2 = banks::Sf2Pool->GetSF(banks::DefaultSf2File, false);
    }
    return banks::DefaultSf2;
}

std::string GuiSongHost::BankFileName(const std::shared_ptr<banks::TSf2Riff>& bank)
{
    return bank ? bank->FileName : std::string();
}

void GuiSongHost::Show_Preset(int track, int num)
{
    mainwindow::Show_Preset(track, num);
}

void GuiSongHost::Create_btnMidiProgs(int track)
{
    // No button is made here: the grid's model refreshes the track's row, which carries the
    // program button.
    if (form_ && form_->Grid()) form_->Grid()->Model()->RefreshTrack(track);
}

void GuiSongHost::BeginMixerUpdate()
{
    if (form_ && form_->Mixer()) form_->Mixer()->BeginUpdate();
}

void GuiSongHost::CreateTrackBar(int track)
{
    if (form_ && form_->Mixer()) form_->Mixer()->CreateTrackBar(track);
}

void GuiSongHost::EndMixerUpdate()
{
    if (!form_ || !form_->Mixer()) return;
    // Closes what BeginMixerUpdate opened. The grid rows follow only then, when the track bars
    // made in between are all in place.
    form_->Mixer()->EndUpdate();
    form_->Mixer()->RefreshGridRows();
}

void GuiSongHost::SongAnalyzed()
{
    if (playback::ui::SynthForm) playback::ui::SynthForm->GetSongLengthSec();
}

bool GuiSongHost::CheckEmptyBarsOption()
{
    return shell::ReadBool(platform::MemIniFile(SettingsFile()), keys::CheckEmptyBars);
}

int GuiSongHost::NumEmptyBarsOption()
{
    return shell::ReadInt(platform::MemIniFile(SettingsFile()), keys::MaxNumEmptyBars);
}

void GuiSongHost::UncheckEmptyBarsOption()
{
    const std::string file = SettingsFile();
    if (file.empty()) return;
    platform::IniFile ini(file);
    shell::WriteBool(ini, keys::CheckEmptyBars, false);
}

bool GuiSongHost::MidiHistoryOption()
{
    return shell::ReadBool(platform::MemIniFile(SettingsFile()), keys::SaveMidiHistory);
}

double GuiSongHost::InitialSilenceBeats()
{
    return shell::CurrentRunOptions().initialSilenceBeats;
}

bool GuiSongHost::PreviewAsPercussion()
{
    // A window without this hook counts as "no", so the hook need not be set.
    return form_ && form_->Hooks().previewAsPercussion && form_->Hooks().previewAsPercussion();
}

bool GuiSongHost::EnginePlaying()
{
    return Document().Playing();
}

std::optional<song::SaveMidiChoice> GuiSongHost::AskSaveMidiName(std::string_view initialName, int format)
{
    // The dialog starts in the folder of the current MIDI path, or in the documents folder when
    // that is empty.
    std::string folder = SongFiles.MidiPath;
    if (folder.empty() && form_) folder = form_->Environment().documentsPath;
    return TSaveMidiDialog::Ask(form_, initialName, format, folder);
}

bool GuiSongHost::ArrLoaded()
{
    return SongFiles.ArrLoaded;
}

std::string GuiSongHost::ArrFilename()
{
    return SongFiles.ArrFilename;
}

bool GuiSongHost::SaveArr(std::string_view backupName)
{
    // An empty name is the ordinary save, treated like a press of the save button; any other name
    // writes a copy under that name.
    if (backupName.empty()) return mainwindow::SaveArr(SaveSender::Button);
    return SaveArrangementCopy(std::string(backupName));
}

void GuiSongHost::ArrHasChanged(bool yes)
{
    Document().ArrHasChanged(yes);
}

void GuiSongHost::MidiHasChanged(bool yes)
{
    Document().MidiHasChanged(yes);
}

void GuiSongHost::ResetUndoUi()
{
    // The document takes the current file name as the saved state; with no MIDI object the name is
    // empty.
    Document().MidiSaved(song::MidiIO ? song::MidiIO->Filename : std::string());
}

std::string GuiSongHost::TempFolder()
{
    // The folder for temporary files of the settings ("Temp folder"), resolved at start-up.
    std::string folder = song::DataPath;
    // Callers can append a file name directly: "/data/tmp" becomes "/data/tmp/", "/data/tmp/"
    // stays as it is, and an empty path gives "/tmp/".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder.empty() ? std::string("/tmp/") : folder;
}

int GuiSongHost::MainFormPageIndex()
{
    // Page 0 also answers when there is no window or page control, so 0 does not prove that the
    // first page shows.
    return form_ && form_->PageControl() ? form_->PageControl()->currentIndex() : 0;
}

} // namespace mainwindow::ui
