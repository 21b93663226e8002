#pragma once
// A MIDI output on a JACK client of our own. The client's process callback drains a ring buffer
// the sender fills; the buffer is freed only after the client is closed, so no callback can read
// it afterwards, and a full buffer makes a send fail after a short wait instead of spinning.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class JackMidiOut
{
  public:
    // Opens a client named clientName with one output port of that name, connected to the
    // index-th MIDI input of the system (in JACK's own order, the order the port names are
    // listed in). Null with error set when there is no JACK server or no such port.
    static std::unique_ptr<JackMidiOut> Open(unsigned index, const char* clientName, std::string& error);
    ~JackMidiOut();
    JackMidiOut(const JackMidiOut&) = delete;
    JackMidiOut& operator=(const JackMidiOut&) = delete;

    // One whole message, delivered at the start of the next JACK period. One sender at a time.
    bool Send(const uint8_t* data, std::size_t size, std::string& error);

  private:
    struct State;
    explicit JackMidiOut(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
