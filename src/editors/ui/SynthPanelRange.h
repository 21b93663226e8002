#pragma once
// The play range, markers and tempo factor of the synth panel as the piano roll uses them: what
// the roll sets goes into the panel and the song document (which marks the arrangement changed).
#include "editors/ui/RollPorts.h"

#include <functional>

namespace mainwindow {
class SongDocument;
}
namespace playback::ui {
class TSynthForm;
struct PanelValues;
} // namespace playback::ui

namespace editors::ui {

class SynthPanelRange final : public PlayRangePort
{
  public:
    SynthPanelRange(playback::ui::TSynthForm& panel, mainwindow::SongDocument& document);

    uint32_t StartTick() override;
    uint32_t StopTick() override;
    bool ByMarkers() override;
    void SetByMarkers(bool on) override;
    void SetStart(int bar, int beat, int tick) override;
    void SetStop(int bar, int beat, int tick) override;
    void AddMarker(const std::string& name, int32_t tick) override;
    void RemoveMarker(const std::string& name) override;
    void AddStartMarker(const std::string& name, int32_t tick) override;
    void SelectStartMarker(const std::string& name) override;
    void SelectStopMarkerAt(uint32_t tick) override;
    double TempoFactor() override;
    double SongLengthSec() override;
    void SongChanged() override;
    void ScaleMarkers(double factor) override;

  private:
    // Shows the changed values in the panel and keeps them in the document.
    void Change(const std::function<void(playback::ui::PanelValues&)>& change);

    playback::ui::TSynthForm& panel_;
    mainwindow::SongDocument& doc_;
};

} // namespace editors::ui
