/*
 * Lists ALSA's PCM devices by walking its hint array and keeping the names that fit the asked
 * direction. The error handler is replaced once per process, before the first listing.
 */
#include "platform/AlsaDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void QuietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

std::vector<std::string> PcmDeviceNames(const char* direction)
{
    QuietAlsa();
    std::vector<std::string> names;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || !hints) return names;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* io = snd_device_name_get_hint(*h, "IOID");
        // ALSA leaves IOID null for a device that works both ways, so null passes for either
        // direction.
        if (name && (!io || std::string(io) == direction)) names.emplace_back(name);
        std::free(name);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return names;
}

} // namespace platform
