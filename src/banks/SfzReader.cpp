// SFZ reader: sections of opcodes turned into SoundFont generators of one instrument.
#include "banks/SfzReader.h"

#include "banks/ReaderSupport.h"
#include "platform/DynLib.h"
#include "platform/FileAccess.h"
#include "platform/Paths.h"
#include "song/Common.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace banks {

namespace {

// 64 MiB, handed to ReadWholeFile as the limit for the SFZ text.
constexpr std::size_t MaxSfzFileBytes = 64u << 20;
// A decoded Ogg sample never grows beyond this many 16-bit values (about 25 minutes of stereo).
constexpr std::size_t MaxOggValues = std::size_t{1} << 27;
// 1 GiB of compressed data. DecodeOgg holds the whole file in memory, and at this size each stream
// offset also fits the long that cbTell returns, even where long has 32 bits.
constexpr std::size_t MaxOggFileBytes = std::size_t{1} << 30;

// ---- values ----

std::optional<int32_t> ParseInt(std::string_view s)
{
    int32_t v = 0;
    // from_chars takes a minus sign but no plus sign, so "+5" needs its sign removed to read as 5.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole text and fit 32 bits: "12.5", "12a", "" and "3000000000" all
    // give nullopt.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

// A decimal is not rounded here: IntOr("3.5", 0) gives 0, not 3.
int32_t IntOr(std::string_view s, int32_t def) { return ParseInt(s).value_or(def); }

// A decimal with '.' or ',' as separator; a leading separator reads as "0.".
std::optional<double> ParseDecimal(std::string_view s)
{
    std::string t(s);
    // from_chars knows '.' alone as separator, whatever the locale, so ",5" becomes ".5" and then
    // "0.5".
    std::replace(t.begin(), t.end(), ',', '.');
    if (!t.empty() && t.front() == '.')
        t.insert(t.begin(), '0');
    if (!t.empty() && t.front() == '+')
        t.erase(t.begin());
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars also accepts "inf" and "nan". They are refused here because callers do arithmetic
    // on the value and cast it to an integer.
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

const std::array<std::string, 128>& NoteNames()
{
    // Built at the first call, then shared. The position in the array is the key number: 0 is
    // "c-1", 60 is "c4", 127 is "g9". There are sharps but no flats, and the letters are lower
    // case.
    static const std::array<std::string, 128> names = [] {
        static constexpr const char* notes[] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
        std::array<std::string, 128> n;
        // For k = 61, 61 % 12 = 1 picks "c#" and 61 / 12 - 1 = 4 gives the octave, so the name is
        // "c#4".
        for (int k = 0; k < 128; ++k)
            n[static_cast<std::size_t>(k)] = std::string(notes[k % 12]) + std::to_string(k / 12 - 1);
        return n;
    }();
    return names;
}

// ---- opcodes ----

enum class Op {
    Key, PitchKeycenter, Lokey, Hikey, Lovel, Hivel, Tune, Pan, AmpegDelay, AmpegAttack, AmpegHold, AmpegDecay,
    AmpegRelease, AmpegVel2Attack, AmpegSustain, AmpVeltrack, Transpose, FilType, Cutoff, Resonance, LoopStart,
    LoopEnd, LoopMode, Volume, AmplfoDelay, AmplfoFreq, AmplfoDepth, PitchKeytrack, Offset, FilVeltrack, EgDelay,
    EgAttack, EgHold, EgDecay, EgSustain, EgRelease, PitchegDepth, FilegDepth, FilegVel2Attack, PitchlfoDelay,
    PitchlfoFreq, PitchlfoDepth, Group, SeqLength, SeqPosition,
};

// Opcode names in lower case; the text must be lowered before the lookup. The pitcheg_ and fileg_
// times share values because a SoundFont split has a single modulation envelope for pitch and
// filter, so of two such opcodes the later one counts. "group" and "off_by" likewise both set the
// exclusive class.
const std::unordered_map<std::string_view, Op>& Opcodes()
{
    static const std::unordered_map<std::string_view, Op> table = {
        {"key", Op::Key},
        {"pitch_keycenter", Op::PitchKeycenter},
        {"lokey", Op::Lokey},
        {"hikey", Op::Hikey},
        {"lovel", Op::Lovel},
        {"hivel", Op::Hivel},
        {"tune", Op::Tune},
        {"pan", Op::Pan},
        {"ampeg_delay", Op::AmpegDelay},
        {"ampeg_attack", Op::AmpegAttack},
        {"ampeg_hold", Op::AmpegHold},
        {"ampeg_decay", Op::AmpegDecay},
        {"ampeg_release", Op::AmpegRelease},
        {"ampeg_vel2attack", Op::AmpegVel2Attack},
        {"ampeg_sustain", Op::AmpegSustain},
        {"amp_veltrack", Op::AmpVeltrack},
        {"transpose", Op::Transpose},
        {"fil_type", Op::FilType},
        {"cutoff", Op::Cutoff},
        {"resonance", Op::Resonance},
        {"loop_start", Op::LoopStart},
        {"loop_end", Op::LoopEnd},
        {"loop_mode", Op::LoopMode},
        {"volume", Op::Volume},
        {"amplfo_delay", Op::AmplfoDelay},
        {"amplfo_freq", Op::AmplfoFreq},
        {"amplfo_depth", Op::AmplfoDepth},
        {"pitch_keytrack", Op::PitchKeytrack},
        {"offset", Op::Offset},
        {"fil_veltrack", Op::FilVeltrack},
        {"pitcheg_delay", Op::EgDelay},
        {"fileg_delay", Op::EgDelay},
        {"pitcheg_attack", Op::EgAttack},
        {"fileg_attack", Op::EgAttack},
        {"pitcheg_hold", Op::EgHold},
        {"fileg_hold", Op::EgHold},
        {"pitcheg_decay", Op::EgDecay},
        {"fileg_decay", Op::EgDecay},
        {"pitcheg_sustain", Op::EgSustain},
        {"fileg_sustain", Op::EgSustain},
        {"pitcheg_release", Op::EgRelease},
        {"fileg_release", Op::EgRelease},
        {"pitcheg_depth", Op::PitchegDepth},
        {"fileg_depth", Op::FilegDepth},
        {"fileg_vel2attack", Op::FilegVel2Attack},
        {"pitchlfo_delay", Op::PitchlfoDelay},
        {"pitchlfo_freq", Op::PitchlfoFreq},
        {"pitchlfo_depth", Op::PitchlfoDepth},
        {"group", Op::Group},
        {"off_by", Op::Group},
        {"seq_length", Op::SeqLength},
        {"seq_position", Op::SeqPosition},
    };
    return table;
}

// The clamp rule: the generator's default is not stored; anything else is clamped and stored.
void SetIgen(RInstGenList& split, int gen, double value)
{
    const TGeneratorLimit& lim = GeneratorLimits[static_cast<std::size_t>(gen)];
    // Casting a double beyond the int32_t range is undefined, so the value is brought within a
    // billion either way before the cast below. ClampGenerator then applies the generator's own
    // limits.
    const double v = std::clamp(value, -1.0e9, 1.0e9);
    if (v == lim.Default)
        return;
    split.Gens[static_cast<std::size_t>(gen)] = {true, ClampGenerator(gen, static_cast<int32_t>(v))};
    ++split.numGens;
}

// ---- text ----

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// None stands both for a line without a header and for the state before the first header; Other is
// a well-formed header with an unknown name.
enum class Header { None, Effect, Control, Group, Region, Other };

// The header a line starts with; "<name>" headers this reader does not know start a section whose
// opcodes are ignored.
Header HeaderOf(std::string_view lowered, std::size_t& headerLength)
{
    // The text must already be lowered. headerLength is written only when a header is found:
    // "<region>key=60" gives Region and 8, so the caller goes on at "key=60".
    static constexpr std::pair<std::string_view, Header> known[] = {
        {"<effect>", Header::Effect}, {"<control>", Header::Control}, {"<group>", Header::Group},
        {"<region>", Header::Region}};
    for (auto [text, header] : known)
        if (StartsWith(lowered, text)) {
            headerLength = text.size();
            return header;
        }
    if (!lowered.empty() && lowered.front() == '<') {
        const auto close = lowered.find('>');
        // "<curve>" closes at 6 and gives Other with length 7. "<>" is refused by close > 1, and a
        // name with a blank, '=' or '<' in it is taken as ordinary text.
        if (close != std::string_view::npos && close > 1 &&
            lowered.substr(1, close - 1).find_first_of(" \t=<") == std::string_view::npos) {
            headerLength = close + 1;
            return Header::Other;
        }
    }
    return Header::None;
}

// Tokens split at blanks and '=' outside double-quoted parts; empty tokens dropped.
std::vector<std::string> Tokens(std::string_view text)
{
    // "key=60 pan=-20" gives key, 60, pan, -20. Names and values are told apart by their position
    // alone, which is why Apply walks the list in pairs.
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        // The quote mark switches the mode and is also kept in the token. After an unclosed quote
        // the rest of the text becomes one token.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (IsBlank(c) || c == '=' || c == '\r' || c == '\n')) {
            if (!current.empty())
                out.push_back(std::move(current));
            // The string may just have been moved from, so clear() brings it back to a known empty
            // state.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// Cuts "sample=<name>.wav" (or ".ogg") out of a section's text; returns the name in its own
// letter case, empty when the section names no sample.
std::string CutSample(std::string& text)
{
    // Sample names may hold blanks and '=', which Tokens would split, so the name is cut out
    // first. Positions found in the lowered copy are used on the original text; this relies on
    // lowering keeping the length. From "key=60 sample=My Piano.WAV pan=10" the name "My
    // Piano.WAV" is returned and the two opcodes stay.
    const std::string lowered = LowerAscii(text);
    const auto start = lowered.find("sample=");
    if (start == std::string::npos)
        return {};
    // 7 is the length of "sample=".
    const auto nameStart = start + 7;
    auto end = lowered.find(".wav", nameStart);
    if (end == std::string::npos)
        end = lowered.find(".ogg", nameStart);
    // Without a known extension there is no telling where the name ends, so the text is left as it
    // was.
    if (end == std::string::npos)
        return {};
    // Moves past the extension: ".wav" and ".ogg" both have 4 characters.
    end += 4;
    std::string name = text.substr(nameStart, end - nameStart);
    text.erase(start, end - start);
    return name;
}

// Cuts "default_path=..." out of a control section's text; the folder runs to its last separator.
std::optional<std::string> CutDefaultPath(std::string& text)
{
    const std::string lowered = LowerAscii(text);
    const auto start = lowered.find("default_path=");
    if (start == std::string::npos)
        return std::nullopt;
    const std::string rest = text.substr(start + 13);
    const auto lastSeparator = rest.find_last_of("\\/");
    // Without a separator the folder is empty. That differs from nullopt: an empty folder replaces
    // the earlier default path, nullopt keeps it.
    const std::size_t keep = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    text.erase(start, 13 + keep);
    return rest.substr(0, keep);
}

// A sample name shortened to 19 characters: blanks, then '_', then '-' removed while it is still
// too long; finally the first 7 and the last 12 characters are kept.
std::string ShortSampleName(std::string name)
{
    // Characters are removed from the end backwards, and the length is tested before each removal.
    // "Grand Piano C4 forte" has 20 characters, so it loses just its last blank and becomes "Grand
    // Piano C4forte".
    for (char drop : {' ', '_', '-'}) {
        for (std::size_t i = name.size(); i-- > 0 && name.size() > 19;)
            if (name[i] == drop)
                name.erase(i, 1);
    }
    // 7 + 12 = 19, which leaves room for the closing zero in the 20-byte name field of a
    // SoundFont.
    if (name.size() > 19)
        name = name.substr(0, 7) + name.substr(name.size() - 12);
    return name;
}

bool IsAbsolutePath(std::string_view p)
{
    // Both separators count, and so does a drive letter as in "C:\Samples", because SFZ files
    // written on Windows are read on other systems too. LocateSample puts no folder in front of
    // such a path.
    return (!p.empty() && (p.front() == '/' || p.front() == '\\')) ||
           (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])));
}

// ---- Ogg Vorbis samples ----

struct MemoryStream
{
    // Not owned: the string must outlive the OggVorbis_File that reads through it. pos stays
    // between 0 and data->size(); cbRead subtracts the two without a check and relies on that.
    const std::string* data;
    std::size_t pos = 0;
};

// Follows the fread contract that vorbisfile expects: the result counts items, not bytes, and 0
// means the end.
size_t cbRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* s = static_cast<MemoryStream*>(source);
    if (size == 0)
        return 0;
    // Whole items only. With 10 bytes left, size 4 and count 5, two items fit, so 8 bytes are
    // copied and 2 is returned. Dividing first also avoids an overflow in count * size.
    const std::size_t want = std::min(count, (s->data->size() - s->pos) / size) * size;
    std::memcpy(ptr, s->data->data() + s->pos, want);
    s->pos += want;
    return want / size;
}

// Follows fseek: 0 on success, -1 on failure with the position unchanged.
int cbSeek(void* source, ogg_int64_t offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(source);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(s->pos)
                                                                      : static_cast<int64_t>(s->data->size());
    const int64_t target = base + offset;
    // A target equal to the size is allowed, since vorbisfile seeks to the end to learn the length
    // of the stream.
    if (target < 0 || target > static_cast<int64_t>(s->data->size()))
        return -1;
    s->pos = static_cast<std::size_t>(target);
    return 0;
}

// The buffer belongs to DecodeOgg, so there is nothing to release.
int cbClose(void*) { return 0; }

long cbTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->pos); }

// Entry points looked up at run time. Taking the types from the header by decltype keeps them in
// step with it without linking to the library. They may be called only while vorbisLib_ is loaded.
struct VorbisFileCalls
{
    decltype(&ov_open_callbacks) open = nullptr;
    decltype(&ov_info) info = nullptr;
    decltype(&ov_read) read = nullptr;
    decltype(&ov_clear) clear = nullptr;
};

// Filled by DecodeOgg. The size of Values counts both channels: one second of stereo at 44100 Hz
// is 88200 values.
struct DecodedSample
{
    std::vector<int16_t> Values; // interleaved
    uint32_t SampleRate = 0;
    int Channels = 0;
};

// Outcome of one Ogg sample.
enum class OggResult { Ok, NoLibrary, Failed };

} // namespace

// ---------------------------------------------------------------------------------------------

class SfzParser
{
public:
    // The bank is held by reference and must outlive the parser. INSTEX[0] must already exist with
    // its global split, because Split() indexes into it from the first opcode on.
    SfzParser(TSf2Riff& bank, const std::string& sfzPath)
        : bank_(bank), sfzFolder_(std::filesystem::path(sfzPath).parent_path().string())
    {
    }
    ~SfzParser() { vorbisLib_.Unload(); }

    void Parse(std::string_view text);
    // One warning naming the SFZ file and each sample that cannot be played; its regions stay
    // silent, the rest of the instrument plays.
    void ReportSampleProblems(const std::string& sfzPath);

private:
    void Section(Header header, std::string text);
    void Region(std::string text, const std::string& ownSample);
    void Apply(const std::vector<std::string>& tokens);
    void Parameter(std::string_view name, std::string_view value);
    int ResolveSample(const std::string& sampleName);
    std::string LocateSample(const std::string& sampleName) const;
    void MeasureWav(const std::string& path, RSampleData& s, TsampleFile& f);
    OggResult DecodeOgg(const std::string& path, DecodedSample& out);
    bool LoadVorbisFile();
    // The split is kept as an index because emplace_back in Region may move the vector's elements.
    // Index 0, the global split, is current until the first region is added.
    RInstGenList& Split() { return inst().SplitIGENs[static_cast<std::size_t>(currentSplit_)]; }
    RInstData& inst() { return bank_.INSTEX[0].InstDat; }
    // Null until a region has resolved a sample. The pointer does not survive growth of
    // AllSamples, so it is fetched anew for each opcode.
    RSampleData* CurrentSample()
    {
        return currentSample_ < 0 ? nullptr : &bank_.AllSamples[static_cast<std::size_t>(currentSample_)];
    }

    TSf2Riff& bank_;
    std::string sfzFolder_;
    // Put in front of sample names as plain text, with no separator added; CutDefaultPath
    // therefore keeps the closing one.
    std::string defaultPath_;
    std::string filterType_ = "lpf_2p"; // kept across sections
    // Used by regions that name no sample. Each group header replaces it, also with an empty name.
    std::string groupSample_;
    // The opcodes of the last group, not applied on their own but put before the text of each
    // region that follows.
    std::string groupText_;
    std::string carry_; // an unpaired last token, handed to the next section
    int currentSplit_ = 0;
    int currentSample_ = -1;
    // True when the last ResolveSample added the sample instead of finding it. Only then may
    // opcodes change its root key and loop, since other splits may already share an older one.
    bool sampleIsNew_ = false;
    // Set after the first failed load, so the library is not tried again and its notice is not
    // repeated for each Ogg sample.
    bool oggLibsMissing_ = false;
    platform::DynLib vorbisLib_;
    VorbisFileCalls ov_;
    std::vector<std::string> sampleProblems_; // "file: reason"
};

void SfzParser::ReportSampleProblems(const std::string& sfzPath)
{
    if (sampleProblems_.empty()) return;
    // With 13 problems the box lists ten and ends with "... and 3 more", which keeps it readable
    // for a bank whose sample folder is missing.
    constexpr std::size_t kNamed = 10;
    std::string text = sfzPath + ": samples that cannot be played (their regions stay silent):";
    for (std::size_t i = 0; i < sampleProblems_.size() && i < kNamed; ++i)
        text += "\r\n" + sampleProblems_[i];
    if (sampleProblems_.size() > kNamed)
        text += "\r\n... and " + std::to_string(sampleProblems_.size() - kNamed) + " more";
    bank_.Notices().Notice(TNoticeKind::Warning, text);
}

void SfzParser::Parse(std::string_view text)
{
    Header header = Header::None;
    std::string sectionText;
    // A section is handled once its text is complete. Text before the first header belongs to no
    // section and is dropped.
    auto flush = [&] {
        if (header != Header::None)
            Section(header, std::move(sectionText));
        sectionText.clear();
    };
    std::size_t pos = 0;
    // At pos == size one last empty line is read and skipped; pos then becomes size + 1 and the
    // loop ends. Thus a last line without a line feed is read like the others.
    while (pos <= text.size()) {
        auto eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimLeft(line);
        // No opcode fits in one character, so such lines are skipped along with empty ones and
        // comment lines.
        if (line.size() < 2 || StartsWith(line, "//"))
            continue;
        // The lowered copy serves to recognise the header. The section keeps the original letters,
        // which sample names need on file systems that tell case apart.
        const std::string lowered = LowerAscii(line);
        std::size_t headerLength = 0;
        const Header next = HeaderOf(lowered, headerLength);
        if (next != Header::None) {
            flush();
            header = next;
            sectionText = std::string(line.substr(headerLength));
        } else if (header != Header::None) {
            // The blank keeps the last token of one line apart from the first of the next:
            // "key=60" and "pan=10" must not join into "key=60pan=10".
            sectionText += ' ';
            sectionText += line;
        }
    }
    // No header follows the last section, so it is handed over here.
    flush();
}

void SfzParser::Section(Header header, std::string text)
{
    // The carried token goes to the next section of whatever kind; if that section is ignored, the
    // token goes with it.
    if (!carry_.empty()) {
        text = carry_ + " " + text;
        carry_.clear();
    }
    switch (header) {
    case Header::Effect:
    case Header::Other:
    case Header::None:
        return;
    case Header::Control: {
        // A later default_path replaces this one and affects only samples resolved after it.
        if (auto path = CutDefaultPath(text))
            defaultPath_ = *path;
        // These opcodes go to the split that is current at this point, which is the global one
        // until a region has been added.
        Apply(Tokens(LowerAscii(text)));
        return;
    }
    case Header::Group: {
        groupSample_ = CutSample(text);
        groupText_ = text;
        return;
    }
    case Header::Region: {
        // The region's text comes after the group's, so for an opcode in both the region has the
        // last word: pan=10 in the group and pan=-20 in the region set the generator to 50 and
        // then to -100.
        const std::string own = CutSample(text);
        Region(groupText_ + " " + text, own);
        return;
    }
    }
}

void SfzParser::Region(std::string text, const std::string& ownSample)
{
    // Group and region text together, so a trigger given in the group holds for its regions as
    // well. Each early return below comes before ResolveSample and so adds neither a sample nor a
    // split.
    const std::string lowered = LowerAscii(text);
    if (lowered.find("trigger=release") != std::string::npos)
        return;
    const std::string& sample = ownSample.empty() ? groupSample_ : ownSample;
    if (sample.empty())
        return;
    if (inst().SplitIGENs.size() >= 32767) // splits are counted in 16 bits
        return;
    // Must run before Apply: it sets currentSample_ and sampleIsNew_, on which the key and loop
    // opcodes depend.
    const int sampleIndex = ResolveSample(sample);
    RInstGenList& split = inst().SplitIGENs.emplace_back();
    currentSplit_ = static_cast<int>(inst().SplitIGENs.size()) - 1;
    // Both ranges start at full width, and the opcodes applied afterwards narrow them.
    SetGen(split, gens::keyRange, PackRange(0, 127));
    SetGen(split, gens::velRange, PackRange(0, 127));
    SetGen(split, gens::sampleID, static_cast<int16_t>(sampleIndex));
    // The lowered text is used because opcode names, note names and values such as
    // "loop_continuous" are compared in lower case.
    Apply(Tokens(lowered));
}

void SfzParser::Apply(const std::vector<std::string>& tokens)
{
    std::size_t i = 0;
    for (; i + 1 < tokens.size(); i += 2)
        Parameter(tokens[i], tokens[i + 1]);
    // An odd count leaves a name without a value: key, 60, pan applies key=60 and carries "pan"
    // over.
    if (i < tokens.size()) {
        LogLine("More data = " + tokens[i]);
        carry_ = tokens[i];
    }
}

void SfzParser::Parameter(std::string_view name, std::string_view value)
{
    // An unknown opcode is passed over together with its value, so the pairs after it stay
    // aligned.
    const auto found = Opcodes().find(name);
    if (found == Opcodes().end())
        return;
    RInstGenList& split = Split();
    RSampleData* sample = CurrentSample();
    const bool newSample = sample && sampleIsNew_;
    // Decimal opcodes with a value that is not a number are skipped.
    auto decimal = [&](auto&& use) {
        if (auto v = ParseDecimal(value))
            use(*v);
    };
    // Values in seconds become timecents, the logarithmic unit of SoundFont envelope and LFO
    // times.
    auto timecents = [&](int gen) { decimal([&](double s) { SetIgen(split, gen, SecondsToTimecents(s)); }); };
    auto absCents = [&](int gen) {
        decimal([&](double hz) {
            // The conversion takes a logarithm, so zero and negative frequencies are skipped.
            if (hz > 0)
                SetIgen(split, gen, HzToAbsCents(hz));
        });
    };
    // Changes one end of a range and keeps the other. An unset slot counts as 0 to 127: lokey=40
    // gives 40 to 127, and hikey=50 then makes it 40 to 50. numGens goes up only when the slot was
    // unset.
    auto setRange = [&](int gen, std::optional<uint8_t> lo, std::optional<uint8_t> hi) {
        TGenSlot& slot = split.Gens[static_cast<std::size_t>(gen)];
        const int16_t current = slot.IsSet ? slot.Amount : PackRange(0, 127);
        slot.Amount = PackRange(lo.value_or(RangeLo(current)), hi.value_or(RangeHi(current)));
        if (!slot.IsSet) {
            slot.IsSet = true;
            ++split.numGens;
        }
    };
    // Used for velocities as well as keys. SfzKeyNumber returns 0 to 255, so the cast loses
    // nothing.
    auto keyValue = [&] { return static_cast<uint8_t>(SfzKeyNumber(value)); };

    switch (found->second) {
    case Op::Key: {
        // One key serves as range and as root. The first region with a file and key=60 sets that
        // sample's OriginalKey to 60; a later region with the same file and key=62 leaves the
        // sample alone and overrides the root to 62 in its own split.
        const uint8_t key = keyValue();
        setRange(gens::keyRange, key, key);
        if (newSample)
            sample->OriginalKey = key;
        else if (sample && key != sample->OriginalKey)
            SetIgen(split, gens::overridingRootKey, key);
        break;
    }
    case Op::PitchKeycenter: {
        const uint8_t key = keyValue();
        if (newSample)
            sample->OriginalKey = key;
        // Also stored in the split when the sample is new, because a "key" opcode further on may
        // still change OriginalKey. With pitch_keycenter=60 key=48 the sample ends at 48 while the
        // split keeps 60, and the split's value takes precedence.
        SetIgen(split, gens::overridingRootKey, key);
        break;
    }
    case Op::Lokey: setRange(gens::keyRange, keyValue(), std::nullopt); break;
    case Op::Hikey: setRange(gens::keyRange, std::nullopt, keyValue()); break;
    case Op::Lovel: setRange(gens::velRange, keyValue(), std::nullopt); break;
    case Op::Hivel: setRange(gens::velRange, std::nullopt, keyValue()); break;
    case Op::Tune: SetIgen(split, gens::fineTune, IntOr(value, 0)); break;
    // SFZ pan runs from -100 to 100, the SoundFont generator from -500 to 500 in tenths of a
    // percent: -20 becomes -100.
    case Op::Pan: decimal([&](double v) { SetIgen(split, gens::pan, std::nearbyint(v * 5)); }); break;
    case Op::AmpegDelay: timecents(gens::delayVolEnv); break;
    case Op::AmpegAttack: timecents(gens::attackVolEnv); break;
    case Op::AmpegHold: timecents(gens::holdVolEnv); break;
    case Op::AmpegDecay: timecents(gens::decayVolEnv); break;
    case Op::AmpegRelease: timecents(gens::releaseVolEnv); break;
    // SoundFont gives generator 18 no meaning. Here it carries the effect of velocity on the
    // attack time, and unused19 does the same for the modulation envelope.
    case Op::AmpegVel2Attack: timecents(gens::unused18); break;
    case Op::AmpegSustain:
        // A percentage of full level becomes an attenuation in centibels: 50 gives -200 *
        // log10(0.5), rounded to 60, and 100 gives 0. Zero has no logarithm and is skipped.
        decimal([&](double v) {
            if (v > 0)
                SetIgen(split, gens::sustainVolEnv, std::nearbyint(-200.0 * std::log10(v / 100.0)));
        });
        break;
    case Op::AmpVeltrack: SetIgen(split, gens::velocity, IntOr(value, 100)); break;
    case Op::Transpose: SetIgen(split, gens::coarseTune, IntOr(value, 0)); break;
    case Op::FilType: filterType_ = std::string(value); break;
    case Op::Cutoff:
        // SoundFont's filter is a low-pass, so a cutoff meant for another type is ignored.
        // filterType_ is read at this moment, so fil_type must come before cutoff to affect it.
        if (filterType_ == "lpf_1p" || filterType_ == "lpf_2p")
            decimal([&](double hz) {
                if (hz >= 1)
                    SetIgen(split, gens::initialFilterFc, HzToAbsCents(hz));
            });
        break;
    // Decibels to centibels: 6.5 becomes 65.
    case Op::Resonance: decimal([&](double v) { SetIgen(split, gens::initialFilterQ, std::nearbyint(v * 10)); }); break;
    case Op::LoopStart:
        // Loop points are stored in the sample, which later splits may share, so only the region
        // that brought the sample in sets them. Negative values become 0 before the cast to
        // unsigned.
        if (newSample)
            sample->Startloop = static_cast<uint32_t>(std::max(IntOr(value, 0), 0));
        break;
    case Op::LoopEnd:
        if (newSample)
            sample->Endloop = static_cast<uint32_t>(std::max(IntOr(value, 0), 0));
        break;
    case Op::LoopMode:
        // 1 loops on through the release, 3 loops until the key is released and then plays to the
        // end. Other values store nothing.
        if (value == "loop_continuous")
            SetIgen(split, gens::sampleModes, 1);
        else if (value == "loop_sustain")
            SetIgen(split, gens::sampleModes, 3);
        break;
    // The sign turns because the generator attenuates: volume=-6 gives 150. A positive volume
    // gives a negative number, which is then subject to the generator's limits.
    case Op::Volume: SetIgen(split, gens::initialAttenuation, IntOr(value, 0) * -25.0); break;
    case Op::AmplfoDelay: timecents(gens::delayModLFO); break;
    case Op::AmplfoFreq: absCents(gens::freqModLFO); break;
    // Decibels to centibels: a depth of 3 becomes 30.
    case Op::AmplfoDepth: SetIgen(split, gens::modLfoToVolume, IntOr(value, 1) * 10.0); break;
    case Op::PitchKeytrack: SetIgen(split, gens::scaleTuning, IntOr(value, 100)); break;
    case Op::Offset: SetIgen(split, gens::startAddrsOffset, IntOr(value, 0)); break;
    case Op::FilVeltrack: {
        // SoundFont has no generator for this, so it becomes a modulator from velocity to filter
        // cutoff. Its amount has 16 bits, hence the clamp before the cast.
        TDecodedModulator m;
        m.Destination = gens::initialFilterFc;
        m.SrcIndex = 2; // note-on velocity
        m.SrcCC = false;
        m.Amount = static_cast<int16_t>(std::clamp(IntOr(value, 0), -32768, 32767));
        SetSplitModulator(split, -1, m, false);
        break;
    }
    case Op::EgDelay: timecents(gens::delayModEnv); break;
    case Op::EgAttack: timecents(gens::attackModEnv); break;
    case Op::EgHold: timecents(gens::holdModEnv); break;
    case Op::EgDecay: timecents(gens::decayModEnv); break;
    case Op::EgSustain:
        // SoundFont stores how far the level falls, in tenths of a percent, where SFZ gives the
        // level that remains: 30 becomes (100 - 30) * 10 = 700.
        decimal([&](double v) { SetIgen(split, gens::sustainModEnv, std::nearbyint((100.0 - v) * 10.0)); });
        break;
    case Op::EgRelease: timecents(gens::releaseModEnv); break;
    case Op::PitchegDepth: SetIgen(split, gens::modEnvToPitch, IntOr(value, 0)); break;
    case Op::FilegDepth: SetIgen(split, gens::modEnvToFilterFc, IntOr(value, 0)); break;
    case Op::FilegVel2Attack: timecents(gens::unused19); break;
    case Op::PitchlfoDelay: timecents(gens::delayVibLFO); break;
    case Op::PitchlfoFreq: absCents(gens::freqVibLFO); break;
    case Op::PitchlfoDepth: SetIgen(split, gens::vibLfoToPitch, IntOr(value, 0)); break;
    case Op::Group: SetIgen(split, gens::exclusiveClass, IntOr(value, 0)); break;
    // Stored counting from zero in one byte: seq_length=4 is kept as 3 and seq_position=2 as 1.
    // Zero and negative values also end at 0.
    case Op::SeqLength: split.SeqLength = static_cast<uint8_t>(std::clamp(IntOr(value, 1) - 1, 0, 255)); break;
    case Op::SeqPosition: split.SeqPosition = static_cast<uint8_t>(std::clamp(IntOr(value, 1) - 1, 0, 255)); break;
    }
}

// The file a sample name stands for: default_path + name, else beside the SFZ file. Windows
// separators and names in another letter case are found; the candidate is returned when nothing is.
std::string SfzParser::LocateSample(const std::string& sampleName) const
{
    const std::string name = platform::NormalizeSeparators(defaultPath_ + sampleName);
    // The SFZ file's folder goes in front of relative names only.
    std::string candidate = IsAbsolutePath(name) ? name : (std::filesystem::path(sfzFolder_) / name).string();
    std::string found = platform::RelocatePath(candidate);
    // RelocatePath gives an empty text when it finds no match. The candidate is returned even so,
    // because ResolveSample needs a path to name in its report and to recognise the sample again.
    return found.empty() ? platform::NormalizeSeparators(candidate) : found;
}

int SfzParser::ResolveSample(const std::string& sampleName)
{
    std::string path = LocateSample(sampleName);
    bool isOgg = LowerAscii(path).find(".ogg") != std::string::npos;
    // A bank may name "x.wav" while "x.ogg" lies in its place. Dropping four characters is sound
    // because CutSample ends each name with a four-character extension. Once the Ogg library has
    // failed to load, looking for such a file would gain nothing.
    if (!platform::FileExists(path) && !oggLibsMissing_) {
        const std::string withOgg = LocateSample(sampleName.substr(0, sampleName.size() - 4) + ".ogg");
        if (platform::FileExists(withOgg)) {
            path = withOgg;
            isOgg = true;
        }
    }
    // A file used by several regions is stored once, compared by resolved path. Samples that could
    // not be read are found here too, so they are neither tried nor reported again.
    for (std::size_t i = 0; i < bank_.AllSamples.size(); ++i) {
        const RSampleData& s = bank_.AllSamples[i];
        if (s.sampleFile && s.sampleFile->sFilename == path) {
            currentSample_ = static_cast<int>(i);
            sampleIsNew_ = false;
            return currentSample_;
        }
    }

    RSampleData s;
    auto file = std::make_unique<TsampleFile>();
    file->sFilename = path;
    // The starting state, kept if nothing below can read the file. The sample is still added, so
    // the split has a valid index and simply stays silent.
    file->Ftype = TFileTypes::OFFLINE;
    s.SampleRate = 44100;
    s.SampleType = stMono;
    s.SmplSize = 2;
    if (isOgg && !oggLibsMissing_ && platform::FileExists(path)) {
        DecodedSample decoded;
        const OggResult r = DecodeOgg(path, decoded);
        if (r == OggResult::Ok) {
            const bool stereo = decoded.Channels == 2;
            file->Ftype = TFileTypes::OGG;
            file->IsStereo = stereo;
            file->SmplSize = stereo ? 4 : 2;
            // Counts values over both channels, not frames, in line with MeasureWav. It is taken
            // before Publish, since the values are moved away there.
            file->NumSmpls = static_cast<uint32_t>(decoded.Values.size());
            s.SampleRate = decoded.SampleRate;
            s.SampleType = stereo ? stStereoInterleaved : stMono;
            s.NumSamples = file->NumSmpls;
            s.Wave.Publish(std::move(decoded.Values));
        } else if (r == OggResult::Failed) {
            // NoLibrary gets no message here, because DecodeOgg has already given one.
            bank_.Notices().Notice(TNoticeKind::Error, "Reading SFZ-file: Could not convert OGG to WAV!");
        }
    } else if (!isOgg && platform::FileExists(path)) {
        MeasureWav(path, s, *file);
    }
    // Samples silent for want of the Ogg libraries were told about once, with the libraries named.
    if (file->Ftype == TFileTypes::OFFLINE && !(isOgg && oggLibsMissing_)) {
        // InputProblem may have nothing to say about a file that exists; the general reason for
        // its type then stands in.
        std::string why =
            platform::FileExists(path) ? platform::InputProblem(path) : std::string("not found");
        if (why.empty())
            why = isOgg ? "not an Ogg Vorbis file that can be decoded" : "not a WAV file that can be played";
        sampleProblems_.push_back(path + ": " + why);
    }
    // Middle C holds until a key or pitch_keycenter opcode of this region sets another root.
    s.OriginalKey = 60;
    s.SampleLink = NoSampleLink;
    s.Name = ShortSampleName(FileStem(path));
    s.Indx = static_cast<uint16_t>(bank_.AllSamples.size());
    // The pointer is empty after this move, so whatever reads or fills the file record must come
    // before it.
    s.sampleFile = std::move(file);
    bank_.AllSamples.push_back(std::move(s));
    currentSample_ = static_cast<int>(bank_.AllSamples.size()) - 1;
    sampleIsNew_ = true;
    return currentSample_;
}

// Format, rate and data of a WAV sample. Data the decoder cannot read (compressed formats, more
// than two channels, widths other than 8, 16, 24 and 32-bit float) leave the sample silent.
void SfzParser::MeasureWav(const std::string& path, RSampleData& s, TsampleFile& f)
{
    // Reads the format and the place of the data, not the data itself. Each early return leaves
    // Ftype at OFFLINE, by which ResolveSample knows that the sample cannot be played.
    song::TWaveFormatEx fmt;
    uint32_t dataSize = 0, dataPos = 0;
    if (!song::GetWaveInfo(path, fmt, dataSize, dataPos)) {
        LogLine("SFZ sample is not a readable WAV file: " + path);
        return;
    }
    // Format tag 1 is integer PCM and 3 is floating point.
    const bool pcm = fmt.wFormatTag == 1 && (fmt.wBitsPerSample == 8 || fmt.wBitsPerSample == 16 ||
                                             fmt.wBitsPerSample == 24);
    const bool flt = fmt.wFormatTag == 3 && fmt.wBitsPerSample == 32;
    if (!(pcm || flt) || (fmt.nChannels != 1 && fmt.nChannels != 2)) {
        LogLine("SFZ sample format not playable: " + path);
        return;
    }
    const uint8_t width = static_cast<uint8_t>(fmt.wBitsPerSample / 8);
    f.Ftype = TFileTypes::WAV;
    f.FPos = dataPos;
    f.SmplSize = width;
    // Counts single values over both channels, while SmplSize for stereo covers a whole frame.
    // 176400 bytes of 16-bit stereo give width 2, NumSmpls 88200 and SmplSize 4.
    f.NumSmpls = dataSize / width;
    s.SampleRate = fmt.nSamplesPerSec;
    if (fmt.nChannels == 2) {
        f.SmplSize = static_cast<uint8_t>(2 * width);
        f.IsStereo = true;
        s.SampleType = stStereoInterleaved;
    }
    s.NumSamples = f.NumSmpls;
}

bool SfzParser::LoadVorbisFile()
{
    // Loaded at the first Ogg sample and kept until the parser is destroyed.
    if (vorbisLib_.IsLoaded())
        return true;
    if (!vorbisLib_.Load("vorbisfile.dll"))
        return false;
    ov_.open = vorbisLib_.Function<decltype(ov_.open)>("ov_open_callbacks");
    ov_.info = vorbisLib_.Function<decltype(ov_.info)>("ov_info");
    ov_.read = vorbisLib_.Function<decltype(ov_.read)>("ov_read");
    ov_.clear = vorbisLib_.Function<decltype(ov_.clear)>("ov_clear");
    // All four functions or none. Unloading keeps IsLoaded() false, so a half-filled table is not
    // taken for a usable one.
    if (!ov_.open || !ov_.info || !ov_.read || !ov_.clear) {
        vorbisLib_.Unload();
        return false;
    }
    return true;
}

OggResult SfzParser::DecodeOgg(const std::string& path, DecodedSample& out)
{
    if (!LoadVorbisFile()) {
        oggLibsMissing_ = true;
        bank_.Notices().Notice(TNoticeKind::Error,
                               "Library file required for converting OGG to WAV may be missing\n"
                               "or could not be loaded: \"ogg.dll\", \"vorbis.dll\", \"vorbisfile.dll\"");
        return OggResult::NoLibrary;
    }
    std::string data;
    if (!ReadWholeFile(path, data, MaxOggFileBytes)) {
        LogLine("Could not open Ogg file.");
        return OggResult::Failed;
    }
    // data and stream must both outlive vf, which reads through them until ov_.clear.
    MemoryStream stream{&data};
    OggVorbis_File vf;
    const ov_callbacks callbacks{cbRead, cbSeek, cbClose, cbTell};
    // When opening fails there is nothing to clear, so this return differs from the one below,
    // which must call ov_.clear.
    if (ov_.open(&stream, &vf, nullptr, 0, callbacks) < 0) {
        LogLine("File does not appear to be an Ogg bitstream.");
        return OggResult::Failed;
    }
    const vorbis_info* info = ov_.info(&vf, -1);
    // -1 asks for the current link of the stream, here the first. Its channels and rate then hold
    // for the whole sample.
    if (!info || (info->channels != 1 && info->channels != 2) || info->rate <= 0) {
        ov_.clear(&vf);
        LogLine("Ogg sample has a channel layout the bank cannot play: " + path);
        return OggResult::Failed;
    }
    out.Channels = info->channels;
    out.SampleRate = static_cast<uint32_t>(info->rate);
    char block[4096];
    int bitstream = 0;
    for (;;) {
        // Asks for little-endian, 2-byte, signed values. The result is a number of bytes, 0 at the
        // end and negative for an error, and is often less than the block.
        const long got = ov_.read(&vf, block, sizeof block, 0, 2, 1, &bitstream);
        if (got == 0)
            break;
        if (got < 0)
            continue; // a hole in the data
        // A chained stream that changes its layout ends the sample.
        const vorbis_info* link = ov_.info(&vf, bitstream);
        if (!link || link->channels != out.Channels)
            break;
        // Bytes to 16-bit values: a full block of 4096 bytes holds 2048.
        const std::size_t values = static_cast<std::size_t>(got) / 2;
        // The block that would pass the limit is dropped whole; what was decoded before it is kept
        // and still counts as Ok.
        if (out.Values.size() + values > MaxOggValues) {
            LogLine("Ogg sample cut at its size limit: " + path);
            break;
        }
        const std::size_t at = out.Values.size();
        out.Values.resize(at + values);
        std::memcpy(out.Values.data() + at, block, values * 2);
    }
    ov_.clear(&vf);
    // Whole frames only.
    out.Values.resize(out.Values.size() - out.Values.size() % static_cast<std::size_t>(out.Channels));
    return OggResult::Ok;
}

// ---------------------------------------------------------------------------------------------

int SfzKeyNumber(std::string_view value)
{
    // Numbers are limited to 0 to 255, the range of the byte they are stored in, not to 127.
    if (auto n = ParseInt(value))
        return std::clamp(*n, 0, 255);
    // Otherwise a note name: "C#4" gives 61. A text that is neither, such as "db4" or "60.5",
    // gives 0.
    const std::string lowered = LowerAscii(value);
    const auto& names = NoteNames();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == lowered)
            return static_cast<int>(k);
    return 0;
}

int ReadSfzText(std::string_view text, const std::string& sfzPath, TSf2Riff& Sf2)
{
    // The bank object may hold an earlier file, so its texts, samples, instruments and presets are
    // emptied first.
    Sf2.ISNG.clear(), Sf2.INAM.clear(), Sf2.IPRD.clear(), Sf2.ISFT.clear(), Sf2.ICOP.clear();
    Sf2.IROM.clear(), Sf2.ICRD.clear(), Sf2.ICMT.clear(), Sf2.IENG.clear(), Sf2.IKEY.clear();
    Sf2.AllSamples.clear();
    Sf2.INSTEX.clear();
    // The second entry is the closing "EOI" record of a SoundFont instrument list, which is why
    // numInsts is 1 and not 2.
    Sf2.INSTEX.resize(2);
    NameInstrument(Sf2.INSTEX[0], 0, "");
    NameInstrument(Sf2.INSTEX[1], 1, "EOI");
    // Regions are appended after it, so they start at index 1. The parser needs this split to
    // exist before it begins.
    Sf2.INSTEX[0].InstDat.SplitIGENs.resize(1); // the global split
    Sf2.numInsts = 1;
    Sf2.Presets.clear();
    Sf2.Presets.resize(1);
    MakeInstrumentPreset(Sf2.Presets[0], Sf2, 0, 0, FileNameOnly(sfzPath), 0);
    Sf2.numPresets = 1;

    SfzParser parser(Sf2, sfzPath);
    try {
        parser.Parse(text);
    } catch (const std::exception& e) {
        // What was read so far stays.
        LogLine(std::string("SFZ parse ended: ") + e.what());
    }
    // Placed after the catch, so problems found before an exception are still reported.
    parser.ReportSampleProblems(sfzPath);
    RInstData& inst = Sf2.INSTEX[0].InstDat;
    // Region stops adding splits at 32767, so the count fits its 16 bits.
    inst.numSplits = static_cast<uint16_t>(inst.SplitIGENs.size());
    inst.SplitIGENs.shrink_to_fit();
    Sf2.AllSamples.shrink_to_fit();
    // Comes last because shrink_to_fit may move the splits and samples.
    LinkLayerInstruments(Sf2);
    // Also 0 when no sample could be played or parsing ended early; such trouble is told through
    // notices and the log.
    return 0;
}

// Returns -4 when the path is not a regular file, -1 when its text cannot be read, and otherwise
// the result of ReadSfzText. The bank is left untouched in the first two cases.
int ReadSFZFile(const std::string& filename, TSf2Riff& Sf2)
{
    // With an error code is_regular_file does not throw; a missing file simply gives false.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec))
        return -4;
    std::string text;
    if (!ReadWholeFile(filename, text, MaxSfzFileBytes))
        return -1;
    return ReadSfzText(text, filename, Sf2);
}

} // namespace banks
