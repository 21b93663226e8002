#include "platform/JackMidiOut.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// Room for a few hundred short messages or one large SysEx dump per period.
constexpr std::size_t kRingBytes = 16384;
// How long a send waits for the process callback to make room before it gives up: many periods
// of any usual size, and short enough that a stalled server never hangs the sender.
constexpr auto kFullWait = std::chrono::milliseconds(250);

using Length = uint32_t; // each message in the ring is its length, then its bytes

} // namespace

struct JackMidiOut::State
{
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    bool stalled = false; // the last send found no room: the next ones do not wait again

    ~State()
    {
        // Closing the client stops its callback for good; only then can the ring go.
        if (client) jack_client_close(client);
        if (ring) jack_ringbuffer_free(ring);
    }

    static int Process(jack_nframes_t frames, void* self)
    {
        auto* s = static_cast<State*>(self);
        void* out = jack_port_get_buffer(s->port, frames);
        jack_midi_clear_buffer(out);
        Length length = 0;
        while (jack_ringbuffer_peek(s->ring, reinterpret_cast<char*>(&length), sizeof length) == sizeof length &&
               jack_ringbuffer_read_space(s->ring) >= sizeof length + length) {
            jack_midi_data_t* event = jack_midi_event_reserve(out, 0, length);
            if (!event) break; // the period's buffer is full: the rest goes out next period
            jack_ringbuffer_read_advance(s->ring, sizeof length);
            jack_ringbuffer_read(s->ring, reinterpret_cast<char*>(event), length);
        }
        return 0;
    }
};

JackMidiOut::JackMidiOut(std::unique_ptr<State> state) : state_(std::move(state)) {}
JackMidiOut::~JackMidiOut() = default;

std::unique_ptr<JackMidiOut> JackMidiOut::Open(unsigned index, const char* clientName, std::string& error)
{
    auto state = std::make_unique<State>();
    state->client = jack_client_open(clientName, JackNoStartServer, nullptr);
    if (!state->client) {
        error = "no JACK server for MIDI out";
        return nullptr;
    }
    std::string target;
    if (const char** ports = jack_get_ports(state->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (unsigned i = 0; ports[i]; ++i)
            if (i == index) target = ports[i];
        jack_free(ports);
    }
    if (target.empty()) {
        error = "no MIDI-out port " + std::to_string(index);
        return nullptr;
    }
    state->ring = jack_ringbuffer_create(kRingBytes);
    state->port = jack_port_register(state->client, clientName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!state->ring || !state->port || jack_set_process_callback(state->client, &State::Process, state.get()) != 0 ||
        jack_activate(state->client) != 0) {
        error = "cannot open MIDI-out port " + std::to_string(index);
        return nullptr;
    }
    if (jack_connect(state->client, jack_port_name(state->port), target.c_str()) != 0) {
        error = "cannot connect to MIDI-out port " + std::to_string(index);
        return nullptr;
    }
    return std::unique_ptr<JackMidiOut>(new JackMidiOut(std::move(state)));
}

bool JackMidiOut::Send(const uint8_t* data, std::size_t size, std::string& error)
{
    const std::size_t needed = sizeof(Length) + size;
    if (size == 0 || needed >= kRingBytes) {
        error = "MIDI message of " + std::to_string(size) + " bytes is too long";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + (state_->stalled ? std::chrono::milliseconds(0) : kFullWait);
    while (jack_ringbuffer_write_space(state_->ring) < needed) {
        if (std::chrono::steady_clock::now() >= until) {
            state_->stalled = true;
            error = "MIDI-out port is not taking messages";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state_->stalled = false;
    const Length length = static_cast<Length>(size);
    jack_ringbuffer_write(state_->ring, reinterpret_cast<const char*>(&length), sizeof length);
    jack_ringbuffer_write(state_->ring, reinterpret_cast<const char*>(data), size);
    return true;
}

} // namespace platform
