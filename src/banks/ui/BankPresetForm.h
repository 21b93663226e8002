#pragma once
// A small tool window that drops down under a button and lists, in several columns, either every
// bank:preset a track can play (overridden entries of banks 0 and 128 marked "->bank:preset") or
// the programs of a VST plug-in. A click picks the entry and closes it (result 1); Escape closes
// it with 3, any other key with 2. Callers place it, fill it, show it modally and read the choice.
#include "banks/PresetLists.h"

#include <QDialog>

#include <memory>
#include <vector>

class QListWidget;

namespace banks::ui {

class TfBankPreset : public QDialog
{
    Q_OBJECT
  public:
    enum : int { mrPicked = 1, mrOtherKey = 2, mrEscape = 3 };

    explicit TfBankPreset(QWidget* parent = nullptr);

    QListWidget* ListBox = nullptr;
    bool drumtrack = false;
    int selTrack = 0;
    IProgramSource* VSTEffect = nullptr; // the plug-in listed, or nil
    // The choice: the preset of a bank list, the program number of a plug-in's list.
    RPresetDataPtr selPresetPtr = nullptr;
    int selProgram = -1;

    // Lists for a track (Track > 0: its VST instrument's programs, else its presets), or with
    // Track 0 the plug-in already in VSTEffect; sizes the window (both sizes 0: by the entries).
    void Fillup(int Track, int CWidth, int CHeight);
    void FillupVST(IProgramSource* Effect, int CWidth, int CHeight);
    // The entries listed, in their order.
    int Count() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ListBoxClick(int row);
    void SizeFor(int entries, int width, int height);
    void LayOutColumns();

    std::vector<RPresetDataPtr> presets_;
    std::vector<int> programs_;
    std::unique_ptr<IProgramSource> trackPlugin_;
    std::vector<std::shared_ptr<TSf2Riff>> banks_; // kept open while their presets are listed
    int closingKey_ = 0;                           // the key whose release closes the window
};

// The program's drop-down, made on first use as a window of owner (made again when owner went).
TfBankPreset* fBankPreset(QWidget* owner);

} // namespace banks::ui
