#pragma once
// INI documents with the semantics the program's settings and arrangement files rely on:
// section and key names are trimmed and compared case-insensitively, the order of sections and
// keys is kept, unknown sections survive a rewrite, a UTF-8 BOM is stripped, CRLF or LF is read,
// text that is not valid UTF-8 is read as Windows-1252, and files are written as UTF-8 with LF
// through a temporary file and an atomic rename, so a failed write never truncates the old file.
//
// MemIniFile holds the whole document in memory and writes it back on UpdateFile().
// IniFile is the same document but writes through to disk after every change, as a program that
// opens the settings file for a single key expects.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniDocument; // parsed text with hashed lookups (IniFile.cpp)

class MemIniFile
{
public:
    // Reads the file when it exists; a missing or unreadable file gives an empty document.
    explicit MemIniFile(std::string fileName);
    // A document parsed from text, not tied to a file until SetFileName (tests, arrangement data).
    static MemIniFile FromText(std::string_view text, std::string fileName = {});
    virtual ~MemIniFile();
    MemIniFile(MemIniFile&&) noexcept;
    MemIniFile& operator=(MemIniFile&&) noexcept;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

    // Lines are "key=value": the key is trimmed, the value is everything after the first '='
    // (neither trimmed nor unquoted). Of duplicate keys the first wins; sections of the same name
    // are read as one. Lines without '=' and ';' comments are kept on rewrite but are not keys.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Delphi StrToIntDef: decimal, "$hex" and "0x" hex; anything else gives def.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // Any non-zero integer is true; a value that is not an integer gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // '.' or ',' as decimal separator, optional exponent; anything else gives def.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    // Writes return false, change nothing and log a debug line when the text cannot be stored so
    // that it reads back the same: a section name with CR or LF; a key that is empty, holds CR, LF
    // or '=', or starts with '[' or ';'; a value with CR or LF. An existing key keeps its place
    // (the first of duplicates is the one changed); a new key goes to the end of its section.
    // Text that is not valid UTF-8 is stored as Windows-1252 converted to UTF-8, so the file
    // stays UTF-8 throughout.
    virtual bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
    // Shortest text that reads back as the same double, '.' as decimal separator, exponent form
    // ("1E-5", "1.5E20") outside 1E-4..1E15 as Delphi's general float format does.
    bool WriteFloat(std::string_view section, std::string_view key, double value);

    // Key names of a section, in file order, each distinct key once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names, in file order.
    std::vector<std::string> ReadSections() const;
    // "key=value" of each distinct key of a section (its first value), in file order.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;
    // Key/value pairs of a section, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionPairs(std::string_view section) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    virtual void EraseSection(std::string_view section);
    virtual void DeleteKey(std::string_view section, std::string_view key);
    virtual void Clear();

    // The whole document as written to disk.
    std::string ToText() const;
    // Writes the document to FileName(); false (old file untouched) when it cannot.
    bool UpdateFile() const;

protected:
    std::string fileName_;
    std::unique_ptr<IniDocument> doc_;
};

// Writes every change straight through to the file.
class IniFile : public MemIniFile
{
public:
    // Before each change the document is read again when the file changed on disk since.
    explicit IniFile(std::string fileName);
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view key) override;
    void Clear() override;
    // False when the last write-through failed.
    bool LastWriteOk() const { return lastWriteOk_; }

private:
    void ReloadIfChanged();
    void WriteThrough();

    bool lastWriteOk_ = true;
    struct FileStamp
    {
        int64_t mtimeNs = -1;
        int64_t size = -1;
        uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::string& fileName);
    FileStamp stamp_;
};

} // namespace platform
