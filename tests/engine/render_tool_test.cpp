// cv2-render on arrangements: the banks the arrangement assigns are the ones heard, and a file the
// loader cannot read ends the tool with a message and a failure code.
#include "render_fixture.h"
#include "support/RunCommand.h"

#include <fstream>

using namespace rendertest;
namespace fs = std::filesystem;

namespace {

// The status starts at -1, so a run whose status was never filled in does not read as the success
// code 0.
struct ToolRun
{
    int status = -1;
    std::string output;
};

ToolRun RunTool(const std::vector<std::string>& args)
{
    // Built step by step: GCC 12 warns falsely about a chain of string additions.
    std::string cmd;
    // Single quotes keep the shell from splitting or expanding an argument, which must therefore
    // hold no single quote itself. The space at the end also parts the last argument from 2>&1:
    // joined to a word, the 2 would not be read as a descriptor number.
    auto quoted = [&cmd](const std::string& s) {
        cmd += '\'';
        cmd += s;
        cmd += "' ";
    };
    quoted((testsupport::BinDir() / "cv2-render").string());
    for (const auto& a : args)
        quoted(a);
    // Messages on the error stream join the captured output, where the failure test looks for
    // them.
    cmd += "2>&1";
    ToolRun run;
    run.output = testsupport::RunCommand(cmd, &run.status);
    return run;
}

bool ToolMissing()
{
    return !fs::exists(testsupport::BinDir() / "cv2-render");
}

} // namespace

TEST(RenderTool, ArrangementPlaysTheBankItAssigns)
{
    if (ToolMissing()) GTEST_SKIP() << "cv2-render is not built";
    const auto dir = testsupport::FreshTempDir("render_tool_arr");
    // The bank given on the command line is silent; only the arrangement's bank can be heard.
    const auto silent = (dir / "silent");
    fs::create_directories(silent);
    DcBank(silent, 0);
    const auto loud = dir / "loud";
    fs::create_directories(loud);
    SineBank(loud, 100);
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const auto midi = smf.Write(dir / "song.mid");
    const auto arr = dir / "song.c2arr";
    // The temporary stream closes the file at the end of this statement, so the tool finds it
    // complete. The notes are on the second track, after the tempo track, hence Track 2.
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi.string() << "\nTrack 2 Sf2 Prog="
                       << (loud / "sine.sf2").string() << ">0:0\n";

    const auto plain = RunTool({"--bank", (silent / "dc.sf2").string(), "-o", (dir / "plain.wav").string(),
                                midi.string()});
    ASSERT_EQ(plain.status, 0) << plain.output;
    // The command-line bank is the same as in the plain run, so a difference in sound comes from
    // the arrangement.
    const auto arranged = RunTool({"--bank", (silent / "dc.sf2").string(), "-o", (dir / "arr.wav").string(),
                                   arr.string()});
    ASSERT_EQ(arranged.status, 0) << arranged.output;

    auto peak = [](const RunResult& r) {
        float p = 0;
        for (float v : r.L)
            p = std::max(p, std::abs(v));
        return p;
    };
    EXPECT_LT(peak(ReadWav(dir / "plain.wav")), 1.0f) << "the song alone plays the silent bank";
    EXPECT_GT(peak(ReadWav(dir / "arr.wav")), 1000.0f) << "the arrangement's bank is heard";
}

TEST(RenderTool, UnreadableArrangementFailsWithAMessage)
{
    if (ToolMissing()) GTEST_SKIP() << "cv2-render is not built";
    const auto dir = testsupport::FreshTempDir("render_tool_bad");
    const auto bankDir = dir / "bank";
    fs::create_directories(bankDir);
    DcBank(bankDir);
    const auto garbage = dir / "garbage.c2arr";
    // The length is given because the third byte is zero: without it the string would end after
    // two bytes. It counts 4 bytes of noise and 18 of text.
    std::ofstream(garbage, std::ios::binary) << std::string("\x01\xff\x00\x7fnot an arrangement", 22);
    const auto orphan = dir / "orphan.c2arr";
    std::ofstream(orphan) << "[Arrangement]\nMidi file=" << (dir / "missing.mid").string() << "\n";
    // Three ways to fail: bytes that are no arrangement, an arrangement whose song is missing, and
    // a path where no file exists.
    for (const auto& f : {garbage, orphan, dir / "absent.c2arr"}) {
        const auto out = dir / (f.stem().string() + ".wav");
        const auto run = RunTool({"--bank", (bankDir / "dc.sf2").string(), "-o", out.string(), f.string()});
        EXPECT_NE(run.status, 0) << f;
        // The message must name the file given on the command line, even for the orphan, where it
        // is the song inside that is missing.
        EXPECT_NE(run.output.find("cv2-render: " + f.string() + ": "), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << f;
    }
}
