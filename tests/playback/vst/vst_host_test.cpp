// The host: callback answers from inside the entry point and from an opened plug-in, can-do
// strings, time information per block, the plug-in list.
#include "VstFixtures.h"
#include "plugins/FixtureExports.h"
#include "playback/vst/VstPlugIn.h"

#include <cstring>
#include <filesystem>

using namespace playback::vst;
using vsttest::Fixture;

namespace {

using fixture::AnswersFn;
using fixture::ProbeAnswers;

// Checks the host from the side of a plug-in, through AudioMasterCallback, and from the side of
// the program, through its setters. The prober fixture asks its questions while it is loaded and
// again when it is opened, and keeps both sets of answers for the test to read. Other tests call
// the callback directly with a null effect and still reach the host they created, so each test
// makes its own host. The rest covers the time record, which moves on block by block, and the
// plug-in list, which owns its plug-ins.
class VstHostTest : public vsttest::VstTest
{};

TEST_F(VstHostTest, CallbackAnswersHostLevelOpcodesFromTheEntryPointAndPlugInLevelOnesOnceKnown)
{
    TVstHost host;
    // Set before Load, because the prober asks for the tempo from inside its entry point. The
    // fraction tells the rounded answer from the exact one: the tempo opcode gives 100 times
    // 10000, the time record keeps 99.6.
    host.SetTempo(99.6f);
    TVstPlugIn& p = host.VstPlugIns().Add();
    ASSERT_TRUE(p.Load(Fixture("prober")));
    auto answers = vsttest::FixtureExport<AnswersFn>("prober", "cvtest_answers");
    ASSERT_TRUE(answers);
    // Set 0 was recorded in the entry point, set 1 once the plug-in was opened.
    const ProbeAnswers& entry = *answers(0);
    EXPECT_EQ(entry.version, 2300);
    EXPECT_EQ(entry.sampleRate, 44100);
    EXPECT_EQ(entry.blockSize, 2048);
    EXPECT_EQ(entry.tempoAt, 1000000); // 99.6 rounds to 100 first
    EXPECT_EQ(entry.quantization5, 0);
    EXPECT_EQ(entry.quantizationAll, 0);
    EXPECT_EQ(entry.currentId, 0); // no caller known yet
    EXPECT_EQ(entry.language, 1);
    EXPECT_EQ(entry.vendorVersion, 1300);
    EXPECT_EQ(entry.unknownOpcode, 0);
    EXPECT_STREQ(entry.vendor, "Corvalune");
    EXPECT_STREQ(entry.product, "");
    EXPECT_EQ(std::string(entry.directory), host.PlugInDir());
    // The plug-in gets the address of the host's own record, not a copy.
    EXPECT_EQ(entry.getTime, reinterpret_cast<intptr_t>(host.VstTimeInfo().Record()));
    EXPECT_EQ(entry.timeSampleRate, 44100.0);
    EXPECT_FLOAT_EQ(float(entry.timeTempo), 99.6f);
    EXPECT_EQ(entry.timeSigNumerator, 4);
    EXPECT_EQ(entry.timeFlags, 0xFF00);
    // "sizeWindow", "supportShell", "editFile", "SizeWindow", "notAThing", "sendVstEvents",
    // "startStopProcess", "offline"
    const int expectedCanDo[8] = {1, 0, 0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(entry.canDo[i], expectedCanDo[i]) << i;

    ASSERT_TRUE(p.Open());
    const ProbeAnswers& open = *answers(1);
    // These are the bytes of "ABCD", known now that the plug-in has been opened.
    EXPECT_EQ(open.currentId, 0x41424344);
    EXPECT_EQ(open.version, 2300);
    EXPECT_EQ(p.numOutputs(), 4) << "audioMasterIOChanged copies the counts";
    EXPECT_TRUE(p.NeedIdle());
    EXPECT_EQ(p.uID(), "ABCD");
}

TEST_F(VstHostTest, CanDoFollowsTheSetAndStopsAtTheFirstEqualString)
{
    TVstHost host;
    char text[] = "supportShell";
    EXPECT_EQ(AudioMasterCallback(nullptr, audioMasterCanDo, 0, 0, text, 0), 0);
    // Adds one bit to the default set, so the same string is now answered with 1. A null string
    // and an unknown opcode still give 0.
    host.SetCanDos(kDefaultCanDos | (1u << hcdSupportShell));
    EXPECT_EQ(AudioMasterCallback(nullptr, audioMasterCanDo, 0, 0, text, 0), 1);
    EXPECT_EQ(AudioMasterCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(AudioMasterCallback(nullptr, 300, 0, 0, nullptr, 0), 0);
}

TEST_F(VstHostTest, TimeInformationRunsOverFourBeatsAndStartsAgain)
{
    TVstHost host;
    TVstTimeInformation& t = host.VstTimeInfo();
    host.StartTransport();
    EXPECT_EQ(t.Flags() & vtiTransportPlaying, vtiTransportPlaying);
    // At 44,100 samples a second and 120 BPM a beat lasts 22,050 samples, so ten blocks of 4,410
    // are two beats.
    for (int i = 0; i < 10; ++i)
        host.UpdateVstTimeInfo(4410);
    EXPECT_DOUBLE_EQ(t.SamplePos(), 44100);
    EXPECT_DOUBLE_EQ(t.PpqPos(), 2.0);
    for (int i = 0; i < 10; ++i)
        host.UpdateVstTimeInfo(4410);
    EXPECT_DOUBLE_EQ(t.SamplePos(), 0) << "88,200 samples are four beats at 120 BPM";
    EXPECT_DOUBLE_EQ(t.PpqPos(), 0);
    host.UpdateVstTimeInfo(1000);
    host.ResetVstTimeInformation();
    EXPECT_DOUBLE_EQ(t.SamplePos(), 0);
    // A tempo set during a play is taken at the next block.
    host.SetTempo(60);
    EXPECT_DOUBLE_EQ(t.Tempo(), 120);
    // The block is counted at the new tempo: at 60 BPM, 44,100 samples are one beat, where 120 BPM
    // would have given two.
    host.UpdateVstTimeInfo(44100);
    EXPECT_DOUBLE_EQ(t.Tempo(), 60);
    EXPECT_DOUBLE_EQ(t.PpqPos(), 1.0);
    host.StopTransport();
    EXPECT_EQ(t.Flags() & vtiTransportPlaying, 0);
    host.SetTempo(90);
    EXPECT_DOUBLE_EQ(t.Tempo(), 90) << "no play: the record takes the tempo at once";
}

TEST_F(VstHostTest, SettersNotifyOnlyOnChangeAndTheSampleRateReachesTheCallback)
{
    TVstHost host;
    TVstTimeInformation& t = host.VstTimeInfo();
    int changes = 0;
    t.OnChange = [&] { ++changes; };
    // The numerator is 4 already, so nothing is reported.
    t.SetTimeSigNumerator(4);
    EXPECT_EQ(changes, 0);
    t.SetTimeSigNumerator(3);
    t.SetFlags(0);
    EXPECT_EQ(changes, 1);
    t.SetSampleRate(48000);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(AudioMasterCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
    TVstTimeInformation copy;
    copy.OnChange = [&] { changes += 10; };
    copy.Assign(t);
    // Assign copies several values but reports once, through the handler of the copy: 2 plus 10.
    // The handler of t is not called.
    EXPECT_EQ(changes, 12);
    EXPECT_EQ(copy.TimeSigNumerator(), 3);
}

TEST_F(VstHostTest, IdentifiersAsCharacters)
{
    EXPECT_EQ(FourCharToLong('V', 's', 't', 'P'), 0x56737450);
    EXPECT_EQ(LongToRawChars(0x41424344), "ABCD");
    // The bytes stay as they are, where LongToFourChars of the catalogue puts "?" for 0 and 0xFF.
    // The length is given because the zero byte would otherwise end the string.
    EXPECT_EQ(LongToRawChars(int32_t(0x006263FF)), std::string("\0bc\xFF", 4));
}

TEST_F(VstHostTest, BlockSizeReachesEveryLoadedPlugIn)
{
    TVstHost host;
    TVstPlugIn& p = host.VstPlugIns().Add();
    host.VstPlugIns().Add(); // no plug-in loaded: skipped
    ASSERT_TRUE(p.Load(Fixture("gain")));
    ASSERT_TRUE(p.Open());
    host.SetBlockSize(512);
    EXPECT_EQ(AudioMasterCallback(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0), 512);
    int count = 0;
    auto log = vsttest::FixtureExport<fixture::LogFn>("gain", "cvtest_log");
    ASSERT_TRUE(log);
    const fixture::CallLogEntry* entries = log(&count);
    ASSERT_GT(count, 0);
    // The last logged call must be the new block size, so the log is read after SetBlockSize.
    EXPECT_EQ(entries[count - 1].opcode, effSetBlockSize);
    EXPECT_EQ(entries[count - 1].value, 512);
}

TEST_F(VstHostTest, PlugInListDeletesAndClones)
{
    TVstHost host;
    TVstPlugIns& list = host.VstPlugIns();
    TVstPlugIn& a = list.Add();
    a.SetDLLFileName(Fixture("gain"));
    a.SetActive(true);
    ASSERT_TRUE(a.Active());
    a.SetProgram(1);
    // The clone takes over the file, the active state and the program.
    TVstPlugIn& b = list.CloneAdd(a);
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(b.DLLFileName(), a.DLLFileName());
    EXPECT_EQ(b.GetProgram(), 1);
    // The new entry goes in front, which moves a from index 0 to 1.
    list.Insert(0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(&a), 1);
    // Removing also deletes the plug-in, so a must not be used afterwards.
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(list.Count(), 2);
    list.Delete(5); // out of range: nothing
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
