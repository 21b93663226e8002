// The settings window over real devices: MIDI ports that RtMidi programs open on a private JACK
// server, the server's low-latency driver with five outputs, ALSA's PCM list; the slot table of
// the MIDI inputs; "&Save" and the keys it writes; Reset and Restore with their restarts; and the
// test tone, recorded through an ALSA file device.
#include "mainwindow/ui/main_form_fixture.h" // TestApp()
#include "platform/IniFile.h"
#include "platform/MidiPorts.h"
#include "platform/Registry.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/asio/AsioDriver.h"
#include "playback/asio/AsioHost.h"
#include "playback/asio/AsioRegistry.h"
#include "shell/SettingsKeys.h"
#include "shell/ui/SetupForm.h"
#include "song/Common.h"
#include "support/JackServer.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <RtMidi.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

using namespace shell::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

// Qt widgets cannot be built before a QApplication exists, so a test calls this before it makes
// its TSetupForm1.
QApplication& App()
{
    return TestApp();
}

// Matches on part of the text because a row of ListBox1 can carry a " -> Slot ..." suffix after
// the device name. The first match wins, and -1 means that no row has the text.
int RowOf(const QListWidget* list, const QString& part)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(part)) return i;
    return -1;
}

// Lays out a settings file and the two program folders under dir. Fields not set here, such as the
// device listers, keep their defaults until a test replaces them, which has to happen before the
// window is constructed.
SetupEnvironment Environment(const fs::path& dir, const std::string& iniText)
{
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "exe");
    SetupEnvironment env;
    env.location.appDataIniFile = (dir / "app/Corvalune.ini").string();
    // The file in use starts out as the one in the app data folder; CopiesOfTheSettingsFile relies
    // on this when it expects rbIniAppData to be checked.
    env.location.iniFile = env.location.appDataIniFile;
    env.appPath = (dir / "app").string() + "/";
    env.exePath = (dir / "exe").string() + "/";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before a window reads it.
    std::ofstream(env.location.iniFile) << iniText;
    return env;
}

// A file that cannot be opened gives an empty string, not an error. The tone test also reads raw
// samples through this, so the bytes must come back unchanged.
std::string Read(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A JACK server whose MIDI ports and driver the window lists.
class SetupDevices : public ::testing::Test
{
  protected:
    // A skip here leaves the test body out, but TearDown still runs, so it has to cope with an
    // empty keyboards_ and a null synth_.
    void SetUp() override
    {
        App();
        testsupport::JackServerOptions options;
        options.sampleRate = 44100;
        // An odd number on purpose: five outputs make two full pairs and the fifth has no partner,
        // which is why ChannelBox is expected to hold two entries.
        options.playbackPorts = 5;
        if (const std::string why = jack_.Start("cvsetup", options); !why.empty()) GTEST_SKIP() << why;
        // Directions are mirrored: a virtual output port of this process is a source that others
        // can read, so these three show up among the window's MIDI inputs. Three are needed
        // because there are two slots, and one selected row must go without.
        for (const char* name : {"cv-keys", "cv-pads", "cv-more"}) {
            keyboards_.push_back(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, name));
            keyboards_.back()->openVirtualPort(name);
        }
        // The mirrored case: a virtual input port is a destination, so it is listed in
        // lbMidiPorts.
        synth_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "cv-synth");
        synth_->openVirtualPort("cv-synth");
    }
    // The MIDI clients are closed while their server is still running; stopping the server first
    // would leave them connected to nothing.
    void TearDown() override
    {
        keyboards_.clear();
        synth_.reset();
        jack_.Stop();
    }

    // Declared first and therefore destroyed last, after the clients that depend on it.
    testsupport::JackServer jack_;
    std::vector<std::unique_ptr<RtMidiOut>> keyboards_;
    std::unique_ptr<RtMidiIn> synth_;
};

// Follows one window from stored ports to slots, then through changed selections, and finally
// through opening and closing the driver. The steps share the window and the host, so their order
// matters.
TEST_F(SetupDevices, ListsPortsDriversAndTheSlotTable)
{
    const fs::path dir = testsupport::FreshTempDir("setup_devices");
    platform::Registry registry((dir / "registry.ini").string());
    // The registry is a file in the test's own folder, and this entry is written before the host
    // is asked for its drivers, so exactly one is expected.
    playback::WriteAsioDriverEntry(registry, playback::kJackAsioName, playback::kJackAsioClsid,
                                   playback::JackLibraryPath());
    playback::TASIOHost host(&registry);
    ASSERT_EQ(host.GetNumDrivers(), 1);

    SetupEnvironment env = Environment(dir, "[Options]\nUseASIOOutput=1\nASIOOutputPort=1\n");
    env.asioHost = &host;
    // The stored ports are looked up by the order the system lists the devices in.
    const std::vector<std::string> inputs = platform::MidiInPortNames();
    // Gives the position in the system's order, counted from 0 without the "[NONE]" row, or -1 if
    // no name contains the part.
    auto indexOf = [&](const char* part) {
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].find(part) != std::string::npos) return int(i);
        return -1;
    };
    ASSERT_GE(indexOf("cv-pads"), 0);
    // Pads becomes port 0 and keys port 1 before the window reads the file. The slots checked
    // below must follow these stored numbers, whatever rows the two devices are listed in.
    platform::IniFile(env.location.iniFile).WriteInteger("Options", "MidiInputPort0", indexOf("cv-pads"));
    platform::IniFile(env.location.iniFile).WriteInteger("Options", "MidiInputPort1", indexOf("cv-keys"));

    TSetupForm1 setup(env);
    // "[NONE]" plus the three virtual keyboards; the system may list further inputs.
    ASSERT_GE(setup.ListBox1->count(), 4);
    EXPECT_EQ(setup.ListBox1->item(0)->text(), "[NONE]");
    const int keys = RowOf(setup.ListBox1, "cv-keys"), pads = RowOf(setup.ListBox1, "cv-pads"),
              more = RowOf(setup.ListBox1, "cv-more");
    EXPECT_TRUE(setup.ListBox1->item(pads)->text().endsWith(" -> Slot 0..15"));
    EXPECT_TRUE(setup.ListBox1->item(keys)->text().endsWith(" -> Slot 16..32"));
    EXPECT_TRUE(setup.ListBox1->item(pads)->isSelected());
    // Row 0 is "[NONE]", so a port number is its row less one: a device in row 3 is port 2.
    EXPECT_EQ(setup.MidiInputPort0, pads - 1);
    EXPECT_EQ(setup.MidiInputPort1, keys - 1);
    EXPECT_GE(RowOf(setup.lbMidiPorts, "cv-synth"), 0);

    // Three rows selected: the first two in list order are the ports.
    setup.ListBox1->clearSelection();
    // Selected in an order of its own, so that a window which handed out slots by order of
    // selection could be told from one that goes by list order.
    for (int row : {more, keys, pads})
        setup.ListBox1->item(row)->setSelected(true);
    // The rows are sorted because the order in which the system lists the three ports is not
    // fixed.
    std::vector<int> rows = {keys, pads, more};
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(setup.MidiInputPort0, rows[0] - 1);
    EXPECT_EQ(setup.MidiInputPort1, rows[1] - 1);
    EXPECT_TRUE(setup.ListBox1->item(rows[0])->text().endsWith(" -> Slot 0..15"));
    EXPECT_TRUE(setup.ListBox1->item(rows[1])->text().endsWith(" -> Slot 16..32"));
    EXPECT_FALSE(setup.ListBox1->item(rows[2])->text().contains("Slot"));
    // "[NONE]" alone: no port.
    setup.ListBox1->clearSelection();
    setup.ListBox1->item(0)->setSelected(true);
    EXPECT_EQ(setup.MidiInputPort0, -1);
    EXPECT_EQ(setup.MidiInputPort1, -1);
    for (int i = 0; i < setup.ListBox1->count(); ++i)
        EXPECT_FALSE(setup.ListBox1->item(i)->text().contains("Slot"));

    // The sound card list starts with the default device, then what ALSA lists (its null device).
    EXPECT_EQ(setup.ListBox3->item(0)->text(), "Default output port");
    // Row 0 is the default port, so a device from ALSA has to be found in row 1 or later.
    EXPECT_GE(RowOf(setup.ListBox3, "null"), 1);

    // The driver with five outputs offers two pairs; hiding the window closes it.
    setup.InitAsio();
    ASSERT_EQ(setup.cbAsioDrivers->count(), 1);
    EXPECT_EQ(setup.cbAsioDrivers->currentText(), playback::kJackAsioName);
    // The window has to be visible first, since the close of the driver is tested through hide()
    // below.
    setup.show();
    // Choosing the driver is what loads it and fills ChannelBox with its output pairs.
    setup.cbAsioDriversClick();
    ASSERT_EQ(setup.ChannelBox->count(), 2);
    EXPECT_TRUE(setup.ChannelBox->itemText(0).contains(" / "));
    EXPECT_EQ(setup.AsioOutputPair(), 0);
    setup.ChannelBox->setCurrentIndex(1);
    EXPECT_EQ(setup.AsioOutputPair(), 1);
    EXPECT_TRUE(host.HasDriver());
    setup.hide();
    EXPECT_FALSE(host.HasDriver());
}

// The settings name ports that do not exist, and the window has to fall back to its "no device"
// values instead of keeping the stored numbers.
TEST(SetupForm, NoDevicesGiveTheEmptyStates)
{
    App();
    const fs::path dir = testsupport::FreshTempDir("setup_none");
    SetupEnvironment env = Environment(dir, "[Options]\nMidiInputPort0=0\nAudioOutputPort=3\n");
    // One lister that returns nothing stands in for all four device kinds, so the result does not
    // depend on the machine.
    env.midiInputs = env.midiOutputs = env.waveOutputs =
        env.waveInputs = [] { return std::vector<std::string>{}; };
    env.processors = 1;
    bool recordEnabled = true;
    TSetupForm1 setup(env);
    setup.midiInputAvailable = [&](bool on) { recordEnabled = on; };
    EXPECT_EQ(setup.ListBox1->count(), 0);
    EXPECT_EQ(setup.MidiInputPort0, -1);
    // The stored 3 is out of range for an empty list and becomes -2, while the recording port
    // falls back to -1. The two fallbacks differ, and -2 is also what gets saved.
    EXPECT_EQ(setup.AudioOutputPort, -2);
    EXPECT_EQ(setup.AudioInputPort, -1);
    EXPECT_FALSE(setup.lbMidiPorts->isEnabled());
    EXPECT_FALSE(setup.cbUseMidiOutDefault->isEnabled());
    // One processor: the option is off and cannot be changed, and is saved as 0.
    EXPECT_FALSE(setup.cbUseMultiCores->isEnabled());
    EXPECT_FALSE(setup.cbUseMultiCores->isChecked());
    setup.InitAsio();
    EXPECT_FALSE(setup.cbUseASIO->isEnabled());
    setup.btnSaveClick();
    const platform::MemIniFile ini(env.location.iniFile);
    EXPECT_EQ(ini.ReadString("Options", "Use multi cores", ""), "0");
    EXPECT_EQ(ini.ReadString("Options", "AudioOutputPort", ""), "-2");
}

// Starts from out-of-range values and older keys, checks what the window makes of them, then saves
// and compares the file with the settings catalogue in both directions.
TEST(SetupForm, SaveWritesTheCatalogueKeysAndTheSettingsFileChoice)
{
    App();
    const fs::path dir = testsupport::FreshTempDir("setup_save");
    SetupEnvironment env = Environment(dir, "[Options]\nMidi Channel Base=5\nSmall Buffer Number=1\n"
                                            "Small Buffer Size=-5\nMidiInputPort=1\n[Play Controls]\nShow=0\n"
                                            "[Play Control]\nShow=1\n");
    env.midiInputs = [] { return std::vector<std::string>{"Keys", "Pads"}; };
    env.midiOutputs = [] { return std::vector<std::string>{"Synth"}; };
    env.waveOutputs = [] { return std::vector<std::string>{"default", "hw:0"}; };
    env.waveInputs = [] { return std::vector<std::string>{"default"}; };
    env.processors = 4;
    platform::Registry registry((dir / "registry.ini").string());
    env.registry = &registry;

    TSetupForm1 setup(env);
    // Values as read, with their rules and the conversions of older keys.
    EXPECT_TRUE(setup.cbChannelNumbers->isChecked());
    // The stored buffer count of 1 is replaced by 4, and on the next line the stored size of -5 by
    // 3072.
    EXPECT_EQ(setup.edNumBuffers->value(), 4);
    EXPECT_EQ(setup.cbSmallBuf->currentText(), "3072");
    EXPECT_EQ(setup.MidiInputPort0, 1);
    // Both spellings of the section are in the file with opposite values; the 0 under "Play
    // Controls" wins over the 1 under "Play Control".
    EXPECT_FALSE(setup.cbPlayControls->isChecked());
    {
        // Reads the file before any save: the older keys have already been converted on disk by
        // constructing the window.
        const platform::MemIniFile ini(env.location.iniFile);
        EXPECT_FALSE(ini.SectionExists("Play Controls"));
        EXPECT_FALSE(ini.ValueExists("Options", "MidiInputPort"));
        EXPECT_EQ(ini.ReadString("Options", "MidiInputPort0", ""), "1");
    }

    // Row 0 is the default port, row 1 "default" and row 2 "hw:0", so this row is saved as port 1.
    setup.ListBox3->setCurrentRow(2);
    setup.lbMidiPorts->setCurrentRow(0);
    // click() emits the clicked signal as a user would; setChecked() would change the state
    // without it.
    setup.cbUseMidiOutDefault->click();
    setup.cbUseHOMEKey->setChecked(true);
    // Starts at a value the callback is not expected to deliver, so a save that does not call it
    // fails the check below.
    int scrollTo = -1;
    setup.scrollModesChosen = [&](int to, int, bool lists) {
        scrollTo = to;
        EXPECT_TRUE(lists);
    };
    setup.btnSaveClick();
    EXPECT_EQ(scrollTo, 2);

    const platform::MemIniFile ini(env.location.iniFile);
    std::set<std::string> written;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section))
            written.insert(section + "/" + key);
    // First direction: every catalogue entry that belongs to the Save button must be in the file.
    // Entries with another writer are passed over, as this test does not trigger them.
    for (const shell::SettingKey* k : shell::SettingsCatalogue()) {
        if (k->writer != shell::SettingWriter::SaveButton) continue;
        EXPECT_TRUE(written.count(std::string(k->section) + "/" + std::string(k->key)))
            << k->section << "/" << k->key;
    }
    // Second direction: a key in the file that the catalogue does not know fails, whoever wrote
    // it. A new setting therefore needs its catalogue entry too.
    for (const std::string& key : written) {
        // Splits at the first slash, so a key may contain one but a section name may not:
        // "Options/Use HOME Key" gives "Options" and "Use HOME Key".
        const size_t slash = key.find('/');
        EXPECT_NE(shell::FindSetting(key.substr(0, slash), key.substr(slash + 1)), nullptr) << key;
    }
    // The stored 5 was read as a ticked box, so it comes back as 1.
    EXPECT_EQ(ini.ReadString("Options", "Midi Channel Base", ""), "1");
    EXPECT_EQ(ini.ReadString("Options", "AudioOutputPort", ""), "1");
    EXPECT_EQ(ini.ReadString("Options", "AudioOutputPortName", ""), "hw:0");
    EXPECT_EQ(ini.ReadString("Options", "Use HOME Key", ""), "1");
    EXPECT_EQ(ini.ReadString("Default MIDI Out Port", "Port name", ""), "Synth");
    EXPECT_EQ(ini.ReadString("Default MIDI Out Port", "Use always", ""), "1");
    EXPECT_EQ(registry.ReadString("HKCU\\Software\\Corvalune", "Config file").value_or(""),
              env.location.iniFile);

    // A stored name that matches a device wins over a different stored number.
    platform::IniFile(env.location.iniFile).WriteInteger("Options", "AudioOutputPort", 0);
    // The file now holds number 0 beside the name "hw:0". The name is at index 1, so the port is 1
    // and the row 2.
    TSetupForm1 again(env);
    EXPECT_EQ(again.AudioOutputPort, 1);
    EXPECT_EQ(again.ListBox3->currentRow(), 2);
}

// The steps build on each other: a reset creates the backup that the restore then needs.
TEST(SetupForm, ResetAndRestoreRestartTheProgram)
{
    App();
    const fs::path dir = testsupport::FreshTempDir("setup_reset");
    SetupEnvironment env = Environment(dir, "[Options]\nUse HOME Key=1\n");
    env.midiInputs = env.midiOutputs = env.waveOutputs =
        env.waveInputs = [] { return std::vector<std::string>{}; };
    TSetupForm1 setup(env);
    int restarts = 0;
    // Counting takes the place of a real restart, which would end the test process.
    setup.restart = [&] { ++restarts; };
    EXPECT_FALSE(setup.btnRestore->isEnabled());

    {
        // Each set of answers lives in its own block, so its script is gone before the next one is
        // installed.
        ScriptedAnswers answers({Answer::Cancel});
        setup.btnResetClick();
    }
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(fs::exists(env.location.iniFile));
    {
        ScriptedAnswers answers({Answer::Ok});
        setup.btnResetClick();
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(fs::exists(env.location.iniFile));
    // Reset leaves the old settings behind under this name. The text is kept so that the restored
    // file can be compared with it in full.
    const std::string before = Read(dir / "app/Corvalune_ini.bak");
    EXPECT_NE(before.find("Use HOME Key=1"), std::string::npos);

    {
        ScriptedAnswers answers({Answer::Ok});
        setup.btnRestoreClick();
    }
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(Read(env.location.iniFile), before);

    // Restore without a backup: nothing happens, the program keeps running.
    fs::remove(dir / "app/Corvalune_ini.bak");
    {
        // The question would be answered with Ok, so a restart count that stays at 2 is due to the
        // absent backup and not to a refusal.
        ScriptedAnswers answers({Answer::Ok});
        setup.btnRestoreClick();
    }
    EXPECT_EQ(restarts, 2);
}

TEST(SetupForm, CopiesOfTheSettingsFile)
{
    App();
    const fs::path dir = testsupport::FreshTempDir("setup_copies");
    SetupEnvironment env = Environment(dir, "[Options]\nA=1\n");
    // Lets the window offer the program folder as a second place for the settings file.
    env.location.exeFolderWritable = true;
    env.midiInputs = env.midiOutputs = env.waveOutputs =
        env.waveInputs = [] { return std::vector<std::string>{}; };
    TSetupForm1 setup(env);
    setup.show();
    EXPECT_TRUE(setup.btnCopy12->isEnabled());
    // Copying back needs a file in the program folder, and there is none until btnCopy12Click has
    // made it.
    EXPECT_FALSE(setup.btnCopy21->isEnabled());
    EXPECT_TRUE(setup.rbIniAppData->isChecked());
    // The list of shown boxes is static and may still hold entries from earlier steps or tests.
    MessageBoxes::ClearShown();
    setup.btnCopy12Click();
    EXPECT_EQ(Read(dir / "exe/Corvalune.ini"), Read(env.location.iniFile));
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown().back().text,
              "Successfully copied Corvalune.ini to the folder " + QString::fromStdString(env.exePath));
    EXPECT_TRUE(setup.rbIniLocal->isEnabled());
    EXPECT_TRUE(setup.btnCopy21->isEnabled());
    setup.hide();
}

// The test tone goes to the default device, here an ALSA file device: a sine sweep from about
// 292.4 Hz, peak 5000, for about three seconds.
TEST(SetupForm, TestToneIntoAnAlsaFile)
{
    const fs::path dir = testsupport::FreshTempDir("setup_tone");
    const fs::path raw = dir / "tone.raw";
    const fs::path conf = dir / "asound.conf";
    // "pcm.!default" replaces the system's default device instead of merging with it. The null
    // slave takes the sound, so no sound card is needed while the samples go to the file.
    std::ofstream(conf) << "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"" << raw.string()
                        << "\"\n format \"raw\"\n}\n";
    // The standard configuration is named first and the override after it, since later files
    // change what earlier ones define. This must be set before the tone opens the device.
    qputenv("ALSA_CONFIG_PATH", QByteArray("/usr/share/alsa/alsa.conf:") + conf.string().c_str());
    App();
    SetupEnvironment env = Environment(dir, "[Options]\nSmall Buffer Size=0\nSmall Buffer Number=3\n");
    env.midiInputs = env.midiOutputs = env.waveOutputs =
        env.waveInputs = [] { return std::vector<std::string>{}; };
    TSetupForm1 setup(env);
    // The recording is read straight after this call, so the tone must have been played to its end
    // by the time it returns.
    setup.btnTestPlaybackClick();
    EXPECT_TRUE(setup.btnTestPlayback->isEnabled());

    const std::string bytes = Read(raw);
    // A frame is two 16-bit samples, left and right, which makes 4 bytes.
    const size_t frames = bytes.size() / 4;
    // More than a second is required, because the search for the first crossings indexes up to
    // 44100 without checking the length.
    ASSERT_GT(frames, 44100u);
    std::vector<int16_t> left(frames);
    // Takes the first two bytes of each frame, the left sample. memcpy avoids reading through a
    // pointer that may be misaligned.
    for (size_t i = 0; i < frames; ++i)
        std::memcpy(&left[i], bytes.data() + 4 * i, 2);
    EXPECT_NEAR(double(frames) / 44100.0, 3.0, 0.4);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 5000);
    EXPECT_EQ(*std::min_element(left.begin(), left.end()), -5000);
    // The frequency of the first cycles from their rising zero crossings (the sweep has risen by
    // about 0.2 % after two cycles).
    std::vector<size_t> crossings;
    // A crossing is the first sample at or above zero after a negative one, so a tone that starts
    // at 0 does not count its own start.
    for (size_t i = 1; i < 44100 && crossings.size() < 3; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) crossings.push_back(i);
    ASSERT_EQ(crossings.size(), 3u);
    // Three crossings enclose two periods. A distance of 302 samples gives 88200 / 302, about
    // 292.1 Hz; one sample more or less shifts the result by about 1 Hz, well inside the tolerance
    // of 3.
    const double hz = 2.0 * 44100.0 / double(crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 44100.0 / (2 * M_PI * 24.0), 3.0);
    // The sweep rises.
    std::vector<size_t> late;
    // Starts two seconds in and collects eleven crossings, which enclose ten periods; the longer
    // span reduces the rounding error at the higher pitch.
    for (size_t i = 2 * 44100; i < frames && late.size() < 11; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) late.push_back(i);
    ASSERT_EQ(late.size(), 11u);
    // With a start near 292 Hz, the late part has to be above roughly 438 Hz.
    EXPECT_GT(10.0 * 44100.0 / double(late.back() - late.front()), hz * 1.5);
}

TEST(SetupForm, ArrangementFolderChoiceMovesArrangements)
{
    App();
    const fs::path dir = testsupport::FreshTempDir("setup_arr_folder");
    SetupEnvironment env = Environment(dir, "[Options]\n");
    env.midiInputs = env.midiOutputs = env.waveOutputs =
        env.waveInputs = [] { return std::vector<std::string>{}; };
    fs::create_directories(dir / "old/sub");
    fs::create_directories(dir / "new");
    // Placed in a subfolder to show that the move keeps the path below the arrangement folder.
    std::ofstream(dir / "old/sub/song.c2arr") << "[Arrangement]\n";
    // A global that the window uses as the current folder, so it is set before the window is made.
    // It ends with a slash.
    song::ArrPath = (dir / "old").string() + "/";
    TSetupForm1 setup(env);
    int rebuilt = 0;
    setup.arrFolderChanged = [&] { ++rebuilt; };
    {
        // Yes is the reply to the question about the existing arrangements; the queued path is
        // what the folder dialog returns.
        ScriptedAnswers answers({Answer::Yes});
        answers.AddFile(QString::fromStdString((dir / "new").string()));
        // A double click on the path is the "Select" button.
        QTest::mouseDClick(setup.edArrPath, Qt::LeftButton);
    }
    // The dialog delivered the path without a slash at the end, and the window adds it.
    EXPECT_EQ(song::ArrPath, (dir / "new").string() + "/");
    EXPECT_TRUE(fs::exists(dir / "new/sub/song.c2arr"));
    EXPECT_FALSE(fs::exists(dir / "old/sub/song.c2arr"));
    // Written as soon as the folder is chosen; btnSaveClick is not called in this test.
    EXPECT_EQ(platform::MemIniFile(env.location.iniFile).ReadString("Files", "CvArr folder", ""),
              song::ArrPath);
    EXPECT_EQ(rebuilt, 1);
    // The same folder again: nothing asked, nothing changed.
    MessageBoxes::ClearShown();
    {
        ScriptedAnswers answers;
        answers.AddFile(QString::fromStdString((dir / "new").string()));
        // Calls the button's handler directly. The count must stay at 1, because listeners should
        // not rebuild for an unchanged folder.
        setup.SelArrFolderClick();
    }
    EXPECT_TRUE(MessageBoxes::Shown().empty());
    EXPECT_EQ(rebuilt, 1);
}
