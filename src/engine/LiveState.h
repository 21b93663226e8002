#pragma once
// The state of a live run (see LivePlay.h), kept apart from the song run's fields of TRender.
// Fields are written on the GUI thread before the run starts unless marked otherwise.
#include "engine/DisplayThreads.h"
#include "engine/LivePlay.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {

struct LiveState
{
    // The queue's size, the entries of the input queue of the original design.
    static constexpr std::size_t kQueue = 127;
    // Entries one drain handles at most: what was held back plus a full queue.
    static constexpr std::size_t kBatch = 512;
    // Drains a channel waits for its preset before it plays on with the old one.
    static constexpr uint32_t kPresetPatience = 200;

    platform::BoundedQueue<LiveEvent, kQueue> queue;
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> accepting{true}; // false once the run ends: senders no longer wait for room
    int numTracks = 0;

    // Render thread: entries kept for later drains (note-offs being retried, input of a channel
    // whose preset is on its way), and the scratch of one drain.
    std::array<LiveEvent, kBatch> held{};
    std::size_t heldCount = 0;
    std::array<LiveEvent, kBatch> batch{};
    std::array<uint32_t, 32> waitingPreset{}; // drains left to wait, 0 = not waiting
    std::array<banks::RPresetData*, 32> presets{};
    bool doPreviewPlay = false;
    int displayCounter = 0;
    std::array<int, 256> activityCounts{};
    std::array<TrackActivityRow, 256> activityRows{};
    uint16_t maxNotesTotal = 0;

    // What the render thread reads of the song, taken when the run starts.
    struct Channel
    {
        int16_t track = 0;     // the first track on the channel
        int16_t progTrack = 0; // the first track on the channel with program entries
        bool lockPreset = false;
    };
    std::array<Channel, 32> channels{};
    struct Track
    {
        int8_t channel = -1;
        int8_t transpose = 0;
        float fineTune = 1.0f;
        int16_t parent = 0; // a layer's MIDI track
        std::array<int16_t, 8> layers{};
        uint8_t layerCount = 0;
        bool vst = false; // the track plays a VST instrument
    };
    std::array<Track, 256> tracks{};
    std::array<std::atomic<bool>, 256> trackPlays{};

    // Published by the render thread after each drain: key-down voices per key (any channel).
    std::array<std::atomic<uint16_t>, 128> keysDown{};

    // GUI thread: what it last sent for each channel.
    std::array<banks::RPresetData*, 32> guiPresets{};

    // MIDI input ports; the GUI thread closes them while the control thread looks at them.
    std::array<platform::MidiInPort, 2> ports;
    std::mutex portsMutex;
    std::array<bool, 2> portGone{}; // control thread

    // The control thread resolves program changes through the GUI thread.
    struct ProgramRequest
    {
        uint8_t channel = 0;
        uint8_t program = 0;
        uint8_t bank = 0;
        bool changed = false; // the preset differs: the channel waits for the answer
    };
    platform::BoundedQueue<ProgramRequest, 64> requests;
    platform::WakeSignal wake;
    std::atomic<bool> controlQuit{false};
    std::thread control;

    // A low-latency run ends when this is set; the blocks rendered show the driver is alive.
    platform::Event stop{true, false};
    std::atomic<uint64_t> blocks{0};
    std::atomic<bool> realTimeRefusalLogged{false};
};

} // namespace engine
