// Undo histories of the tracks. Every step is a whole copy of a track's events. The newest steps
// stay plain arrays (an undo then only swaps vectors); once all plain copies together pass the
// budget, the oldest are packed (times as deltas, numbers as varints: a quarter of the size or
// less), and once packed copies pass theirs, the oldest go to files in the private temporary
// folder. A step is never dropped to make room.
#include "platform/Log.h"
#include "platform/TempDir.h"
#include "song/TrackTable.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

namespace song {

namespace {

// Bookkeeping shared by the histories of all tracks. The step pointers do not own: each step
// enters itself and takes itself out, and the byte totals must change together with the maps.
struct UndoRegistry
{
    UndoBudget budget;
    std::map<uint64_t, UndoStep*> plain, packed; // by age, oldest first
    size_t plainBytes = 0, packedBytes = 0, filed = 0;
    // Serials only grow and a step keeps its own through every form, so begin() of either map is
    // its oldest step.
    uint64_t nextSerial = 1;
    void (*probe)(size_t) = nullptr;
};

// Never destroyed: the track table's histories may be released after other statics at exit.
UndoRegistry& Registry()
{
    static auto* registry = new UndoRegistry;
    return *registry;
}

// Called ahead of large allocations, so a probe that throws std::bad_alloc takes the same path as
// a real shortage.
void Probe(size_t bytes)
{
    if (auto* probe = Registry().probe) probe(bytes);
}

// ---- Packed form ----------------------------------------------------------------------------

enum : uint8_t { fSelected = 1, fKeyIsDown = 2, fNoNoteOff = 4, fGroup = 8 };

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small negative numbers also become short varints. The
// right shift spreads the sign over all bits, and the xor then flips them for negatives.
uint64_t ZigZag(int64_t v)
{
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t UnZigZag(uint64_t v)
{
    // The low bit selects the flip: 3 gives 1 ^ -1 = -2.
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02.
void PutVar(std::vector<uint8_t>& out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Per event: time delta, five fixed bytes, length, note-off distance if there is one, Pointr, and
// the group pointer if set. Unpack reads the same sequence, so both must change together.
std::vector<uint8_t> Pack(const TArrData& events)
{
    std::vector<uint8_t> out;
    Probe(events.size() * 12);
    // Twelve bytes per event is only an estimate; the vector grows when events need more.
    out.reserve(events.size() * 12);
    int64_t prevWhen = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const TrackDataRec& e = events[i];
        // Computed in 64 bits, so the difference of two distant times cannot overflow, and a step
        // back in time is simply a negative delta.
        PutVar(out, ZigZag(int64_t{e.When} - prevWhen));
        prevWhen = e.When;
        const uint8_t flags = (e.Selected ? fSelected : 0) | (e.KeyIsDown ? fKeyIsDown : 0) |
                              (e.NoteOffEvent == NoNoteOff ? fNoNoteOff : 0) | (e.GroupData ? fGroup : 0);
        const uint8_t head[5] = {static_cast<uint8_t>(e.Chnl), e.Vel, e.Note, e.Ctrl, flags};
        out.insert(out.end(), head, head + 5);
        PutVar(out, ZigZag(e.NLength));
        // Stored relative to the event's own index: event 1000 with its note-off at 1003 stores 3,
        // which takes one byte where 1003 would take two.
        if (!(flags & fNoNoteOff)) PutVar(out, ZigZag(int64_t{e.NoteOffEvent} - static_cast<int64_t>(i)));
        // Tempo shares this storage, so tempo metas are covered as well.
        PutVar(out, ZigZag(e.Pointr));
        if (flags & fGroup) {
            // The pointer value itself is stored, not the group it points to, so the bytes mean
            // something only within this run of the program.
            uint8_t ptr[sizeof(PNoteGroupData)];
            std::memcpy(ptr, &e.GroupData, sizeof ptr);
            out.insert(out.end(), ptr, ptr + sizeof ptr);
        }
    }
    // The budget counts the vector's size, so leftover reserved space would go uncounted.
    out.shrink_to_fit();
    return out;
}

// A bounds-checked cursor over packed bytes it does not own; a read that would pass the end
// returns false.
class Reader
{
  public:
    explicit Reader(const std::vector<uint8_t>& in) : p_(in.data()), end_(in.data() + in.size()) {}
    bool Var(uint64_t& v)
    {
        v = 0;
        // Reads at most ten bytes, enough for 64 bits; a number cut off by the end of the data
        // fails.
        for (int shift = 0; shift < 64 && p_ < end_; shift += 7) {
            const uint8_t b = *p_++;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Bytes(uint8_t* to, size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n) return false;
        std::memcpy(to, p_, n);
        p_ += n;
        return true;
    }
    bool AtEnd() const { return p_ == end_; }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Decodes into a local array and swaps it in only at the very end, so any failure leaves `out` as
// it was.
bool Unpack(const std::vector<uint8_t>& in, size_t count, TArrData& out)
{
    Probe(count * sizeof(TrackDataRec));
    // The records start with their defaults, so a note-off index or group pointer absent from the
    // data already reads as none.
    TArrData events(count);
    Reader r(in);
    int64_t when = 0;
    for (size_t i = 0; i < count; ++i) {
        TrackDataRec& e = events[i];
        uint64_t v = 0;
        uint8_t head[5];
        if (!r.Var(v) || !r.Bytes(head, 5)) return false;
        when += UnZigZag(v);
        e.When = static_cast<int32_t>(when);
        e.Chnl = static_cast<int8_t>(head[0]);
        e.Vel = head[1];
        e.Note = head[2];
        e.Ctrl = head[3];
        e.Selected = head[4] & fSelected;
        e.KeyIsDown = head[4] & fKeyIsDown;
        if (!r.Var(v)) return false;
        e.NLength = static_cast<int32_t>(UnZigZag(v));
        if (!(head[4] & fNoNoteOff)) {
            if (!r.Var(v)) return false;
            e.NoteOffEvent = static_cast<uint32_t>(UnZigZag(v) + static_cast<int64_t>(i));
        }
        if (!r.Var(v)) return false;
        e.Pointr = static_cast<int32_t>(UnZigZag(v));
        if (head[4] & fGroup) {
            uint8_t ptr[sizeof(PNoteGroupData)];
            if (!r.Bytes(ptr, sizeof ptr)) return false;
            std::memcpy(&e.GroupData, ptr, sizeof ptr);
        }
    }
    // Bytes left over mean that the data and the count do not belong together.
    if (!r.AtEnd()) return false;
    out.swap(events);
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered data and can fail itself, so its result counts too; it runs even
    // after a short write.
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        Probe(static_cast<size_t>(size));
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

} // namespace

// One stored copy, which moves only from plain to packed to filed. bytes_ is what the step is
// charged in its current form, and the registry holds its address, hence no copying.
class UndoStep
{
  public:
    // plain_ is declared before count_, so it is already filled when its size is taken.
    explicit UndoStep(TArrData events) : plain_(std::move(events)), count_(plain_.size())
    {
        UndoRegistry& r = Registry();
        serial_ = r.nextSerial++;
        bytes_ = count_ * sizeof(TrackDataRec);
        r.plain[serial_] = this;
        r.plainBytes += bytes_;
    }
    ~UndoStep() { Unregister(); }
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

    // The events of the step; `take` moves them out of a plain step that nothing else shares.
    bool Read(TArrData& out, bool take)
    {
        try {
            switch (form_) {
            case Form::Plain:
                // Taking leaves the caller's old array in plain_ while count_ stays, so the step
                // must be discarded afterwards, as Pop does.
                if (take) {
                    out.swap(plain_);
                } else {
                    Probe(bytes_);
                    out = plain_;
                }
                return true;
            case Form::Packed:
                return Unpack(packed_, count_, out);
            case Form::Filed: {
                std::vector<uint8_t> bytes;
                if (!ReadFile(file_, bytes)) {
                    platform::DebugLine("Undo: cannot read " + file_);
                    return false;
                }
                return Unpack(bytes, count_, out);
            }
            }
        } catch (const std::bad_alloc&) {
        }
        return false;
    }

    bool Pack()
    {
        if (form_ != Form::Plain) return false;
        try {
            // Packing comes first, so running out of memory here leaves the step plain and
            // registered. Unregister then has to run before form_ and bytes_ change, because it
            // uses both to undo the old charge.
            std::vector<uint8_t> packed = song::Pack(plain_);
            Unregister();
            packed_.swap(packed);
            // Swapping with an empty temporary releases the memory; clear() would keep the
            // capacity.
            TArrData().swap(plain_);
            form_ = Form::Packed;
            bytes_ = packed_.size();
            UndoRegistry& r = Registry();
            r.packed[serial_] = this;
            r.packedBytes += bytes_;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    bool Spill()
    {
        if (form_ != Form::Packed) return false;
        std::string path;
        try {
            path = platform::MakeTempFile(".undo");
        } catch (...) {
        }
        // The packed bytes are released only after the file is completely written, so a failed
        // write leaves the step packed and readable.
        if (path.empty() || !WriteFile(path, packed_)) {
            if (!path.empty()) std::remove(path.c_str());
            platform::DebugLine("Undo: cannot write a step to the temporary folder");
            return false;
        }
        Unregister();
        std::vector<uint8_t>().swap(packed_);
        file_ = std::move(path);
        form_ = Form::Filed;
        bytes_ = 0;
        ++Registry().filed;
        return true;
    }

  private:
    enum class Form { Plain, Packed, Filed };

    // Harmless when repeated: a total is reduced only if the erase found the step, and a filed
    // step forgets its path after the first call.
    void Unregister()
    {
        UndoRegistry& r = Registry();
        switch (form_) {
        case Form::Plain:
            if (r.plain.erase(serial_)) r.plainBytes -= bytes_;
            break;
        case Form::Packed:
            if (r.packed.erase(serial_)) r.packedBytes -= bytes_;
            break;
        case Form::Filed:
            if (!file_.empty()) {
                --r.filed;
                if (platform::IsInsidePrivateTemp(file_)) std::remove(file_.c_str());
                file_.clear();
            }
            break;
        }
    }

    Form form_ = Form::Plain;
    TArrData plain_;
    std::vector<uint8_t> packed_;
    std::string file_;
    size_t count_ = 0;
    size_t bytes_ = 0;
    uint64_t serial_ = 0;
};

namespace {

// Packs and files the oldest steps until the budgets hold again; the newest step stays plain.
void KeepBudget(const UndoStep* newest)
{
    UndoRegistry& r = Registry();
    // With a budget of 100 and steps of 60 and 50, the total of 110 packs the older one and leaves
    // 50. A newest step that alone exceeds the budget stays plain, and a failed pack ends the
    // loop, which would otherwise retry the same step forever.
    while (r.plainBytes > r.budget.plainBytes && !r.plain.empty()) {
        UndoStep* oldest = r.plain.begin()->second;
        if (oldest == newest || !oldest->Pack()) break;
    }
    // Runs second because the packing above adds to packedBytes.
    while (r.packedBytes > r.budget.packedBytes && !r.packed.empty())
        if (!r.packed.begin()->second->Spill()) break;
}

} // namespace

bool TUndoData::Push(const TArrData& events)
{
    try {
        Probe((steps_.size() + 1) * sizeof(steps_[0]));
        // Growing the list first means push_back needs no memory of its own, and a failure in any
        // step here leaves the history as it was.
        steps_.reserve(steps_.size() + 1);
        Probe(events.size() * sizeof(TrackDataRec));
        TArrData copy(events);
        steps_.push_back(std::make_shared<UndoStep>(std::move(copy)));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Runs once the step is stored; failing to meet the budget does not make the push fail.
    KeepBudget(steps_.back().get());
    return true;
}

bool TUndoData::Pop(TArrData& events)
{
    if (steps_.empty()) return false;
    TArrData restored;
    // A use count of 1 means no copied history shares the step, so its array may be moved out;
    // otherwise it is copied. Reading into a local keeps `events` and the history unchanged on
    // failure.
    if (!steps_.back()->Read(restored, steps_.back().use_count() == 1)) return false;
    events.swap(restored);
    steps_.pop_back();
    return true;
}

void TUndoData::DropLast()
{
    // Dropping the last reference destroys the step, which takes its charge and its file with it.
    if (!steps_.empty()) steps_.pop_back();
}

void SetUndoBudget(const UndoBudget& budget)
{
    Registry().budget = budget;
    // A lower budget takes effect at once; with null no step is exempt, so even the newest may be
    // packed.
    KeepBudget(nullptr);
}

UndoBudget GetUndoBudget()
{
    return Registry().budget;
}

UndoUsage CurrentUndoUsage()
{
    const UndoRegistry& r = Registry();
    // The values are positional and must follow the field order of UndoUsage.
    return {r.plainBytes, r.packedBytes, r.plain.size(), r.packed.size(), r.filed};
}

void SetUndoAllocProbe(void (*probe)(size_t bytes))
{
    Registry().probe = probe;
}

} // namespace song
