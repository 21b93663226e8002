#pragma once
// The link with the companion SoundFont editor: the notices it sends while it edits the bank the
// program plays (samples, splits, layers, instruments, presets, names, deletes), applied to the
// program's copy of that bank so playback follows the editing without reloading the file; and the
// open and close requests the program sends to it. docs/editor-link.md describes the protocol.
//
// The notices arrive as numbered messages with two 32-bit parameters; their data blocks lie in a
// shared memory object the editor fills before it sends the message. Every size, count, index and
// length is checked before use. While an engine plays, notices are kept (with a copy of their
// blocks) and applied in order once it has ended, since edits reallocate what a voice reads.
//
//   TEditorLink link(host, blocks);
//   const int32_t result = link.Handle(msg, wParam, lParam);   // the socket's handler
//   link.ApplyPending();                                       // when playing ended
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Message numbers of the link window.
enum EditorMessage : uint32_t {
    WM_EDITOR_SETSF2 = 1057,
    WM_EDITOR_INITWAVEDATA = 1058,
    WM_EDITOR_SMPLDATA = 1059,
    WM_EDITOR_SPLITDATA = 1060,
    WM_EDITOR_INSTRDATA = 1061,
    WM_EDITOR_LAYERGEN = 1062,
    WM_EDITOR_PRESETDATA = 1063,
    WM_EDITOR_DELSMPL = 1064,
    WM_EDITOR_DELINSTR = 1065,
    WM_EDITOR_DELPRESET = 1066,
    WM_EDITOR_MOREWAVEDATA = 1067,
    WM_EDITOR_RENUMPRESET = 1068,
    WM_EDITOR_RENAME = 1069,
};

// Block sizes fixed by the protocol.
inline constexpr size_t kFileNameBlock = 256;
inline constexpr size_t kSampleHeaderBlock = 104;
inline constexpr size_t kSplitGenBlock = 9;
inline constexpr size_t kSplitBlock = 181;
inline constexpr size_t kLayerGenBlock = 9;
inline constexpr size_t kNameBlock = 31;
inline constexpr size_t kWaveBlock = 4096;
inline constexpr uint32_t kWaveBlockSamples = 2048;
// Limits of what the editor may announce.
inline constexpr uint32_t kMaxTransferSamples = 1u
                                                << 25; // 64 MB of 16-bit values, over 12 minutes at 44.1 kHz
inline constexpr size_t kMaxVariableBlock = 16u << 20; // an instrument or preset block

// Reads the editor's shared memory: a copy of its first `size` bytes; nullopt when it cannot be
// opened, is not the user's own, can be read by others, or is shorter.
class SharedBlockSource
{
  public:
    virtual ~SharedBlockSource() = default;
    virtual std::optional<std::vector<uint8_t>> Read(size_t size) = 0;
};

// POSIX shared memory "/corvalune-<uid>-Quillet_FileMap" (mode 0600, owned by the user).
class PosixSharedBlocks final : public SharedBlockSource
{
  public:
    PosixSharedBlocks();
    explicit PosixSharedBlocks(std::string name) : name_(std::move(name)) {}
    std::optional<std::vector<uint8_t>> Read(size_t size) override;
    const std::string& Name() const { return name_; }
    static std::string DefaultName();

  private:
    std::string name_;
};

// What the link asks of the program.
class EditorLinkHost
{
  public:
    virtual ~EditorLinkHost() = default;
    // "The SoundFont was NOT saved. Do you want to restore the original SoundFont now?"
    virtual bool AskRestoreOriginal() = 0;
    // The pool's bank of a file (opened when it is not in the pool yet).
    virtual std::shared_ptr<banks::TSf2Riff> OpenBank(const std::string& file) = 0;
    // The tracks grid repaints its sound-source column (and the preset column).
    virtual void Repaint(bool presetColumn) = 0;
    // An engine runs: bank changes wait.
    virtual bool EnginePlaying() = 0;
    // A line of the link window's log.
    virtual void Log(const std::string& line) = 0;
};

// A length byte and that many characters at the start of a field; nullopt when the length is
// above maxLength or runs past the field.
std::optional<std::string> ReadShortString(std::span<const uint8_t> field, size_t maxLength);

class TEditorLink
{
  public:
    TEditorLink(EditorLinkHost& host, SharedBlockSource& blocks);

    // A message from the editor; the result it receives.
    int32_t Handle(uint32_t msg, uint32_t wParam, uint32_t lParam);
    // Applies the notices kept while an engine played.
    void ApplyPending();
    size_t PendingCount() const { return pending_.size(); }

    // The requests to the editor: the lines of an open and of a close request.
    static std::vector<std::string> OpenRequest(const std::string& file, uint16_t bank, uint16_t preset,
                                                const std::string& linkAddress);
    static std::vector<std::string> CloseRequest(const std::string& file);

    std::shared_ptr<banks::TSf2Riff> QuilletSf2; // the bank linked with the editor
    std::vector<std::string> OpenInQuillet;      // banks the editor was asked to open

  private:
    struct Notice
    {
        uint32_t msg, wParam, lParam;
        std::vector<uint8_t> block;
    };
    // The block a message carries: how long, and whether its size is right; nullopt when the
    // message is to be ignored.
    std::optional<size_t> BlockSize(uint32_t msg, uint32_t wParam) const;
    int32_t Apply(const Notice& n);
    int32_t SetSf2(const Notice& n);
    int32_t InitWaveData(const Notice& n);
    int32_t MoreWaveData(const Notice& n);
    int32_t SampleData(const Notice& n);
    int32_t SplitData(const Notice& n);
    int32_t InstrumentData(const Notice& n);
    int32_t LayerGen(const Notice& n);
    int32_t PresetData(const Notice& n);
    int32_t Rename(const Notice& n);
    void Changed(bool repaint, bool presetColumn = false);
    // The linked bank read again from its file.
    void ReopenLinked();
    // Keeps the tracks' preset references valid after the bank's presets moved.
    struct PresetRef;
    std::vector<PresetRef> RememberPresets() const;
    void ResolvePresets(const std::vector<PresetRef>& refs);

    EditorLinkHost& host_;
    SharedBlockSource& blocks_;
    std::deque<Notice> pending_;
    // The sample-data transfer.
    bool transferOpen_ = false;
    uint16_t sdix_ = 0;
    uint32_t numSamples_ = 0;
    uint16_t numBlocks_ = 0;
    uint32_t written_ = 0;
    // The transfer as the answers while an engine plays see it.
    bool pendingTransferOpen_ = false;
    uint16_t pendingBlocks_ = 0;
};

} // namespace shell
