#pragma once
// The play range, markers and tempo factor of the synth panel as the piano roll uses them: what
// the roll sets goes through the panel's own controls (which keep the arrangement), and the roll's
// cursor shows on the panel's progress bar.
#include "editors/ui/RollPorts.h"

namespace playback::ui {
class TSynthForm;
} // namespace playback::ui

namespace editors::ui {

class SynthPanelRange final : public PlayRangePort
{
  public:
    explicit SynthPanelRange(playback::ui::TSynthForm& panel);

    uint32_t StartTick() override;
    uint32_t StopTick() override;
    uint32_t LastBeatTick() override;
    bool ByMarkers() override;
    void SetByMarkers(bool on) override;
    void SetStart(int bar, int beat, int tick) override;
    void SetStop(int bar, int beat, int tick) override;
    void RangeDragEnded() override;
    void AddMarker(const std::string& name, int32_t tick) override;
    void RemoveMarker(const std::string& name) override;
    void AddStartMarker(const std::string& name, int32_t tick) override;
    void SelectStartMarker(const std::string& name) override;
    void SelectStopMarkerAt(uint32_t tick) override;
    double TempoFactor() override;
    double SongLengthSec() override;
    void ShowCursorMark(double fraction) override;
    void SongChanged() override;
    void ScaleMarkers(double factor) override;

  private:
    playback::ui::TSynthForm& panel_;
};

} // namespace editors::ui
