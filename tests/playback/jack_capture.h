#pragma once
// A JACK client of the test's own that records what arrives on its input ports, connected to the
// program's output ports; recording starts when armed and the frames are kept per port.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace asiotest {

class JackCapture
{
  public:
    static constexpr std::size_t kCapacity = 1 << 19;

    explicit JackCapture(int ports)
    {
        jack_status_t status{};
        client_ = jack_client_open("capture", JackNoStartServer, &status);
        if (!client_) return;
        frames_.assign(std::size_t(ports), std::vector<float>(kCapacity, 0.0f));
        for (int i = 0; i < ports; ++i)
            ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(i + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        jack_set_process_callback(client_, &JackCapture::Process, this);
        jack_activate(client_);
    }
    ~JackCapture()
    {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    bool Ok() const { return client_ != nullptr; }

    // Connects our input k to the k-th audio output port whose name contains `part`.
    int ConnectFrom(const std::string& part)
    {
        int connected = 0;
        if (const char** names = jack_get_ports(client_, part.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
            for (std::size_t k = 0; names[k] && k < ports_.size(); ++k)
                connected += jack_connect(client_, names[k], jack_port_name(ports_[k])) == 0;
            jack_free(names);
        }
        return connected;
    }
    void Arm()
    {
        count_ = 0;
        armed_ = true;
    }
    // Waits until `frames` frames are recorded (or half a minute passed, which only a hang
    // reaches), then stops recording.
    std::size_t Take(std::size_t frames)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count_.load() < frames && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        armed_ = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a cycle in progress ends
        return count_.load();
    }
    const std::vector<float>& Port(std::size_t k) const { return frames_[k]; }
    bool Silent(std::size_t k, std::size_t frames) const
    {
        for (std::size_t i = 0; i < frames; ++i)
            if (frames_[k][i] != 0.0f) return false;
        return true;
    }
    jack_client_t* Client() const { return client_; }

  private:
    static int Process(jack_nframes_t n, void* self)
    {
        auto* c = static_cast<JackCapture*>(self);
        if (!c->armed_.load()) return 0;
        const std::size_t at = c->count_.load();
        if (at + n > kCapacity) return 0;
        for (std::size_t k = 0; k < c->ports_.size(); ++k) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(c->ports_[k], n));
            std::copy(in, in + n, c->frames_[k].begin() + std::ptrdiff_t(at));
        }
        c->count_.store(at + n);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> frames_;
    std::atomic<bool> armed_{false};
    std::atomic<std::size_t> count_{0};
};

} // namespace asiotest
