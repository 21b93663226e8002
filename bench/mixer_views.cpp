// The track mixer with 255 tracks, all selected: a view switch (every row's bar re-ranged and its
// box refilled) and a bar change that moves all 255 tracks, each followed by the repaint of the
// main window (offscreen). Target: each under 50 ms.
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "song/TrackTable.h"
#include "support/SmfBuilder.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds the main window once over a throwaway folder tree with a song that fills the track table,
// then times two mixer operations on it. Both benchmarks share that program through a
// function-local static, so the setup runs outside the timing loops and both act on the selection
// it made. Each iteration ends by running the event loop, which brings the queued repaints into
// the measured time. The pool handed to the window accepts any bank without loading it.
class AcceptingPool : public mainwindow::ui::BankPoolPort
{
  public:
    bool OpenDefaultSoundFont(const std::string&, bool) override { return true; }
    void Clear() override {}
};

struct Program
{
    Program()
    {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "bench_mixer_views";
        static char* argv[] = {name, nullptr};
        // Set before the QApplication is built, since its constructor picks the platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("CV_NO_MESSAGES", "1");
        app = std::make_unique<QApplication>(argc, argv);
        // The process id keeps simultaneous runs apart; a leftover folder under a reused id is
        // cleared first.
        const fs::path root = fs::temp_directory_path() / ("cv2-bench-mixer-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* d : {"exe", "config/Corvalune", "docs", "tmp", "songs"})
            fs::create_directories(root / d);
        const std::string bank = (root / "bank.sf2").string();
        std::ofstream(bank) << "RIFF";
        std::ofstream(root / "config/Corvalune/Corvalune.ini")
            << "[Files]\nDefault SoundFont=" << bank << "\n";
        // 255 tracks: a tempo track and 254 with a note each.
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().Tempo(0, 500000);
        // Track t plays key 40 + t % 40 on channel t % 16: the last, t = 254, has key 54 on
        // channel 14.
        for (int t = 1; t < song::MaxTracks; ++t)
            smf.AddTrack().NoteOn(0, t % 16, 40 + t % 40, 100).NoteOff(96, t % 16, 40 + t % 40);
        const std::string midi = (root / "songs/many.mid").string();
        smf.Write(midi);

        mainwindow::ui::MainFormEnvironment env;
        env.exePath = (root / "exe").string() + "/";
        env.appPath = (root / "config/Corvalune").string() + "/";
        env.documentsPath = (root / "docs").string() + "/";
        env.dataPath = (root / "tmp").string() + "/";
        env.registryFile = (root / "registry.ini").string();
        form = std::make_unique<mainwindow::ui::TMainForm>(env, std::make_unique<AcceptingPool>());
        form->resize(1280, 900);
        form->show();
        form->MsgOpenAtomFile(QString::fromStdString(midi));
        form->SetActivePage(static_cast<int>(mainwindow::ui::MainPage::PlugAndPlay));
        QCoreApplication::processEvents();
        form->Grid()->Selectall1Click();
        rootDir = root;
    }
    ~Program()
    {
        // The window must go while its folders still exist, and before app, which is destroyed
        // after this body.
        form.reset();
        fs::remove_all(rootDir);
    }

    std::unique_ptr<QApplication> app;
    std::unique_ptr<mainwindow::ui::TMainForm> form;
    fs::path rootDir;
};

Program& Shared()
{
    static Program p;
    return p;
}

void BM_ViewSwitch255(benchmark::State& state)
{
    Program& p = Shared();
    mainwindow::ui::TMixerPanel* mixer = p.form->Mixer();
    bool pan = false;
    for (auto _ : state) {
        pan = !pan;
        mixer->SetView(pan ? mainwindow::MixerView::Pan : mainwindow::MixerView::Volume, false);
        QCoreApplication::processEvents();
    }
    state.counters["tracks"] = song::NumTracks;
}
BENCHMARK(BM_ViewSwitch255)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BarChangeOn255Selected(benchmark::State& state)
{
    Program& p = Shared();
    mainwindow::ui::TMixerPanel* mixer = p.form->Mixer();
    mixer->SetView(mainwindow::MixerView::Volume, false);
    int value = 0;
    for (auto _ : state) {
        // Alternating 300 and -300 makes each setValue after the first a real change; a Qt slider
        // given its current value emits no valueChanged.
        value = value == 300 ? -300 : 300;
        mixer->TrackBar(2)->setValue(value);
        QCoreApplication::processEvents();
    }
    // The last row must hold the last value set, or the run is reported as an error.
    if (song::Tracks[song::NumTracks].NewVolDB != value)
        state.SkipWithError("not every selected track moved");
}
BENCHMARK(BM_BarChangeOn255Selected)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
