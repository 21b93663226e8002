/*
 * Builds the program, sound file and bank menus of the tracks grid and carries out their commands
 * on the shared song::Tracks. The constructor creates the menus once and wires them to the grid's
 * header buttons. The program and sound file entries are rebuilt at each opening, and the bank
 * entries are enabled or disabled then. Most handlers act on the grid's focused track, change its
 * row, and then tell the document through TrackChanged so that other views follow. The callbacks
 * for live play and the cursor may be empty and are tested before use.
 */
#include "mainwindow/ui/ProgramMenusUi.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/MidiPickers.h"
#include "banks/ui/PresetsDlg.h"
#include "engine/Render.h"
#include "mainwindow/Assign.h"
#include "mainwindow/ProgramMenus.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/BankWindows.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "playback/vst/VstPlugIn.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

namespace mainwindow::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::NumTracks;
using song::Tracks;

namespace {

// Added to a program's index to form its menu tag: index 0 has tag 100, index 7 has tag 107.
// TimeProgMenuClick subtracts it again and rejects smaller tags.
constexpr int kProgramTagBase = 100;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TProgramMenus::TProgramMenus(TMainForm& form) : QObject(&form), form_(form)
{
    setObjectName("ProgramMenus");
    TTracksGrid* grid = form.Grid();

    pmPrograms_ = new QMenu(&form);
    pmPrograms_->setObjectName("pmPrograms");
    QAction* head = pmPrograms_->addAction("Time   Bar:Beat MIDI Program      => SoundFont / Preset");
    head->setObjectName("TimeProgMenu");
    // A disabled caption row. It and the separator after it are the two fixed actions that
    // pmProgramsPopup keeps when it rebuilds the list.
    head->setEnabled(false);
    pmPrograms_->addSeparator();
    connect(grid, &TTracksGrid::programButtonClicked, this, &TProgramMenus::ShowProgramList);

    if (QToolButton* prog = grid->HeaderButton("btnMidiProg")) {
        prog->setToolTip("Change MIDI program in the MIDI file");
        connect(prog, &QToolButton::clicked, this, &TProgramMenus::btnMidiProgClick);
    }

    pmSf2Files_ = new QMenu(&form);
    pmSf2Files_->setObjectName("pmSf2Files");
    connect(pmSf2Files_, &QMenu::aboutToShow, this, &TProgramMenus::pmSf2FilesPopup);
    if (QToolButton* files = grid->HeaderButton("btnSelSF2File")) {
        files->setMenu(pmSf2Files_);
        // With this mode only the arrow part opens the menu, so a click on the button itself keeps
        // its own action.
        files->setPopupMode(QToolButton::MenuButtonPopup);
    }

    pmBanksOnOff_ = new QMenu(&form);
    pmBanksOnOff_->setObjectName("pmBanksOnOff");
    disableBanks_ = pmBanksOnOff_->addAction("Disable banks for selected tracks");
    disableBanks_->setObjectName("Disablebanks1");
    connect(disableBanks_, &QAction::triggered, this, [this] { Disablebanks1Click(true); });
    enableBanks_ = pmBanksOnOff_->addAction("Enable banks for selected tracks");
    enableBanks_->setObjectName("Enablebanks1");
    connect(enableBanks_, &QAction::triggered, this, [this] { Disablebanks1Click(false); });
    pmBanksOnOff_->addSeparator();
    QAction* reset = pmBanksOnOff_->addAction("Reset all bank assignments (live mode)");
    reset->setObjectName("ResetAllbanks");
    connect(reset, &QAction::triggered, this, &TProgramMenus::ResetAllbanksClick);
    connect(pmBanksOnOff_, &QMenu::aboutToShow, this, &TProgramMenus::pmBanksOnOffPopup);
    if (QToolButton* banks = grid->HeaderButton("btnBanks")) {
        banks->setToolTip("Disable/enable banks");
        banks->setMenu(pmBanksOnOff_);
        // The whole button opens the menu, as it has no click action here.
        banks->setPopupMode(QToolButton::InstantPopup);
    }

    QMenu* tools = form.Ui().mnuTools;
    QAction* info = tools->addAction("SoundFont Info");
    info->setObjectName("SoundFontInfo1");
    info->setShortcut(Qt::Key_F12);
    connect(info, &QAction::triggered, this, &TProgramMenus::SoundFontInfo1Click);

    const platform::MemIniFile ini(form.Settings().iniFile);
    soundFontsPage = shell::ReadString(ini, shell::keys::SoundFontsPage);
}

// As the settings' box says (also before it is saved), like the tracks grid.
int TProgramMenus::NumberBase() const
{
    return banks::BankOptions().ChannelNumbers ? 1 : 0;
}

std::optional<int> TProgramMenus::Choose(const QString& title, const QStringList& items, int current)
{
    // The callback comes first, so it answers even in automatic mode. Without it, automatic mode
    // counts as Cancel rather than opening a dialog that would wait for a user.
    if (chooseFromList) return chooseFromList(title, items, current);
    if (MessageBoxes::Automatic()) return std::nullopt;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(&form_, title, title, items, current, false, &ok);
    if (!ok) return std::nullopt;
    // The dialog returns the text, not its position, and indexOf finds the first match. Texts must
    // therefore differ; the callers put a number in front of each.
    const int index = static_cast<int>(items.indexOf(chosen));
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

// ---- program list ----------------------------------------------------------------------------------

void TProgramMenus::ShowProgramList(int track, const QPoint& at)
{
    if (track < 1 || track > NumTracks) return;
    // The row takes the focus before the menu opens, because TimeProgMenuClick later works on the
    // focused track and not on a track number of its own.
    form_.Grid()->SetTracksInfoGridRow(track);
    pmProgramsPopup(track);
    pmPrograms_->popup(at);
}

void TProgramMenus::pmProgramsPopup(int track)
{
    programsTrack_ = track;
    const QList<QAction*> items = pmPrograms_->actions();
    // Walks over a copy of the action list, so removing actions does not shift the indexes.
    // Deletion is deferred to the event loop, in case one of these actions is still delivering its
    // signal.
    for (int i = 2; i < items.size(); ++i) {
        pmPrograms_->removeAction(items[i]);
        items[i]->deleteLater();
    }
    try {
        const ProgramList list = BuildProgramList(track, NumberBase());
        // The full count is the listed plus the omitted programs: 40 listed and 5 left out are
        // reported as 45.
        if (list.leftOut > 0)
            MessageBoxes::Info(Q(TooManyProgramsText(static_cast<int>(list.items.size()) + list.leftOut)));
        // The group makes the check marks exclusive, so just the current program appears ticked.
        auto* group = new QActionGroup(pmPrograms_);
        for (int j = 0; j < static_cast<int>(list.items.size()); ++j) {
            QAction* a = pmPrograms_->addAction(Q(list.items[static_cast<size_t>(j)]));
            a->setCheckable(true);
            a->setChecked(j == list.current);
            a->setData(j + kProgramTagBase);
            group->addAction(a);
            connect(a, &QAction::triggered, this,
                    [this, tag = j + kProgramTagBase] { TimeProgMenuClick(tag); });
        }
        // A closing row that cannot be chosen tells how many programs are missing from the list.
        if (list.leftOut > 0) pmPrograms_->addAction(Q(MoreProgramsText(list.leftOut)))->setEnabled(false);
    } catch (const std::exception& e) {
        // An error while building the list is only logged, and the menu still opens with the
        // entries made so far.
        song::ods(std::string("program list: ") + e.what());
    }
}

void TProgramMenus::TimeProgMenuClick(int tag)
{
    engine::TRender* r = engine::RenderThread.load();
    // Choosing a program is ignored while a MIDI file plays. The pointer is loaded once, so the
    // null test and the mode test look at the same renderer.
    if ((r && r->PlayMode.load() == engine::PlayModes::PlayMidiFile) || tag < kProgramTagBase) return;
    const int track = form_.Grid()->GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    song::TrackInfoRec& t = Tracks[track];
    t.currProg = static_cast<uint16_t>(tag - kProgramTagBase);
    if (t.currProg >= t.Progs.size()) return;
    song::TProgsRec& p = t.Progs[t.currProg];
    Show_Preset(track, t.currProg);
    ShowAsCurrentPreset(track, p, true);
    form_.Document().TrackChanged(track, TrackValue::SoundSource, false);
    // Moves the piano roll to the time of the chosen program change, if a piano roll has
    // registered for it.
    if (form_.Hooks().pianoRollCursorTo) form_.Hooks().pianoRollCursorTo(p.When);
}

void TProgramMenus::ShowAsCurrentPreset(int track, song::TProgsRec& p, bool checkOverrides)
{
    const song::TrackInfoRec& t = Tracks[track];
    // The lookup result is kept in the program record, so the next display of this program needs
    // no search. The search uses the track's alternative bank and preset together with the
    // record's own SoundFont.
    if (!p.PPreset) {
        banks::RPresetData* preset = nullptr;
        Find_Preset(track, p.Sf2, t.altPreset, t.altBank, checkOverrides, t.IgnoreBanks, preset, true);
        p.PPreset = preset;
    }
    // When the preset is already the current one, the selected instrument and the open page stay
    // as they are.
    if (p.PPreset == Assigning.CurrPresetData) return;
    Assigning.CurrPresetData = p.PPreset;
    // The selected instrument belonged to the previous preset, so it must not survive the change.
    Assigning.CurrInstData = nullptr;
    // The splits view gives way to the preset's layers.
    if (form_.SynthPageControl()->currentIndex() == static_cast<int>(SynthPage::Instruments))
        form_.SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::PresetData));
}

void TProgramMenus::btnMidiProgClick()
{
    const int track = form_.Grid()->GetFocusedTrack();
    // Only MIDI tracks with a channel assigned have a program to change.
    if (track < 1 || track > song::NumMidiTracks || Tracks[track].MidiChnl < 0) return;
    const song::TrackInfoRec& t = Tracks[track];
    const int base = NumberBase();
    int program = 0;
    if (IsDrumChannel(t.MidiChnl)) {
        // Drum kits are chosen by their place in the kit list, not by program number, so the
        // current kit is turned into an index here and the choice is turned back by
        // PercussionProgram.
        const int current = PercussionIndexOf(t.DefPreset);
        std::optional<int> chosen;
        // A plain text list serves the callback and automatic mode; otherwise the picker window
        // opens. Both give back an index or nothing for Cancel.
        if (chooseFromList || MessageBoxes::Automatic()) {
            QStringList kits;
            for (const song::TPercussion& p : song::PercussionSets)
                kits << QString("%1 %2").arg(p.ix + base).arg(p.name);
            chosen = Choose("Select drum kit", kits, current);
        } else {
            chosen = banks::ui::fMidiPercs(&form_)->Choose(current);
        }
        if (!chosen || *chosen == current) return;
        program = PercussionProgram(*chosen);
    } else {
        std::optional<int> chosen;
        if (chooseFromList || MessageBoxes::Automatic()) {
            QStringList programs;
            for (int p = 0; p < 128; ++p)
                programs << QString("%1 %2").arg(p + base).arg(song::GMProgramNames[static_cast<size_t>(p)]);
            chosen = Choose("Select MIDI program", programs, t.DefPreset);
        } else {
            chosen = banks::ui::fMidiProgs(&form_)->Choose(t.DefPreset);
        }
        // Cancel and choosing the same program again both end here, so no needless change reaches
        // the MIDI data.
        if (!chosen || *chosen == t.DefPreset) return;
        program = *chosen;
    }
    ChangeTrackProgram(track, program, insertEvent);
}

// ---- sound files ------------------------------------------------------------------------------------

void TProgramMenus::pmSf2FilesPopup()
{
    // The pool is refreshed only while no render thread exists, so its banks are not updated under
    // a running renderer.
    if (banks::Sf2Pool && !engine::RenderThread.load()) banks::Sf2Pool->Update(true);
    // clear() also deletes the actions, since the menu owns them; pointers to old entries must not
    // be kept across openings.
    pmSf2Files_->clear();
    if (!soundFontsPage.empty())
        connect(pmSf2Files_->addAction("Get some more SoundFonts..."), &QAction::triggered, this,
                &TProgramMenus::SoundFontsWebPageClick);
    pmSf2Files_->addSeparator();
    // Adds one entry and returns its action, so that the caller can still set a status tip or
    // disable it.
    auto command = [this](const QString& caption, const char* name, auto&& run) {
        QAction* a = pmSf2Files_->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // These entries forward to actions found by object name in the main form. An action that does
    // not exist there simply gets no entry, and renaming one makes its entry disappear.
    if (QAction* assign = form_.findChild<QAction*>("AssignSf2File"))
        command("Open...", "Sf2Open", [assign] {
            assign->trigger();
        })->setStatusTip("Display a File Open dialog");
    if (QAction* setDefault = form_.findChild<QAction*>("SetDefSf2File"))
        command("Change Default SoundFont", "Sf2ChangeDefault", [setDefault] { setDefault->trigger(); });
    if (QAction* overrides = form_.findChild<QAction*>("DefineSf2Overrides"))
        command("Define Default SoundFont Overrides", "Sf2Overrides", [overrides] {
            overrides->trigger();
        })->setStatusTip("Define SoundFonts/Presets to override the Default");
    if (QAction* manager = form_.findChild<QAction*>("SoundFileManager"))
        command("Use Sound File Manager to search for a file and preset", "Sf2Manager", [manager] {
            // Takes over the enabled state at the moment of opening; the menu is rebuilt next
            // time, so it needs no later update.
            manager->trigger();
        })->setEnabled(manager->isEnabled());
    pmSf2Files_->addSeparator();
    command("Clear the history list", "ClearSf2History", [this] { ClearSf2History(); });
    pmSf2Files_->addSeparator();
    pmSf2Files_->addAction("===== Select SoundFont from list: =====")->setEnabled(false);
    pmSf2Files_->addSeparator();
    // Caption, tag and hint are all stored in the action, because the click handler rebuilds the
    // item from these three. Changing what is shown here changes what the handler receives.
    auto bankItem = [this](const SoundFileItem& item) {
        QAction* a = pmSf2Files_->addAction(Q(item.caption));
        a->setData(item.tag);
        a->setToolTip(Q(item.hint));
        a->setStatusTip(Q(item.hint));
        connect(a, &QAction::triggered, this, [this, a] { pmSf2FilesMenuItemClick(a); });
    };
    for (const SoundFileItem& item : DefaultBankItems())
        bankItem(item);
    for (const SoundFileItem& item : PoolBankItems())
        bankItem(item);
    // The history is read afresh from the settings file, so a cleared or extended list shows at
    // the next opening.
    const std::vector<SoundFileItem> history = HistoryItems(form_.Settings().iniFile);
    if (!history.empty()) {
        pmSf2Files_->addSeparator();
        pmSf2Files_->addAction("----- SoundFont history list: -----")->setEnabled(false);
        for (const SoundFileItem& item : history)
            bankItem(item);
    }
}

void TProgramMenus::pmSf2FilesMenuItemClick(QAction* item)
{
    if (banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg()) picker->close();
    const int track = form_.Grid()->GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    if (form_.SynthPageControl()->currentIndex() == static_cast<int>(SynthPage::Instruments))
        form_.SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::PresetData));
    const SoundFileItem entry{item->text().toStdString(), item->data().toInt(),
                              item->toolTip().toStdString()};
    // An item with tag -3 is assigned without overrides: it gets the shorter option set, and the
    // preset lookup below skips the override check as well.
    const bool overrides = entry.tag != -3;
    const std::string file = ItemFileName(entry);
    AssignSf2FileAll(file, Tracks[track].MidiChnl, overrides ? TUSEWHAT{4, 5} : TUSEWHAT{4}, true);
    song::TrackInfoRec& t = Tracks[track];
    if (t.currProg < t.Progs.size() && t.Progs[t.currProg].Sf2) {
        song::TProgsRec& p = t.Progs[t.currProg];
        // The assignment above works on the track, so its resulting bank and preset are copied
        // into the current program record before that program is shown.
        p.ArrBank = t.altBank;
        p.ArrPreset = t.altPreset;
        ShowAsCurrentPreset(track, p, overrides);
    } else {
        // Without a current program that has a SoundFont there is nothing to show, so the old
        // selection is dropped.
        Assigning.CurrPresetData = nullptr;
        Assigning.CurrInstData = nullptr;
    }
    form_.Document().TrackChanged(track, TrackValue::SoundSource);
}

void TProgramMenus::ClearSf2History()
{
    // No is the default answer, so pressing Enter by habit keeps the history.
    if (MessageBoxes::Confirm("Are you sure you want to clear the SoundFont history?",
                              {Answer::Yes, Answer::No}, Answer::No) != Answer::Yes)
        return;
    platform::IniFile ini(form_.Settings().iniFile);
    ini.EraseSection("Last Sf2 files");
}

void TProgramMenus::SoundFontsWebPageClick()
{
    const QUrl url(Q(soundFontsPage));
    // QUrl stores the scheme in lower case, so an address typed with capital letters passes too.
    // An empty or unparsable address has another scheme and does nothing.
    if (url.scheme() != "https") return; // only a secure page is opened
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(url);
    // Override cursors form a stack, so each set needs this matching restore or the wait cursor
    // would stay.
    QApplication::restoreOverrideCursor();
}

// ---- banks on and off ---------------------------------------------------------------------------------

void TProgramMenus::pmBanksOnOffPopup()
{
    // During live play neither entry is available; only the reset entry has a use then.
    if (engineLive && engineLive()) {
        disableBanks_->setEnabled(false);
        enableBanks_->setEnabled(false);
        return;
    }
    // One track that ignores banks is enough to offer Enable instead of Disable. With tracks 2 and
    // 5 selected and only 5 ignoring, Enable is offered and applies to both; with no track
    // selected, Disable is.
    bool anyIgnores = false;
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) >= 1 && Tracks[t].IgnoreBanks) anyIgnores = true;
    disableBanks_->setEnabled(!anyIgnores);
    enableBanks_->setEnabled(anyIgnores);
}

void TProgramMenus::Disablebanks1Click(bool disable)
{
    // Collects the selection by the same test as the popup, so the tracks acted on are those that
    // decided the enabled entry.
    std::vector<int> selected;
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) >= 1) selected.push_back(t);
    DisableBanks(selected, disable, banks::DefaultSf2File);
}

void TProgramMenus::ResetAllbanksClick()
{
    if (!engineLive || !engineLive()) {
        MessageBoxes::Info(
            "This function can be used when playing Live from\nMidi Input to reset all Bank assignment");
        return;
    }
    // The engine's banks are reset before the rows, which then follow with the same kind of reset
    // in the track table.
    if (resetEngineBanks) resetEngineBanks();
    for (int t = 1; t <= song::NumMidiTracks; ++t) {
        song::TrackInfoRec& row = Tracks[t];
        // The bank depends on the row's channel, so drum channels can get a different one from
        // melodic channels.
        const auto bank = static_cast<uint8_t>(DrumBank(row.MidiChnl));
        row.DefBank = row.altBank = bank;
        // Only the first program record is reset, and it is the one displayed afterwards. A track
        // without programs has just its row values changed.
        if (!row.Progs.empty()) {
            row.Progs[0].DefBank = row.Progs[0].ArrBank = bank;
            row.Progs[0].Sf2 = banks::DefaultSf2;
        }
        Show_Preset(t, 0);
    }
    // One message for all tracks replaces a message per row.
    form_.Document().TrackChanged(kAllTracks, TrackValue::SoundSource, false);
}

// ---- tools ----------------------------------------------------------------------------------------------

void TProgramMenus::SoundFontInfo1Click()
{
    const int track = form_.Grid()->GetFocusedTrack();
    // The callback supplies the effect text of a plug-in track and reads VSTInstrument directly,
    // so it may be called only for a track that has one.
    const std::string text = SoundFontInfoText(track, [](int t) {
        return playback::vst::EffOptions2String(Tracks[t].VSTInstrument->EffectOptions());
    });
    MessageBoxes::Info(Q(text));
}

} // namespace mainwindow::ui
