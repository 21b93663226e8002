/*
 * Turns INI text into parts (one per header as it stands in the text) and sections (the parts that
 * share a name), edits them in memory and joins them into text again. MemIniFile owns one such
 * document and converts strings to and from numbers around it; its typed writes all pass through
 * the virtual WriteString. IniFile overrides the changing calls so that each one is followed by a
 * write to disk, and takes in outside changes first, except when clearing. Lookups use folded
 * names and indices into the parts, so deleted lines and erased parts are marked dead, not
 * removed.
 */
#include "platform/IniFile.h"

#include "platform/FileReplace.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

// Counts control characters, tabs and line breaks as blanks too. The cast matters where char is
// signed: bytes of multi-byte UTF-8 characters would be negative and pass for blanks.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Fold(std::string_view s)
{
    return FoldCase(s);
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// One line of a part: a key with its value, or text kept as it was read, such as a comment or a
// blank line.
struct IniLine
{
    std::string key;   // trimmed; empty for a line that is not a key
    std::string value; // the value, or the whole line when not a key
    bool isPair = false;
    // Cleared by DeleteKey. The line stays in its vector so that the line numbers held in LineRef
    // keep pointing at the right lines.
    bool live = true;
};

// One "[name]" block as it stands in the file; a section may be spread over several.
struct IniPart
{
    std::string name;
    // False for the part that holds the text before the first header; its lines are written back
    // but are not keys.
    bool hasHeader = true;
    bool live = true;
    std::vector<IniLine> lines;
    // Blank lines at the end of the part, counted here and not stored as lines, so that a key
    // added later lands above them.
    uint32_t trailingBlanks = 0;
};

// The place of a line as indices into parts_ and that part's lines. Indices stay valid when the
// vectors grow, which pointers would not.
struct LineRef
{
    uint32_t part;
    uint32_t line;
};

// Everything found under one section name, compared without case, across the parts that carry it.
struct IniSection
{
    std::string name; // first spelling
    bool live = true;
    std::vector<uint32_t> parts;
    // Occurrences are in file order, so the front one is the value that reads return and writes
    // change.
    std::unordered_map<std::string, std::vector<LineRef>> keys; // folded key -> occurrences
};

// Keeps the text as parts_ for writing and as sections_ with index_ for lookups. Both views must
// change together: AddPart and AddLine enter new items in both, EraseSection and DeleteKey take
// them out of both.
class IniDocument
{
  public:
    void Parse(std::string_view text);
    std::string ToText() const;

    const IniSection* Find(std::string_view section) const
    {
        auto it = index_.find(Fold(Trim(section)));
        return it == index_.end() ? nullptr : &sections_[it->second];
    }
    // The pointer leads into the document's vectors, so it is good only until the next change to
    // the document.
    const IniLine* FindLine(std::string_view section, std::string_view key) const
    {
        const IniSection* s = Find(section);
        if (!s) return nullptr;
        auto it = s->keys.find(Fold(Trim(key)));
        if (it == s->keys.end() || it->second.empty()) return nullptr;
        const LineRef& r = it->second.front();
        return &parts_[r.part].lines[r.line];
    }
    // Walks the parts and not the hash map, because the map has no file order. With "a=1", "b=2",
    // "A=3" it calls fn for a=1 and b=2; the third line is skipped because the first occurrence of
    // its folded key is elsewhere.
    template <typename Fn> void ForEachKey(const IniSection& s, Fn fn) const
    {
        // Each distinct key once, where it first appears, with its first value.
        for (uint32_t p : s.parts) {
            const IniPart& part = parts_[p];
            for (uint32_t i = 0; i < part.lines.size(); ++i) {
                const IniLine& line = part.lines[i];
                if (!line.isPair || !line.live) continue;
                // The lookup needs no check for a miss: a live pair in a section has an entry,
                // since DeleteKey drops the entry and marks its lines dead in one go.
                auto it = s.keys.find(Fold(line.key));
                const LineRef& first = it->second.front();
                if (first.part == p && first.line == i) fn(line);
            }
        }
    }
    const std::vector<IniSection>& Sections() const { return sections_; }

    void Write(std::string_view section, std::string_view key, std::string_view value);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

  private:
    uint32_t AddPart(std::string_view name, bool hasHeader);
    void AddLine(uint32_t part, std::string_view key, std::string_view value, bool parsing);

    std::vector<IniPart> parts_;
    std::vector<IniSection> sections_;
    // Erased sections are taken out, so a later write to the same name starts a new section.
    std::unordered_map<std::string, uint32_t> index_; // folded live section name -> sections_
    // Runs parallel to parts_, one entry for each part; UINT32_MAX stands for a part without a
    // section.
    std::vector<uint32_t> sectionOfPart_;
};

// Appends a part and ties it to its section, which is created when no live one has that name. A
// second "[Main]" or "[MAIN]" joins the section of the first, and the section keeps the first
// spelling while each part keeps its own for rewriting. Returns the part's index.
uint32_t IniDocument::AddPart(std::string_view name, bool hasHeader)
{
    auto id = static_cast<uint32_t>(parts_.size());
    IniPart part;
    part.name = std::string(name);
    part.hasHeader = hasHeader;
    parts_.push_back(std::move(part));
    uint32_t sectionId = UINT32_MAX;
    if (hasHeader) {
        std::string folded = Fold(name);
        auto it = index_.find(folded);
        if (it == index_.end()) {
            sectionId = static_cast<uint32_t>(sections_.size());
            IniSection s;
            s.name = std::string(name);
            sections_.push_back(std::move(s));
            index_.emplace(std::move(folded), sectionId);
        } else {
            sectionId = it->second;
        }
        sections_[sectionId].parts.push_back(id);
    }
    sectionOfPart_.push_back(sectionId);
    return id;
}

void IniDocument::AddLine(uint32_t part, std::string_view key, std::string_view value, bool parsing)
{
    IniPart& p = parts_[part];
    // While parsing, blank lines seen so far come before this line; a key added later goes
    // before the blank lines that end its section.
    if (parsing)
        for (; p.trailingBlanks > 0; --p.trailingBlanks)
            p.lines.push_back(IniLine{});
    IniLine line;
    line.key = std::string(key);
    line.value = std::string(value);
    line.isPair = !key.empty();
    auto lineId = static_cast<uint32_t>(p.lines.size());
    p.lines.push_back(std::move(line));
    // Text lines and lines of the headerless part are stored but get no entry in the key map, so
    // lookups cannot reach them.
    uint32_t sectionId = sectionOfPart_[part];
    if (!key.empty() && sectionId != UINT32_MAX)
        sections_[sectionId].keys[Fold(key)].push_back({part, lineId});
}

// Fills a document that is still empty. Each line ends at CR LF, a lone CR or a lone LF, and a
// last line without an end counts as well.
void IniDocument::Parse(std::string_view text)
{
    // A doubled BOM (some editors add one to a file that has one) goes as well.
    while (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Declared out here because text may become a view of it and is read until the end of the
    // method.
    std::string decoded;
    // The choice is made for the text as a whole: a single invalid byte has all of it read as
    // Windows-1252.
    if (!IsValidUtf8(text)) {
        decoded = Windows1252ToUtf8(text);
        text = decoded;
    }
    // Takes the lines before the first header; it is made even when there are none.
    uint32_t current = AddPart({}, false);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size())
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

        std::string_view line = Trim(raw);
        if (line.empty()) {
            ++parts_[current].trailingBlanks;
            continue;
        }
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // The last ']' closes the name, so "[a]b]" gives "a]b", and what follows it is
            // dropped. Without a ']' the rest of the line is the name.
            std::size_t close = name.rfind(']');
            if (close != std::string_view::npos) name = name.substr(0, close);
            current = AddPart(Trim(name), true);
            continue;
        }
        // Split from the raw line and not the trimmed one, so blanks around the value survive: " k
        // = v " gives the key "k" and the value " v ".
        std::size_t eq = raw.find('=');
        std::string_view key = eq == std::string_view::npos ? std::string_view{} : Trim(raw.substr(0, eq));
        if (!parts_[current].hasHeader || line.front() == ';' || key.empty())
            AddLine(current, {}, raw, true);
        else
            AddLine(current, key, raw.substr(eq + 1), true);
    }
}

// Writes the live parts in order. Lines end in LF whatever was read, and header and key lines are
// rebuilt from their trimmed names, so blanks around those are not kept.
std::string IniDocument::ToText() const
{
    std::string out;
    for (const IniPart& part : parts_) {
        if (!part.live) continue;
        if (part.hasHeader) {
            out += '[';
            out += part.name;
            out += "]\n";
        }
        for (const IniLine& line : part.lines) {
            if (!line.live) continue;
            if (line.isPair) {
                out += line.key;
                out += '=';
            }
            out += line.value;
            out += '\n';
        }
        out.append(part.trailingBlanks, '\n');
    }
    return out;
}

// Changes the first occurrence of a key, adds a missing key to the last part of its section, or
// starts a new section. The caller must have checked the text with Unwritable, as nothing is
// refused here.
void IniDocument::Write(std::string_view section, std::string_view key, std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    auto it = index_.find(Fold(section));
    if (it != index_.end()) {
        IniSection& s = sections_[it->second];
        auto k = s.keys.find(Fold(key));
        if (k != s.keys.end() && !k->second.empty()) {
            const LineRef& r = k->second.front();
            parts_[r.part].lines[r.line].value = std::string(value);
            return;
        }
        // With "x=1" and a blank line in the section, a new "y=2" comes out directly below "x=1",
        // and the blank line still ends the section.
        AddLine(s.parts.back(), key, value, false);
        return;
    }
    // A new section at the end, a blank line apart from the one before.
    for (auto p = parts_.rbegin(); p != parts_.rend(); ++p) {
        if (!p->live) continue;
        // An empty headerless part, as an empty text leaves behind, gets no blank line, so the
        // output does not begin with one.
        bool hasContent = p->hasHeader || !p->lines.empty();
        if (hasContent && p->trailingBlanks == 0) p->trailingBlanks = 1;
        break;
    }
    uint32_t part = AddPart(section, true);
    AddLine(part, key, value, false);
}

// Takes out each part of the section, with its comments and blank lines. The emptied parts and the
// section entry keep their slots, because the indices of the others depend on them.
void IniDocument::EraseSection(std::string_view section)
{
    auto it = index_.find(Fold(Trim(section)));
    if (it == index_.end()) return;
    IniSection& s = sections_[it->second];
    for (uint32_t p : s.parts) {
        parts_[p].live = false;
        parts_[p].lines.clear();
    }
    s.live = false;
    s.parts.clear();
    s.keys.clear();
    index_.erase(it);
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key)
{
    auto it = index_.find(Fold(Trim(section)));
    if (it == index_.end()) return;
    IniSection& s = sections_[it->second];
    auto k = s.keys.find(Fold(Trim(key)));
    if (k == s.keys.end()) return;
    // Each duplicate goes, not just the first: with "a=1" and "a=2", dropping only the first would
    // make 2 the value at the next read.
    for (const LineRef& r : k->second)
        parts_[r.part].lines[r.line].live = false;
    s.keys.erase(k);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Delphi's Val for a 32-bit integer: leading blanks, a sign, then decimal digits or '$'/'x'/"0x"
// hex; hex wraps into the signed range, decimal must fit.
bool ParseDelphiInt(std::string_view s, int32_t& out)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or hex prefix without a digit after it is no number, and neither is an empty text.
    if (i >= s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text is.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        auto u = static_cast<uint32_t>(v);
        // Negation wraps as unsigned, so "$FFFFFFFF" and "-$1" both give -1.
        if (negative) u = 0u - u;
        out = static_cast<int32_t>(u);
        return true;
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

// Accepts the text only when all of it is one finite number; out is left alone otherwise.
bool ParseFloat(std::string_view s, double& out)
{
    s = Trim(s);
    if (s.empty() || s.size() > 400) return false;
    std::string text(s);
    // A comma is the decimal separator only when there is no point, and only the first one is
    // changed. "1,5" gives 1.5, while "1,234.5" and "1,2,3" fail because the parse stops at a
    // comma that is left.
    if (text.find('.') == std::string::npos) {
        std::size_t comma = text.find(',');
        if (comma != std::string::npos) text[comma] = '.';
    }
    // std::from_chars takes no leading plus, so it is skipped here; the next check keeps "+-1"
    // from passing as -1.
    std::size_t start = text[0] == '+' ? 1 : 0;
    if (start == 1 && text.size() > 1 && text[1] == '-') return false;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), v);
    // std::from_chars also understands words such as "inf" and "nan"; the finite check turns those
    // down.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Takes the shortest digits that give the same double from std::to_chars and lays them out anew.
// For 1234.5 the text "1.2345e+03" splits into the digits "12345" and the exponent 3.
std::string FormatFloat(double v)
{
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    // Covers negative zero as well, which is written without its sign.
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf)); // "-d.dddde+XX"
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    int exponent = std::stoi(std::string(sci.substr(e + 1)));
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent form starts at 1e15 and below 1e-4: 1.5e20 becomes "1.5E20" and 0.00001 becomes
    // "1E-5".
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0.";
        // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the point
        // and the digit.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // The point belongs after exponent + 1 digits. 150 has the digits "15" and needs three, so
        // a zero is added; 1234.5 has five and needs four, so it is split.
        auto intDigits = static_cast<std::size_t>(exponent + 1);
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits);
            out += '.';
            out += digits.substr(intDigits);
        }
    }
    return out;
}

// Why a write cannot be stored faithfully, or null.
const char* Unwritable(std::string_view section, std::string_view key, std::string_view value)
{
    // Checked as Write stores it: a key of blanks counts as empty, and line breaks at its ends are
    // trimmed away and do no harm.
    key = Trim(key);
    if (HasLineBreak(section)) return "section name holds a line break";
    if (key.empty()) return "empty key";
    if (HasLineBreak(key)) return "key holds a line break";
    // The first '=' ends the key when read, so key "a=b" with value "c" would come back as key "a"
    // with value "b=c".
    if (key.find('=') != std::string_view::npos) return "key holds '='";
    // Such a line would be read back as a header or a comment.
    if (key.front() == '[' || key.front() == ';') return "key starts with '[' or ';'";
    if (HasLineBreak(value)) return "value holds a line break";
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

MemIniFile::MemIniFile(std::string fileName)
    : fileName_(std::move(fileName)), doc_(std::make_unique<IniDocument>())
{
    std::string text;
    if (!fileName_.empty() && ReadWholeFile(fileName_, text)) doc_->Parse(text);
}

MemIniFile MemIniFile::FromText(std::string_view text, std::string fileName)
{
    // Built with an empty name so that the constructor reads no file; the name is set only after
    // the text is parsed.
    MemIniFile ini{std::string{}};
    ini.doc_->Parse(text);
    ini.fileName_ = std::move(fileName);
    return ini;
}

// The destructor and the moves are defined here because unique_ptr needs the full IniDocument to
// delete it. A moved-from object has no document and must be assigned a new one before its keys
// are used again.
MemIniFile::~MemIniFile() = default;
MemIniFile::MemIniFile(MemIniFile&&) noexcept = default;
MemIniFile& MemIniFile::operator=(MemIniFile&&) noexcept = default;

// The default is for a missing key only; "key=" with nothing after it gives an empty string.
std::string MemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const IniLine* line = doc_->FindLine(section, key);
    return line ? line->value : std::string(def);
}

int32_t MemIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const
{
    const IniLine* line = doc_->FindLine(section, key);
    int32_t v;
    // v is set only when the parse succeeds, and is read only then.
    return line && ParseDelphiInt(line->value, v) ? v : def;
}

// The default travels through ReadInteger as 1 or 0, so "2" and "$1" are true, "0" is false, and
// "yes" gives def.
bool MemIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double MemIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    const IniLine* line = doc_->FindLine(section, key);
    double v;
    return line && ParseFloat(line->value, v) ? v : def;
}

// Checks first and changes the document only when the text passes, so a refused write leaves it as
// it was.
bool MemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (const char* why = Unwritable(section, key, value)) {
        DebugLine("INI write refused (" + std::string(why) + "): [" + std::string(section) + "] " +
                  std::string(key));
        return false;
    }
    // Bytes that are not UTF-8 (a name taken from a MIDI file, say) would make the whole file
    // read back as Windows-1252; store them as the text they stand for instead.
    if (!IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value)) {
        doc_->Write(DecodeText(section), DecodeText(key), DecodeText(value));
        return true;
    }
    doc_->Write(section, key, value);
    return true;
}

// Goes through the virtual WriteString, as the other typed writes do, so on an IniFile it reaches
// the disk at once.
bool MemIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    return WriteString(section, key, std::to_string(value));
}

bool MemIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool MemIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    return WriteString(section, key, FormatFloat(value));
}

std::vector<std::string> MemIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const IniSection* s = doc_->Find(section))
        doc_->ForEachKey(*s, [&](const IniLine& line) { keys.push_back(line.key); });
    return keys;
}

std::vector<std::string> MemIniFile::ReadSections() const
{
    std::vector<std::string> names;
    // Erased sections still have their entries in the list, so the dead ones are left out here.
    for (const IniSection& s : doc_->Sections())
        if (s.live) names.push_back(s.name);
    return names;
}

std::vector<std::string> MemIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::string> lines;
    if (const IniSection* s = doc_->Find(section))
        doc_->ForEachKey(*s, [&](const IniLine& line) { lines.push_back(line.key + "=" + line.value); });
    return lines;
}

std::vector<std::pair<std::string, std::string>> MemIniFile::ReadSectionPairs(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (const IniSection* s = doc_->Find(section))
        doc_->ForEachKey(*s, [&](const IniLine& line) { pairs.emplace_back(line.key, line.value); });
    return pairs;
}

// A header without keys counts as a section.
bool MemIniFile::SectionExists(std::string_view section) const
{
    return doc_->Find(section) != nullptr;
}

bool MemIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return doc_->FindLine(section, key) != nullptr;
}

void MemIniFile::EraseSection(std::string_view section)
{
    doc_->EraseSection(section);
}

void MemIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    doc_->DeleteKey(section, key);
}

// Drops the document but keeps the file name; here the file itself is not touched.
void MemIniFile::Clear()
{
    doc_ = std::make_unique<IniDocument>();
}

std::string MemIniFile::ToText() const
{
    return doc_->ToText();
}

bool MemIniFile::UpdateFile() const
{
    if (fileName_.empty()) return false;
    if (ReplaceFile(fileName_, ToText())) return true;
    DebugLine("cannot write " + fileName_ + ": " + std::strerror(errno));
    return false;
}

// ---------------------------------------------------------------------------------------------

IniFile::IniFile(std::string fileName) : MemIniFile(std::move(fileName))
{
    stamp_ = StampOf(fileName_);
}

// Sums up the state of a file for comparison. When stat fails the stamp keeps its starting values,
// so a missing file differs from one that exists and equals another missing one. The inode shows a
// file replaced by a rename even when its size and time are the same.
IniFile::FileStamp IniFile::StampOf(const std::string& fileName)
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::stat(fileName.c_str(), &st) == 0) {
        stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp.size = st.st_size;
        stamp.inode = st.st_ino;
    }
    return stamp;
}

// Must run before a change is applied, since it replaces the document and would lose that change.
// A file that has been deleted since leaves an empty document.
void IniFile::ReloadIfChanged()
{
    // Taken before the file is read, so a write that lands during the read gives a different stamp
    // next time and is picked up then.
    FileStamp now = StampOf(fileName_);
    if (now == stamp_) return;
    auto doc = std::make_unique<IniDocument>();
    std::string text;
    if (ReadWholeFile(fileName_, text)) doc->Parse(text);
    doc_ = std::move(doc);
    stamp_ = now;
}

// The stamp is renewed after the write so that the program's own write does not look like an
// outside change. After a failed write the change stays in memory, and goes out with the next
// write if the file has not changed by then.
void IniFile::WriteThrough()
{
    lastWriteOk_ = UpdateFile();
    stamp_ = StampOf(fileName_);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    ReloadIfChanged();
    // A refused write ends here, with the file not rewritten and LastWriteOk still telling of the
    // write before.
    if (!MemIniFile::WriteString(section, key, value)) return false;
    WriteThrough();
    return lastWriteOk_;
}

void IniFile::EraseSection(std::string_view section)
{
    ReloadIfChanged();
    MemIniFile::EraseSection(section);
    WriteThrough();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    ReloadIfChanged();
    MemIniFile::DeleteKey(section, key);
    WriteThrough();
}

// Does not reload first, since whatever the file holds is dropped anyway.
void IniFile::Clear()
{
    MemIniFile::Clear();
    WriteThrough();
}

} // namespace platform
