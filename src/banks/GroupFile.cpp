// Group files: composite banks importing presets of other sound files.
#include "banks/GroupFile.h"

#include "banks/ReaderSupport.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace banks {

namespace {

constexpr const char* MelodicSection = "Bank 0";
constexpr const char* PercussionSection = "Bank 128";
constexpr int MaxRowsPerSection = 128;
constexpr const char* AbortOrIgnore = "\nIgnore and continue or Abort?";

// The group files being read on this thread, outermost first: a source found here closes a circle.
thread_local std::vector<std::string> groupFilesBeingRead;

// Gives a file one spelling, because the open banks and the circle check compare paths as strings.
// If the path cannot be resolved, it is used as given.
std::string Canonical(const std::string& path)
{
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Spaces around the number are ignored, but any other leftover character makes it unreadable.
// Negative numbers pass, so a caller that needs a range has to test it.
std::optional<int> ParseNumber(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

// Removes a matching pair, or a lone opening mark. A lone closing mark stays part of the text.
std::string Unquoted(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    if (!s.empty() && s.front() == '"')
        s.erase(s.begin());
    return s;
}

bool IsPluginPath(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    return ext == ".dll" || ext == ".so";
}

// The user's answer to a source that cannot be used: true for Abort.
bool AskAbort(TSf2Riff& bank, const std::string& text)
{
    return bank.Notices().AskAbortIgnore(text + AbortOrIgnore) == TAbortAnswer::Abort;
}

// One value split into fields: 0 the program or kit index, 1 the file, 2 the quoted name, 3 the
// source numbers as "bank:preset", 4 the volume. ReadRows lets a row through only when fields 0
// and 3 parse, and ReadRow relies on that.
struct Row
{
    bool Percussion = false;
    std::vector<std::string> Fields;
};

// Imports instruments and samples of source banks into the group bank, each once.
class Importer
{
public:
    explicit Importer(TSf2Riff& bank) : bank_(bank) {}

    // The instrument's index in the group bank, importing it first; -1 on failure.
    int Instrument(TSf2Riff& source, int instIndex)
    {
        // The key includes the source's file name, since the same index means different
        // instruments in different banks.
        const auto key = std::make_pair(source.FileName, instIndex);
        if (auto it = instruments_.find(key); it != instruments_.end())
            return it->second;
        const int index = AddNewInstrument(source, instIndex);
        // Failures are not remembered, so a later row naming the same instrument tries again.
        if (index >= 0)
            instruments_[key] = index;
        return index;
    }

    // Stereo partners point at their imported partner, or nowhere when it was not imported.
    void RelinkStereoPartners()
    {
        // Until now SampleLink still holds an index of the source bank. If samples 4 and 5 of one
        // file became 10 and 11, sample 10 links to 5, the lookup of (file, 5) finds 11, and 11 is
        // stored. Running this twice would take translated indices for source indices, so it runs
        // once, after the last import.
        for (auto& [key, index] : samples_) {
            RSampleData& s = bank_.AllSamples[static_cast<std::size_t>(index)];
            if (s.SampleLink == NoSampleLink)
                continue;
            auto partner = samples_.find({key.first, s.SampleLink});
            s.SampleLink = partner == samples_.end() ? NoSampleLink : static_cast<uint16_t>(partner->second);
        }
    }

private:
    int AddNewInstrument(TSf2Riff& source, int instIndex)
    {
        // The limit keeps a new index within int16_t, the type in which layers hold it.
        if (instIndex < 0 || instIndex >= source.numInsts ||
            static_cast<std::size_t>(instIndex) >= source.INSTEX.size() || bank_.numInsts >= 32767)
            return -1;
        const sfInstEX& from = source.INSTEX[static_cast<std::size_t>(instIndex)];
        // numInsts is also the position of the terminal record, because ReadGroupFile starts with
        // a count of 0 and one record. Inserting there pushes the terminal record back by one.
        const int index = bank_.numInsts;
        sfInstEX ex;
        std::memcpy(ex.achInstName, from.achInstName, sizeof ex.achInstName);
        ex.wInstBagNdx = 0;
        ex.InstDat.Indx = static_cast<uint16_t>(index);
        ex.InstDat.Name = NameFromField(from.achInstName, 20);
        const auto& splits = from.InstDat.SplitIGENs;
        // Split 0 is copied as it is; sample references are translated from split 1 on.
        if (!splits.empty())
            ex.InstDat.SplitIGENs.push_back(splits[0]);
        for (std::size_t i = 1; i < splits.size(); ++i) {
            // A copy, because the source bank is shared by other rows and has to keep its own
            // sample indices.
            RInstGenList split = splits[i];
            TGenSlot& sampleId = split.Gens[gens::sampleID];
            if (sampleId.IsSet) {
                // Read as unsigned, so the index handed to Sample is 0 to 65535 and cannot be
                // negative.
                const int sample = Sample(source, static_cast<uint16_t>(sampleId.Amount));
                // The half-built instrument is dropped. Samples already added stay in the bank and
                // are found again through samples_.
                if (sample < 0)
                    return -1;
                sampleId.Amount = static_cast<int16_t>(sample);
            }
            ex.InstDat.SplitIGENs.push_back(std::move(split));
        }
        // The count includes split 0.
        ex.InstDat.numSplits = static_cast<uint16_t>(ex.InstDat.SplitIGENs.size());
        // INSTEX keeps its terminal record last.
        bank_.INSTEX.insert(bank_.INSTEX.begin() + index, std::move(ex));
        ++bank_.numInsts;
        return index;
    }

    int Sample(TSf2Riff& source, int sampleIndex)
    {
        const auto key = std::make_pair(source.FileName, sampleIndex);
        if (auto it = samples_.find(key); it != samples_.end())
            return it->second;
        // Checks the upper end alone and depends on the caller for an index of at least 0. The
        // size limit keeps the new index within the signed generator amount.
        if (sampleIndex >= static_cast<int>(source.AllSamples.size()) || bank_.AllSamples.size() >= 32767)
            return -1;
        const RSampleData& from = source.AllSamples[static_cast<std::size_t>(sampleIndex)];
        RSampleData s(from);
        s.Indx = static_cast<uint16_t>(bank_.AllSamples.size());
        // The copied record holds just a position here, which means nothing without the source's
        // file, so the sample gets a description naming that file. ROM samples get none.
        if (!from.sampleFile && !from.Wave.Loaded() && !from.IsRom())
            s.sampleFile = std::make_unique<TsampleFile>(InSourceFile(source, from));
        // This is a warning and no more: the sample is still imported.
        if (!from.IsRom() && from.SampleRate == 0)
            bank_.Notices().Notice(TNoticeKind::Warning, "Bad SampleRate!");
        const int index = static_cast<int>(bank_.AllSamples.size());
        bank_.AllSamples.push_back(std::move(s));
        // Serves two purposes: the next split using this sample gets the same index, and
        // RelinkStereoPartners finds partners here.
        samples_[key] = index;
        return index;
    }

    // Where a sample stored in its bank's own file lies. Samples kept in files of their own are
    // copied with their record, samples decoded while reading (patches) with their wave.
    static TsampleFile InSourceFile(const TSf2Riff& source, const RSampleData& from)
    {
        TsampleFile f;
        const bool stereo = from.SampleType == stStereoInterleaved;
        // A range test on the enum, so it depends on the order in which the file types are
        // declared.
        const bool bytePositions = source.FileType >= ftDls && source.FileType <= ft404;
        uint8_t width = 2;
        // Sizes of 1 and 3 bytes count just for formats with byte positions; other sources are
        // taken as 16 bits.
        if (bytePositions && (from.SmplSize == 1 || from.SmplSize == 3))
            width = from.SmplSize;
        // Interleaved stereo is described by the size of a whole frame: 24 bits give 2 * 3 = 6
        // bytes.
        f.SmplSize = static_cast<uint8_t>(stereo ? 2 * width : width);
        f.IsStereo = stereo;
        f.NumSmpls = from.NumSamples;
        if (stereo && source.FileType == ftGiga)
            f.NumSmpls = 2 * from.NumSamples; // GIGA counts frames
        f.sFilename = source.FileName;
        // The samples are taken from the .sf2 file of the same name in the same folder, not from
        // the packed file itself.
        if (source.FileType == ftSfArk)
            f.sFilename = std::filesystem::path(source.FileName).replace_extension(".sf2").string();
        // Byte formats give an absolute position. Otherwise FileOfs counts 16-bit words from the
        // start of the sample data: with FileOfs 100 and SampleFPos 2000 the sample begins at byte
        // 2200.
        f.FPos = bytePositions ? from.FileOfs : from.FileOfs * 2u + source.SampleFPos;
        f.Ftype = TFileTypes::WAV;
        return f;
    }

    TSf2Riff& bank_;
    std::map<std::pair<std::string, int>, int> instruments_;
    std::map<std::pair<std::string, int>, int> samples_;
};

// Reads the rows of one group file into its bank. ReadRow is called for the rows in turn, then
// Finish once, because stereo partners can be linked only when no more samples will arrive.
class GroupReader
{
public:
    GroupReader(TSf2Riff& bank, std::string self) : bank_(bank), importer_(bank), self_(std::move(self)) {}

    // False when the user chose Abort.
    bool ReadRow(const Row& row, RPresetData& preset);
    void Finish() { importer_.RelinkStereoPartners(); }

private:
    std::shared_ptr<TSf2Riff> OpenSource(const std::string& path);
    bool ImportLayers(RPresetData& preset, const RPresetData& source, TSf2Riff& sourceBank);

    TSf2Riff& bank_;
    Importer importer_;
    std::string self_;
    // Open source banks by canonical path, so rows naming the same file share one bank. Failed
    // files are not kept and are tried again for the next row.
    std::map<std::string, std::shared_ptr<TSf2Riff>> opened_;
};

std::shared_ptr<TSf2Riff> GroupReader::OpenSource(const std::string& path)
{
    const std::string canonical = Canonical(path);
    if (auto it = opened_.find(canonical); it != opened_.end())
        return it->second;
    // The list includes the group being read now, so a group naming itself is refused as well. The
    // check comes before Create, which would otherwise start reading the same file again.
    for (const std::string& reading : groupFilesBeingRead)
        if (reading == canonical) {
            LogLine("Group file " + self_ + " refers back to " + path + ": refused");
            return nullptr;
        }
    // The source reports to the same notice sink as the group.
    auto source = TSf2Riff::Create(path, false, false, &bank_.Notices());
    if (!source || source->FileType == ftUnreadable)
        return nullptr;
    opened_[canonical] = source;
    return source;
}

bool GroupReader::ImportLayers(RPresetData& preset, const RPresetData& source, TSf2Riff& sourceBank)
{
    preset.Layers.clear();
    for (std::size_t l = 0; l < source.Layers.size(); ++l) {
        RPresetLayersData layer = source.Layers[l];
        // The copied pointer belongs to the source bank. LinkLayerInstruments sets the links once
        // all rows are in.
        layer.InstData = nullptr;
        // Layer 0, and layers without an instrument, are copied without importing anything.
        if (l > 0 && layer.InstIndex >= 0) {
            const int index = importer_.Instrument(sourceBank, layer.InstIndex);
            if (index < 0)
                return false;
            layer.InstIndex = static_cast<int16_t>(index);
            // The index is held twice, in the field and in the generator, and both have to name
            // the imported instrument.
            if (layer.Gens[gens::instrument].IsSet)
                layer.Gens[gens::instrument].Amount = static_cast<int16_t>(index);
        }
        preset.Layers.push_back(std::move(layer));
    }
    preset.numLayers = static_cast<uint16_t>(preset.Layers.size());
    return true;
}

bool GroupReader::ReadRow(const Row& row, RPresetData& preset)
{
    const auto& f = row.Fields;
    const std::string file = f.size() > 1 ? f[1] : std::string();
    const std::string entry = f.size() > 2 ? Unquoted(f[2]) : std::string();
    const std::string bankPreset = f.size() > 3 ? f[3] : std::string();
    // Dereferenced without a test because ReadRows has dropped rows whose field 0 does not parse.
    // The substr calls below depend on the same check of field 3.
    const int number = *ParseNumber(f[0]);

    preset.Owner = &bank_;
    preset.Name = CutTo(entry + " (" + FileNameOnly(file) + ")", String30Max);
    preset.Bank = row.Percussion ? 128 : 0;
    // A percussion number is a kit index from 0 to 15 and is translated to the kit's program; a
    // melodic number is the program itself.
    preset.Preset = static_cast<uint8_t>(row.Percussion ? song::PercussionSets[static_cast<std::size_t>(number)].ix
                                                        : number);
    auto source = std::make_shared<TGroupSource>();
    // Percent becomes a factor: 80 gives 0.8. A missing or unreadable volume gives 1.0.
    source->Volume = (f.size() > 4 ? ParseNumber(f[4]).value_or(100) : 100) / 100.0f;
    source->Bank = static_cast<uint16_t>(*ParseNumber(bankPreset.substr(0, 3)));
    source->Preset = static_cast<uint16_t>(*ParseNumber(bankPreset.substr(bankPreset.size() - 3)));
    // Attached before anything can fail, so a placeholder preset also keeps its source numbers and
    // volume.
    preset.GroupSource = source;

    // Turns the preset into a placeholder with one blank layer. It replaces whatever layers an
    // import that failed halfway has left.
    auto notFound = [&](bool plugin) {
        preset.Name = plugin ? CutTo("VSTI: " + file, String30Max) : std::string("NOT FOUND");
        preset.Layers.assign(1, RPresetLayersData{});
        preset.numLayers = 1;
    };
    // A plug-in is not opened as a bank. It becomes a named placeholder, and the user is not
    // asked.
    if (IsPluginPath(file)) {
        notFound(true);
        return true;
    }
    std::string path = platform::RelocatePath(file);
    if (path.empty())
        path = platform::NormalizeSeparators(file);
    auto sourceBank = OpenSource(path);
    if (!sourceBank) {
        const bool abort = AskAbort(bank_, "Could not read SoundFont \"" + file + "\".");
        notFound(false);
        // Ignore keeps the placeholder and goes on to the next row. The other two failures below
        // work the same way.
        return !abort;
    }
    // A one-preset source answers with its preset whatever numbers the row gives (single
    // instruments placed on other programs by the editor).
    RPresetDataPtr found = nullptr;
    sourceBank->GetRPresetData(source->Bank, source->Preset, false, false, found, true);
    if (!found) {
        const bool abort = AskAbort(bank_, "Could not find Program " + bankPreset + " for Preset " + preset.Name + ".");
        notFound(false);
        return !abort;
    }
    if (!ImportLayers(preset, *found, *sourceBank)) {
        const bool abort = AskAbort(bank_, "Could not read Instruments for Program " + preset.Name + ".");
        notFound(false);
        return !abort;
    }
    // Assigned only after the layers are imported, so placeholders get no source bank.
    source->Sf2 = sourceBank;
    return true;
}

// The rows of a section: keys "0", "1", ... up to the first missing one, at most 128. Rows whose
// program, kit or source numbers cannot be read are left out.
std::vector<Row> ReadRows(const platform::MemIniFile& ini, const char* section, bool percussion)
{
    std::vector<Row> rows;
    for (int k = 0; k < MaxRowsPerSection; ++k) {
        const std::string key = std::to_string(k);
        if (!ini.ValueExists(section, key))
            break;
        Row row{percussion, SplitGroupValue(ini.ReadString(section, key, ""))};
        const auto number = row.Fields.empty() ? std::nullopt : ParseNumber(row.Fields[0]);
        const int limit = percussion ? 15 : 127;
        const std::string bankPreset = row.Fields.size() > 3 ? row.Fields[3] : std::string();
        // The order matters: the length is tested before substr(size - 3), which would throw on a
        // shorter text.
        const bool numbersOk = number && *number >= 0 && *number <= limit && bankPreset.size() >= 3 &&
                               ParseNumber(bankPreset.substr(0, 3)) &&
                               ParseNumber(bankPreset.substr(bankPreset.size() - 3));
        if (!numbersOk) {
            LogLine(std::string("Group file row ") + section + " " + key + " left out: unreadable numbers");
            // A bad row is passed over, while a missing key above ends the section.
            continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Characters that would make a row read back as something else.
bool StorableInRow(const std::string& text, bool quoted)
{
    // A line break would end the entry's line in the file.
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    // Inside quotes a "|" is plain text to SplitGroupValue, so a name may contain it, but a quote
    // mark would end the quoted part early. A file path is stored without quotes and may contain
    // neither.
    return quoted ? text.find('"') == std::string::npos : text.find_first_of("|\"") == std::string::npos;
}

} // namespace

// Splits at "|" outside quotes and leaves the quote marks in the fields:
// 005|a.sf2|"A|B"|000:012|80 gives five fields, the third being "A|B" with its quotes.
std::vector<std::string> SplitGroupValue(std::string_view value)
{
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (char c : value) {
        if (c == '"')
            quoted = !quoted;
        if (c == '|' && !quoted) {
            // Empty fields are dropped, which moves later fields forward. An empty name written as
            // "" still counts as a field because of its quotes.
            if (!current.empty())
                fields.push_back(std::move(current));
            // Needed after the move, which leaves the string with unspecified content.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        fields.push_back(std::move(current));
    return fields;
}

// Returns -4 when the name is not a regular file, otherwise 0, even after Abort or when neither
// section exists.
int ReadGroupFile(const std::string& fileName, TSf2Riff& bank)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return -4;
    const platform::MemIniFile ini(fileName);
    // A file with something in it but no section of its own (random bytes) is named; an empty
    // one is a new group file.
    if (!ini.SectionExists(MelodicSection) && !ini.SectionExists(PercussionSection) &&
        std::filesystem::file_size(fileName, ec) > 0)
        bank.Notices().Notice(TNoticeKind::Warning, fileName + ": not a group file (it has no [" +
                                                        std::string(MelodicSection) + "] or [" +
                                                        std::string(PercussionSection) + "] section)");
    // Melodic rows come first, then percussion; the presets keep this order.
    std::vector<Row> rows = ReadRows(ini, MelodicSection, false);
    std::vector<Row> percussion = ReadRows(ini, PercussionSection, true);
    rows.insert(rows.end(), std::make_move_iterator(percussion.begin()), std::make_move_iterator(percussion.end()));

    bank.INAM = FileNameOnly(fileName);
    bank.numInsts = 0;
    bank.INSTEX.assign(1, sfInstEX{}); // the terminal record
    bank.AllSamples.clear();
    bank.Presets.clear();
    bank.Presets.resize(rows.size());
    bank.numPresets = static_cast<int32_t>(rows.size());

    // Has to happen before the first source is opened, and in the same canonical form that
    // OpenSource compares.
    groupFilesBeingRead.push_back(Canonical(fileName));
    struct PopOnExit
    {
        // Runs on every way out, exceptions included, so a failed read leaves no stale entry that
        // would refuse this file later.
        ~PopOnExit() { groupFilesBeingRead.pop_back(); }
    } pop;
    {
        GroupReader reader(bank, fileName);
        std::size_t read = 0;
        for (; read < rows.size(); ++read)
            if (!reader.ReadRow(rows[read], bank.Presets[read])) {
                // The row that was aborted counts too, since ReadRow has already made it a
                // placeholder: Abort at the third row keeps three presets.
                ++read;
                break;
            }
        // Runs after Abort as well, because the samples imported so far still carry source
        // indices.
        reader.Finish();
        // Abort keeps the presets read so far.
        bank.Presets.resize(read);
        bank.numPresets = static_cast<int32_t>(read);
    }
    // Comes last, when no further insertion can move the records in INSTEX.
    LinkLayerInstruments(bank);
    return 0;
}

// Starts from the file's present content, replaces the two bank sections and saves with
// UpdateFile. False means that saving failed, and the user has been told.
bool WriteGroupFile(const std::string& fileName, const std::vector<TGroupRow>& melodic,
                    const std::vector<TGroupRow>& percussion, INoticeSink& notices)
{
    platform::MemIniFile ini(fileName);
    auto writeSection = [&](const char* section, const std::vector<TGroupRow>& rows) {
        ini.EraseSection(section);
        // Counts the rows written, not r.Number: the readers stop at the first missing key, so the
        // keys must have no gaps. For the same reason it advances only after a successful write.
        int key = 0;
        for (const TGroupRow& r : rows) {
            if (r.File.empty())
                continue;
            // A stored value goes back unchanged. One containing a line break is rebuilt from the
            // row's fields instead.
            if (!r.Stored.empty() && r.Stored.find_first_of("\r\n") == std::string::npos) {
                if (ini.WriteString(section, std::to_string(key), r.Stored))
                    ++key;
                continue;
            }
            if (!StorableInRow(r.File, false) || !StorableInRow(r.Name, true)) {
                LogLine("Group file row not saved, its file or name cannot be stored: " + r.File);
                continue;
            }
            char numbers[64];
            // The zero padding is part of the format, because readers cut out the first and last
            // three characters: bank 0, preset 5 becomes "000:005".
            std::snprintf(numbers, sizeof numbers, "%.3d:%.3d", r.Bank, r.Preset);
            char number[16];
            std::snprintf(number, sizeof number, "%.3d", r.Number);
            const std::string value = std::string(number) + "|" + r.File + "|\"" + r.Name + "\"|" + numbers + "|" +
                                      std::to_string(r.Volume);
            if (ini.WriteString(section, std::to_string(key), value))
                ++key;
        }
    };
    writeSection(MelodicSection, melodic);
    writeSection(PercussionSection, percussion);
    if (!ini.UpdateFile()) {
        notices.Notice(TNoticeKind::Error, "Could not write to Group file - access forbidden");
        return false;
    }
    return true;
}

} // namespace banks
