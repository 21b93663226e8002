// The command-line tools as a user meets them: help, and a message naming the file and the reason,
// with the exit code, for each file that cannot be used.
#include "support/RunCommand.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::SmfBuilder;

namespace {

// Runs the built command-line tools as child processes and checks what a user would get from them:
// exit code, stdout and stderr. Every test first asks ToolsBuilt and skips itself when a tool is
// missing, then writes its own songs and banks into a temporary folder. Most runs go through Tool,
// which builds a shell command and returns a ToolRun; the killed render is started directly,
// because the test needs its process id. The tests expect code 0 for success, even with a warning,
// 1 for a file that cannot be used and 2 for a bad command line.
struct ToolRun
{
    // Stays -1 unless the command ended by exiting, so it cannot be mistaken for a code the tests
    // expect.
    int code = -1;
    std::string out, err;
};

// Runs a built tool; stdout and stderr apart. A tool that hangs is stopped after a while (exit
// code 124), far beyond what any answer here takes.
ToolRun Tool(const std::string& name, const std::vector<std::string>& args, const fs::path& dir)
{
    // KILL cannot be caught or ignored, so even a stuck tool ends after 60 seconds. The single
    // quotes keep spaces in paths together; names and arguments must not contain a single quote
    // themselves.
    std::string cmd = "timeout -s KILL 60 '" + (testsupport::BinDir() / name).string() + "'";
    for (const auto& a : args) {
        cmd += " '";
        cmd += a;
        cmd += "'";
    }
    const auto errFile = dir / "stderr.txt";
    // Sending stderr to a file keeps it out of the stdout text. The next run in the same folder
    // overwrites that file, so it is read back before Tool returns.
    cmd += " 2>'";
    cmd += errFile.string();
    cmd += "'";
    ToolRun r;
    int status = -1;
    r.out = testsupport::RunCommand(cmd, &status);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // SIGKILL is 9, so a run stopped by the time limit arrives as 137 and is turned into 124.
    if (r.code == 128 + SIGKILL) r.code = 124; // timeout's own code for a killed command
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

bool ToolsBuilt()
{
    // cv2-vstprobe is left out on purpose of this list: the tests still run without it, and the
    // help test checks for it separately.
    for (const char* t : {"cv2-render", "cv2-songinfo", "cv2-bankinfo"})
        if (!fs::exists(testsupport::BinDir() / t)) return false;
    return true;
}

} // namespace

// Help is a normal answer: code 0, text on stdout and nothing on stderr. An unknown option must
// end with code 2 in the same tools.
TEST(ToolMessages, HelpAndOptionOrder)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    const auto dir = testsupport::FreshTempDir("tools_help");
    for (const char* t : {"cv2-render", "cv2-songinfo", "cv2-bankinfo", "cv2-vstprobe"}) {
        if (!fs::exists(testsupport::BinDir() / t)) continue;
        const ToolRun r = Tool(t, {"--help"}, dir);
        EXPECT_EQ(r.code, 0) << t;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the output begins with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + t, 0), 0u) << t << ": " << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(Tool(t, {"--no-such-option", "x"}, dir).code, 2) << t;
    }
    SmfBuilder smf(1, 96);
    smf.AddTrack().Program(0, 0, 5).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const auto song = smf.Write(dir / "s.mid");
    // options after the file; each track's program and bank
    const ToolRun info =
        Tool("cv2-songinfo", {song.string(), "--format", "0", "--write", (dir / "o.mid").string()}, dir);
    EXPECT_EQ(info.code, 0) << info.err;
    // The song sets program 5 but no bank, so bank 0 is expected. The text is compared literally,
    // so a space after a colon in the tool's output would break the match.
    EXPECT_NE(info.out.find("\"channel\":0,\"program\":5,\"bank\":0"), std::string::npos) << info.out;
    EXPECT_TRUE(fs::exists(dir / "o.mid"));
}

// One table drives all the cases: each row gives a tool, its arguments, the exit code and the
// message. Fatal problems expect 1; a truncated song or a missing bank in an arrangement expects
// 0, because the rest can still be played or listed.
TEST(ToolMessages, UnusableFilesAreNamedWithTheReason)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    const auto dir = testsupport::FreshTempDir("tools_messages");
    testsupport::Sf2Builder b;
    // The builder hands back indices that the next step needs: the sample goes into an instrument
    // zone, and the instrument into a preset zone.
    const int sid = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, {testsupport::Gen(54, 1)})});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    const std::string bank = b.Write(dir / "bank.sf2").string();

    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    // Two notes in the last track leave something to read when the end of the file is cut off.
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(0, 0, 62, 100).NoteOff(96, 0, 62);
    const auto good = smf.Write(dir / "good.mid");
    auto bytes = testsupport::ReadBytes(good);
    // The new length is also the offset of the first missing byte, which the message must quote: a
    // file of 60 bytes is cut to 54 and reported as truncated at byte 54.
    const auto cutAt = bytes.size() - 6; // inside the last track
    bytes.resize(cutAt);
    testsupport::WriteBytes(dir / "cut.mid", bytes);
    testsupport::WriteBytes(dir / "empty.mid", {});
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // tool opens the file. The arrangements below rely on the same thing.
    std::ofstream(dir / "text.mid") << "This is a letter, not a song.\n";
    // This arrangement can be opened, but the MIDI file it names is absent. The message must
    // therefore name both files, and the render fails.
    std::ofstream(dir / "orphan.c2arr") << "[Arrangement]\nMidi file=" << (dir / "gone.mid").string() << "\n";
    // Here the song exists and just the bank of one track is absent. cv2-render warns, lets the
    // default bank play that track and succeeds.
    std::ofstream(dir / "lost.c2arr") << "[Arrangement]\nMidi file=" << good.string()
                                      << "\nTrack 2 Sf2 Prog=" << (dir / "lost.sf2").string() << ">0:0\n";
    const std::string out = (dir / "out.wav").string();
    const std::string cut = (dir / "cut.mid").string();
    const std::string truncated = "truncated at byte " + std::to_string(cutAt);
    const auto P = [&](const char* name) { return (dir / name).string(); };

    const struct Case
    {
        const char* tool;
        std::vector<std::string> args;
        int code;
        std::string message; // expected in stderr
    } cases[] = {
        {"cv2-render",
         {"--bank", bank, "-o", out, (dir / "gone.mid").string()},
         1,
         P("gone.mid") + ": not found"},
        {"cv2-render",
         {"--bank", bank, "-o", out, (dir / "empty.mid").string()},
         1,
         P("empty.mid") + ": not a MIDI file"},
        {"cv2-render",
         {"--bank", bank, "-o", out, (dir / "text.mid").string()},
         1,
         P("text.mid") + ": not a MIDI file"},
        {"cv2-render", {"--bank", bank, "-o", out, cut}, 0, cut + ": " + truncated},
        {"cv2-render",
         {"--bank", (dir / "nobank.sf2").string(), "-o", out, good.string()},
         1,
         P("nobank.sf2") + ": not found"},
        {"cv2-render",
         {"--bank", bank, "-o", (dir / "no" / "such" / "dir.wav").string(), good.string()},
         1,
         "cannot create " + (dir / "no" / "such" / "dir.wav").string() + ": no such file or directory"},
        {"cv2-render",
         {"--bank", bank, "-o", "/sys/cv2-out.wav", good.string()},
         1,
         "cannot create /sys/cv2-out.wav: "},
        {"cv2-render",
         {"--bank", bank, "-o", out, (dir / "orphan.c2arr").string()},
         1,
         P("orphan.c2arr") + ": its MIDI file " + (dir / "gone.mid").string() + ": not found"},
        {"cv2-render",
         {"--bank", bank, "-o", out, (dir / "lost.c2arr").string()},
         0,
         P("lost.c2arr") + ": bank " + (dir / "lost.sf2").string() + " not found"},
        {"cv2-songinfo", {(dir / "gone.mid").string()}, 1, P("gone.mid") + ": not found"},
        {"cv2-songinfo", {(dir / "empty.mid").string()}, 1, P("empty.mid") + ": not a MIDI file"},
        {"cv2-songinfo", {(dir / "text.mid").string()}, 1, P("text.mid") + ": not a MIDI file"},
        {"cv2-songinfo", {cut}, 0, cut + ": " + truncated},
        {"cv2-songinfo",
         {good.string(), "--write", "/sys/cv2-out.mid"},
         1,
         "cannot create /sys/cv2-out.mid: "},
        {"cv2-bankinfo", {(dir / "gone.sf2").string()}, 1, P("gone.sf2") + ": not found"},
        {"cv2-bankinfo", {(dir / "empty.mid").string()}, 1, P("empty.mid") + ": not a sound bank"},
        {"cv2-bankinfo", {(dir / "text.mid").string()}, 1, P("text.mid") + ": not a sound bank"},
    };
    for (const Case& c : cases) {
        // The last argument labels the case in a failure report, so a row needs at least one
        // argument.
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.back());
        // An earlier successful render leaves out.wav behind, which would spoil the check below
        // for a failing case. Removing a file that is not there is no error.
        fs::remove(out);
        const ToolRun r = Tool(c.tool, c.args, dir);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Matching a part of stderr lets the /sys rows leave the system's reason open, while the
        // tool name and the path must still be right.
        EXPECT_NE(r.err.find(std::string(c.tool) + ": " + c.message), std::string::npos) << r.err;
        // This wording and the name checked next must not reach the user, in warnings as little as
        // in errors.
        EXPECT_EQ(r.err.find("Unknown reason"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("WaveOut"), std::string::npos) << r.err;
        // A failed render must not leave an output file that looks like a result. The successful
        // rows are exempt, as they write one.
        if (c.code != 0 && std::string(c.tool) == "cv2-render") {
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Presets go in out of order and must come out by bank, then program, as numbers: 0:2, 0:7, 1:0,
// 128:0. Sorting the names as text would put p128_0 before p1_0.
TEST(ToolMessages, BankInfoNamesTheFormatAndSortsThePresets)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    const auto dir = testsupport::FreshTempDir("tools_bankinfo");
    testsupport::Sf2Builder b;
    const int sid = b.AddSample("s", std::vector<int16_t>(100, 1));
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid)});
    // The first entry is spelled as a pair to give the whole list its type; the plain braces after
    // it follow that type.
    for (auto [bank, program] : {std::pair{128, 0}, {0, 7}, {1, 0}, {0, 2}})
        b.AddPreset("p" + std::to_string(bank) + "_" + std::to_string(program), uint16_t(bank),
                    uint16_t(program), {testsupport::InstZone(iid)});
    const ToolRun r = Tool("cv2-bankinfo", {b.Write(dir / "b.sf2").string()}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"file_type\": \"sf2\""), std::string::npos) << r.out;
    // Order is judged by where each name first appears in the JSON text.
    const auto at = [&](const char* name) { return r.out.find(name); };
    EXPECT_LT(at("p0_2"), at("p0_7"));
    EXPECT_LT(at("p0_7"), at("p1_0"));
    EXPECT_LT(at("p1_0"), at("p128_0"));
}

TEST(ToolMessages, AMidiFileWithoutABankPlaysTheSystemGmBank)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    // One of these banks is enough. Without any bank to fall back on, cv2-render ends with code 1
    // when --bank is missing, so the test is skipped instead of failing on such a machine.
    bool gm = false;
    for (const char* f : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"})
        gm = gm || fs::exists(fs::path("/usr/share/sounds/sf2") / f);
    if (!gm) GTEST_SKIP() << "no General MIDI bank is installed";
    const auto dir = testsupport::FreshTempDir("tools_gm");
    SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const ToolRun r =
        Tool("cv2-render", {"-o", (dir / "o.wav").string(), smf.Write(dir / "s.mid").string()}, dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "o.wav"));
}

// Six things that are not usable files are tried in six places: as song, as bank and as output. A
// tool must look at the path before opening it, because a pipe without a partner blocks and
// /dev/zero has no end; a hang would show as code 124 instead of 1.
TEST(ToolMessages, WhatIsNoFileIsNamedAtOnceWhereverItIsGiven)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    const auto dir = testsupport::ShortTempDir(); // short enough for a socket's name
    testsupport::Sf2Builder b;
    const int sid = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
    b.AddPreset("p", 0, 0, {testsupport::InstZone(b.AddInstrument("i", {testsupport::SampleZone(sid)}))});
    const std::string bank = b.Write(dir / "bank.sf2").string();
    SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const std::string good = smf.Write(dir / "good.mid").string();
    // An unknown chunk before the first track is skipped by its length.
    SmfBuilder odd(1, 96);
    odd.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    odd.ExtraChunk(0, "XFIH", {1, 2, 3, 4, 5});
    const std::string unknownChunk = odd.Write(dir / "unknown-chunk.mid").string();

    // All four names end in .mid, so the extension cannot be the reason for turning them away.
    const fs::path pipe = dir / "pipe.mid", folder = dir / "folder.mid", loop = dir / "loop.mid",
                   socket = dir / "socket.mid";
    // Nobody opens the other end, so a plain open for reading would wait. The owner may read and
    // write it, which rules out permissions as the reason for refusal.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    // The link points to itself, so following it fails before any file type is known; hence the
    // system's reason instead of the common text.
    fs::create_symlink(loop, loop);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name must fit into sun_path with its terminator. A longer one would be cut, and bind
    // would create the socket under a different name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    // Binding alone creates the socket's entry in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string notRegular = "not a regular file";
    const std::string loopText = "too many levels of symbolic links";
    const struct Target
    {
        std::string path, why;
    } targets[] = {
        {pipe.string(), notRegular}, {"/dev/null", notRegular}, {folder.string(), notRegular},
        {loop.string(), loopText},   {"/dev/zero", notRegular}, {socket.string(), notRegular},
    };
    const std::string out = (dir / "out.wav").string();
    for (const Target& t : targets) {
        SCOPED_TRACE(t.path);
        // Each use has one bad path and otherwise good files, so the message can be about that
        // path alone. Inputs are reported as path and reason, outputs with "cannot create" in
        // front.
        const struct Use
        {
            const char* tool;
            std::vector<std::string> args;
            std::string message;
        } uses[] = {
            {"cv2-songinfo", {t.path}, t.path + ": " + t.why},
            {"cv2-bankinfo", {t.path}, t.path + ": " + t.why},
            {"cv2-render", {"--bank", bank, "-o", out, t.path}, t.path + ": " + t.why},
            {"cv2-render", {"--bank", t.path, "-o", out, good}, t.path + ": " + t.why},
            {"cv2-render", {"--bank", bank, "-o", t.path, good}, "cannot create " + t.path + ": " + t.why},
            {"cv2-songinfo", {good, "--write", t.path}, "cannot create " + t.path + ": " + t.why},
        };
        for (const Use& u : uses) {
            const ToolRun r = Tool(u.tool, u.args, dir);
            EXPECT_EQ(r.code, 1) << u.tool << " " << r.err;
            EXPECT_NE(r.err.find(std::string(u.tool) + ": " + u.message), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(out));
    }
    // Refusing an output name must leave it as it was: a tool that put a regular file in place of
    // the pipe or the device would fail here.
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const ToolRun info = Tool("cv2-songinfo", {unknownChunk}, dir);
    EXPECT_EQ(info.code, 0) << info.err;
    // The one note lies in the track after the unknown chunk, so counting it proves that the
    // reader found its way past.
    EXPECT_NE(info.out.find("\"total_notes\":1"), std::string::npos) << info.out;
    const ToolRun render = Tool("cv2-render", {"--bank", bank, "-o", out, unknownChunk}, dir);
    EXPECT_EQ(render.code, 0) << render.err;
    EXPECT_TRUE(fs::exists(out));
    ::close(sock);
}

// A render killed midway must not harm the file it was to replace, and a later render to the same
// name must remove the partial file. The test needs a song long enough to be caught in the act.
TEST(ToolMessages, AKilledRenderLeavesThePreviousFileAndTheNextRunClearsItsLeftover)
{
    if (!ToolsBuilt()) GTEST_SKIP() << "the tools are not built";
    const auto dir = testsupport::FreshTempDir("tools_killed_render");
    testsupport::Sf2Builder b;
    const int sid = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
    b.AddPreset("p", 0, 0, {testsupport::InstZone(b.AddInstrument("i", {testsupport::SampleZone(sid)}))});
    const std::string bank = b.Write(dir / "bank.sf2").string();
    SmfBuilder longSong(1, 96);
    auto& track = longSong.AddTrack();
    // The times are steps from the previous event. At 96 ticks per quarter and the default tempo
    // of 120, 192 ticks last one second, so 7200 notes make two hours.
    for (int i = 0; i < 2 * 3600; ++i) // two hours of notes: the render is still running when killed
        track.NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60);
    const std::string song = longSong.Write(dir / "long.mid").string();
    const fs::path out = dir / "out.wav";
    // Four bytes that no render would produce stand for the earlier result, so any write to it
    // shows.
    testsupport::WriteBytes(out, {'g', 'o', 'o', 'd'});

    // Started without a shell or timeout in between, so the process id belongs to the renderer
    // itself and the kill reaches it.
    const std::string tool = (testsupport::BinDir() / "cv2-render").string();
    std::vector<std::string> args = {tool, "--bank", bank, "-o", out.string(), song};
    // These pointers lead into the strings of args, which must stay unchanged until the process
    // has been started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Lists the folder afresh on each call, so it can be used while the render runs, after the
    // kill and after the second render.
    auto leftovers = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".cv2part-") != std::string::npos)
                found.push_back(e.path());
        return found;
    };
    // Killed once its file has grown past its header.
    bool writing = false;
    // Looks up to 6000 times with 10 ms between looks, about a minute, and stops as soon as a part
    // file is large enough.
    for (int i = 0; i < 6000 && !writing; ++i) {
        for (const auto& f : leftovers()) {
            std::error_code gone; // a part file may go between the listing and this look
            const auto size = fs::file_size(f, gone);
            // A failed size query returns the largest possible number, which would pass as a big
            // file, so the error is tested first. The limit is 1048576 bytes, far more than a
            // header.
            writing = writing || (!gone && size > 1 << 20);
        }
        if (!writing) ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    // Waiting makes sure the process is gone before its files are examined and before the next
    // render has to recognise the leftover.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Comes after the kill and the wait, so a failure here does not leave a two-hour render
    // running.
    ASSERT_TRUE(writing) << "the render never got going";
    EXPECT_EQ(testsupport::ReadBytes(out), (testsupport::Bytes{'g', 'o', 'o', 'd'}));
    // The leftover must really exist, or its absence at the end would prove nothing.
    EXPECT_EQ(leftovers().size(), 1u);

    SmfBuilder shortSong(1, 96);
    shortSong.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const ToolRun r = Tool(
        "cv2-render", {"--bank", bank, "-o", out.string(), shortSong.Write(dir / "short.mid").string()}, dir);
    EXPECT_EQ(r.code, 0) << r.err;
    // A plain WAV header takes 44 bytes, so a larger file holds audio and has replaced the four
    // old bytes.
    EXPECT_GT(fs::file_size(out), 44u);
    EXPECT_TRUE(leftovers().empty());
}
