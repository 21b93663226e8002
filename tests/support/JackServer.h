#pragma once
// A private JACK server with the dummy driver (no sound card), for tests that need real audio or
// MIDI ports.
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

struct JackServerOptions
{
    int periodFrames = 256;
    int sampleRate = 48000;
    int capturePorts = 2;
    int playbackPorts = 2;
    bool realtime = false; // real-time scheduling where the system allows it
};

class JackServer
{
  public:
    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() { Stop(); }

    // Starts a server named after `prefix`, the process and a serial, points JACK clients (and
    // the MIDI port layer) at it and waits until it answers. Returns why it could not, or "".
    // Test servers run one at a time on the machine: Start waits for another test's to stop.
    // This form runs the server with real-time scheduling (as jackd does by default).
    std::string Start(const std::string& prefix, int periodFrames);
    std::string Start(const std::string& prefix, const JackServerOptions& options);
    // Stops the server and clears the environment Start set.
    void Stop();
    // Ends the server abruptly, as a crash would; the environment stays. Restart brings up a
    // server of the same name; Stop clears what the killed server left behind.
    void Kill();
    // Starts the server again under its last name and options.
    std::string Restart();
    const std::string& Name() const { return name_; }
    pid_t Pid() const { return pid_; }

  private:
    std::string Launch();
    std::string LogPath() const;
    std::string LogTail() const;
    void HoldMachineLock();
    pid_t pid_ = 0;
    int lockFd_ = -1; // held from Start to Stop
    bool killed_ = false;
    std::string name_;
    bool setEnvironment_ = false;              // Start set the JACK variables; Stop takes them back
    std::optional<std::string> midiApiBefore_; // CV_MIDI_API as the test had it, back at Stop
    JackServerOptions options_;
};

} // namespace testsupport
