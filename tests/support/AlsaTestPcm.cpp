/*
 * Writes a one-device ALSA configuration into the given folder and points ALSA_CONFIG_PATH at it;
 * the destructor puts the variable back.
 */
#include "support/AlsaTestPcm.h"

#include <cstdlib>
#include <fstream>

namespace testsupport {

AlsaTestPcm::AlsaTestPcm(const std::filesystem::path& folder, const std::filesystem::path& rawInput)
{
    const std::filesystem::path conf = folder / "asound-test.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // reader looks.
    std::ofstream(conf) << "pcm." << Name() << " {\n"
                        << "  type file\n"
                        << "  slave.pcm \"null\"\n"
                        << "  file \"/dev/null\"\n"
                        << "  infile \"" << rawInput.string() << "\"\n"
                        << "  format \"raw\"\n"
                        << "}\n";
    configPath_ = "/usr/share/alsa/alsa.conf:" + conf.string();
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("ALSA_CONFIG_PATH", configPath_.c_str(), 1);
}

AlsaTestPcm::~AlsaTestPcm()
{
    // The flag tells a variable that was unset from one set to an empty string.
    if (hadPrevious_)
        ::setenv("ALSA_CONFIG_PATH", previous_.c_str(), 1);
    else
        ::unsetenv("ALSA_CONFIG_PATH");
}

} // namespace testsupport
