/*
 * Fills one reusable pop-up list with presets or plug-in programs and turns a clicked row back
 * into the entry behind it. Fillup keeps the rows of the list in step with programs_ or presets_,
 * so a row number is the index into whichever was filled. Key and viewport events reach the window
 * through an event filter on the list. A caller fills the window before showing it and reads the
 * choice before filling it again, since each fill resets it.
 */
#include "banks/ui/BankPresetForm.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/PoolUse.h"
#include "platform/Text.h"
#include "song/TrackTable.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace banks::ui {

namespace {

constexpr int kColumnWidth = 200;

// Becomes null by itself when the owner destroys the window, which lets fBankPreset make a new
// one.
QPointer<TfBankPreset> bankPreset;

} // namespace

TfBankPreset::TfBankPreset(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName("fBankPreset");
    setWindowTitle("Select SoundFont Bank and Preset");
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setFlow(QListView::TopToBottom);
    ListBox->setWrapping(true);
    ListBox->setResizeMode(QListView::Adjust);
    ListBox->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListBox);
    // Keys arrive at the list but size changes at its viewport, so both are watched.
    ListBox->installEventFilter(this);
    ListBox->viewport()->installEventFilter(this);
    connect(ListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxClick(ListBox->row(item)); });
}

int TfBankPreset::Count() const
{
    return ListBox->count();
}

void TfBankPreset::FillupVST(IProgramSource* Effect, int CWidth, int CHeight)
{
    // Lets go of a plug-in kept from an earlier track fill. Effect is only borrowed and has to
    // outlive the list; Track 0 below makes Fillup use it.
    trackPlugin_.reset();
    VSTEffect = Effect;
    Fillup(0, CWidth, CHeight);
}

void TfBankPreset::Fillup(int Track, int CWidth, int CHeight)
{
    ListBox->clear();
    presets_.clear();
    programs_.clear();
    banks_.clear();
    selPresetPtr = nullptr;
    selProgram = -1;
    const bool validTrack = Track >= 1 && Track <= song::NumTracks && Track <= song::MaxTracks;
    if (Track > 0) {
        trackPlugin_ = validTrack ? BankHost().TrackPrograms(Track) : nullptr;
        // trackPlugin_ owns the plug-in and VSTEffect only points to it. A track without one sets
        // both to null, which selects the preset branch below.
        VSTEffect = trackPlugin_.get();
        drumtrack = validTrack && (song::Tracks[Track].MidiChnl == 9 || song::Tracks[Track].MidiChnl == 25);
        selTrack = Track;
    } else if (!VSTEffect) {
        return;
    }

    std::vector<QString> texts;
    int selected = -1;
    if (VSTEffect) {
        setWindowTitle("Select VST Program");
        const TProgramList list = ListPrograms(*VSTEffect);
        for (const TProgramEntry& e : list.Entries) {
            texts.push_back(QString::fromStdString(platform::DecodeText(e.Text)));
            programs_.push_back(e.Program);
        }
        selected = list.Current;
        // Current is a row, not a program number: with programs 0, 4 and 7 listed, Current 2 gives
        // selProgram 7.
        if (selected >= 0) selProgram = programs_[static_cast<std::size_t>(selected)];
    } else if (validTrack) {
        setWindowTitle("Select SoundFont Bank and Preset");
        const song::TrackInfoRec& row = song::Tracks[Track];
        // A current program outside the list counts as none: the track then offers no source bank
        // of its own and no row is preselected.
        const song::TProgsRec* prog = row.currProg < row.Progs.size() ? &row.Progs[row.currProg] : nullptr;
        TTrackPresetSources sources;
        sources.Source = prog ? prog->Sf2 : nullptr;
        sources.DrumTrack = drumtrack;
        sources.Override = [](std::string& file, uint8_t& bank, uint8_t& preset) {
            int8_t volume = 0;
            return Sf2Overrides().GetSfOverride(file, bank, preset, volume);
        };
        sources.Open = [this](const std::string& file) {
            // banks_ holds on to the bank after sources is gone, because presets_ is still used
            // when a row is clicked.
            std::shared_ptr<TSf2Riff> bank = OpenFromPool(file);
            if (bank) banks_.push_back(bank);
            return bank;
        };
        sources.DefaultBank = DefaultSf2;
        sources.DefaultFile = DefaultSf2File;
        for (const TBankPresetEntry& e : TrackPresetEntries(sources)) {
            texts.push_back(QString::fromStdString(platform::DecodeText(e.Text)));
            presets_.push_back(e.Preset);
            // The first match wins, so the same pair in a later bank does not move the selection.
            // selPresetPtr stays null until a click.
            if (selected < 0 && prog && e.Preset->Bank == prog->ArrBank &&
                e.Preset->Preset == prog->ArrPreset)
                selected = static_cast<int>(presets_.size()) - 1;
        }
    }
    for (const QString& text : texts)
        ListBox->addItem(text);
    // Sizing comes after the rows are added because it measures row 0; in an empty list the font
    // height decides.
    SizeFor(static_cast<int>(texts.size()), CWidth, CHeight);
    if (selected >= 0) ListBox->setCurrentRow(selected);
}

void TfBankPreset::SizeFor(int entries, int width, int height)
{
    const int itemHeight = std::max(ListBox->fontMetrics().height() + 2, ListBox->sizeHintForRow(0));
    if (width != 0 && height != 0) {
        resize(width, height);
    } else if (entries > 29) {
        // With rows 18 pixels high, 45 entries give 400 by 570, room for two columns, and 60
        // entries give 600 by 570, room for three.
        resize(entries > 59 ? 600 : 400, 30 * itemHeight + 30);
    } else {
        resize(200, std::max(1, entries) * (itemHeight + 1));
    }
}

void TfBankPreset::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOutColumns();
}

// The columns share the list's viewport as it is laid out now (the window's client width / 200
// of them): the viewport, not the window, is measured, and again whenever it changes size.
void TfBankPreset::LayOutColumns()
{
    const int columns = std::max(1, width() / kColumnWidth);
    const int itemHeight = std::max(ListBox->fontMetrics().height() + 2, ListBox->sizeHintForRow(0));
    // At a width of 600 with a viewport of 598, three columns get (598 - 2) / 3 = 198 pixels each;
    // rounding down keeps the last column inside the viewport.
    const QSize grid(std::max(kColumnWidth / 2, (ListBox->viewport()->width() - 2) / columns), itemHeight);
    // A new grid lays the list out again and can resize the viewport, which leads back here; the
    // comparison ends that cycle.
    if (ListBox->gridSize() != grid) ListBox->setGridSize(grid);
}

void TfBankPreset::ListBoxClick(int row)
{
    if (row < 0) return;
    if (VSTEffect && row < static_cast<int>(programs_.size()))
        selProgram = programs_[static_cast<std::size_t>(row)];
    else if (row < static_cast<int>(presets_.size()))
        selPresetPtr = presets_[static_cast<std::size_t>(row)];
    done(mrPicked);
}

void TfBankPreset::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window is reused, and a key left from the last showing would block the next key press
    // from being recorded.
    closingKey_ = 0;
    activateWindow();
    ListBox->setFocus(); // every key goes to the list, which closes the window
    LayOutColumns();
    if (QListWidgetItem* current = ListBox->currentItem()) ListBox->scrollToItem(current);
}

bool TfBankPreset::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListBox->viewport() && event->type() == QEvent::Resize) {
        LayOutColumns();
        return false;
    }
    if (watched != ListBox) return QDialog::eventFilter(watched, event);
    // A key closes the window without a choice; it closes when the key is let go, so that the
    // release does not reach the button below, which would open the list again.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The first fresh press decides which key closes the window. Repeats from a key held since
        // before the window opened do not count.
        if (!key->isAutoRepeat() && closingKey_ == 0) closingKey_ = key->key();
        // Swallowing the press also keeps arrow keys from moving the selection.
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The release of a key pressed before the window opened finds closingKey_ at 0 and is
        // ignored.
        if (key->isAutoRepeat() || key->key() != closingKey_) return true;
        done(closingKey_ == Qt::Key_Escape ? mrEscape : mrOtherKey);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TfBankPreset* fBankPreset(QWidget* owner)
{
    // The owner matters only when the window is made; later calls get the existing window whatever
    // owner they pass.
    if (!bankPreset) bankPreset = new TfBankPreset(owner);
    return bankPreset;
}

} // namespace banks::ui
