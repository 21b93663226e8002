// Recording from the input into a WAV file: the data are the input's bytes, the file is readable
// while it grows, after a crash, and after the disk refused more.
#include "engine/Recording.h"
#include "platform/MessageBus.h"
#include "support/AlsaTestPcm.h"
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include "song/Common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using engine::RecordingInput;
using engine::WaveRecording;

namespace {

constexpr uint32_t kRate = 22050;

std::vector<int16_t> Pattern(uint32_t frames)
{
    std::vector<int16_t> v(std::size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        v[2 * i] = int16_t((i * 13) & 0x7FFF);
        v[2 * i + 1] = int16_t(-int32_t((i * 5) & 0x7FFF));
    }
    if (frames > 1) v[2] = -32768;
    return v;
}

// A raw input of `seconds` and the capture device that plays it.
struct Input
{
    std::filesystem::path dir;
    std::vector<int16_t> frames;
    std::unique_ptr<testsupport::AlsaTestPcm> pcm;
    explicit Input(const std::string& name, uint32_t seconds = 10)
        : dir(testsupport::FreshTempDir(name)), frames(Pattern(kRate * seconds))
    {
        auto raw = dir / "input.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * 2));
        pcm = std::make_unique<testsupport::AlsaTestPcm>(dir, raw);
    }
    RecordingInput Device() const { return {-1, testsupport::AlsaTestPcm::Name(), kRate}; }
};

struct WavFile
{
    bool ok = false;
    song::TWaveFormatEx format{};
    uint32_t dataSize = 0, offset = 0;
    uint32_t riffField = 0, dataField = 0;
    std::vector<int16_t> data;
};

WavFile ReadWav(const std::filesystem::path& path)
{
    WavFile w;
    w.ok = song::GetWaveInfo(path.string(), w.format, w.dataSize, w.offset);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 44) {
        std::memcpy(&w.riffField, bytes.data() + 4, 4);
        std::memcpy(&w.dataField, bytes.data() + 40, 4);
        w.data.resize((bytes.size() - 44) / 2);
        if (!w.data.empty()) std::memcpy(w.data.data(), bytes.data() + 44, w.data.size() * 2);
    }
    return w;
}

// ffprobe and sox both accept the file as 16-bit stereo at kRate.
void ExpectToolsAccept(const std::filesystem::path& path)
{
    int status = 0;
    const std::string probe = testsupport::RunCommand(
        "ffprobe -v error -show_entries stream=sample_rate,channels,codec_name -of csv=p=0 '" +
            path.string() + "'",
        &status);
    EXPECT_EQ(status, 0) << probe;
    EXPECT_EQ(probe, "pcm_s16le,22050,2\n");
    const std::string sox = testsupport::RunCommand("sox --i -r '" + path.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << sox;
    EXPECT_EQ(sox, "22050\n");
}

// Waits until `done` holds; the deadline only catches a hang.
template <class Done> bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs this test program once more as a child that records into `out` (see RecordingChild below).
pid_t StartChild(const Input& in, const std::filesystem::path& out, const std::string& limit = "")
{
    std::vector<std::string> env = {"CV_REC_CHILD_OUT=" + out.string(), "CV_REC_CHILD_LIMIT=" + limit,
                                    "ALSA_CONFIG_PATH=" + in.pcm->ConfigPath()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ALSA_CONFIG_PATH=", 17) != 0 && std::strncmp(*e, "CV_REC_CHILD", 12) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RecordingChild.Records";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

} // namespace

// Only as a child of the tests below: records into CV_REC_CHILD_OUT until it is killed; under the
// file size limit CV_REC_CHILD_LIMIT, until the file is full and a second more, then exits 3 when
// writing failed.
TEST(RecordingChild, Records)
{
    const char* out = std::getenv("CV_REC_CHILD_OUT");
    if (!out || !*out) GTEST_SKIP() << "run by the recording tests";
    const char* limit = std::getenv("CV_REC_CHILD_LIMIT");
    const bool limited = limit && *limit;
    if (limited) {
        rlimit rl{rlim_t(std::atoll(limit)), rlim_t(std::atoll(limit))};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
    }
    WaveRecording rec(1);
    ASSERT_EQ(rec.OpenInput({-1, testsupport::AlsaTestPcm::Name(), kRate}), 0);
    ASSERT_TRUE(rec.CreateFile(out));
    ASSERT_TRUE(rec.Start());
    if (limited) {
        // The whole frames that fit; the input read after them is what the file refuses.
        const uint64_t fits = (uint64_t(std::atoll(limit)) - 44) & ~uint64_t(3);
        WaitUntil([&] { return rec.DataBytes() >= fits; });
        std::this_thread::sleep_for(std::chrono::seconds(1));
    } else {
        WaitUntil([] { return false; });
    }
    const WaveRecording::Result r = rec.Finish();
    std::_Exit(r.writeFailed ? 3 : 0);
}

TEST(RecordingThreads, FileHoldsTheInputAndGrowsReadably)
{
    Input in("rec-basic");
    const auto out = in.dir / "take.wav";
    WaveRecording::SetSizePatchInterval(std::chrono::milliseconds(200));
    WaveRecording rec(5);
    ASSERT_EQ(rec.OpenInput(in.Device()), 0);
    ASSERT_TRUE(rec.CreateFile(out.string()));
    ASSERT_TRUE(rec.Start());
    // While it runs the header already counts most of what is in the file.
    WavFile mid;
    EXPECT_TRUE(WaitUntil([&] {
        mid = ReadWav(out);
        return mid.ok && mid.dataField > 0;
    }));
    EXPECT_LE(mid.dataField, mid.data.size() * 2);
    EXPECT_EQ(mid.riffField, mid.dataField + 36);
    EXPECT_TRUE(WaitUntil([&] { return rec.DataBytes() >= uint64_t(mid.dataField) + kRate * 4; }));
    const WaveRecording::Result r = rec.Finish();
    WaveRecording::SetSizePatchInterval(std::chrono::milliseconds(1000));

    EXPECT_FALSE(r.writeFailed);
    EXPECT_EQ(r.lostFrames, 0u);
    EXPECT_EQ(r.fileName, out.string());
    const WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.format.nChannels, 2);
    EXPECT_EQ(w.format.wBitsPerSample, 16);
    EXPECT_EQ(w.format.nSamplesPerSec, kRate);
    EXPECT_EQ(w.dataField, r.dataBytes);
    EXPECT_EQ(w.riffField, r.dataBytes + 36);
    EXPECT_EQ(w.data.size() * 2, r.dataBytes);
    EXPECT_EQ(r.dataBytes / 4, r.capturedFrames) << "every frame the input delivered is in the file";
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), in.frames.begin()));
    ExpectToolsAccept(out);
}

TEST(RecordingThreads, LevelOnlyWritesNothingAndReportsTheLeftPeak)
{
    Input in("rec-level");
    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    WaveRecording rec(7);
    ASSERT_EQ(rec.OpenInput(in.Device()), 0);
    ASSERT_TRUE(rec.Start());
    std::vector<platform::Message> got;
    EXPECT_TRUE(WaitUntil([&] {
        for (auto& m : bus.TakeAll())
            got.push_back(m);
        return got.size() >= 3;
    }));
    const WaveRecording::Result r = rec.Finish();
    platform::SetBus(nullptr);
    EXPECT_TRUE(r.fileName.empty());
    EXPECT_EQ(r.dataBytes, 0u);
    EXPECT_GT(r.capturedFrames, 0u);
    int peak = 0;
    for (const auto& m : got) {
        ASSERT_EQ(m.msg, engine::WM_WAVEIN_DATA);
        EXPECT_EQ(m.wParam, 7);
        peak = std::max(peak, int(m.lParam));
    }
    EXPECT_EQ(peak, 32768);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(in.dir), std::filesystem::directory_iterator()),
        2); // the input and the device's configuration
}

TEST(RecordingThreads, NoInputOrNoFolderRefuseBeforeWriting)
{
    Input in("rec-refuse");
    WaveRecording none(1);
    EXPECT_NE(none.OpenInput({-1, "hw:99", kRate}), 0);
    EXPECT_FALSE(none.Start());

    WaveRecording rec(1);
    ASSERT_EQ(rec.OpenInput(in.Device()), 0);
    EXPECT_FALSE(rec.CreateFile((in.dir / "missing" / "take.wav").string()));
    EXPECT_FALSE(rec.ErrorText().empty());
    std::filesystem::create_directory(in.dir / "ro");
    std::filesystem::permissions(in.dir / "ro",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_FALSE(rec.CreateFile((in.dir / "ro" / "take.wav").string()));
    }
}

TEST(RecordingThreads, KilledWhileRecordingLeavesAFileMissingAtMostASecond)
{
    Input in("rec-kill");
    const auto out = in.dir / "take.wav";
    const pid_t child = StartChild(in, out);
    ASSERT_GT(child, 0);
    // Killed once the file holds two and a half seconds of input.
    EXPECT_TRUE(WaitUntil([&] {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(out, ec);
        return !ec && size >= 44 + uint64_t(kRate) * 4 * 5 / 2;
    }));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    const double inFile = double(w.data.size()) / 2 / kRate, counted = double(w.dataField) / 4 / kRate;
    EXPECT_GE(inFile, 2.5);
    EXPECT_GT(counted, 0.9);
    // The header is brought up to date once a second; the half second beyond leaves room for a
    // writer held up on a loaded machine, which then writes what the ring gathered meanwhile.
    EXPECT_LE(inFile - counted, 1.5);
    EXPECT_EQ(w.riffField, w.dataField + 36);
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), in.frames.begin()));
    ExpectToolsAccept(out);
}

TEST(RecordingThreads, FileSizeLimitEndsWritingWithACompleteFile)
{
    Input in("rec-limit");
    const auto out = in.dir / "take.wav";
    const pid_t child = StartChild(in, out, "100000");
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3); // the writing failed, and said so
    const WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    EXPECT_LE(std::filesystem::file_size(out), 100000u);
    EXPECT_EQ(w.dataField, w.data.size() * 2);
    EXPECT_EQ(w.dataField % 4, 0u);
    EXPECT_GT(w.dataField, 90000u);
    EXPECT_EQ(w.riffField, w.dataField + 36);
    EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), in.frames.begin()));
    ExpectToolsAccept(out);
}
