#pragma once
// A capture device of ALSA's file plug-in over the null PCM, in a private ALSA configuration: what
// it captures is the bytes of a raw file (then silence), unpaced. Made for recording tests without
// a sound card; the configuration lives in the given folder and ALSA_CONFIG_PATH points at it
// while the object exists.
#include <filesystem>
#include <string>

namespace testsupport {

class AlsaTestPcm
{
  public:
    // rawInput: interleaved 16-bit little-endian frames the device delivers.
    AlsaTestPcm(const std::filesystem::path& folder, const std::filesystem::path& rawInput);
    ~AlsaTestPcm();
    AlsaTestPcm(const AlsaTestPcm&) = delete;
    AlsaTestPcm& operator=(const AlsaTestPcm&) = delete;

    // The PCM's name for snd_pcm_open.
    static std::string Name() { return "cvtestrec"; }
    // The configuration path to give a child process.
    const std::string& ConfigPath() const { return configPath_; }

  private:
    std::string configPath_;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace testsupport
