// Writers whose library is missing, or whose file fails while encoding.
#include "EncoderTestUtil.h"
#include "engine/encoders/AvEncoder.h"
#include "engine/encoders/Mp3Out.h"
#include "platform/DynLib.h"
#include "support/FileSizeLimit.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
using namespace enctest;
namespace fs = std::filesystem;

namespace {

// Drops the libraries of both loaders, so the next use has to look them up again.
void ForgetLoadedLibraries()
{
    UnloadEncoderLibraries();
    UnloadAvLibraries();
}

// Makes the named libraries unfindable for the lifetime of the object. Both ends change the list
// first and unload second, so whatever loads next already sees the new list.
class HiddenLibraries
{
public:
    explicit HiddenLibraries(std::vector<std::string> names)
    {
        platform::DynLib::SetHidden(std::move(names));
        ForgetLoadedLibraries();
    }
    ~HiddenLibraries()
    {
        platform::DynLib::SetHidden({});
        ForgetLoadedLibraries();
    }
};

struct KindCase
{
    // Names the case in failure messages and also serves as the output file's base name.
    const char* label;
    AudioFileKind kind;
    const char* dll;
    int bits;
};

const KindCase kKinds[] = {
    {"mp3", AudioFileKind::Mp3, "lame_enc.dll", 16},    {"ogg", AudioFileKind::Ogg, "vorbisenc.dll", 16},
    {"flac", AudioFileKind::Flac, "libFLAC.dll", 24},   {"aac", AudioFileKind::Mp4, "libfaac.dll", 16},
    {"wma", AudioFileKind::Wma, "WMVCORE.DLL", 16},
};

} // namespace

TEST(EncoderLibraries, MissingLibraryHidesItsFormatOnly)
{
    const fs::path dir = testsupport::FreshTempDir("hidden_libs");
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.label);
        {
            HiddenLibraries hide({k.dll});
            EXPECT_FALSE(EncoderAvailable(k.kind));
            // A writer is made even without its library; the failure shows in Prepare. Being
            // declared after `hide`, it is destroyed before the libraries are unloaded again.
            auto writer = MakeWriter(k.kind);
            ASSERT_TRUE(writer);
            std::vector<uint8_t> block(8192);
            WriterSettings s = SettingsFor(dir, std::string(k.label) + ".wav");
            s.StereoBuffer = block.data();
            s.BitsPerSample = static_cast<uint16_t>(k.bits);
            EXPECT_FALSE(writer->Prepare(s));
            EXPECT_FALSE(writer->ErrorText().empty());
            // Calls after the failed Prepare must return false without reaching for the missing
            // library.
            EXPECT_FALSE(writer->WriteFrames(100));
            EXPECT_FALSE(writer->Done());
            EXPECT_TRUE(EncoderAvailable(AudioFileKind::Wav));
            // Formats of other libraries stay offered.
            EXPECT_TRUE(EncoderAvailable(k.kind == AudioFileKind::Flac ? AudioFileKind::Mp3 : AudioFileKind::Flac));
        }
        // Outside the scope the format is back, so a failed load is not remembered.
        EXPECT_TRUE(EncoderAvailable(k.kind));
    }
    EXPECT_TRUE(fs::is_empty(dir));
    // APE needs no outside library; WAV is written by the engine itself.
    EXPECT_TRUE(EncoderAvailable(AudioFileKind::Ape));
    EXPECT_TRUE(MakeWriter(AudioFileKind::Ape));
    // WAV counts as available above, yet MakeWriter returns null for it, so callers must handle
    // that kind themselves.
    EXPECT_FALSE(MakeWriter(AudioFileKind::Wav));
}

TEST(EncoderLibraries, FailureWhileEncodingEndsWithMessageAndNoFile)
{
    const fs::path dir = testsupport::FreshTempDir("encode_failure");
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.label);
        // Six seconds at 128 kbit/s come to about 96000 bytes, far beyond the 24576 allowed, so
        // the limit is hit during encoding.
        const auto pcm = MakeTone(44100 * 6, 44100, k.bits);
        auto writer = MakeWriter(k.kind);
        ASSERT_TRUE(writer);
        bool finished = false;
        {
            // The limit ends with this block, so the checks and the test output that follow are
            // not subject to it.
            testsupport::FileSizeLimit limit(24 * 1024);
            finished =
                EncodeAll(*writer, SettingsFor(dir, std::string(k.label) + ".wav", 44100, 128, 2), pcm, k.bits);
        }
        EXPECT_FALSE(finished);
        EXPECT_TRUE(writer->HasFailed());
        // The file's own reason, not a library code: here the size limit stands for a full disk.
        EXPECT_EQ(writer->ErrorText(), "file too large");
        EXPECT_FALSE(fs::exists(writer->FileName())) << writer->FileName();
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(EncoderLibraries, AbortAndEmptyBlocksLeaveNoStrayFile)
{
    const fs::path dir = testsupport::FreshTempDir("abort");
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.label);
        // Room for 2048 stereo frames: 8192 bytes at 16 bits, 12288 at 24.
        std::vector<uint8_t> block(2048 * 2 * k.bits / 8);
        auto writer = MakeWriter(k.kind);
        WriterSettings s = SettingsFor(dir, std::string(k.label) + ".wav");
        s.StereoBuffer = block.data();
        s.BitsPerSample = static_cast<uint16_t>(k.bits);
        ASSERT_TRUE(writer->Prepare(s)) << writer->ErrorText();
        if (k.kind != AudioFileKind::Ogg) { // for Ogg an empty block ends the stream
            EXPECT_TRUE(writer->DoOutput(0));
        }
        EXPECT_TRUE(writer->WriteFrames(2048));
        writer->Abort();
        // The aborted writer still exists here, so the file was removed by Abort and not by the
        // destructor.
        EXPECT_FALSE(fs::exists(writer->FileName()));
        // A writer dropped without Done takes its partial file with it too.
        auto dropped = MakeWriter(k.kind);
        ASSERT_TRUE(dropped->Prepare(s));
        // Copied first, because the writer is gone after reset and can no longer be asked for its
        // name.
        const std::string name = dropped->FileName();
        dropped.reset();
        EXPECT_FALSE(fs::exists(name));
    }
    EXPECT_TRUE(fs::is_empty(dir));
}
