#pragma once
// What the ALSA wave-out and wave-in share: the library kept quiet on stderr, and the lists of
// PCM devices.
#include <string>
#include <vector>

namespace platform {

// ALSA prints its own diagnostics to stderr unless told otherwise; call before using it.
void QuietAlsa();
// Names of the PCM devices ALSA lists for output ("Output") or input ("Input"), including those
// that do both.
std::vector<std::string> PcmDeviceNames(const char* direction);

} // namespace platform
