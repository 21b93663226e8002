/*
 * Gives each test an opened MIDI song and a scripted host in place of the save dialogs: a test
 * sets replies and window values, runs a save and then checks what the host recorded. The fixture
 * owns the host and lends its address to the save code, after the base set-up and until just
 * before the base tear-down.
 */
#pragma once
// A song opened from a MIDI file and a save host that answers like a user and records what the
// save showed.
#include "arr_fixture.h"
#include "mainwindow/ArrWriter.h"
#include "mainwindow/SongDocument.h"

#include <deque>

namespace savetest {

class RecordingSaveHost : public mwtest::AnsweringHost<mainwindow::BatchSaveHost>,
                          public mainwindow::SongListener
{
  public:
    // Listening lasts as long as the object, not just from SetUp to TearDown, and the destructor
    // must end it so that the document keeps no dangling pointer.
    RecordingSaveHost() { mainwindow::Document().AddListener(this); }
    ~RecordingSaveHost() override { mainwindow::Document().RemoveListener(this); }
    void ErrorBox(std::string_view text) override { errors.emplace_back(text); }
    std::optional<std::string> AskSaveArrName(const std::string& folder, const std::string& name) override
    {
        // The parts are joined as they come, so folder must end with its separator. An unset
        // chosenName plays a cancelled dialog.
        proposed = folder + name;
        return chosenName;
    }
    bool SaveWhenExitOption() override { return saveWhenExit; }
    bool SaveMidiInArrOption() override { return midiInArr; }
    std::string SettingsFile() override { return settingsFile; }
    mainwindow::ArrWindowValues WindowValues() override { return window; }
    void CaptionChanged(const std::string& text) override { caption = text; }
    void ArrangementFilesChanged() override { ++listsRebuilt; }
    void AddFileToMostRecent(const std::string& file) override { recent.push_back(file); }

    std::vector<std::string> errors, recent;
    std::optional<std::string> chosenName;
    std::string proposed, caption, settingsFile;
    bool saveWhenExit = true, midiInArr = false;
    int listsRebuilt = 0;
    mainwindow::ArrWindowValues window;
};

class SaveFixture : public arrtest::OpenFixture
{
  protected:
    void SetUp() override
    {
        OpenFixture::SetUp();
        mainwindow::SetSaveHost(&saveHost);
        mainwindow::SaveMidiInArrChecked = false;
        song::ArrChanged = false;
        saveHost.settingsFile = host.settingsFile;
        ASSERT_EQ(Open(midi), mainwindow::orOk);
    }
    void TearDown() override
    {
        mainwindow::SetSaveHost(nullptr);
        OpenFixture::TearDown();
    }
    std::string ArrName() const { return (dir / "arr" / "song.c2arr").string(); }

    RecordingSaveHost saveHost;
};

} // namespace savetest
