/*
 * Opens a short-lived JACK client and polls the server's MIDI ports every 5 ms until a matching
 * one has a connection or the time is up.
 */
#include "support/JackConnections.h"

#include <jack/jack.h>

#include <thread>

namespace testsupport {

namespace {

bool AnyConnected(jack_client_t* client, const std::string& part)
{
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    bool connected = false;
    for (const char** n = names; n && *n && !connected; ++n) {
        if (std::string(*n).find(part) == std::string::npos) continue;
        if (jack_port_t* port = jack_port_by_name(client, *n)) {
            // The "all" form also reports connections of ports that belong to other clients; it
            // gives null when there are none.
            const char** peers = jack_port_get_all_connections(client, port);
            connected = peers && peers[0];
            jack_free(peers);
        }
    }
    jack_free(names);
    return connected;
}

} // namespace

bool WaitForMidiConnection(const std::string& part, std::chrono::seconds deadline)
{
    jack_client_t* client = jack_client_open("connection-probe", JackNoStartServer, nullptr);
    if (!client) return false;
    bool connected = false;
    // The ports are checked before the clock, so even a zero deadline looks once.
    for (const auto until = std::chrono::steady_clock::now() + deadline;
         !(connected = AnyConnected(client, part)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    jack_client_close(client);
    return connected;
}

} // namespace testsupport
