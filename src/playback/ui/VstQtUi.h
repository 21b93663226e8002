#pragma once
// The windows' side of what the VST code asks for: message boxes, the plug-in pages' status text,
// the synth panel's idle timer, the busy cursor.
namespace playback::ui {

// Installs it as the VST code's host (at program start).
void InstallQtVstUi();

// A folder scan of the plug-in pages is running on its worker thread.
extern bool ScanRunning;

} // namespace playback::ui
