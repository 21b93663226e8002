#pragma once
// TfVUMeters: the output level of the main mix and of every MIDI channel in use during playback to
// the speakers, each a stereo meter with a peak-hold mark, with the channel's preset name and
// buttons for the channel's equaliser and reverb. It lives in the main window's "VU Meters" tab
// and can float as a stay-on-top window (the main window's tab helper moves it).
//
// Its levels come with the synth panel's level messages: per message AddChnlVolLevels takes the
// engine's channel peaks (ChannelLevels) into a history as long as the queue of output buffers,
// and ShowVolLevels shows its oldest row, the block being heard now.
//
//   TfVUMeters meters; meters.hooks.selectTrack = ...;
//   meters.DeleteMeters(); meters.CreateMeter(ch); meters.ShowPreset(track); meters.ResizeWindow();
//   meters.NullMax();                                    // a play to the speakers starts
//   meters.AddChnlVolLevels(outputBuffers);             // per level message
//   meters.ShowVolLevels(left, right);                  // per redraw message
//   meters.ShowMaxLevels(); meters.ResetLevels();       // the play ended
#include "engine/ChannelLevels.h"
#include "engine/ui/EffectsDialogHooks.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace engine::ui {

class TFBVUMeter;
class TChannelLabel;
class TPresetLabel;

struct ChannelMetersHooks
{
    // The track grid's current row becomes the track's (SetTracksInfoGridRow).
    std::function<void(int track)> selectTrack;
    // The display text of a track's current sound (GetCurrPresetName).
    std::function<std::string(int track)> presetName;
    // Channel numbers are shown from 1 (the settings window's cbChannelNumbers).
    std::function<bool()> channelNumbersFromOne;
    // Undocks the window as a stay-on-top window at (x, y) (-1: the last place, else centred).
    std::function<void(int x, int y)> undock;
    // Runs the equaliser and reverb dialogs (default: exec).
    std::function<int(QDialog&)> execDialog;
    EffectsDialogHooks effects;
    std::string settingsFile; // the equaliser's presets
};

class TfVUMeters : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int kMaxSlots = 31;
    static constexpr int kRows = 11;
    using Pair = TChannelLevels::Pair;

    explicit TfVUMeters(QWidget* parent = nullptr);
    ~TfVUMeters() override;

    ChannelMetersHooks hooks;

    void CreateMeter(int Chnl);
    void DeleteMeters();
    void ResizeWindow();
    void ShowPreset(int Track);
    // One level message: the engine's channel peaks since the last one join the history, which
    // holds outputBufferCount + 1 rows like the synth panel's.
    void AddChnlVolLevels(int outputBufferCount);
    // One redraw: the main meter shows the panel's oldest pair and the play's peaks.
    void ShowVolLevels(uint32_t left, uint32_t right);
    void ShowMaxLevels();
    void ResetLevels();
    void NullMax();
    void FlagChnl(int Chnl);
    void ChangeChnlNumbers();
    void UpdateCaption(bool arrLoaded, const std::string& arrFilename, const std::string& midiFileName);
    void Showontop(int x, int y);

    void btnEQMainClick(int tag);
    void btnReveerbClick(int tag);
    void paVUMainMouseDown();
    // A click on a slot's label, preset label or meter: the channel's first track is selected.
    void SelectChannel(int Chnl);

    // The preset name shown on a channel's slot (empty without a slot).
    QString PresetText(int Chnl) const;
    // The width the content needs (the window's horizontal scroll range).
    int HorzScrollRange() const { return horzRange_; }
    // The size of the floating window: the content plus 40, at most the screen's width; 250 high.
    QSize FloatingSize() const;

    // State (read by tests and the wiring).
    int addChnls = 0;
    std::array<uint8_t, 32> ChnlMap{};
    std::array<std::array<Pair, 32>, kRows> ChnlVolumes{};
    std::array<Pair, 32> MaxChnlVolumes{};

    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QFrame* paMain = nullptr;
    QLabel* laMain = nullptr;
    QFrame* paVUMain = nullptr;
    TFBVUMeter* VUMeterMain = nullptr;
    QPushButton* btnEQMain = nullptr;
    QPushButton* btnReveerb = nullptr;
    QFrame* paChnls = nullptr;
    QLabel* laZero = nullptr;
    std::array<QPushButton*, 32> btnEQs{}, btnREs{};
    std::array<TChannelLabel*, 32> AllLabels{};
    std::array<QFrame*, 32> AllPanels{};
    std::array<TFBVUMeter*, 32> AllVUMeters{};
    std::array<TPresetLabel*, 32> AllMidiProgs{};

  private:
    void FormCreate();
    void BuildMain();
    void BuildChannelScale();
    QString ChannelText(int Chnl) const;
    int ExecDialog(QDialog& dialog);
    template <class F> void ForEachSlot(F f);

    TChannelLevels::Levels latest_{};
    int rows_ = 0; // rows of the history in use
    int horzRange_ = 0;
};

// The program's channel meters window while it exists.
inline TfVUMeters* fVUMeters = nullptr;

} // namespace engine::ui
