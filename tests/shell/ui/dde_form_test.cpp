// The link window of the companion editor, driven by a fake editor over the real socket and POSIX
// shared memory: every notice, the edge cases, another user refused, shared memory others could
// read refused, and the open and close requests the editor receives.
#include "mainwindow/ui/main_form_fixture.h" // TestApp()

#include "banks/Sf2Riff.h"
#include "platform/qt/InstanceLink.h"
#include "shell/ui/DDEForm.h"
#include "support/Sf2Builder.h"

#include <QPlainTextEdit>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace shell;
using namespace shell::ui;
using testsupport::Sf2Builder;

namespace {

// Builds a text field of fixed size: a length byte, the characters, then zeros. Name("Pad") gives
// 3, 'P', 'a', 'd' and 27 zeros. The copy stops at field - 1 characters but the length byte is
// taken from the whole string, so callers keep names within 30 characters for the default field.
std::vector<uint8_t> Name(const std::string& s, size_t field = 31)
{
    std::vector<uint8_t> b(field, 0);
    b[0] = uint8_t(s.size());
    std::memcpy(b.data() + 1, s.data(), std::min(s.size(), field - 1));
    return b;
}

// Low byte first: 44100 is 0xAC44 and becomes 44 AC.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The low half goes first, so 44100 becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

// The editor's side: blocks into shared memory, messages to the link window's socket from a thread
// of its own (the window answers on this thread's event loop).
class FakeEditor
{
  public:
    FakeEditor(std::string shm, QString socket) : shm_(std::move(shm)), socket_(std::move(socket)) {}
    // Removes the name left by the last Send(), which would otherwise outlive the process.
    ~FakeEditor() { shm_unlink(shm_.c_str()); }

    // Puts the block into a fresh shared memory object, sends the message that refers to it and
    // returns the window's answer, or nothing when none came. The parameter mode is there for the
    // test that opens the object to other users.
    std::optional<int32_t> Send(uint32_t msg, uint32_t w, uint32_t l, const std::vector<uint8_t>& block = {},
                                mode_t mode = 0600)
    {
        // O_EXCL fails on a name that exists, so the object of the previous message goes first.
        // This also keeps its old bytes out of the new block.
        shm_unlink(shm_.c_str());
        const int fd = shm_open(shm_.c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
        EXPECT_GE(fd, 0);
        // The umask can take bits away from the mode given to shm_open(). Setting it again makes
        // it exact, which the 0644 case relies on.
        fchmod(fd, mode);
        // At least 4096 bytes even for an empty block; ftruncate() fills them with zeros, so
        // whatever follows the block reads as 0.
        EXPECT_EQ(ftruncate(fd, off_t(std::max<size_t>(block.size(), 4096))), 0);
        if (!block.empty()) EXPECT_EQ(pwrite(fd, block.data(), block.size(), 0), ssize_t(block.size()));
        // Closing the descriptor keeps the object: it stays reachable by name until shm_unlink().
        close(fd);
        std::optional<int32_t> answer;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            answer = platform::qt::SendToInstance(socket_, {msg, int32_t(w), int32_t(l), {}}, 3000);
            done = true;
        });
        // The events are pumped before the join. Joining first would stop this thread's event
        // loop, and the window could not answer the sender. The answer itself is read only after
        // join(), when the sender no longer writes to it.
        platform::qt::WaitPumping([&] { return done.load(); }, 2, 5000);
        sender.join();
        return answer;
    }

  private:
    std::string shm_;
    QString socket_;
};

// The editor's own socket: records the requests it gets and answers 1.
class EditorListener
{
  public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns; it waits in the queue until Run() accepts it.
    explicit EditorListener(const std::string& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address starts zeroed and one byte less than the field is copied, so the path stays
        // terminated. A longer path would be cut, hence the short temporary folder in the fixture.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        listen(fd_, 4);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread uses fd_, so it has to end before the socket is closed. The 20 ms poll in Run()
    // lets it notice stop_ when no client comes.
    ~EditorListener()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    // Returns a copy taken under the lock, since the thread may append while the caller reads.
    std::vector<std::string> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Serves one message per connection: a 16-byte header with the text length in its last four
    // bytes, then the text. A header that comes short gets neither a record nor an answer.
    void Run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            uint8_t header[16];
            if (recv(c, header, 16, MSG_WAITALL) == 16) {
                uint32_t length = 0;
                std::memcpy(&length, header + 12, 4);
                std::string text(length, '\0');
                // An empty text is recorded without a read, as there are no bytes to wait for.
                if (length == 0 || recv(c, text.data(), length, MSG_WAITALL) == ssize_t(length)) {
                    // The request is stored before the answer is sent, so a client that has its
                    // answer can count on finding the request in Requests().
                    std::lock_guard lock(mutex_);
                    requests_.push_back(text);
                }
                const int32_t one = 1;
                // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and
                // end the test program.
                send(c, &one, 4, MSG_NOSIGNAL);
            }
            close(c);
        }
    }
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when the mutex and the list below already exist, and
    // joined in the destructor's body, before they are destroyed.
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The link window on private socket and memory names, with a small bank as the one the notices
// change. The bank holds one sample, one instrument and preset 0:0, so whatever a test adds first
// gets index 1.
class LinkWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Comes first because no widget can be created before the application object.
        TestApp();
        const auto sockets = testsupport::ShortTempDir();
        paths.linkSocket = QString::fromStdString((sockets / "link.sock").string());
        paths.editorSocket = QString::fromStdString((sockets / "quillet.sock").string());
        // The process id keeps test programs that run at the same time from sharing one object.
        paths.sharedMemory = "/cvtest-" + std::to_string(getpid()) + "-link";
        window = std::make_unique<TDDEForm>(paths);
        // Preset repaints count 10 and others 1, so both kinds end up in a single number.
        window->repaintGrid = [this](bool presets) { repaints += presets ? 10 : 1; };
        const auto dir = testsupport::FreshTempDir("link_window");
        Sf2Builder b;
        const int s0 = b.AddSample("Sine", Sf2Builder::Sine(2000, 100), 100, 1900, 60);
        const int i0 = b.AddInstrument("Lead", {testsupport::SampleZone(s0)});
        b.AddPreset("Lead", 0, 0, {testsupport::InstZone(i0)});
        bankFile = b.Write(dir / "bank.sf2").string();
        bank = banks::TSf2Riff::Create(bankFile, false, false);
        window->Link().QuilletSf2 = bank;
        editor = std::make_unique<FakeEditor>(paths.sharedMemory, paths.linkSocket);
    }
    void TearDown() override
    {
        editor.reset();
        window.reset();
    }
    // Empty lines are skipped, so back() is the newest entry even when the text ends in a line
    // break.
    QStringList Memo() const { return window->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts); }

    TDDEForm::Paths paths;
    std::unique_ptr<TDDEForm> window;
    std::unique_ptr<FakeEditor> editor;
    std::shared_ptr<banks::TSf2Riff> bank;
    std::string bankFile;
    int repaints = 0;
};

} // namespace

TEST_F(LinkWindow, EveryNoticeOverTheSocket)
{
    EXPECT_EQ(window->windowTitle(), "Quillet IPC");
    EXPECT_FALSE(window->isVisible());

    // 1057 with "empty": logged, nothing else.
    EXPECT_EQ(editor->Send(WM_EDITOR_SETSF2, 256, 1, Name("empty", 256)), 0);
    EXPECT_EQ(Memo().back(), "SETSF2: 1 empty");

    // 1059, then a transfer into the new sample: 1058 and 1067.
    std::vector<uint8_t> header;
    Put32(header, 4);
    Put32(header, 0);
    Put32(header, 4);
    Put32(header, 44100);
    Put16(header, 1);
    Put16(header, 65535);
    header.push_back(0);
    Put16(header, 1);
    header.push_back(60);
    const auto name = Name("Added");
    header.insert(header.end(), name.begin(), name.end());
    // The fields so far take 24 bytes and the name 31. The remaining 49 are zeros, to reach the
    // 104 that is sent as the block size.
    header.resize(104, 0);
    EXPECT_EQ(editor->Send(WM_EDITOR_SMPLDATA, 104, 0, header), 0);
    ASSERT_EQ(bank->NumWavSamples(), 2);
    EXPECT_EQ(Memo().back(), "SMPLDATA: 1 = Added");
    // The high half of the first number is the sample index, here 1 for the added sample, and the
    // second number is the count of values to come.
    EXPECT_EQ(editor->Send(WM_EDITOR_INITWAVEDATA, 1u << 16 | 1, 4), 1);
    std::vector<uint8_t> data;
    // Negative values travel as two's complement: -200 is sent as 65336, and reading it back as
    // -200 below shows that the sign survives.
    for (int16_t v : {100, -100, 200, -200})
        Put16(data, uint16_t(v));
    EXPECT_EQ(editor->Send(WM_EDITOR_MOREWAVEDATA, 1, 4, data), 1);
    const auto wave = bank->AllSamples[1].Wave.Values();
    ASSERT_EQ(wave.size(), 4u);
    EXPECT_EQ(wave[3], -200);
    // The edge cases: an index equal to the count, and more data without a transfer.
    EXPECT_EQ(editor->Send(WM_EDITOR_INITWAVEDATA, 2u << 16 | 1, 4), 0);
    // The four announced values have all arrived, so that transfer is over and the same data is
    // turned down.
    EXPECT_EQ(editor->Send(WM_EDITOR_MOREWAVEDATA, 1, 4, data), 0);

    // 1060: a block of 10 bytes is ignored, one of 9 taken.
    std::vector<uint8_t> gen;
    Put16(gen, 0);
    Put16(gen, 1);
    Put16(gen, 8);
    gen.push_back(1);
    Put16(gen, 4000);
    // The nine bytes address instrument 0, split 1, generator 8, then a byte of 1 and the amount.
    // The same block is sent twice and only the size given in the message differs, so it is that
    // size which decides.
    EXPECT_EQ(editor->Send(WM_EDITOR_SPLITDATA, 10, 0, gen), 0);
    EXPECT_FALSE(bank->INSTEX[0].InstDat.SplitIGENs[1].Gens[8].IsSet);
    editor->Send(WM_EDITOR_SPLITDATA, 9, 0, gen);
    EXPECT_EQ(bank->INSTEX[0].InstDat.SplitIGENs[1].Gens[8].Amount, 4000);

    // 1061 and 1063: a new instrument and a preset playing it; a preset that exists stays.
    std::vector<uint8_t> inst;
    Put16(inst, 1);
    const auto padName = Name("Pad");
    inst.insert(inst.end(), padName.begin(), padName.end());
    Put32(inst, 1);
    Put16(inst, 0);
    Put16(inst, 0);
    // One entry follows the 4-byte count: two 16-bit numbers and 177 zero bytes. The whole block
    // is 218 bytes long.
    inst.resize(inst.size() + 177, 0);
    editor->Send(WM_EDITOR_INSTRDATA, uint32_t(inst.size()), 0, inst);
    ASSERT_EQ(bank->numInsts, 2);
    std::vector<uint8_t> preset = {2, 3};
    const auto presetName = Name("Pad Preset");
    preset.insert(preset.end(), presetName.begin(), presetName.end());
    Put32(preset, 1);
    Put16(preset, 1);
    Put16(preset, 0);
    Put16(preset, 0);
    // An entry here has three 16-bit numbers before the 177 zeros, the first being the instrument
    // index, which makes 220 bytes in all.
    preset.resize(preset.size() + 177, 0);
    editor->Send(WM_EDITOR_PRESETDATA, uint32_t(preset.size()), 0, preset);
    EXPECT_TRUE(bank->PresetExists(2, 3));
    std::vector<uint8_t> same = {0, 0};
    const auto intruder = Name("Intruder");
    same.insert(same.end(), intruder.begin(), intruder.end());
    Put32(same, 0);
    editor->Send(WM_EDITOR_PRESETDATA, uint32_t(same.size()), 0, same);
    EXPECT_EQ(bank->GetPresetName(0, 0), "Lead");

    // 1062: the new preset's layer gets a generator.
    std::vector<uint8_t> layerGen = {2, 3};
    // Layer 0, generator 51, a byte of 1 and the amount, nine bytes with the two preset numbers in
    // front. The amount -2 is sent as FE FF.
    Put16(layerGen, 0);
    Put16(layerGen, 51);
    layerGen.push_back(1);
    Put16(layerGen, uint16_t(-2));
    editor->Send(WM_EDITOR_LAYERGEN, 9, 0, layerGen);
    banks::RPresetDataPtr pad = nullptr;
    ASSERT_TRUE(bank->GetRPresetData(2, 3, false, false, pad, false));
    EXPECT_EQ(pad->Layers[0].Gens[51].Amount, -2);

    // 1068: renumbering, and a preset that does not exist; 1069: renames.
    editor->Send(WM_EDITOR_RENUMPRESET, 2u << 16 | 3, 2u << 16 | 4);
    // The first number holds the old place and the second the new one, each with the bank in the
    // high half: 2:3 has become 2:4. The next call names 9:9, which does not exist, and its target
    // 0:0 must stay as it is.
    EXPECT_TRUE(bank->PresetExists(2, 4));
    editor->Send(WM_EDITOR_RENUMPRESET, 9u << 16 | 9, 0);
    EXPECT_TRUE(bank->PresetExists(0, 0));
    // The high half of the last number picks the kind: 0 a sample, 1 an instrument, 2 a preset.
    // Samples and instruments have their index in the low half; a preset is named by the first
    // number instead.
    editor->Send(WM_EDITOR_RENAME, 0, 0u << 16 | 0, Name("Sine Renamed"));
    editor->Send(WM_EDITOR_RENAME, 0, 1u << 16 | 1, Name("Pad Renamed"));
    editor->Send(WM_EDITOR_RENAME, 2u << 16 | 4, 2u << 16 | 0, Name("Pad Preset Renamed"));
    EXPECT_EQ(bank->AllSamples[0].Name, "Sine Renamed");
    EXPECT_EQ(bank->INSTEX[1].InstDat.Name, "Pad Renamed");
    EXPECT_EQ(bank->GetPresetName(2, 4), "Pad Preset Renamed");
    EXPECT_GE(repaints, 10);

    // 1064, 1065, 1066.
    editor->Send(WM_EDITOR_DELPRESET, 2u << 16 | 4, 0);
    // The preset is deleted before the instrument it plays.
    EXPECT_FALSE(bank->PresetExists(2, 4));
    EXPECT_EQ(Memo().back(), "DELPRESET: 2:4");
    editor->Send(WM_EDITOR_DELINSTR, 1, 0);
    EXPECT_EQ(bank->numInsts, 1);
    editor->Send(WM_EDITOR_DELSMPL, 1, 0);
    EXPECT_EQ(bank->NumWavSamples(), 1);
    // Index 1 out of 2: the count in the log is the one from before the deletion.
    EXPECT_EQ(Memo().back(), "DELSMPL: 1/2");
    EXPECT_TRUE(bank->FChanged);
}

TEST_F(LinkWindow, OtherUsersAndOpenSharedMemoryAreRefused)
{
    // Shared memory others may read: the block is not taken.
    EXPECT_EQ(editor->Send(WM_EDITOR_RENAME, 0, 0, Name("Foreign"), 0644), 0);
    // The same notice with the default 0600 is accepted in the test above, so the 0644 mode alone
    // makes the difference here.
    EXPECT_EQ(bank->AllSamples[0].Name, "Sine");
    // A peer of another user id is not even read.
    window->Server().SetAllowedUid(getuid() + 1);
    // The test cannot connect as another user, so the allowed id is moved off its own. No answer
    // comes back at all, unlike the 0 for a refused block.
    EXPECT_FALSE(editor->Send(WM_EDITOR_RENAME, 0, 0, Name("Foreign")));
    EXPECT_EQ(bank->AllSamples[0].Name, "Sine");
    ASSERT_FALSE(Memo().isEmpty());
    EXPECT_TRUE(Memo().back().startsWith("Refused: peer uid"));
}

TEST_F(LinkWindow, OpenAndCloseRequests)
{
    // Nothing listens on the editor's socket yet, so opening a file has to fail and give a reason.
    EXPECT_FALSE(window->EditorRunning());
    QString error;
    EXPECT_FALSE(window->OpenFileInQuillet(bank, 0, 5, &error));
    EXPECT_FALSE(error.isEmpty());

    EditorListener listener(paths.editorSocket.toStdString());
    ASSERT_TRUE(window->EditorRunning());
    ASSERT_TRUE(window->OpenFileInQuillet(bank, 128, 5, &error));
    EXPECT_EQ(window->Link().OpenInQuillet, std::vector<std::string>{bankFile});
    // A bank the editor never opened: nothing is sent.
    auto other = std::make_shared<banks::TSf2Riff>();
    other->FileName = "/elsewhere/other.sf2";
    window->CloseFileInQuillet(other.get());
    window->CloseFileInQuillet(bank.get());
    EXPECT_TRUE(window->Link().OpenInQuillet.empty());
    const auto requests = listener.Requests();
    // Only the open and the close of the known bank arrive. Neither the EditorRunning() checks nor
    // the close of the other bank leaves a request.
    ASSERT_EQ(requests.size(), 2u);
    // One item per line: the file, the two numbers of the call and the link window's socket, which
    // tells the editor where to send its notices.
    EXPECT_EQ(requests[0], bankFile + "\n128\n5\n" + paths.linkSocket.toStdString() + "\n");
    EXPECT_EQ(requests[1], bankFile + "\nclose\n");
}
