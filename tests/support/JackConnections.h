#pragma once
// What the test's JACK server says about its ports' connections.
#include <chrono>
#include <string>

namespace testsupport {

// Waits until a MIDI port of the running test server whose name holds `part` is connected to
// another port: a port opened on another thread (a live run's inputs, an output port) is made and
// connected some time after the call that asked for it. False once `deadline` passed, which only a
// hang reaches.
bool WaitForMidiConnection(const std::string& part, std::chrono::seconds deadline = std::chrono::seconds(60));

} // namespace testsupport
