#pragma once
// Builds small SFZ instruments in code for tests: 16-bit WAV samples in a folder and the SFZ text
// that names them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A 16-bit PCM WAV file; stereo values are interleaved.
void WriteWav16(const std::filesystem::path& path, const std::vector<int16_t>& values, int channels = 1,
                uint32_t rate = 44100);

class SfzBuilder
{
  public:
    explicit SfzBuilder(std::filesystem::path dir);
    // Writes a sample file beside the instrument and returns its file name.
    std::string Sample(const std::string& name, const std::vector<int16_t>& values, int channels = 1,
                       uint32_t rate = 44100);
    // One line of SFZ text (a header with its opcodes).
    SfzBuilder& Line(const std::string& text);
    // Writes the instrument and returns its path.
    std::filesystem::path Write(const std::string& name = "inst.sfz") const;

  private:
    std::filesystem::path dir_;
    std::string text_;
};

} // namespace testsupport
