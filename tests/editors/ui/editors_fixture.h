#pragma once
// The piano roll with the event editors around it, connected as the program connects them: the
// event list follows the roll's edit track and the document's news, the controller lane sits on
// the "Controllers" page, and the dialogs insert into the song.
#include "editors/ui/AddVolCtrl.h"
#include "editors/ui/DrawCCFrame.h"
#include "editors/ui/EventListModel.h"
#include "editors/ui/EventsForm.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/NewEventForm.h"
#include "editors/ui/PastePosForm.h"
#include "roll_fixture.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

// The text of the last message box shown.
inline std::string LastBoxText()
{
    const auto& shown = platform::qt::MessageBoxes::Shown();
    return shown.empty() ? std::string() : shown.back().text.toStdString();
}

// Answers the one-line boxes and choices of the editors while it lives.
struct BoxAnswers
{
    std::function<std::optional<QString>(const QString& caption)> text;
    std::function<std::optional<int>(const QString& caption)> choice;
    BoxAnswers()
    {
        editors::ui::SetTextAnswerer([this](const QString& caption, const QString&, const QString& value) {
            return text ? text(caption) : std::optional<QString>(value);
        });
        editors::ui::SetChoiceAnswerer([this](const QString& caption, const QStringList&, int current) {
            return choice ? choice(caption) : std::optional<int>(current);
        });
    }
    ~BoxAnswers()
    {
        editors::ui::SetTextAnswerer(nullptr);
        editors::ui::SetChoiceAnswerer(nullptr);
    }
};

class EditorsTest : public RollTest
{
  protected:
    struct Routing : mainwindow::SongListener
    {
        EditorsTest* test = nullptr;
        void TrackEdited(int t) override
        {
            if (test->events_) test->events_->BuildEventList(t);
            if (test->lane_) test->lane_->Invalidate();
        }
    };

    void SetUp() override
    {
        RollTest::SetUp();
        routing_.test = this;
        mainwindow::Document().AddListener(&routing_);
    }
    void TearDown() override
    {
        mainwindow::Document().RemoveListener(&routing_);
        lane_ = nullptr;
        volume_.reset();
        newEvent_.reset();
        events_.reset();
        RollTest::TearDown();
    }

    // The roll, the event list (beside it) and the lane, with a song open on track t.
    void Build(const testsupport::SmfBuilder& song, int t = 2)
    {
        MakeForm();
        events_ = std::make_unique<editors::ui::TEventsForm>(ini_, mainwindow::Document());
        events_->resize(1100, 600);
        events_->show();
        newEvent_ = std::make_unique<editors::ui::TNewEventFrm>(mainwindow::Document());
        editors::ui::NewEventFrm = newEvent_.get();
        volume_ = std::make_unique<editors::ui::TfAddVolCtrl>(mainwindow::Document());
        lane_ = new editors::ui::TDrawCCFrame(*form_, form_->Page(editors::ui::pgControllers));
        auto* layout = new QVBoxLayout(form_->Page(editors::ui::pgControllers));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(lane_);
        auto& h = events_->Hooks();
        h.clearRollSelection = [this] { form_->ClearSelNotes(); };
        h.undo = [this] { form_->btnUndoClick(); };
        h.engineRuns = [this] { return engineRuns_; };
        QObject::connect(form_.get(), &editors::ui::TPianoRollForm::editTrackChanged, events_.get(),
                         [this](int track) { events_->ShowList(track); });
        Open(song);
        form_->SelectTrack(t);
        events_->ShowList(t);
        QApplication::processEvents();
    }

    editors::ui::TEventsForm& Events() { return *events_; }
    editors::ui::TDrawCCFrame& Lane() { return *lane_; }
    // The event list's row of an event (-1: not listed).
    int RowOf(size_t event) const { return events_->Model().Index().RowOfEvent(event); }
    void SelectRow(int row)
    {
        events_->lvTrackEvents->setCurrentIndex(events_->Model().index(row, 0));
        QApplication::processEvents();
    }
    // Index of the first event of a kind in a track.
    static size_t FirstOf(int t, uint8_t ctrl, int note = -1)
    {
        const auto& d = song::Tracks[t].Data;
        for (size_t i = 0; i < d.size(); ++i)
            if (d[i].Ctrl == ctrl && (note < 0 || d[i].Note == note)) return i;
        return editors::npos;
    }

    Routing routing_;
    std::unique_ptr<editors::ui::TEventsForm> events_;
    std::unique_ptr<editors::ui::TNewEventFrm> newEvent_;
    std::unique_ptr<editors::ui::TfAddVolCtrl> volume_;
    editors::ui::TDrawCCFrame* lane_ = nullptr;
    bool engineRuns_ = false;
};
