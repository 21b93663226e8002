// TSf2Riff: construction by file type, re-reading, and the format table.
#include "banks/Sf2Riff.h"

#include "banks/DlsReader.h"
#include "banks/GigaReader.h"
#include "banks/GroupFile.h"
#include "banks/GusReader.h"
#include "banks/Patch404Reader.h"
#include "banks/ReaderSupport.h"
#include "banks/SfArk.h"
#include "banks/SfzReader.h"
#include "banks/WavBank.h"
#include "platform/FileAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace banks {

namespace {

// Readers of the other formats plug in here: a row with a nil reader has no reader built yet and
// its files are refused like an unknown format. The SoundFont row is read by the bank itself.
const std::vector<TBankFormat> formatTable = {
    {".sf2", ftSf2, nullptr, true},      {".wav", ftWav, ReadWavBank, false}, {".sfgrp", ftGroup, ReadGroupFile, true},
    {".sfark", ftSfArk, ReadSfArkBank, false}, {".dls", ftDls, ReadDlsBank, true},  {".gig", ftGiga, ReadGigaBank, true},
    {".404", ft404, Read404Bank, false},     {".pat", ftGus, ReadGusBank, false}, {".sfz", ftSfz, ReadSFZFile, true},
};

} // namespace

TBankOptions& BankOptions()
{
    static TBankOptions options;
    return options;
}

const std::vector<TBankFormat>& BankFormats()
{
    return formatTable;
}

const TBankFormat* FindBankFormatByExtension(std::string_view lowerExt)
{
    for (const auto& f : formatTable)
        if (lowerExt == f.Extension) return &f;
    return nullptr;
}

const TBankFormat* FindBankFormatByType(uint8_t fileType)
{
    for (const auto& f : formatTable)
        if (f.FileType == fileType) return &f;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

TSf2Riff::TSf2Riff() = default;

TSf2Riff::TSf2Riff(const std::string& aFileName, bool aRomAlarm, bool justOpen, INoticeSink* notices)
    : RomAlarm(aRomAlarm), notices_(notices)
{
    try {
        CreateFromFile(aFileName, justOpen);
    } catch (const std::exception& e) {
        // A bad file never escapes as an exception: the bank is simply unreadable.
        LogLine(std::string("Reading ") + aFileName + " failed: " + e.what());
        ClearContent();
        FileType = ftUnreadable;
    }
}

std::shared_ptr<TSf2Riff> TSf2Riff::Create(const std::string& aFileName, bool aRomAlarm, bool justOpen,
                                           INoticeSink* notices)
{
    return std::make_shared<TSf2Riff>(aFileName, aRomAlarm, justOpen, notices);
}

TSf2Riff::~TSf2Riff()
{
    if (auto hook = BankClosingHook()) hook(*this);
}

void TSf2Riff::CreateFromFile(std::string fileName, bool justOpen)
{
    Updated = false;
    UseCount = 0;
    AllSamples.clear();
    std::string ext = LowerExtension(fileName);
    if (ext.empty()) {
        fileName += ".sf2";
        ext = ".sf2";
    }
    FileName = fileName;

    const TBankFormat* format = FindBankFormatByExtension(ext);
    if (!format || (format->FileType != ftSf2 && !format->Reader)) {
        Notices().Notice(TNoticeKind::Error, "Unknown file format: " + FileName);
        FileType = ftUnreadable;
        return;
    }
    // A name that is there but cannot be read (a folder, pipe, device, link loop, no permission)
    // is refused with its reason; a missing file is the readers' and the pool's to handle.
    struct stat st
    {
    };
    if (::lstat(fileName.c_str(), &st) == 0)
        if (const std::string why = platform::InputProblem(fileName); !why.empty()) {
            Notices().Notice(TNoticeKind::Error, FileName + ": " + why);
            FileType = ftUnreadable;
            return;
        }
    RunReader(format->FileType, fileName);
    // A failed SoundFont, DLS or GIGA read ends construction at once.
    const bool endsAtOnce =
        format->FileType == ftSf2 || format->FileType == ftDls || format->FileType == ftGiga;
    if (FileType == ftUnreadable && endsAtOnce) return;

    if (!justOpen && (FileType == ftSf2 || FileType == ftSfArk || FileType == ftDls)) BuildPresets();
    if (justOpen && FileType >= ftGiga) FillPHDR();
    StampFileAge();
}

// Runs the reader of a file type on a name and settles FileType by the format's rule; false when
// the read failed.
bool TSf2Riff::RunReader(uint8_t fileType, const std::string& name)
{
    if (fileType == ftSf2) {
        ReadSf2File(name);
        return FileType != ftUnreadable;
    }
    const TBankFormat* format = FindBankFormatByType(fileType);
    if (!format || !format->Reader) {
        FileType = ftUnreadable;
        return false;
    }
    int result = format->Reader(name, *this);
    if (result == 0 && FileType != ftUnreadable) {
        FileType = fileType;
        if (fileType == ftGiga) SampleFPos = 0;
        return true;
    }
    if (format->FailureIsUnreadable) {
        FileType = ftUnreadable;
    } else {
        // A failed read of these formats leaves an empty bank of the type, with nothing half-read.
        ClearContent();
        FileType = fileType;
    }
    return false;
}

void TSf2Riff::ClearContent()
{
    {
        // waves that still show the old file's values keep its mapping themselves
        const std::lock_guard lock(sampleMappingLock_);
        sampleMapping_.reset();
        sampleMappingFailed_ = false;
    }
    numPresets = 0;
    numInsts = 0;
    Presets.clear();
    INSTEX.clear();
    SHDR.clear();
    PHDR.clear();
    IGEN.clear();
    PGEN.clear();
    PBAG.clear();
    PMOD.clear();
    IBAG.clear();
    IMOD.clear();
    AllSamples.clear();
    WavFmts.clear();
    SampleChunkSize = 0;
    SampleFPos = 0;
}

void TSf2Riff::Reopen()
{
    const uint8_t type = FileType;
    ClearContent();
    if (type == ftUnreadable) return;
    if (type == ftSfArk) {
        // FileName of an sfArk bank names the extracted SoundFont.
        ReadSf2File(FileName);
        if (FileType != ftUnreadable) FileType = ftSfArk;
    } else {
        RunReader(type, FileName);
    }
    if (FileType == ftSf2 || FileType == ftSfArk || FileType == ftDls) BuildPresets();
    StampFileAge();
    Updated = true;
}

void TSf2Riff::StampFileAge()
{
    std::error_code ec;
    auto t = std::filesystem::last_write_time(FileName, ec);
    FileAge0 = ec ? std::filesystem::file_time_type{} : t;
}

void TSf2Riff::FillPHDR()
{
    PHDR.clear();
    const int n = std::min<int>(numPresets, static_cast<int>(Presets.size()));
    for (int i = 0; i < std::max(n, 0); ++i) {
        sfPresetHeader h{};
        Str30Copy(h.achPresetName, Presets[static_cast<size_t>(i)].Name);
        h.wPreset = Presets[static_cast<size_t>(i)].Preset;
        h.wBank = Presets[static_cast<size_t>(i)].Bank;
        PHDR.push_back(h);
    }
}

namespace {
std::atomic<TBankClosingHook> closingHook{nullptr};
std::atomic<TBusyHook> busyHook{nullptr};
} // namespace

TBusyHook BusyHook()
{
    return busyHook.load(std::memory_order_acquire);
}
void SetBusyHook(TBusyHook hook)
{
    busyHook.store(hook, std::memory_order_release);
}

TBankClosingHook BankClosingHook()
{
    return closingHook.load(std::memory_order_acquire);
}
void SetBankClosingHook(TBankClosingHook hook)
{
    closingHook.store(hook, std::memory_order_release);
}

} // namespace banks
