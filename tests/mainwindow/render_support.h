#pragma once
// Renders of the loaded song to a file, in this process: a host that only records errors, the
// wait for the engine thread, and the samples of the WAV file it wrote.
#include "engine/Render.h"
#include "engine/RenderHost.h"
#include "support/SmfBuilder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mwtest {

struct QuietRenderHost : engine::BatchRenderHost
{
    void ErrorBox(std::string_view text) override { errors.emplace_back(text); }
    void InfoBox(std::string_view) override {}
    bool AskYesNo(std::string_view, bool defaultYes) override { return defaultYes; }
    void Log(std::string_view) override {}
    std::vector<std::string> errors;
};

// Plays the loaded song to a file (waiting a minute at most); the names of the files written.
inline std::vector<std::string> RenderToFile(const engine::RenderOptions& o, QuietRenderHost& host)
{
    engine::TRender* r = engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, false, o, &host);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine::RenderThread.load() == r && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<std::string> files = r->OutputFileNames();
    engine::TRender::WaitAndFree(r);
    return files;
}

// The data chunk of a 16-bit WAV file the engine wrote.
inline std::vector<uint8_t> WavSamples(const std::filesystem::path& wav)
{
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(wav);
    return bytes.size() > 44 ? std::vector<uint8_t>(bytes.begin() + 44, bytes.end()) : std::vector<uint8_t>{};
}

} // namespace mwtest
