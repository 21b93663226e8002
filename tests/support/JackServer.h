#pragma once
// A private JACK server with the dummy driver, for tests that need real MIDI ports.
#include <string>
#include <sys/types.h>

namespace testsupport {

class JackServer
{
  public:
    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() { Stop(); }

    // Starts a server named after `prefix`, the process and a serial, points JACK clients (and
    // the MIDI port layer) at it and waits until it answers. Returns why it could not, or "".
    std::string Start(const std::string& prefix, int periodFrames);
    // Stops the server and clears the environment Start set.
    void Stop();

  private:
    pid_t pid_ = 0;
};

} // namespace testsupport
