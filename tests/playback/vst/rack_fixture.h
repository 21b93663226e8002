#pragma once
// The program's VST part on a settings file whose catalogue lists the plug-ins a test names, and
// song runs through it: small songs built in code, voices from a DC bank, float output read back.
#include "VstFixtures.h"
#include "engine/render_fixture.h"
#include "platform/IniFile.h"
#include "playback/vst/RenderVst.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstInstruments.h"
#include "song/TrackTable.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsttest {

// A catalogue value for a file (identity fields as a scan would write them).
inline std::string CatalogueValue(const std::string& uid)
{
    return ";-" + uid + ";-1;-name;-vendor;-product";
}

class Rack
{
  public:
    Rack(const std::filesystem::path& dir, const std::vector<std::string>& effects,
         const std::vector<std::string>& instrumentFiles = {})
        : settings_((dir / "Corvalune.ini").string())
    {
        playback::vst::BusRouting = {};
        {
            platform::MemIniFile ini(settings_);
            for (const auto& e : effects)
                ini.WriteString("VST Effects", e, CatalogueValue("Test"));
            for (const auto& i : instrumentFiles)
                ini.WriteString("VST Instruments", i, CatalogueValue("Test"));
            ini.UpdateFile();
        }
        catalogue = std::make_unique<playback::vst::TVstCatalogue>(host, settings_);
        catalogue->LoadVstLists();
        buses = std::make_unique<playback::vst::TVstBuses>(host, catalogue.get());
        render = std::make_unique<playback::vst::TRenderVst>(host, *buses);
        this->instruments = std::make_unique<playback::vst::TVstInstruments>(*buses);
    }
    ~Rack()
    {
        // The next test starts from empty rows (instruments, transpose, dynamics).
        for (int t = 1; t <= song::MaxTracks; ++t)
            song::Tracks[t] = song::TrackInfoRec{};
        playback::vst::BusRouting = {};
    }

    // An effect in a bus chain (active), or nullptr.
    playback::vst::TVstPlugIn* AddEffect(int bus, const std::string& file, bool replace = true)
    {
        playback::vst::TVstPlugIn* p = buses->GetVSTEffect(file, -1, 0, -1);
        if (p) buses->AddVSTEffect(bus, "", false, false, -1, -1, 0, true, replace, p);
        return p;
    }
    // A loaded instrument instance.
    playback::vst::TVstPlugIn* LoadInstrument(const std::string& file)
    {
        playback::vst::TVstPlugIn& p = host.VstPlugIns().Add();
        if (!p.Load(file) || !p.Open()) return nullptr;
        p.inUse = true;
        p.Instance = 1;
        return &p;
    }

    const std::string& SettingsFile() const { return settings_; }

    playback::vst::TVstHost host;
    std::unique_ptr<playback::vst::TVstCatalogue> catalogue;
    std::unique_ptr<playback::vst::TVstBuses> buses;
    std::unique_ptr<playback::vst::TRenderVst> render;
    std::unique_ptr<playback::vst::TVstInstruments> instruments;

  private:
    std::string settings_;
};

// Renders a song built in code through the rack to a float WAV; `prepare` assigns instruments
// and mixer values after the song is loaded with the DC bank.
inline rendertest::RunResult RenderWithRack(Rack& rack, const testsupport::SmfBuilder& song,
                                            const std::string& tag, const std::function<void()>& prepare = {},
                                            engine::RenderOptions o = {})
{
    const auto dir = testsupport::FreshTempDir("vstrun_" + tag);
    auto bank = rendertest::DcBank(dir);
    rendertest::RunHost host(bank);
    const auto midi = song.Write(dir / "song.mid");
    rendertest::LoadSong(midi, bank);
    if (prepare) prepare();
    o.wavBitDepth = 2;
    if (o.outAudioFileName.empty()) o.outAudioFileName = (dir / "out.wav").string();
    engine::RenderPlugins plugins;
    plugins.vst = rack.render.get();
    engine::TRender* r =
        engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, false, o, &host, plugins);
    rendertest::WaitRun(r);
    const auto files = r->OutputFileNames();
    const bool refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    engine::TRender::WaitAndFree(r);
    rendertest::RunResult res;
    if (!refused && !files.empty() && !o.separateChannelFiles) res = rendertest::ReadWav(files[0]);
    res.refused = refused;
    res.files = files;
    return res;
}

} // namespace vsttest
