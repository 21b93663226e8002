#pragma once
// What the piano roll needs from windows of other parts of the program: the synth panel's play
// range, markers and tempo factor, and the keyboard engine that sounds the keys of the keyboard
// strip. The program installs implementations over the real windows; without one the piano roll
// uses the song's own play range (song::PlayStartTick / PlayStopTick and the marker lists) and
// plays no keys.
#include <cstdint>
#include <string>

namespace editors::ui {

class PlayRangePort
{
  public:
    virtual ~PlayRangePort() = default;
    // The play range in ticks (the synth panel's bars, beats and ticks); stop 0 = the song's end.
    virtual uint32_t StartTick();
    virtual uint32_t StopTick();
    // The tick of the song's last beat (a range without a stop ends there).
    virtual uint32_t LastBeatTick();
    // The range is given by markers (true) or by bars and beats.
    virtual bool ByMarkers() { return byMarkers_; }
    virtual void SetByMarkers(bool on) { byMarkers_ = on; }
    // The start or the stop edits take a position.
    virtual void SetStart(int bar, int beat, int tick);
    virtual void SetStop(int bar, int beat, int tick);
    // A drag of a range image ended: the range is stored.
    virtual void RangeDragEnded() {}
    // The start- and stop-marker lists (entries from the piano roll's fourth item on).
    virtual void AddMarker(const std::string& name, int32_t tick);
    virtual void AddStartMarker(const std::string& name, int32_t tick);
    virtual void RemoveMarker(const std::string& name);
    virtual void SelectStartMarker(const std::string& name);
    // Selects the stop entry at the tick, adding "Stop at Bar/Beat" when none is there.
    virtual void SelectStopMarkerAt(uint32_t tick);
    // The tempo factor shown by the panel (1 = as written).
    virtual double TempoFactor() { return 1.0; }
    // The song's length in seconds (computes the end tick when it is still 0).
    virtual double SongLengthSec() { return 0; }
    // The cursor mark on the panel's position bar, as a fraction of the song.
    virtual void ShowCursorMark(double /*fraction*/) {}
    // The song's events or tempos changed: the song's length and the range limits follow.
    virtual void SongChanged() {}
    // The song was stretched: the start and stop lists' ticks are multiplied by the factor (as
    // many entries as the shorter list has).
    virtual void ScaleMarkers(double factor);

  private:
    bool byMarkers_ = true;
};

class KeyboardPort
{
  public:
    virtual ~KeyboardPort() = default;
    // Starts the engine in keyboard mode when none runs; false when it did not come up.
    virtual bool Start() { return false; }
    // True while the keyboard engine runs.
    virtual bool Running() { return false; }
    virtual void NoteOn(int /*key*/, int /*velocity*/) {}
    virtual void AllKeysOff() {}
    // Stops the keyboard engine and waits until it has ended.
    virtual void Stop() {}
};

} // namespace editors::ui
