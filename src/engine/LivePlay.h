#pragma once
// Live play: the engine as a real-time synthesiser for the on-screen keyboards, the piano-roll
// keys, the bank preview (mode PlayKeyboard) and one or two MIDI input ports (LiveMidiInput).
//
// Input arrives on other threads (the MIDI ports' threads, the GUI thread) and goes through one
// bounded queue into the render thread, which drains it at the start of every block: notes,
// controllers, program changes, pitch bend and aftertouch in the order they came, and the
// windows' requests (a new preset for a channel, all keys off). Nothing that may open a bank or
// decode samples runs on the MIDI or audio threads: a program change is resolved by a control
// thread of the run through the GUI thread, and the channel's later input waits for the preset.
// A full queue never overwrites anything: the sender waits for room (or drops the event with a
// count in the log after two seconds), so a burst cannot lose a note-off.
//
// Output goes to the wave-out device (the render thread writes the blocks and waits for them) or
// through the synth panel's low-latency driver host (IRenderAsio), whose driver thread calls
// TRender::PlayLiveBlock once per driver buffer while the render thread only waits.
#include "engine/RenderHost.h"
#include "platform/BoundedQueue.h"
#include "platform/Event.h"
#include "platform/MidiPorts.h"
#include "platform/WakeSignal.h"

#include <array>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <thread>

namespace banks {
struct RPresetData;
}

namespace engine {

// One entry of the live queue.
struct LiveEvent
{
    enum Kind : uint8_t {
        Consumed = 0,
        NoteOff = 128,
        NoteOn = 144,
        PolyPressure = 160,
        Controller = 176,
        Program = 192,
        PitchBend = 224,
        // Requests of the windows and the run's control thread.
        SetPreset = 1,     // ptr: the channel's new preset (may be null)
        AllKeysOff = 2,    // everything silent
        SetLiveBank = 3,   // data1: the channel's live bank (0..128)
        ResetVariation = 4, // the channel's sound variation and general controllers 5 and 6
        BlockSize = 5,      // the plug-ins take the block length again
        PortGone = 6        // data1: the input port whose source went away: its notes end
    };
    uint8_t channel = 0; // 0..31 (the second port adds 16)
    uint8_t kind = Consumed;
    uint8_t data1 = 0; // key, controller number, program, bend's low bits
    uint8_t data2 = 0; // velocity, value, bend's high bits; a note-off's retry counter
    uint32_t time = 0; // microseconds of the steady clock when it arrived
    uint8_t flags = 0; // kPreview: a bank-preview note; kRawData: the preset layers are not used
    uint8_t track = 0; // a keyboard note's track (0: the preview)
    banks::RPresetData* preset = nullptr;

    static constexpr uint8_t kPreview = 1;
    static constexpr uint8_t kRawData = 2;
    static constexpr uint8_t kVstSent = 4; // the VST instruments have it (a retried note-off)
};

// What live play asks of the windows (GUI thread).
class ILiveSources
{
  public:
    virtual ~ILiveSources() = default;
    // The main window's focused track (0 when none).
    virtual int FocusedTrack() { return 0; }
    // The preset a bank preview plays: the sound-file manager's selection when that window is
    // visible, else the open dialog's preset pane's, else the default bank's 0:0.
    virtual banks::RPresetData* PreviewPreset();
};

// The synth panel's low-latency driver host as live play uses it.
class IRenderAsio
{
  public:
    virtual ~IRenderAsio() = default;
    // GUI thread: opens the chosen driver for a live run, asking it for `wantedRate`; the block
    // goes to output pair `outputPair`. False when the driver failed (its message is shown).
    virtual bool OpenForLive(int driverIndex, int outputPair, double wantedRate) = 0;
    // The driver's buffer size and the rate it runs at (after OpenForLive).
    virtual uint32_t BufferSize() const = 0;
    virtual double SampleRate() const = 0;
    // The render thread: start the driver (false when it would not) and stop it.
    virtual bool Activate() = 0;
    virtual void Deactivate() = 0;
    // GUI thread, at the end of live play.
    virtual void Close() = 0;
};

// One message of an input port (port 0 or 1) as a queue entry; false for what live play ignores:
// system messages, channel pressure, incomplete messages, program changes in keyboard mode.
// Data bytes are masked to 7 bits. Keyboard notes go to keyboardChannel when `keyboard`.
bool DecodeLiveMessage(int port, const uint8_t* data, std::size_t size, bool keyboard, int keyboardChannel,
                       LiveEvent& e);

// The preset that MIDI input's program change selects for a channel (GUI thread): bank 128 on
// the drum channels, 0 when the channel's first track ignores banks; the track's override bank,
// else the bank file its program was assigned, else its program's bank, else the default
// SoundFont; failing all, the default SoundFont's bank 0 (128 on drums). The track's alternative
// preset becomes the program.
banks::RPresetData* MidiIn_FindPreset(int channel, int program, int bank);

// Decodes every sample a preset plays, so the render thread finds them ready.
void DecodePresetSamples(banks::RPresetData* preset);

// Channels 9 and 25 play drums: their live bank is 128.
inline uint8_t DefaultLiveBank(int channel)
{
    return channel == 9 || channel == 25 ? 128 : 0;
}

} // namespace engine
