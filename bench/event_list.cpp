// The event list and the insertion of many events on a track of 1,000,000 events (notes,
// controllers, pitch bends; PPQN 480): showing the track, changing a filter, painting a screen of
// rows, finding the row of a play position, and a 10,000-event paste or lane stroke (the merge
// alone, and the whole edit with its undo copy and the track's analysis).
#include "editors/ControllerLane.h"
#include "editors/EventInsert.h"
#include "editors/NoteClipboard.h"
#include "editors/ui/EventListModel.h"
#include "editors/ui/EventsForm.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "song/MidiIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kPpqn = 480;
constexpr int kEvents = 1'000'000;

// Creates the application on first use and keeps it until the process ends. QApplication holds on
// to argc and argv, so these are static too.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_event_list";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt picks its platform plugin while the application is constructed, so this must be set
        // before that. The offscreen plugin needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("CV_NO_MESSAGES", "1");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Track 1 of a song: a note every eighth with a controller and a bend between, note-offs paired.
song::TArrData MillionEvents()
{
    std::mt19937 rng(7);
    song::TArrData d;
    d.reserve(kEvents);
    int32_t when = 0;
    // A pass adds four events, so the loop ends at exactly 1,000,000 after 250,000 groups. Within
    // a group the times are 0, 10, 120 and 125 ticks and the next group starts at 240, so the
    // array is in time order without sorting.
    while (d.size() + 4 <= kEvents) {
        song::TrackDataRec on;
        on.When = when;
        on.Ctrl = song::evNoteOn;
        on.Note = static_cast<uint8_t>(36 + rng() % 48);
        on.Vel = 100;
        on.NLength = kPpqn / 4;
        d.push_back(on);
        song::TrackDataRec cc;
        cc.When = when + 10;
        cc.Ctrl = song::evController;
        cc.Note = 7;
        cc.Vel = static_cast<uint8_t>(rng() % 128);
        d.push_back(cc);
        song::TrackDataRec off = on;
        off.Ctrl = song::evNoteOff;
        off.When = when + on.NLength;
        off.Vel = 0;
        off.NLength = 0;
        d.push_back(off);
        song::TrackDataRec bend;
        bend.When = when + kPpqn / 4 + 5;
        bend.Ctrl = song::evPitchBend;
        bend.Pointr = static_cast<int32_t>(rng() % 16384) - 8192;
        d.push_back(bend);
        when += kPpqn / 2;
    }
    // Links the two ends of a note by index. The note-off stands two places after its note-on, so
    // events 4 and 6 point at each other. Adding an event to the group above would change this
    // distance. In a bend, Pointr holds the bend value instead.
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i].IsNoteOn()) {
            d[i].NoteOffEvent = static_cast<uint32_t>(i + 2);
            d[i + 2].Pointr = static_cast<int32_t>(i);
        }
    return d;
}

// Fills the global song once, and the benchmarks below share it. One that changes track 1 has to
// restore it, or the later ones measure a different track.
void OpenSong()
{
    static bool done = false;
    if (done) return;
    done = true;
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    song::MidiIO->PPQN = song::MidiIO->PPQNorig = kPpqn;
    song::NumTracks = song::NumMidiTracks = 1;
    song::Tracks[1].Data = MillionEvents();
    song::MidiIO->AnalyzeTracks(1);
    mainwindow::SongFiles.MidiFileName = "/bench/song.mid";
}

// Returns one form shared by the benchmarks. The application must exist before a widget is made,
// and the song is opened before the form is built. Processing events after show lets the window
// take its size before anything is timed.
editors::ui::TEventsForm& Form()
{
    App();
    OpenSong();
    static editors::ui::TEventsForm* form = [] {
        auto* f = new editors::ui::TEventsForm("", mainwindow::Document());
        f->resize(1280, 800);
        f->show();
        QApplication::processEvents();
        return f;
    }();
    return *form;
}

void BM_ShowTrack(benchmark::State& state)
{
    auto& form = Form();
    for (auto _ : state) {
        // Sets the model to 0 without a filter first, so ShowList(1) does not start from the list
        // the previous pass left. This reset is part of the measured time.
        form.Model().Show(0, editors::EventFilter{});
        form.ShowList(1);
        // Runs the queued work, such as repaints, inside the measured time.
        QApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(form.Model().rowCount());
}
BENCHMARK(BM_ShowTrack)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ChangeFilter(benchmark::State& state)
{
    auto& form = Form();
    form.ShowList(1);
    bool on = false;
    for (auto _ : state) {
        form.cbCtrlEvents->setChecked(on);
        // Calling setChecked does not emit clicked, so the handler is called by hand. The passes
        // alternate between off and on, so the result averages both directions, and after ten
        // passes the box is checked.
        form.cbMetaEventsClick();
        QApplication::processEvents();
        on = !on;
    }
}
BENCHMARK(BM_ChangeFilter)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PaintScreenOfRows(benchmark::State& state)
{
    auto& form = Form();
    form.cbCtrlEvents->setChecked(true);
    form.ShowList(1);
    QWidget* view = form.lvTrackEvents->viewport();
    QImage image(view->size(), QImage::Format_RGB32);
    int row = 0;
    for (auto _ : state) {
        form.lvTrackEvents->scrollTo(form.Model().index(row, 0), QAbstractItemView::PositionAtTop);
        view->render(&image);
        // Jumps far, so successive paints show different rows. With 1,000,000 rows the order is 0,
        // 400017, 800034, 200051. The list must not be empty, since the row count is the divisor.
        row = (row + 400'017) % form.Model().rowCount();
    }
    state.counters["rows shown"] = static_cast<double>(view->height() / form.lvTrackEvents->rowHeight(0));
}
BENCHMARK(BM_PaintScreenOfRows)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PlayPositionLookup(benchmark::State& state)
{
    auto& form = Form();
    form.ShowList(1);
    const editors::EventListIndex& index = form.Model().Index();
    size_t ev = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.RowOfEvent(ev));
        // 7919 shares no factor with 1,000,000, so the steps reach every event index before one
        // repeats, and neighbouring lookups lie far apart.
        ev = (ev + 7919) % kEvents;
    }
}
BENCHMARK(BM_PlayPositionLookup)->Unit(benchmark::kNanosecond);

// Draws a sawtooth in the lane of controller 7: x runs from 1000 to 30997 and y from 20 to 89,
// inside the height of 100.
std::vector<song::TrackDataRec> Stroke10000()
{
    editors::LaneStroke s;
    s.kind = editors::lkController + 7;
    s.geometry.quartWidth = kPpqn; // a pixel per tick: 10,000 points 3 pixels apart
    s.geometry.ppqn = kPpqn;
    s.height = 100;
    for (int i = 0; i < 10000; ++i)
        s.points.push_back({i * 3 + 1000, 20 + i % 70});
    return editors::StrokeEvents(s, editors::LaneEventTemplate(s.kind, 0));
}

// Arg 0: the track's array is full (the merge moves it to a new one); 1: it has room (as after an
// earlier edit), so the merge moves events in place.
void BM_InsertTenThousandMerge(benchmark::State& state)
{
    OpenSong();
    const auto stroke = Stroke10000();
    for (auto _ : state) {
        // The merge changes its input, so each iteration needs a new copy of the track, made with
        // the clock stopped.
        state.PauseTiming();
        song::TArrData data;
        // Reserving comes before the assignment, so that the events are copied into storage that
        // already has the wanted room. The 40000 spare places are four times the number of points
        // in the stroke.
        data.reserve(song::Tracks[1].Data.size() + (state.range(0) ? 40000 : 0));
        data = song::Tracks[1].Data;
        state.ResumeTiming();
        editors::InsertEvents(data, stroke);
        benchmark::DoNotOptimize(data.data());
    }
}
// The iteration count is fixed because an automatic one looks only at the timed part and could
// repeat the untimed copy of the track very often.
BENCHMARK(BM_InsertTenThousandMerge)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(0)->Arg(1);

void BM_PasteTenThousandAsOneEdit(benchmark::State& state)
{
    OpenSong();
    song::TArrData source;
    for (int i = 0; i < 10000; ++i) {
        song::TrackDataRec e;
        // Notes start 48 ticks apart and last 40, so they do not overlap even where a pitch
        // returns.
        e.When = i * 48;
        e.Ctrl = song::evNoteOn;
        e.Note = static_cast<uint8_t>(40 + i % 40);
        e.Vel = 90;
        e.NLength = 40;
        source.push_back(e);
    }
    const song::TArrData pasted = editors::PastedEvents(source, kPpqn, kPpqn, 100000, 0, 0);
    for (auto _ : state) {
        mainwindow::TrackEdit edit(mainwindow::Document(), 1);
        editors::InsertEvents(edit.Data(), pasted);
        edit.Commit();
        state.PauseTiming();
        // Takes the paste back with the clock stopped, so the next iteration, and any later
        // benchmark, starts from the same track.
        mainwindow::Document().UndoTrackEdit(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteTenThousandAsOneEdit)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
