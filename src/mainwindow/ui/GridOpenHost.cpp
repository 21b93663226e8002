/*
 * Carries out what the file-opening code asks of its host: questions, settings, VST and effect
 * loading, and clearing of the window's widgets. Most methods hand the request to a free function
 * or to the form, which is held by a guarded pointer and may be gone. InstallOpenFile registers
 * the host and sets the hook through which the form starts an open. Two of the steps do nothing
 * here, because the windows take their values from the document's songOpened signal.
 */
#include "mainwindow/ui/GridOpenHost.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/ArrWriter.h"
#include "mainwindow/SoundSources.h"
#include "mainwindow/TrackRows.h"
#include "mainwindow/ui/AskBox.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/vst/VstDefaults.h"
#include "shell/SettingsKeys.h"

#include <QLocale>

namespace mainwindow::ui {

GridOpenHost::GridOpenHost(TMainForm& form) : form_(&form) {}

void GridOpenHost::ErrorBox(std::string_view text)
{
    MessageBox(song::DlgKind::Error, text);
}

int GridOpenHost::Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer)
{
    return AskBox(kind, text, buttons, defaultAnswer);
}

std::optional<std::string> GridOpenHost::LookForMidiFile(const std::string& name, const std::string& folder)
{
    platform::qt::FileRequest request;
    request.title = "Open MIDI file";
    request.folder = QString::fromStdString(folder);
    QString fileName = QString::fromStdString(platform::NormalizeSeparators(name));
    // Keeps the part after the last slash: "songs/a.mid" has it at index 5, so the name starts at
    // 6 and is "a.mid". Without a slash lastIndexOf gives -1 and the whole name stays.
    request.fileName = fileName.mid(fileName.lastIndexOf('/') + 1);
    request.filter = "MIDI files (*.mid;*.midi;*.kar;*.rmi)|*.mid;*.midi;*.kar;*.rmi";
    QString chosen = platform::qt::MessageBoxes::AskFileName(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::string GridOpenHost::SettingsFile()
{
    return form_ ? form_->Settings().iniFile : std::string();
}

// The program's lookup first (arrangements in the arrangement folder and beside the file), then
// an arrangement of the same name in the arrangement folder.
std::string GridOpenHost::FindArrFile(const std::string& midiFile)
{
    // An empty answer from the hook counts as not found and leads to the second lookup.
    if (form_ && form_->Hooks().findArrFile)
        if (std::string arr = form_->Hooks().findArrFile(midiFile); !arr.empty()) return arr;
    return ArrFileInArrFolder(midiFile);
}

char GridOpenHost::DecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // The result is a single char, so only a one-character ASCII separator such as ',' is used;
    // anything longer or outside ASCII becomes '.'.
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

void GridOpenHost::ResetWindows()
{
    if (form_ && form_->Grid()) form_->Grid()->ResetForOpen();
}

void GridOpenHost::ReleaseTrackWidgets(int row)
{
    if (form_ && form_->Mixer()) form_->Mixer()->ReleaseTrackBar(row);
}

void GridOpenHost::ClearVSTUsage()
{
    RackClearVSTUsage();
}

void GridOpenHost::ReadVSTEffects(const platform::MemIniFile* arr, bool noMessages)
{
    RackReadVSTEffects(arr, noMessages, SettingsFile());
}

void GridOpenHost::RemoveVSTNotUsed()
{
    RackRemoveVSTNotUsed();
}

void GridOpenHost::ReportMissingPlugIns(bool noMessages)
{
    playback::vst::ReportMissingPlugIns(noMessages);
}

void GridOpenHost::LoadEqualizersAndReverb(const platform::MemIniFile* arr)
{
    ResetAndLoadChannelEffects(arr);
}

bool GridOpenHost::LoadAudioTrackFile(int row, const std::string& file, bool noMessages)
{
    return LoadAudioRowFile(row, file, noMessages);
}

void GridOpenHost::NewMidiTrack()
{
    // During the open: the grid is built once the song is complete.
    AddEmptyMidiTrack();
}

void GridOpenHost::SetDefSf2FileClick()
{
    // The namespace is needed: the bare name would call this method again without end. The form's
    // copy is taken afterwards, so it gets the file the call left as the default.
    mainwindow::SetDefSf2FileClick();
    if (form_) form_->DefaultSf2File = banks::DefaultSf2File;
}

bool GridOpenHost::CreateTrackMarkersOption()
{
    // The settings file is read again at each call, so a changed option counts from the next open.
    return shell::ReadBool(platform::MemIniFile(SettingsFile()), shell::keys::CreateTrackMarkers);
}

bool GridOpenHost::FreezeVolumesOption()
{
    return form_ && form_->Hooks().freezeVolumes && form_->Hooks().freezeVolumes();
}

void GridOpenHost::ApplyArrangementValues(const ArrangementValues& /*values*/)
{
    // The synth panel, mixer, piano roll and tuning window take them from the document's songOpened.
}

void GridOpenHost::SaveArrOnDemand()
{
    SaveArr(SaveSender::OnDemand);
}

void GridOpenHost::SortTracks()
{
    SortTracksAsSet(SettingsFile());
}

void GridOpenHost::OpenFinished(int /*selectedTrack*/)
{
    // The caption came with the open; the grid is rebuilt on the document's songOpened, with the
    // selected track, and fits its columns.
}

void GridOpenHost::ShowFirstPage()
{
    if (form_) form_->SetActivePage(0);
}

void InstallOpenFile(TMainForm& form, GridOpenHost& host)
{
    // Only the address is registered, so the host must outlive the opens that use it.
    SetOpenHost(&host);
    form.Hooks().openFile = [&form](bool noMessages) {
        // An arrangement opened without a MIDI name lends its own name. This and the ReadArrData
        // flag are set before OpenFile runs, since that is passed only noMessages.
        if (SongFiles.MidiFileName.empty()) SongFiles.MidiFileName = SongFiles.ArrFilename;
        SongFiles.ReadArrData = form.ReadArrData;
        return OpenFile(noMessages);
    };
}

} // namespace mainwindow::ui
