/*
 * Applies the notices of a SoundFont editor to the bank held in memory, so that tracks using that
 * bank hear the edits. Handle sizes each notice, copies its shared block, then either applies it
 * at once or queues it for ApplyPending, which replays the queue in arrival order. Apply sends
 * each notice to one handler, which parses the block and checks its numbers against the bank. Wave
 * data needs a sequence: an accepted INITWAVEDATA opens the transfer and MOREWAVEDATA blocks fill
 * it in order. Edits that may move presets are bracketed by RememberPresets and ResolvePresets,
 * because tracks hold pointers into the bank.
 */
#include "shell/EditorLink.h"

#include "banks/BankEdits.h"
#include "banks/ReaderSupport.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace shell {

using banks::RInstGenList;
using banks::RPresetData;
using banks::RPresetLayersData;
using banks::TGenSlot;
using banks::TGenSlots;
using banks::TSf2Riff;

namespace {

// Notices pack two 16-bit numbers into one parameter: 0x00030007 gives Lo 7 and Hi 3.
uint16_t Lo(uint32_t v)
{
    return uint16_t(v & 0xFFFF);
}
uint16_t Hi(uint32_t v)
{
    return uint16_t(v >> 16);
}

// A little-endian reader that never reads past its block.
class Reader
{
  public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    // A failure is sticky: once ok_ is false every later read returns zero or nothing. Callers can
    // therefore read a whole record and test Ok() once at the end.
    bool Has(size_t n) const { return ok_ && pos_ + n <= b_.size(); }
    uint8_t U8() { return Has(1) ? b_[pos_++] : Fail<uint8_t>(); }
    uint16_t U16()
    {
        if (!Has(2)) return Fail<uint16_t>();
        // The low byte comes first: bytes 34 12 (hex) give 0x1234.
        const uint16_t v = uint16_t(b_[pos_] | b_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32()
    {
        if (!Has(4)) return Fail<uint32_t>();
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | b_[pos_ + size_t(i)];
        pos_ += 4;
        return v;
    }
    std::optional<std::string> Name()
    {
        // The position moves by the whole 31-byte field however short the name is, so the fields
        // after it stay aligned. A length byte above 30 fails the reader.
        if (!Has(kNameBlock)) {
            ok_ = false;
            return std::nullopt;
        }
        auto name = ReadShortString(b_.subspan(pos_, kNameBlock), kNameBlock - 1);
        pos_ += kNameBlock;
        if (!name) ok_ = false;
        return name;
    }
    std::span<const uint8_t> Bytes(size_t n)
    {
        if (!Has(n)) {
            ok_ = false;
            return {};
        }
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // Zero after a failure, so a count checked against the remaining bytes is refused as well.
    size_t Left() const { return ok_ ? b_.size() - pos_ : 0; }
    bool Ok() const { return ok_; }

  private:
    template <typename T> T Fail()
    {
        ok_ = false;
        return T{};
    }
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The 59 generator slots of a block: a set flag and an amount each.
TGenSlots ReadSlots(Reader& r, uint16_t& numGens)
{
    // A slot takes three bytes, the flag and then a 16-bit amount, so 59 slots take 177. numGens
    // is counted from the flags and so agrees with the slots returned.
    TGenSlots slots{};
    numGens = 0;
    for (auto& slot : slots) {
        slot.IsSet = r.U8() != 0;
        slot.Amount = r.I16();
        numGens += slot.IsSet ? 1 : 0;
    }
    return slots;
}

std::vector<banks::sfModList> ReadMods(Reader& r, uint16_t count)
{
    std::vector<banks::sfModList> mods;
    // A modulator is five 16-bit fields, ten bytes. The whole list is checked before the reserve,
    // so a count of 65535 in a short block allocates nothing; the caller sees the failure through
    // Ok().
    if (!r.Has(size_t(count) * 10)) {
        r.Bytes(size_t(count) * 10); // marks the reader failed
        return mods;
    }
    mods.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        banks::sfModList m{};
        m.sfModSrcOper = r.U16();
        m.sfModDestOper = r.U16();
        m.modAmount = r.I16();
        m.sfModAmtSrcOper = r.U16();
        m.sfModTransOper = r.U16();
        mods.push_back(m);
    }
    return mods;
}

// A slot written only when it differs; counts stay right. True when it changed.
bool WriteSlot(TGenSlot& slot, uint16_t& numGens, bool set, int16_t amount)
{
    if (slot.IsSet == set && slot.Amount == amount) return false;
    // The count moves only when the flag flips; a new amount in a slot already set leaves it
    // alone. The test for zero keeps it from wrapping to 65535.
    if (slot.IsSet != set) numGens = uint16_t(set ? numGens + 1 : (numGens > 0 ? numGens - 1 : 0));
    slot = {set, amount};
    return true;
}

// The fields a layer keeps beside its slots: ranges and the instrument it plays.
void LayerFieldsFromSlots(RPresetLayersData& layer, const TSf2Riff& bank)
{
    // The slots are the source and these fields are derived from them, so this must run after a
    // layer's slots change. An unset range means the full 0 to 127.
    const TGenSlot& keys = layer.Gens[banks::gens::keyRange];
    layer.KeyLo = keys.IsSet ? banks::RangeLo(keys.Amount) : 0;
    layer.KeyHi = keys.IsSet ? banks::RangeHi(keys.Amount) : 127;
    const TGenSlot& vels = layer.Gens[banks::gens::velRange];
    layer.VelLo = vels.IsSet ? banks::RangeLo(vels.Amount) : 0;
    layer.VelHi = vels.IsSet ? banks::RangeHi(vels.Amount) : 127;
    TGenSlot& inst = layer.Gens[banks::gens::instrument];
    // The amount is signed but holds an unsigned index: -1 becomes 65535 and then fails the range
    // test below.
    const uint16_t index = uint16_t(inst.Amount);
    if (inst.IsSet && index < bank.numInsts && index < bank.INSTEX.size()) {
        layer.InstIndex = int16_t(index);
    } else {
        // A reference past the instruments would play something else.
        if (inst.IsSet && layer.numGens > 0) --layer.numGens;
        // The slot is cleared together with its count, so the layer keeps no trace of the dropped
        // reference and numGens still equals the set slots.
        inst = {};
        layer.InstIndex = -1;
    }
    layer.InstData = nullptr; // linked once the instruments are final
}

// The number of real instruments, without the terminal entry. A negative numInsts counts as none,
// and the result never exceeds the entries INSTEX holds.
size_t InstrumentCount(const TSf2Riff& bank)
{
    return std::min<size_t>(size_t(std::max(bank.numInsts, 0)), bank.INSTEX.size());
}

} // namespace

std::optional<std::string> ReadShortString(std::span<const uint8_t> field, size_t maxLength)
{
    if (field.empty()) return std::nullopt;
    const size_t length = field[0];
    // The length byte itself takes a place: a 31-byte field holds at most 30 characters. Length
    // zero is valid and gives an empty string, not nullopt.
    if (length > maxLength || length + 1 > field.size()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(field.data() + 1), length);
}

// ---- shared memory ---------------------------------------------------------------------------

PosixSharedBlocks::PosixSharedBlocks() : name_(DefaultName()) {}

std::string PosixSharedBlocks::DefaultName()
{
    // The effective user id keeps the objects of different users apart, and it is the same id Read
    // compares with the owner.
    return "/corvalune-" + std::to_string(geteuid()) + "-Quillet_FileMap";
}

std::optional<std::vector<uint8_t>> PosixSharedBlocks::Read(size_t size)
{
    // mmap refuses a length of zero, and the upper limit bounds the copy made below.
    if (size == 0 || size > kMaxVariableBlock) return std::nullopt;
    const int fd = shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> out;
    struct stat st
    {
    };
    // Only the user's own object that nobody else can write or read.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size >= off_t(size)) {
        // The size test above comes first because touching a mapped page beyond the object's end
        // raises SIGBUS. The mode test lets 0600 through and refuses 0640, which leaves 040 after
        // the mask.
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (view != MAP_FAILED) {
            const auto* bytes = static_cast<const uint8_t*>(view);
            // The bytes are copied out because the editor refills the same object for its next
            // message, while a queued notice may wait much longer.
            out.emplace(bytes, bytes + size);
            munmap(view, size);
        }
    }
    close(fd);
    return out;
}

// ---- the link ------------------------------------------------------------------------------------

struct TEditorLink::PresetRef
{
    int track;
    size_t prog;
    // Numbers instead of a pointer: they can still be looked up after the presets have moved in
    // memory.
    uint8_t bank, preset;
};

// Both references are kept, not owned, so the host and the block source must outlive the link.
TEditorLink::TEditorLink(EditorLinkHost& host, SharedBlockSource& blocks) : host_(host), blocks_(blocks) {}

std::vector<std::string> TEditorLink::OpenRequest(const std::string& file, uint16_t bank, uint16_t preset,
                                                  const std::string& linkAddress)
{
    return {file, std::to_string(bank), std::to_string(preset), linkAddress};
}

std::vector<std::string> TEditorLink::CloseRequest(const std::string& file)
{
    return {file, "close"};
}

std::optional<size_t> TEditorLink::BlockSize(uint32_t msg, uint32_t wParam) const
{
    // Three outcomes: a size to read, zero for a message whose parameters say everything, and
    // nullopt for a message to ignore. Handle reads no shared memory for the last two.
    switch (msg) {
    case WM_EDITOR_SETSF2:
        return Lo(wParam) == kFileNameBlock ? std::optional<size_t>(kFileNameBlock) : std::nullopt;
    case WM_EDITOR_INITWAVEDATA:
    case WM_EDITOR_MOREWAVEDATA:
        // A wave block is always read at its full 4096 bytes, even when the last one carries fewer
        // samples.
        return kWaveBlock;
    case WM_EDITOR_SMPLDATA:
        return wParam == kSampleHeaderBlock ? std::optional<size_t>(kSampleHeaderBlock) : std::nullopt;
    case WM_EDITOR_SPLITDATA:
        // The size also tells the two forms apart: 9 bytes carry one generator, 181 carry a whole
        // split. SplitData relies on this.
        return wParam == kSplitGenBlock || wParam == kSplitBlock ? std::optional<size_t>(wParam)
                                                                 : std::nullopt;
    case WM_EDITOR_LAYERGEN:
        return wParam == kLayerGenBlock ? std::optional<size_t>(kLayerGenBlock) : std::nullopt;
    case WM_EDITOR_INSTRDATA:
    case WM_EDITOR_PRESETDATA:
        // Only the outer limits are tested here; whether the contents fit is found while the
        // handler parses them.
        return wParam >= 4 && wParam <= kMaxVariableBlock ? std::optional<size_t>(wParam) : std::nullopt;
    case WM_EDITOR_RENAME:
        return kNameBlock;
    case WM_EDITOR_DELSMPL:
    case WM_EDITOR_DELINSTR:
    case WM_EDITOR_DELPRESET:
    case WM_EDITOR_RENUMPRESET:
        return 0;
    default:
        return std::nullopt;
    }
}

int32_t TEditorLink::Handle(uint32_t msg, uint32_t wParam, uint32_t lParam)
{
    const std::optional<size_t> size = BlockSize(msg, wParam);
    if (!size) return 0;
    Notice n{msg, wParam, lParam, {}};
    if (*size > 0) {
        // The block is read before the choice between applying and queueing, so a queued notice
        // owns the data that was current when it arrived.
        std::optional<std::vector<uint8_t>> block = blocks_.Read(*size);
        if (!block) {
            host_.Log(song::Fmt("Notice %u: the shared block cannot be read", msg));
            return 0;
        }
        n.block = std::move(*block);
    }
    // The test for an empty queue keeps the order: when the engine has stopped but ApplyPending
    // has not run yet, a new notice must wait behind the older ones.
    if (!host_.EnginePlaying() && pending_.empty()) return Apply(n);

    // Kept until the engine has ended; the transfer's answers follow what will happen.
    int32_t result = 0;
    // These tests mirror those of InitWaveData, which runs only later, so the two must be changed
    // together.
    if (msg == WM_EDITOR_INITWAVEDATA) {
        const bool valid = QuilletSf2 && Hi(wParam) < QuilletSf2->AllSamples.size() && Lo(wParam) > 0 &&
                           lParam > 0 && lParam <= kMaxTransferSamples;
        pendingTransferOpen_ = valid;
        pendingBlocks_ = Lo(wParam);
        result = valid ? 1 : 0;
    } else if (msg == WM_EDITOR_MOREWAVEDATA && pendingTransferOpen_) {
        // The last block is recognised by its number: with 3 blocks announced, wParam 3 ends the
        // transfer and a further block is answered with 0.
        if (wParam == pendingBlocks_) pendingTransferOpen_ = false;
        result = 1;
    }
    pending_.push_back(std::move(n));
    return result;
}

void TEditorLink::ApplyPending()
{
    if (host_.EnginePlaying()) return;
    while (!pending_.empty()) {
        // The notice leaves the queue before it is applied, so a host call that comes back into
        // the link does not find it a second time.
        Notice n = std::move(pending_.front());
        pending_.pop_front();
        // The result is dropped because the editor already had its answer from Handle.
        Apply(n);
    }
}

int32_t TEditorLink::Apply(const Notice& n)
{
    // SETSF2 goes before the null test because it is the notice that can link a bank in the first
    // place.
    if (n.msg == WM_EDITOR_SETSF2) return SetSf2(n);
    // The handlers below dereference QuilletSf2 without a test of their own and depend on this
    // line.
    if (!QuilletSf2) return 0;
    TSf2Riff& bank = *QuilletSf2;
    switch (n.msg) {
    case WM_EDITOR_INITWAVEDATA:
        return InitWaveData(n);
    case WM_EDITOR_MOREWAVEDATA:
        return MoreWaveData(n);
    case WM_EDITOR_SMPLDATA:
        return SampleData(n);
    case WM_EDITOR_SPLITDATA:
        return SplitData(n);
    case WM_EDITOR_INSTRDATA:
        return InstrumentData(n);
    case WM_EDITOR_LAYERGEN:
        return LayerGen(n);
    case WM_EDITOR_PRESETDATA:
        return PresetData(n);
    case WM_EDITOR_DELSMPL:
        host_.Log(song::Fmt("DELSMPL: %d/%d", int(n.wParam), bank.NumWavSamples()));
        transferOpen_ = false; // the indexes move
        banks::DeleteSample1(bank, Lo(n.wParam));
        Changed(true);
        return 0;
    case WM_EDITOR_DELINSTR:
        host_.Log(song::Fmt("DELINSTR: %d/%d", int(n.wParam), bank.numInsts));
        banks::DeleteInstrument(bank, Lo(n.wParam));
        Changed(true);
        return 0;
    case WM_EDITOR_DELPRESET: {
        host_.Log(song::Fmt("DELPRESET: %d:%d", Hi(n.wParam), Lo(n.wParam)));
        // The numbers must be taken before the delete, while the tracks' pointers are still valid.
        // A track that used the deleted preset ends with a null one.
        const auto refs = RememberPresets();
        banks::DeletePreset(bank, Hi(n.wParam), Lo(n.wParam));
        ResolvePresets(refs);
        Changed(true);
        return 0;
    }
    case WM_EDITOR_RENUMPRESET: {
        const uint8_t oldBank = uint8_t(Hi(n.wParam)), oldPreset = uint8_t(Lo(n.wParam));
        // The first match is renumbered in place. Remember and resolve would not help here, since
        // a lookup by the old numbers would no longer find the preset.
        for (RPresetData& p : bank.Presets)
            if (p.Bank == oldBank && p.Preset == oldPreset) {
                p.Bank = uint8_t(Hi(n.lParam));
                p.Preset = uint8_t(Lo(n.lParam));
                p.Changed = true;
                bank.FillPHDR();
                Changed(false);
                break;
            }
        return 0;
    }
    case WM_EDITOR_RENAME:
        return Rename(n);
    default:
        return 0;
    }
}

void TEditorLink::Changed(bool repaint, bool presetColumn)
{
    // The flag is set even when no repaint is asked for; presetColumn counts only together with
    // repaint.
    if (QuilletSf2) QuilletSf2->FChanged = true;
    if (repaint) host_.Repaint(presetColumn);
}

int32_t TEditorLink::SetSf2(const Notice& n)
{
    const std::optional<std::string> name = ReadShortString(n.block, kFileNameBlock - 1);
    if (!name) return 0;
    const int action = Lo(n.lParam);
    host_.Log(song::Fmt("SETSF2: %d %s", action, name->c_str()));
    // This name stands for no file, so every action is ignored for it, after the log line.
    if (*name == "empty") return 0;
    switch (action) {
    case 0: // the editor's changes were not saved
        if (QuilletSf2 && host_.AskRestoreOriginal()) ReopenLinked();
        break;
    case 1:
        // If the bank cannot be opened, the previous link stays as it was.
        if (auto bank = host_.OpenBank(*name)) QuilletSf2 = std::move(bank);
        break;
    case 2:
        if (QuilletSf2) ReopenLinked();
        break;
    default:
        break;
    }
    return 0;
}

void TEditorLink::ReopenLinked()
{
    // Both callers have tested QuilletSf2. The order matters: remember, reopen, resolve, as the
    // old preset pointers cannot be relied on once the bank is read again.
    const auto refs = RememberPresets();
    transferOpen_ = false;
    QuilletSf2->Reopen();
    ResolvePresets(refs);
    // Repaint is called directly and not through Changed, which would mark the freshly read bank
    // as modified.
    host_.Repaint(false);
}

int32_t TEditorLink::InitWaveData(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    // wParam 0x00020003 means sample 2 in three blocks; lParam is the total number of samples.
    const uint16_t index = Hi(n.wParam), blocks = Lo(n.wParam);
    if (index >= bank.AllSamples.size()) return 0;
    // The limit is tested before the buffer is allocated from the announced count.
    if (blocks == 0 || n.lParam == 0 || n.lParam > kMaxTransferSamples) {
        host_.Log(song::Fmt("INIT WAVEDATA refused: %u samples in %u blocks", n.lParam, unsigned(blocks)));
        return 0;
    }
    banks::RSampleData& s = bank.AllSamples[index];
    s.Wave.Clear();
    // The buffer gets its full length at once, filled with silence, so the blocks only overwrite
    // it and a part that never arrives stays silent.
    s.Wave.Publish(std::vector<int16_t>(n.lParam, 0));
    transferOpen_ = true;
    sdix_ = index;
    numSamples_ = n.lParam;
    numBlocks_ = blocks;
    written_ = 0;
    host_.Log(song::Fmt("INIT WAVEDATA: %d, %d, %d", int(index), int(n.lParam), int(blocks)));
    Changed(true);
    return 1;
}

int32_t TEditorLink::MoreWaveData(const Notice& n)
{
    if (!transferOpen_) return 0;
    TSf2Riff& bank = *QuilletSf2;
    host_.Log(song::Fmt("MORE WAVEDATA: %d, %d", int(n.wParam), int(n.lParam)));
    // SETSF2 can put another bank in place between two blocks, so both the index and the wave's
    // length are tested again for each block.
    if (sdix_ >= bank.AllSamples.size()) {
        transferOpen_ = false;
        return 0;
    }
    const std::span<int16_t> wave = bank.AllSamples[sdix_].Wave.Edit();
    if (wave.size() != numSamples_) {
        transferOpen_ = false;
        return 0;
    }
    // Of 5000 samples the blocks bring 2048, 2048 and 904. written_ never passes numSamples_, so
    // the subtraction cannot wrap.
    const uint32_t count = std::min({n.lParam, kWaveBlockSamples, numSamples_ - written_});
    for (uint32_t i = 0; i < count; ++i)
        wave[written_ + i] = int16_t(uint16_t(n.block[2 * i] | n.block[2 * i + 1] << 8));
    // The place in the wave comes from what was written so far, not from the block number, so
    // blocks have to arrive in order.
    written_ += count;
    if (n.wParam == numBlocks_) transferOpen_ = false;
    return 1;
}

int32_t TEditorLink::SampleData(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    Reader r(n.block);
    // The declarators are evaluated from left to right, so the reads follow the block's layout.
    // The sample takes 55 bytes and its linked partner 49, together the 104 of the header block.
    const uint32_t length = r.U32(), loopStart = r.U32(), loopEnd = r.U32(), rate = r.U32();
    const uint16_t index = r.U16(), link = r.U16();
    const int8_t correction = int8_t(r.U8());
    const int16_t type = r.I16();
    const uint8_t key = r.U8();
    const std::optional<std::string> name = r.Name();
    const uint32_t lLength = r.U32(), lLoopStart = r.U32(), lLoopEnd = r.U32();
    r.I16(); // the linked sample's index: the link names it
    const int16_t lLink = r.I16(), lType = r.I16();
    const std::optional<std::string> lName = r.Name();
    if (!r.Ok() || !name || !lName) {
        host_.Log("SMPLDATA: a name is longer than its field");
        return 0;
    }
    banks::RSampleData* s = nullptr;
    if (index < bank.AllSamples.size()) {
        s = &bank.AllSamples[index];
    } else {
        // Any index past the end appends one sample, so the new sample's own Indx is used for the
        // log and not the index sent.
        s = banks::AppendSample(bank);
        if (!s) return 0;
    }
    s->NumSamples = length;
    s->Startloop = loopStart;
    s->Endloop = loopEnd;
    s->SampleRate = rate;
    s->SampleLink = link;
    s->Correction = correction;
    s->SampleType = uint16_t(type);
    s->OriginalKey = key;
    s->Name = *name;
    const uint16_t newIndex = s->Indx;
    // In the SoundFont format types 2 and 4 are the right and left halves of a stereo pair. The
    // partner is updated only if it is already in the bank, and its rate, key and correction stay
    // untouched.
    if (link != banks::NoSampleLink && (type == 2 || type == 4) && link < bank.AllSamples.size()) {
        // Taken after a possible append, since adding a sample may move the others.
        banks::RSampleData& linked = bank.AllSamples[link];
        linked.NumSamples = lLength;
        linked.Startloop = lLoopStart;
        linked.Endloop = lLoopEnd;
        linked.SampleLink = uint16_t(lLink);
        linked.SampleType = uint16_t(lType);
        linked.Name = *lName;
    }
    host_.Log(song::Fmt("SMPLDATA: %d = %s", int(newIndex), name->c_str()));
    Changed(true);
    return 0;
}

int32_t TEditorLink::SplitData(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    Reader r(n.block);
    const uint16_t inst = r.U16(), split = r.U16();
    const bool one = n.block.size() == kSplitGenBlock;
    if (inst < InstrumentCount(bank) && split < bank.INSTEX[inst].InstDat.SplitIGENs.size()) {
        RInstGenList& target = bank.INSTEX[inst].InstDat.SplitIGENs[split];
        bool changed = false;
        if (one) {
            const uint16_t gen = r.U16();
            const bool set = r.U8() != 0;
            const int16_t amount = r.I16();
            if (gen < banks::NumGenerators)
                changed = WriteSlot(target.Gens[gen], target.numGens, set, amount);
        } else {
            for (int g = 0; g < banks::NumGenerators; ++g) {
                const bool set = r.U8() != 0;
                const int16_t amount = r.I16();
                // The operator does not short-circuit, so every slot is written even after one has
                // changed.
                changed |= WriteSlot(target.Gens[size_t(g)], target.numGens, set, amount);
            }
        }
        // An identical block leaves the bank unmarked, because WriteSlot reports only real
        // differences.
        if (changed) bank.FChanged = true;
        host_.Log(song::Fmt("SPLITDATA: %d %d %d", int(inst), int(split), one ? 1 : 0));
    }
    host_.Repaint(false);
    return 0;
}

int32_t TEditorLink::InstrumentData(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    Reader r(n.block);
    const uint16_t index = r.U16();
    const std::optional<std::string> name = r.Name();
    // The count is compared with a quotient because a product could overflow. A split needs at
    // least 4 + 177 = 181 bytes, so 1000 bytes left allow five.
    const uint32_t count = r.U32();
    // Each split takes at least its counts and slots: a count that cannot fit is refused.
    if (!r.Ok() || !name || count > r.Left() / (4 + 3 * banks::NumGenerators) || count > 65535) {
        host_.Log("INSTRDATA: the block does not hold what it announces");
        return 0;
    }
    // The instrument is built apart from the bank, so a block that fails halfway leaves the bank
    // as it was.
    banks::RInstData inst;
    inst.Name = *name;
    for (uint32_t i = 0; i < count; ++i) {
        RInstGenList& split = inst.SplitIGENs.emplace_back();
        r.U16(); // the generator count: the slots say which are set
        const uint16_t mods = r.U16();
        split.Gens = ReadSlots(r, split.numGens);
        split.Mods = ReadMods(r, mods);
        split.numMods = uint16_t(split.Mods.size());
    }
    // The count test covered only the fixed part of each split; modulator lists can still run past
    // the end, which shows here.
    if (!r.Ok()) {
        host_.Log("INSTRDATA: the block does not hold what it announces");
        return 0;
    }
    if (inst.SplitIGENs.empty()) inst.SplitIGENs.emplace_back(); // every instrument has its global split
    inst.numSplits = uint16_t(inst.SplitIGENs.size());

    const size_t instruments = InstrumentCount(bank);
    if (index < instruments) {
        inst.Indx = index;
        bank.INSTEX[index].InstDat = std::move(inst);
        // The name is kept in two places, in InstDat and in the header entry, and both must be
        // set.
        banks::Str30Copy(bank.INSTEX[index].achInstName, *name);
    } else {
        // The highest new index is 65533, which stays clear of 65535, the value PresetData reads
        // as no instrument.
        if (instruments >= 65534 || banks::BankIsPlaying(bank)) return 0;
        // The terminal entry stays last: the new instrument takes the last real place.
        banks::sfInstEX terminal =
            bank.INSTEX.size() > instruments ? std::move(bank.INSTEX[instruments]) : banks::sfInstEX{};
        // With three real instruments INSTEX grows to five entries: the new one at 3, the terminal
        // at 4, and numInsts becomes 4. The terminal was moved out first because its old place is
        // reused.
        bank.INSTEX.resize(instruments + 2);
        banks::sfInstEX& added = bank.INSTEX[instruments];
        added = banks::sfInstEX{};
        inst.Indx = uint16_t(instruments);
        added.InstDat = std::move(inst);
        banks::Str30Copy(added.achInstName, *name);
        bank.INSTEX[instruments + 1] = std::move(terminal);
        bank.numInsts = int32_t(instruments + 1);
    }
    banks::LinkLayerInstruments(bank); // INSTEX may have moved
    Changed(true);
    return 0;
}

int32_t TEditorLink::LayerGen(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    Reader r(n.block);
    const uint8_t bankNr = r.U8(), presetNr = r.U8();
    const uint16_t layer = r.U16(), gen = r.U16();
    const bool set = r.U8() != 0;
    const int16_t amount = r.I16();
    if (gen >= banks::NumGenerators) return 0; // not a generator: the block is refused
    banks::RPresetDataPtr preset = nullptr;
    const bool found = bank.GetRPresetData(bankNr, presetNr, false, false, preset, false);
    if (found && preset && layer < preset->Layers.size()) {
        RPresetLayersData& l = preset->Layers[layer];
        if (WriteSlot(l.Gens[gen], l.numGens, set, amount)) {
            LayerFieldsFromSlots(l, bank);
            // LayerFieldsFromSlots has just cleared the layer's instrument pointer, so the link
            // must be made again before the layer is used.
            banks::LinkLayerInstruments(bank);
        }
    }
    Changed(true);
    return 0;
}

int32_t TEditorLink::PresetData(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    Reader r(n.block);
    const uint8_t bankNr = r.U8(), presetNr = r.U8();
    const std::optional<std::string> name = r.Name();
    const uint32_t count = r.U32();
    // A layer needs at least 6 + 177 = 183 bytes, three more than nothing but its slots would
    // explain: an instrument, a generator count and a modulator count come first.
    if (!r.Ok() || !name || count > r.Left() / (6 + 3 * banks::NumGenerators) || count > 65535) {
        host_.Log("PRESETDATA: the block does not hold what it announces");
        return 0;
    }
    std::vector<RPresetLayersData> layers;
    for (uint32_t i = 0; i < count; ++i) {
        RPresetLayersData& layer = layers.emplace_back();
        const uint16_t inst = r.U16();
        r.U16(); // the generator count: the slots say which are set
        const uint16_t mods = r.U16();
        layer.Gens = ReadSlots(r, layer.numGens);
        layer.Mods = ReadMods(r, mods);
        layer.numMods = uint16_t(layer.Mods.size());
        // The separate instrument field is only a fallback: a set instrument slot wins, and 65535
        // means none. The fallback becomes an ordinary slot, so it is range-checked below like the
        // others.
        if (inst != 65535 && !layer.Gens[banks::gens::instrument].IsSet) {
            layer.Gens[banks::gens::instrument] = {true, int16_t(inst)};
            ++layer.numGens;
        }
        LayerFieldsFromSlots(layer, bank);
    }
    if (!r.Ok()) {
        host_.Log("PRESETDATA: the block does not hold what it announces");
        return 0;
    }
    // Only a preset that does not exist yet is filled from the block; for an existing one the
    // parsed layers are discarded.
    if (!bank.PresetExists(bankNr, presetNr)) {
        const auto refs = RememberPresets();
        if (RPresetData* p = banks::AddPreset(bank, bankNr, presetNr)) {
            p->Name = *name;
            // Without layers in the block the new preset keeps those AddPreset gave it, which is
            // why the count is taken from p->Layers afterwards.
            if (!layers.empty()) p->Layers = std::move(layers);
            p->numLayers = uint16_t(p->Layers.size());
            banks::LinkLayerInstruments(bank);
            bank.FillPHDR();
        }
        ResolvePresets(refs);
    }
    Changed(true);
    return 0;
}

int32_t TEditorLink::Rename(const Notice& n)
{
    TSf2Riff& bank = *QuilletSf2;
    const std::optional<std::string> name = ReadShortString(n.block, kNameBlock - 1);
    if (!name) return 0;
    // lParam 0x00010004 names instrument 4. For presets the index is not used; wParam carries bank
    // and preset number instead.
    const uint16_t kind = Hi(n.lParam), index = Lo(n.lParam);
    switch (kind) {
    case 0:
        if (index >= bank.AllSamples.size()) return 0;
        bank.AllSamples[index].Name = *name;
        Changed(true);
        break;
    case 1:
        if (index >= bank.INSTEX.size()) return 0;
        bank.INSTEX[index].InstDat.Name = *name;
        banks::Str30Copy(bank.INSTEX[index].achInstName, *name);
        Changed(true);
        break;
    case 2:
        for (RPresetData& p : bank.Presets)
            if (p.Bank == uint8_t(Hi(n.wParam)) && p.Preset == uint8_t(Lo(n.wParam))) {
                p.Name = *name;
                p.Changed = true;
                bank.FillPHDR();
                // The second argument asks for the preset column too, since it is a preset's name
                // that changed.
                Changed(true, true);
                break;
            }
        break;
    default:
        break;
    }
    return 0;
}

std::vector<TEditorLink::PresetRef> TEditorLink::RememberPresets() const
{
    std::vector<PresetRef> refs;
    if (!QuilletSf2) return refs;
    // Track numbers start at 1, and the smaller limit keeps the loop within MaxTracks.
    for (int t = 1; t <= std::min(song::NumTracks, song::MaxTracks); ++t) {
        const auto& progs = song::Tracks[t].Progs;
        for (size_t i = 0; i < progs.size(); ++i)
            if (progs[i].Sf2 == QuilletSf2 && progs[i].PPreset)
                refs.push_back({t, i, progs[i].PPreset->Bank, progs[i].PPreset->Preset});
    }
    return refs;
}

void TEditorLink::ResolvePresets(const std::vector<PresetRef>& refs)
{
    for (const PresetRef& ref : refs) {
        auto& progs = song::Tracks[ref.track].Progs;
        // An entry may be gone from the track by now; its reference is skipped.
        if (ref.prog >= progs.size()) continue;
        banks::RPresetDataPtr preset = nullptr;
        const bool found = QuilletSf2->GetRPresetData(ref.bank, ref.preset, false, false, preset, false);
        // A preset that is no longer found becomes null, so no track keeps a pointer to a removed
        // one.
        progs[ref.prog].PPreset = found ? preset : nullptr;
    }
}

} // namespace shell
