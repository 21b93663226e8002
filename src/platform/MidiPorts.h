#pragma once
// MIDI ports of the system: outputs that external instruments listen on, inputs that keyboards
// play into. Ports are numbered from 0 in the order the lists below give. ALSA sequencer ports
// are used where the sequencer exists, else JACK MIDI ports; CV_MIDI_API ("alsa" or "jack")
// chooses explicitly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> MidiOutPortNames();
std::vector<std::string> MidiInPortNames();

class MidiOutPort
{
  public:
    MidiOutPort();
    ~MidiOutPort();
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    // False with Error() set when the port does not exist or cannot be opened.
    bool Open(unsigned index);
    void Close();
    bool IsOpen() const;
    // One channel or system message; the number of data bytes sent follows the status byte.
    // False when status is not a status byte, is a SysEx byte, or the port is closed.
    bool SendShort(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0);
    // A whole system-exclusive message, 0xF0 .. 0xF7.
    bool SendSysEx(const uint8_t* data, std::size_t size);
    const std::string& Error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

class MidiInPort
{
  public:
    // One complete short message (1..3 bytes). Called on the MIDI driver's thread: keep it short,
    // take no lock the GUI holds, and hand the message on through a queue. System-exclusive
    // messages are not delivered.
    using Callback = std::function<void(const uint8_t* data, std::size_t size)>;

    MidiInPort();
    ~MidiInPort();
    MidiInPort(const MidiInPort&) = delete;
    MidiInPort& operator=(const MidiInPort&) = delete;

    bool Open(unsigned index, Callback callback);
    // No callback runs after Close returns.
    void Close();
    bool IsOpen() const;
    // Whether the source the port was opened on is still there (a device unplugged or a program
    // that closed its port is not). One thread at a time; not the callback's.
    bool SourcePresent() const;
    const std::string& Error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

} // namespace platform
