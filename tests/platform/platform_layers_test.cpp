/*
 * Checks the platform helpers through their public calls, against real files, libraries, threads
 * and environment variables. Disk tests work in fresh test folders or in the process's private
 * temporary folder, and ScopedEnv points paths, registry file and mount points there for the
 * length of a scope. The environment, the list of hidden libraries and the installed message bus
 * belong to the whole process, so a test that changes one of them puts it back before it ends;
 * otherwise later tests would see the change.
 */
#include "platform/DynLib.h"
#include "platform/Event.h"
#include "platform/MappedFile.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "platform/PeriodicTimer.h"
#include "platform/Registry.h"
#include "platform/TempDir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
  public:
    // Copies the old value into a string before setenv, which may invalidate the pointer getenv
    // returned. Only the pointer to the name is kept, so the name must outlive the object; string
    // literals do.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was absent is removed again rather than left empty, since code can tell
        // the two apart.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    // No value means the variable was not set, which differs from set but empty.
    std::optional<std::string> old_;
};

// Creates missing parent folders and replaces an existing file. The temporary stream closes at the
// end of its statement, so the content is written out when this returns.
void Touch(const fs::path& p, const std::string& text = "x")
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. If the call fails, the
// zeroed struct makes the result 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(Registry, ValuesUnderKeyPaths)
{
    fs::path dir = testsupport::FreshTempDir("registry");
    // Has to be set before the Registry is built, because the default constructor takes its file
    // from here.
    ScopedEnv file("CV_REGISTRY_FILE", (dir / "reg.ini").string());
    Registry reg;
    EXPECT_EQ(reg.FileName(), (dir / "reg.ini").string());
    EXPECT_FALSE(reg.ReadString("HKCU\\Software\\Corvalune", "Path").has_value());

    // Written with a trailing backslash and read back below without it: both spell the same key.
    EXPECT_TRUE(reg.WriteString("HKCU\\Software\\Corvalune\\", "Path", "/opt/x"));
    EXPECT_TRUE(reg.WriteInteger("HKCU\\Software\\Corvalune\\Settings", "Count", -3));
    EXPECT_TRUE(reg.WriteString("HKCU\\Software\\Other", "Text", "abc"));
    // A value with a line break is refused, and the ValueNames check below shows that no entry
    // named Bad was left behind.
    EXPECT_FALSE(reg.WriteString("HKCU\\Software\\Other", "Bad", "two\nlines"));

    // A second object on the same file while the first still exists, so the writes must have
    // reached the disk by the time they returned.
    Registry again((dir / "reg.ini").string());
    // Keys and value names are found whatever their case, while SubKeys and ValueNames give them
    // back as first written.
    EXPECT_EQ(again.ReadString("hkcu\\software\\CORVALUNE", "path"), "/opt/x");
    EXPECT_EQ(again.ReadInteger("HKCU\\Software\\Corvalune\\Settings", "count"), -3);
    // Text that is not a number gives no value, rather than a 0 that could pass for a stored one.
    EXPECT_FALSE(again.ReadInteger("HKCU\\Software\\Other", "Text").has_value());
    // Nothing was written directly under this key; it exists because it has subkeys.
    EXPECT_TRUE(again.KeyExists("HKCU\\Software"));
    EXPECT_FALSE(again.KeyExists("HKCU\\Nothing"));
    EXPECT_EQ(again.SubKeys("HKCU\\Software"), (std::vector<std::string>{"Corvalune", "Other"}));
    EXPECT_EQ(again.ValueNames("HKCU\\Software\\Other"), (std::vector<std::string>{"Text"}));

    EXPECT_TRUE(again.DeleteValue("HKCU\\Software\\Other", "TEXT"));
    EXPECT_FALSE(again.ValueExists("HKCU\\Software\\Other", "Text"));
    // Deleting a key takes its subkeys along, here Settings. Other is still listed afterwards
    // although its only value has been deleted.
    EXPECT_TRUE(again.DeleteKey("HKCU\\Software\\Corvalune"));
    EXPECT_FALSE(again.KeyExists("HKCU\\Software\\Corvalune\\Settings"));
    EXPECT_EQ(again.SubKeys("HKCU\\Software"), (std::vector<std::string>{"Other"}));
}

TEST(Paths, EnvironmentOverrides)
{
    fs::path dir = testsupport::FreshTempDir("paths_env");
    ScopedEnv exe("CV_EXE_PATH", (dir / "exe").string());
    ScopedEnv app("CV_APP_PATH", (dir / "app").string());
    // The one override given with a trailing slash. All the results end in exactly one, so callers
    // can append a file name directly.
    ScopedEnv share("CV_SHARE_PATH", (dir / "share/").string());
    ScopedEnv docs("CV_DOCUMENTS_PATH", (dir / "docs").string());
    ScopedEnv data("CV_DATA_PATH", (dir / "data").string());
    EXPECT_EQ(ExePath(), (dir / "exe/").string());
    EXPECT_EQ(AppPath(), (dir / "app/").string());
    EXPECT_TRUE(DirectoryExists(AppPath())); // created on demand
    EXPECT_EQ(ShareDir(), (dir / "share/").string());
    EXPECT_EQ(DocumentsPath(), (dir / "docs/").string());
    EXPECT_EQ(DataPath(), (dir / "data/").string());
    EXPECT_EQ(ModeOf(DataPath()), 0700u);

    // Program files: AppPath, then ExePath, then ShareDir; AppPath when none has it.
    EXPECT_EQ(FindProgramFile("Tuning scales.txt"), AppPath() + "Tuning scales.txt");
    // The copies are added from the lowest priority to the highest, so each new one has to win
    // over those already there. The other way round, the first would keep winning and the later
    // checks would show nothing.
    Touch(dir / "share/Tuning scales.txt");
    EXPECT_EQ(FindProgramFile("Tuning scales.txt"), ShareDir() + "Tuning scales.txt");
    Touch(dir / "exe/Tuning scales.txt");
    EXPECT_EQ(FindProgramFile("Tuning scales.txt"), ExePath() + "Tuning scales.txt");
    Touch(dir / "app/Tuning scales.txt");
    EXPECT_EQ(FindProgramFile("Tuning scales.txt"), AppPath() + "Tuning scales.txt");
}

TEST(Paths, DataFolderIsTheSameOnEveryRun)
{
    // The folder for application data (downloads, extracted banks) outlives the run: the XDG data
    // folder, else ~/.local/share, never a per-run temporary folder.
    fs::path dir = testsupport::FreshTempDir("paths_data");
    ScopedEnv noOverride("CV_DATA_PATH", "");
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").string());
        EXPECT_EQ(DataPath(), (dir / "xdg/Corvalune/").string());
        EXPECT_TRUE(DirectoryExists(DataPath()));
        EXPECT_NE(DataPath(), PrivateTempDir());
    }
    ScopedEnv home("HOME", (dir / "home").string());
    // The XDG rules want an absolute path here, so a relative one is ignored and the folder under
    // HOME is used.
    ScopedEnv relative("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(DataPath(), (dir / "home/.local/share/Corvalune/").string());
}

TEST(Paths, SeparatorsAndRelocation)
{
    EXPECT_EQ(NormalizeSeparators("C:\\Songs\\a.mid"), "C:/Songs/a.mid");
    EXPECT_EQ(NormalizeSeparators("Songs\\a.mid"), "Songs/a.mid");
    // A path that starts with a slash is left alone, since a backslash is an ordinary character in
    // a Linux file name.
    EXPECT_EQ(NormalizeSeparators("/home/u/odd\\name.mid"), "/home/u/odd\\name.mid");

    fs::path dir = testsupport::FreshTempDir("paths_relocate");
    const std::string usb = (dir / "media/usb").string(), disk = (dir / "disk").string();
    Touch(dir / "disk/Music/Songs/Tune.MID");
    Touch(dir / "media/usb/Banks/Piano.sf2");
    // These two names differ only in case, so a search that ignores case finds two candidates for
    // either.
    Touch(dir / "media/usb/Banks/twice.sf2");
    Touch(dir / "media/usb/Banks/TWICE.sf2");
    ScopedEnv mounts("CV_MOUNT_POINTS", usb + ":" + disk);

    struct Case
    {
        // An empty expected value means that no file, or more than one, fits. For
        // "E:\\Banks\\PIANO.SF2" the drive is dropped and Banks and PIANO.SF2 are looked up under
        // the mount points without regard to case, which leads to Banks/Piano.sf2 on usb. The
        // drive letter does not choose the mount; what exists there does. A network path loses its
        // server and share names in the same way.
        std::string in, expected;
    } cases[] = {
        {"D:\\Music\\Songs\\Tune.MID", disk + "/Music/Songs/Tune.MID"},
        {"d:\\music\\songs\\tune.mid", disk + "/Music/Songs/Tune.MID"}, // one match per component
        {"E:\\Banks\\PIANO.SF2", usb + "/Banks/Piano.sf2"},
        {"\\\\server\\share\\Banks\\Piano.sf2", usb + "/Banks/Piano.sf2"},
        {disk + "/Music/Songs/Tune.MID", disk + "/Music/Songs/Tune.MID"}, // exists as is
        {usb + "/music/songs/tune.mid", disk + "/Music/Songs/Tune.MID"},  // other mount
        {"E:\\Banks\\Twice.sf2", ""},                                     // two candidates
        {"E:\\Banks\\Missing.sf2", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelocatePath(c.in), c.expected) << c.in;
}

TEST(DynLib, LoadsMissingFailsCleanlyHiddenNeverLoads)
{
    DynLib libm;
    ASSERT_TRUE(libm.Load("libm.so.6")) << libm.Error();
    auto cosine = libm.Function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(libm.Symbol("no_such_symbol_here"), nullptr);
    DynLib moved = std::move(libm);
    // The move hands the library over, so that only one object stands for it from here on.
    EXPECT_FALSE(libm.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());

    DynLib missing;
    EXPECT_FALSE(missing.Load("libcv_no_such_library.so.9"));
    EXPECT_FALSE(missing.Error().empty());
    // With nothing loaded, even a name that was found in libm above gives null.
    EXPECT_EQ(missing.Symbol("cos"), nullptr);

    // A Windows DLL name, in any case, maps to a list of Linux library names; an unknown one maps
    // to an empty list.
    EXPECT_EQ(DynLib::Candidates("LIBflac.DLL"), (std::vector<std::string>{"libFLAC.so.12", "libFLAC.so.8"}));
    EXPECT_EQ(DynLib::Candidates("lame_enc.dll"), (std::vector<std::string>{"libmp3lame.so.0"}));
    EXPECT_TRUE(DynLib::Candidates("unknown.dll").empty());

    // Hidden by DLL name, through the call or the environment, even when loaded by Linux name.
    if (DynLib::Exists("ogg.dll")) {
        // Hiding ignores case too, and it covers the Linux name that the DLL name maps to, as the
        // second check shows.
        DynLib::SetHidden({"OGG.dll"});
        EXPECT_FALSE(DynLib::Exists("ogg.dll"));
        EXPECT_FALSE(DynLib::Exists("libogg.so.0"));
        // Each call replaces the whole list, so an empty one makes everything visible again.
        DynLib::SetHidden({});
        EXPECT_TRUE(DynLib::Exists("ogg.dll"));
        // The blank after the comma must not become part of the second name. The variable takes
        // effect although libraries were already looked up, so it is not read just once at the
        // start.
        ScopedEnv hide("CV_HIDE_LIBS", "lame_enc.dll, ogg.dll");
        EXPECT_FALSE(DynLib::Exists("ogg.dll"));
    }
    DynLib::SetHidden({"libm.so.6"});
    EXPECT_FALSE(DynLib::Exists("libm.so.6"));
    DynLib::SetHidden({});
}

TEST(EventThreads, ManualAndAutoResetWithTimeouts)
{
    // The first argument selects manual reset, the second the initial state.
    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(10ms));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0ms));
    EXPECT_TRUE(manual.Wait(0ms)); // stays set
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    manual.Set();
    EXPECT_TRUE(manual.Wait(std::chrono::milliseconds::max())); // no overflow on "infinite"
    // A negative timeout counts as already expired: the wait returns false at once.
    EXPECT_FALSE(Event().Wait(-5ms));

    Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0ms));
    EXPECT_FALSE(autoReset.Wait(5ms)); // the first wait consumed it

    // Set from another thread wakes a waiter well before its timeout.
    Event ready(false);
    auto start = std::chrono::steady_clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        ready.Set();
    });
    EXPECT_TRUE(ready.Wait(10s));
    // The limit lies between the 20 ms after which the event is set and the 10 s timeout, so a
    // wait that merely ran out cannot pass, and a slow machine still can.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    setter.join();

    // A manual event releases every waiter.
    Event go(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { released += go.Wait(10s) ? 1 : 0; });
    // Some threads may not have reached their Wait yet. A manual event stays set, so they pass all
    // the same; an auto-reset one would let a single thread through.
    go.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
}

TEST(PeriodicTimerThreads, TicksUntilStopped)
{
    PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0ms, [] {}));
    std::atomic<int> ticks{0};
    Event enough(true);
    ASSERT_TRUE(timer.Start(2ms, [&] {
        // Compares with == so that Set is called once, on the fifth tick, although the timer keeps
        // running until Stop.
        if (++ticks == 5) enough.Set();
    }));
    EXPECT_TRUE(enough.Wait(10s));
    timer.Stop();
    // Read after Stop has returned. The count may not move during the next 20 ms, ten periods, so
    // Stop must not leave a callback running or due.
    int after = ticks;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, after);
    EXPECT_FALSE(timer.IsRunning());
    // Stopping a timer that is already stopped must simply return.
    timer.Stop();
}

TEST(MessageBus, QueueAndInstalledBus)
{
    QueueMessageBus own;
    // Installs a pointer to a local object, which must be taken out again before the test returns.
    SetBus(&own);
    Bus().Post({WindowId::SynthForm, WM_USER + 46, 1, 2});
    Bus().Post({WindowId::MainForm, WM_USER + 57});
    auto first = own.Take();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->target, WindowId::SynthForm);
    EXPECT_EQ(first->msg, WM_USER + 46);
    EXPECT_EQ(first->lParam, 2);
    // Take removed the older message, so just the one for MainForm is left to drain.
    EXPECT_EQ(own.TakeAll().size(), 1u);
    EXPECT_FALSE(own.Take().has_value());
    SetBus(nullptr);
    // With no bus installed, Bus() still gives something that can be posted to; the message just
    // does not reach own.
    Bus().Post({WindowId::Other, WM_USER});
    EXPECT_FALSE(own.Take().has_value());
}

TEST(MappedFile, OffsetsAndClamping)
{
    fs::path dir = testsupport::FreshTempDir("mapped");
    std::string data;
    for (int i = 0; i < 10000; ++i)
        data += static_cast<char>(i * 7);
    // Each byte is 7 times its position, modulo 256, so neighbours differ and a shifted view shows
    // up.
    Touch(dir / "f.bin", data);
    const std::string file = (dir / "f.bin").string();

    MappedFile m;
    ASSERT_TRUE(m.Open(file));
    EXPECT_EQ(m.Size(), data.size());
    // A mapping can only begin on a page boundary. With 4096-byte pages it begins at 4096 and
    // Data() must point 3 bytes further in: the byte at 4099 is 21, the one at 4096 is 0. Opening
    // again without a Close replaces the earlier view.
    ASSERT_TRUE(m.Open(file, 4099, 100)); // not page aligned
    EXPECT_EQ(m.Size(), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), 100), data.substr(4099, 100));
    ASSERT_TRUE(m.Open(file, 9990, 1u << 20)); // a header that promises more than there is
    // 10000 - 9990 leaves 10 bytes, so the size is cut to what the file holds and index 9 is its
    // last byte.
    EXPECT_EQ(m.Size(), 10u);
    EXPECT_EQ(m.Data()[9], static_cast<uint8_t>(data[9999]));
    MappedFile moved = std::move(m);
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(moved.Size(), 10u);

    MappedFile bad;
    // An offset past the end is an error, not an empty view.
    EXPECT_FALSE(bad.Open(file, 20000));
    EXPECT_FALSE(bad.Open((dir / "missing").string()));
    EXPECT_FALSE(bad.Error().empty());
    EXPECT_FALSE(bad.Open(dir.string())); // a folder
}

TEST(MappedFile, AFileShortenedWhileMappedReadsZerosPastItsNewEnd)
{
    fs::path dir = testsupport::FreshTempDir("mapped-short");
    const long page = ::sysconf(_SC_PAGESIZE);
    // Three pages, so that cutting to one page and 10 bytes leaves a partly used page and a whole
    // page beyond the end. With 4096-byte pages the file shrinks from 12288 to 4106 bytes: 4105 is
    // the last 'a', the system supplies zeros up to 8191, and touching 8192 or above raises
    // SIGBUS.
    Touch(dir / "f.bin", std::string(std::size_t(3 * page), 'a'));
    const std::string file = (dir / "f.bin").string();
    MappedFile m;
    ASSERT_TRUE(m.Open(file));
    ASSERT_EQ(::truncate(file.c_str(), page + 10), 0);
    // Volatile makes the compiler perform each read, which is what triggers the fault under test.
    const volatile uint8_t* data = m.Data();
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(data[page + 9], 'a');
    EXPECT_EQ(data[page + 10], 0); // the file's last page, past its new end
    EXPECT_EQ(data[2 * page + 5], 0); // a page past the end: replaced, not a fatal signal
    EXPECT_EQ(data[3 * page - 1], 0);
    // The address of a local variable. The function must decline it, so that unrelated faults are
    // not taken for a shortened file.
    EXPECT_FALSE(RecoverShortenedMapping(BUS_ADRERR, &page)); // not within a mapping
}

TEST(TempDir, PrivateFolderAndFiles)
{
    std::string dir = PrivateTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(PrivateTempDir(), dir); // once per process
    EXPECT_EQ(ModeOf(dir), 0700u);

    std::string a = MakeTempFile(".wav"), b = MakeTempFile(".wav");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(a.size() - 4), ".wav");
    EXPECT_EQ(a.compare(0, dir.size(), dir), 0);
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(fs::file_size(a), 0u);
    // A suffix containing a slash could lead out of the folder, so no file is made and the name
    // comes back empty.
    EXPECT_TRUE(MakeTempFile("/../x").empty());

    EXPECT_TRUE(IsInsidePrivateTemp(a));
    // A file that does not exist yet is accepted, so a path can be checked before it is created.
    EXPECT_TRUE(IsInsidePrivateTemp(dir + "not-yet-made.tmp"));
    EXPECT_FALSE(IsInsidePrivateTemp(dir));
    EXPECT_FALSE(IsInsidePrivateTemp(dir + "../etc"));
    // Begins with the folder's name, yet "sub/.." returns to the folder and the next ".." leaves
    // it. Comparing prefixes alone would accept it.
    EXPECT_FALSE(IsInsidePrivateTemp(dir + "sub/../../x"));
    EXPECT_FALSE(IsInsidePrivateTemp("/etc/passwd"));
    std::string link = dir + "link-out";
    ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
    // The link itself lies in the folder, but its target decides.
    EXPECT_FALSE(IsInsidePrivateTemp(link));
    std::string dangling = dir + "dangling";
    ASSERT_EQ(::symlink("/nonexistent/cv", dangling.c_str()), 0);
    // Unlike the missing plain file above, a link without a target is refused: something is there,
    // and it points outside.
    EXPECT_FALSE(IsInsidePrivateTemp(dangling));
    // The folder serves the whole process, so the test clears away its own entries. Unlinking
    // removes the links, not what they point to.
    for (const std::string& f : {a, b, link, dangling})
        ::unlink(f.c_str());
}
