// Linked into every test program: MIDI ports go through ALSA unless a test starts a JACK server of
// its own (JackServer then chooses JACK for its time). A JACK server that stops removes the
// metadata database every JACK client opens; a client in a parallel test that opens it at that
// moment can leave it broken, and every later JACK client on the machine then dies of a bus error.
// Children the tests start inherit the choice.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kMidiThroughAlsa = [] {
    ::setenv("CV_MIDI_API", "alsa", 0); // a choice made outside stands
    return true;
}();

} // namespace
