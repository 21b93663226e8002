/*
 * Lists, opens and drives MIDI ports over ALSA or JACK, with the backend chosen afresh at each
 * listing or opening. An output port holds either an RtMidi client or a JACK client; messages are
 * checked for form first and then sent through whichever is open, one sender at a time. An input
 * port filters what the library's callback delivers and passes it to the caller's callback. It
 * also keeps a second client for checking whether its source still exists.
 */
#include "platform/MidiPorts.h"

#include "platform/JackMidiOut.h"
#include "platform/Log.h"

#include <RtMidi.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kClientName = "Corvalune2";

// An exact "alsa" or "jack" in the variable decides; unset or any other value falls through to the
// device test.
RtMidi::Api ChosenApi()
{
    const char* choice = std::getenv("CV_MIDI_API");
    std::string_view api = choice ? choice : "";
    if (api == "alsa") return RtMidi::LINUX_ALSA;
    if (api == "jack") return RtMidi::UNIX_JACK;
    // ALSA is picked only if this process may both read and write the sequencer device.
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// Errors are reported through our results, not thrown or printed by the library.
void QuietErrors(RtMidiError::Type type, const std::string& text, void*)
{
    DebugLine("MIDI: " + text + " (" + std::to_string(static_cast<int>(type)) + ")");
}

// Returns null with error set when the library cannot create a client. The constructor runs before
// the error callback is in place, so its failures arrive as exceptions and are caught here.
template <typename Port> std::unique_ptr<Port> MakePort(std::string& error)
{
    try {
        auto port = std::make_unique<Port>(ChosenApi(), kClientName);
        port->setErrorCallback(QuietErrors, nullptr);
        return port;
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        DebugLine("MIDI: " + error);
        return nullptr;
    }
}

template <typename Port> std::vector<std::string> PortNames()
{
    std::vector<std::string> names;
    std::string error;
    // A failure gives an empty list; its text goes only to the debug log.
    auto port = MakePort<Port>(error);
    if (!port) return names;
    unsigned count = port->getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.push_back(port->getPortName(i));
    return names;
}

// Data bytes that follow a status byte; -1 for what is not a complete short message.
int DataBytes(uint8_t status)
{
    // A data byte in first place is refused, so running status is not accepted.
    if (status < 0x80) return -1;
    // Channel messages ignore the low four bits: 0x93 becomes 0x90 and takes two data bytes, 0xC5
    // becomes 0xC0 and takes one.
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        break;
    default:
        return 2;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    case 0xF0:
    case 0xF7:
        return -1;
    // The other system bytes, such as clock 0xF8, stand alone.
    default:
        return 0;
    }
}

} // namespace

std::vector<std::string> MidiOutPortNames()
{
    return PortNames<RtMidiOut>();
}
std::vector<std::string> MidiInPortNames()
{
    return PortNames<RtMidiIn>();
}

// ALSA outputs go through the MIDI library; JACK outputs through our own client, whose ring
// buffer outlives the client's callback (the library frees it while the callback may still run).
struct MidiOutPort::Impl
{
    std::unique_ptr<RtMidiOut> alsa;
    std::unique_ptr<JackMidiOut> jack;
    std::mutex sendMutex; // the follower thread and the end of play may both send

    bool IsOpen() const { return alsa || jack; }

    // False when the port is closed or the driver refuses the message (error then says why).
    bool Send(const uint8_t* data, std::size_t size, std::string& error)
    {
        // Also meets JackMidiOut's rule of one sender at a time, and keeps Close from destroying
        // the port during a send.
        std::lock_guard lock(sendMutex);
        if (jack) return jack->Send(data, size, error);
        if (!alsa) return false;
        try {
            alsa->sendMessage(data, size);
        } catch (const RtMidiError& e) {
            error = e.getMessage();
            return false;
        }
        return true;
    }

    // The new port stays local until it is open, so a failure leaves alsa empty and the client is
    // destroyed on return.
    bool OpenAlsa(unsigned index, std::string& error)
    {
        auto port = MakePort<RtMidiOut>(error);
        if (!port) return false;
        if (index >= port->getPortCount()) {
            error = "no MIDI-out port " + std::to_string(index);
            return false;
        }
        port->openPort(index, kClientName);
        // With an error callback set, the library reports a failed open there instead of throwing,
        // so the outcome has to be asked for.
        if (!port->isPortOpen()) {
            error = "cannot open MIDI-out port " + std::to_string(index);
            return false;
        }
        alsa = std::move(port);
        return true;
    }
};

MidiOutPort::MidiOutPort() : impl_(std::make_unique<Impl>()) {}
MidiOutPort::~MidiOutPort()
{
    Close();
}

// The old port is closed first, so a failed open leaves the object closed. The index counts within
// the list of the backend chosen now.
bool MidiOutPort::Open(unsigned index)
{
    Close();
    error_.clear();
    if (ChosenApi() == RtMidi::LINUX_ALSA) return impl_->OpenAlsa(index, error_);
    auto port = JackMidiOut::Open(index, kClientName, error_);
    // Taken only to store the result, so the lock is not held while the JACK client connects.
    std::lock_guard lock(impl_->sendMutex);
    impl_->jack = std::move(port);
    return impl_->jack != nullptr;
}

void MidiOutPort::Close()
{
    std::lock_guard lock(impl_->sendMutex);
    impl_->alsa.reset();
    impl_->jack.reset();
}

bool MidiOutPort::IsOpen() const
{
    return impl_->IsOpen();
}

bool MidiOutPort::SendShort(uint8_t status, uint8_t data1, uint8_t data2)
{
    int extra = DataBytes(status);
    if (extra < 0) return false;
    // Data bytes are cut to seven bits, since a set top bit would make them status bytes: 0x85 is
    // sent as 0x05.
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(data1 & 0x7F), static_cast<uint8_t>(data2 & 0x7F)};
    // Sends only the bytes the status calls for: 0xC0 gives two, and data2 is dropped.
    return impl_->Send(bytes, static_cast<std::size_t>(1 + extra), error_);
}

bool MidiOutPort::SendSysEx(const uint8_t* data, std::size_t size)
{
    // Takes one whole dump from F0 to F7; pieces of a longer one are refused.
    if (size < 2 || data[0] != 0xF0 || data[size - 1] != 0xF7) return false;
    // Looks only at the bytes between the two markers; a bare F0 F7 has none and passes.
    for (std::size_t i = 1; i + 1 < size; ++i)
        if (data[i] & 0x80) return false;
    return impl_->Send(data, size, error_);
}

struct MidiInPort::Impl
{
    std::unique_ptr<RtMidiIn> port;
    std::unique_ptr<RtMidiIn> lister; // a client of its own to look at the system's ports
    // Name of the opened port, kept because an index can point to another port once devices come
    // or go.
    std::string source;
    Callback callback;

    // The library calls this with the Impl as user data. Empty messages and those that do not
    // begin with a short-message status are dropped; the length is passed on as received.
    static void Deliver(double, std::vector<unsigned char>* message, void* self)
    {
        if (!message || message->empty()) return;
        auto* impl = static_cast<Impl*>(self);
        if (DataBytes(message->front()) < 0) return;
        impl->callback(message->data(), message->size());
    }
};

MidiInPort::MidiInPort() : impl_(std::make_unique<Impl>()) {}
MidiInPort::~MidiInPort()
{
    Close();
}

bool MidiInPort::Open(unsigned index, Callback callback)
{
    Close();
    error_.clear();
    if (!callback) {
        error_ = "no callback";
        return false;
    }
    auto port = MakePort<RtMidiIn>(error_);
    if (!port) return false;
    if (index >= port->getPortCount()) {
        error_ = "no MIDI-in port " + std::to_string(index);
        return false;
    }
    // Set before the port is opened, because messages can arrive as soon as it is.
    impl_->callback = std::move(callback);
    // Short messages only, clock and active sensing included.
    port->ignoreTypes(true, false, false);
    // The pointer stays good because the Impl is on the heap and Close destroys the port before
    // the Impl goes.
    port->setCallback(&Impl::Deliver, impl_.get());
    impl_->source = port->getPortName(index);
    port->openPort(index, kClientName);
    if (!port->isPortOpen()) {
        error_ = "cannot open MIDI-in port " + std::to_string(index);
        return false;
    }
    impl_->port = std::move(port);
    std::string ignored;
    // Failing to create this client does not fail the open; only the later presence check loses
    // its means.
    impl_->lister = MakePort<RtMidiIn>(ignored);
    return true;
}

bool MidiInPort::SourcePresent() const
{
    // Without a lister, an open port counts as present; a closed one never does.
    if (!impl_->port || !impl_->lister) return impl_->port != nullptr;
    try {
        const unsigned count = impl_->lister->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            if (impl_->lister->getPortName(i) == impl_->source) return true;
    } catch (const RtMidiError&) {
    }
    // Reached when no port has the name or the library threw while listing; both count as absent.
    return false;
}

void MidiInPort::Close()
{
    // A repeated close does nothing. The lister is only ever created after the port is stored, so
    // none is left behind here.
    if (!impl_->port) return;
    impl_->port->closePort();
    impl_->port->cancelCallback();
    impl_->port.reset();
    impl_->lister.reset();
}

bool MidiInPort::IsOpen() const
{
    return impl_->port != nullptr;
}

} // namespace platform
