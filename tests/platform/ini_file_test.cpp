/*
 * Checks how INI text is parsed, edited and written back. The tests up to the disk ones build a
 * MemIniFile from literal text with FromText, read or change it, and compare the answers, ToText
 * or a second parse. The last three tests work in a temporary folder of their own: MemIniFile's
 * edits reach the disk with UpdateFile, while IniFile's writes are in the file as soon as the call
 * returns. The tests share no objects, but one lowers a limit of the whole process and has to put
 * it back.
 */
#include "platform/IniFile.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;
using platform::MemIniFile;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, so line ends can be compared. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes on return, so the bytes can be read back by the
// next statement.
void WriteFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

} // namespace

TEST(IniFile, LookupIsCaseInsensitiveAndTrimmed)
{
    auto ini = MemIniFile::FromText("\xEF\xBB\xBF[ Main ]\r\n  Volume = 80\r\nName=  spaced  \r\n"
                                    "[Other]\nA=1\n");
    EXPECT_EQ(ini.ReadString("main", "VOLUME", "x"), " 80");
    // The value is " 80" with its blank, as the line above shows; the integer reader skips leading
    // blanks itself.
    EXPECT_EQ(ini.ReadInteger("MAIN", "volume", -1), 80);
    EXPECT_EQ(ini.ReadString(" main ", " name ", "x"), "  spaced  "); // values are not trimmed
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_TRUE(ini.ValueExists("other", "a"));
    EXPECT_FALSE(ini.ValueExists("other", "b"));
    // Lookup ignores case, but lists give the names trimmed, in the file's spelling and order.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Volume", "Name"}));
}

TEST(IniFile, ReadIntegerFollowsStrToIntDef)
{
    struct Case
    {
        const char* text;
        // 99 is also the default passed to ReadInteger below, so it marks text that is refused.
        // Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648, one
        // above the largest int32, is refused. A leading blank is accepted, a trailing one is not.
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"$FF", 255},
        {"0x1A", 26},
        {"0X1a", 26},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"$100000000", 99},
        {"12 ", 99},
        {"1.5", 99},
        {"", 99},
        {"abc", 99},
        {"0x", 99},
        {"-", 99},
        {" 7", 7},
        {"x10", 16},
    };
    for (const auto& c : cases) {
        auto ini = MemIniFile::FromText(std::string("[s]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "k", 99), c.expected) << '"' << c.text << '"';
    }
}

TEST(IniFile, BooleansAndFloats)
{
    auto ini = MemIniFile::FromText("[s]\nb1=1\nb2=0\nb3=-3\nb4=yes\nf1=1.25\nf2=2,5\nf3=1E-5\nf4=nan\n");
    EXPECT_TRUE(ini.ReadBool("s", "b1", false));
    EXPECT_FALSE(ini.ReadBool("s", "b2", true));
    // Every non-zero integer counts as true, negative ones too.
    EXPECT_TRUE(ini.ReadBool("s", "b3", false));
    EXPECT_TRUE(ini.ReadBool("s", "b4", true)); // not an integer: default
    EXPECT_FALSE(ini.ReadBool("s", "b4", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f1", 0), 1.25);
    // A decimal comma is read like a point: "2,5" gives 2.5.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f2", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f3", 0), 1e-5);
    // "nan" gives the default, although C's strtod would accept it.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f4", 7), 7);

    MemIniFile out = MemIniFile::FromText("");
    out.WriteBool("s", "t", true);
    out.WriteBool("s", "f", false);
    EXPECT_EQ(out.ReadString("s", "t", ""), "1");
    EXPECT_EQ(out.ReadString("s", "f", ""), "0");
}

TEST(IniFile, FloatsWrittenShortestWithDelphiExponentForm)
{
    struct Case
    {
        double value;
        // The exponent form starts at both ends of the range: 0.0001 is written plainly but
        // 0.00001 as 1E-5, and 123456789012345 with its 15 digits plainly but 1e15, which needs
        // 16, as 1E15.
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {100.0, "100"},
        {-0.000123, "-0.000123"},
    };
    for (const auto& c : cases) {
        MemIniFile ini = MemIniFile::FromText("");
        ASSERT_TRUE(ini.WriteFloat("s", "k", c.value));
        EXPECT_EQ(ini.ReadString("s", "k", ""), c.text) << c.value;
        // Compared exactly, not nearly: the short text must still give the same double, which is
        // why 1.0 / 3 needs 16 digits.
        EXPECT_EQ(ini.ReadFloat("s", "k", -99), c.value) << c.text;
    }
}

TEST(IniFile, DuplicatesFirstKeyWinsAndSectionsMerge)
{
    const std::string text = "[A]\nk=first\nk=second\n[B]\nx=1\n[a]\nk=third\nj=2\n";
    auto ini = MemIniFile::FromText(text);
    EXPECT_EQ(ini.ReadString("a", "k", ""), "first");
    EXPECT_EQ(ini.ReadString("A", "j", ""), "2");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
    // The two blocks [A] and [a] are listed as one section: k appears once despite three lines,
    // and j comes from the second block.
    EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"k", "j"}));
    EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"k=first", "j=2"}));
    EXPECT_EQ(ini.ToText(), text); // every line kept

    ini.WriteString("A", "k", "changed");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "changed");
    // All three k lines must go, from both blocks. If just the first went, k=second would come to
    // light and the deleted key would still have a value.
    ini.DeleteKey("A", "K");
    EXPECT_FALSE(ini.ValueExists("A", "k"));
    EXPECT_EQ(ini.ToText(), "[A]\n[B]\nx=1\n[a]\nj=2\n");
}

TEST(IniFile, RewriteKeepsOrderUnknownSectionsAndOtherLines)
{
    auto ini = MemIniFile::FromText("; settings\r\n[Unknown]\r\nfoo=bar\r\njust a line\r\n\r\n"
                                    "[Main]\r\nA=1\r\nquoted=\"x\"\r\n");
    EXPECT_EQ(ini.ReadString("main", "quoted", ""), "\"x\""); // not unquoted
    ini.WriteString("Main", "B", "2");
    // The new key goes after the section's last line with text, before the blank line that
    // separates it from [Main].
    ini.WriteString("Unknown", "new", "v");
    // A new section goes to the end with a blank line before it, though the text had none there.
    ini.WriteInteger("Added", "n", -5);
    EXPECT_EQ(ini.ToText(), "; settings\n[Unknown]\nfoo=bar\njust a line\nnew=v\n\n"
                            "[Main]\nA=1\nquoted=\"x\"\nB=2\n\n[Added]\nn=-5\n");
    ini.EraseSection("unknown");
    EXPECT_FALSE(ini.SectionExists("Unknown"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Added"}));
    // A, quoted and the added B.
    EXPECT_EQ(ini.ReadSectionPairs("main").size(), 3u);
}

// Each refused case would change meaning when parsed again: a line break starts a new line, "a=b"
// would split at its first equals sign, "[x" would be a section header, ";c" a comment, and a key
// of blanks trims to nothing.
TEST(IniFile, RefusesWritesThatWouldReadBackDifferently)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"s", "a\nb", "v"}, {"s", "a=b", "v"}, {"s", "[x", "v"},     {"s", ";c", "v"},
        {"s", "  ", "v"},   {"s", "k", "v\r"}, {"s", "k", "1\n[x]"}, {"a\nb", "k", "v"},
    };
    for (const auto& c : refused) {
        MemIniFile ini = MemIniFile::FromText("[s]\nk=old\n");
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key << "|" << c.value;
        // A refused write leaves the text as it was, the old value of k included.
        EXPECT_EQ(ini.ToText(), "[s]\nk=old\n");
    }
    MemIniFile ini = MemIniFile::FromText("");
    const std::string hex(16384, 'A');
    EXPECT_TRUE(ini.WriteString("s", "k", hex));
    EXPECT_TRUE(ini.WriteString("s", "k2", " leading and = inside "));
    auto again = MemIniFile::FromText(ini.ToText());
    EXPECT_EQ(again.ReadString("s", "k", ""), hex);
    // An equals sign is harmless in a value, since a line is split at its first one.
    EXPECT_EQ(again.ReadString("s", "k2", ""), " leading and = inside ");
}

TEST(IniFile, Windows1252InputBecomesUtf8)
{
    // A lone E9 or 80 byte is not valid UTF-8, so the text is taken as Windows-1252, where 80 is
    // the euro sign, E2 82 AC in UTF-8.
    auto ini = MemIniFile::FromText("[Caf\xE9]\nk=\x80 5\n");
    EXPECT_TRUE(ini.SectionExists("Caf\xC3\xA9"));
    EXPECT_TRUE(ini.SectionExists("CAF\xC3\x89")); // Latin-1 capitals fold too
    EXPECT_EQ(ini.ReadString("caf\xC3\xA9", "k", ""), "\xE2\x82\xAC 5");

    // A one-byte name written into a UTF-8 file does not turn the whole file into Windows-1252.
    auto doc = MemIniFile::FromText("[s]\nname=caf\xC3\xA9\n");
    // The literal is split because c and e are hexadecimal digits and would otherwise become part
    // of the \xE8 escape.
    EXPECT_TRUE(doc.WriteString("s", "track",
                                "Pi\xE8"
                                "ce"));
    auto again = MemIniFile::FromText(doc.ToText());
    EXPECT_EQ(again.ReadString("s", "name", ""), "caf\xC3\xA9");
    EXPECT_EQ(again.ReadString("s", "track", ""), "Pi\xC3\xA8"
                                                  "ce");
}

TEST(IniFile, HostileInputReadsWithoutLosingOtherKeys)
{
    std::string text = "[s]\na=1\nno equals sign here\n";
    text += "long=" + std::string(1 << 20, 'x') + "\n";
    // The length is given because a plain C string would end at the zero byte: four characters of
    // "nul=" and three of value make 7.
    text += std::string("nul=a\0b", 7) + "\n";
    text += "bad=\xC3\x28\xFF\n";
    text += "[s]\nb=2\n=empty key\n[unterminated\nc=3\n[]\nd=4\n\r\r\n[s]\na=dup\n";
    auto ini = MemIniFile::FromText(text);
    EXPECT_EQ(ini.ReadInteger("s", "a", 0), 1);
    EXPECT_EQ(ini.ReadInteger("s", "b", 0), 2);
    // A header without its closing bracket still opens a section, and "[]" below opens one with an
    // empty name.
    EXPECT_EQ(ini.ReadInteger("unterminated", "c", 0), 3);
    EXPECT_EQ(ini.ReadInteger("", "d", 0), 4);
    EXPECT_EQ(ini.ReadString("s", "long", "").size(), 1u << 20);
    EXPECT_EQ(ini.ReadString("s", "nul", "").size(), 3u);
    // a, long, nul, bad and b. The line without an equals sign, the one with an empty key and the
    // repeated a add nothing.
    EXPECT_EQ(ini.ReadSection("s").size(), 5u);
    EXPECT_EQ(MemIniFile::FromText("\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=1\n").ReadInteger("s", "k", 0), 1);
    // A second round trip changes nothing.
    std::string once = ini.ToText();
    EXPECT_EQ(MemIniFile::FromText(once).ToText(), once);
}

TEST(IniFile, UpdateFileWritesUtf8LfAndFailsWithoutTouchingOldFile)
{
    fs::path dir = testsupport::FreshTempDir("ini_update");
    fs::path file = dir / "settings.ini";
    WriteFile(file, "[Old]\r\nk=1\r\n");
    MemIniFile ini(file.string());
    ini.WriteString("New", "name", "\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFile(file), "[Old]\nk=1\n\n[New]\nname=\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(fs::directory_iterator(dir)->path(), file); // no temporary left over

    const std::string before = ReadFile(file);

    // A full disk: the write stops part way (file size limit); the old file stays whole.
    ini.WriteString("New", "big", std::string(64 * 1024, 'x'));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process; ignored, it lets the write over the limit fail with an
    // error that UpdateFile can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Copied to keep the hard limit: only the soft one is lowered, so it can be raised again
    // without privileges.
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after the old limit is back, since the limit holds for
    // every file the process writes, a test log included.
    bool written = ini.UpdateFile();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(file), before);
    // Just settings.ini is left: the failed write removed its partial file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder we may not write to.
    if (::geteuid() == 0) return; // root ignores folder permissions
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ini.UpdateFile());
    // Entries cannot be deleted from a folder without write permission, so it has to be given
    // back.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(file), before);
}

TEST(IniFile, WriteThroughAndReloadWhenChangedOnDisk)
{
    fs::path dir = testsupport::FreshTempDir("ini_through");
    fs::path file = dir / "a.ini";
    IniFile ini(file.string());
    EXPECT_TRUE(ini.WriteInteger("S", "x", 5));
    EXPECT_EQ(ReadFile(file), "[S]\nx=5\n");
    // Another writer changes the file; our next write keeps its change.
    WriteFile(file, "[S]\nx=5\ny=other writer\n");
    // Two writes in quick succession can carry the same time stamp; moving it two seconds on makes
    // the change visible by time.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    ini.WriteString("S", "z", "1");
    EXPECT_EQ(ReadFile(file), "[S]\nx=5\ny=other writer\nz=1\n");
    ini.DeleteKey("s", "X");
    ini.EraseSection("nothing");
    EXPECT_EQ(ReadFile(file), "[S]\ny=other writer\nz=1\n");
    // Erasing a section that does not exist does not count as a failed write.
    EXPECT_TRUE(ini.LastWriteOk());
}

TEST(IniFile, PythonConfigParserReadsWhatWeWrite)
{
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    fs::path dir = testsupport::FreshTempDir("ini_python");
    fs::path file = dir / "out.ini";
    MemIniFile ini(file.string());
    // The value holds a semicolon, a percent sign, an equals sign and a non-ASCII dash, characters
    // that another parser might treat specially or decode wrongly.
    ini.WriteString("Main Window", "Caption", "Corvalune2 \xE2\x80\x93 test; 100% = ok");
    ini.WriteInteger("Main Window", "Left", -12);
    ini.WriteFloat("Synth", "Gain", 0.75);
    ini.WriteBool("Synth", "Reverb", true);
    ASSERT_TRUE(ini.UpdateFile());
    fs::path script = dir / "check.py";
    WriteFile(script, "import configparser, sys\n"
                      "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                      "c.optionxform = str\n"
                      "c.read(sys.argv[1], encoding='utf-8')\n"
                      "assert c['Main Window']['Caption'] == 'Corvalune2 \\u2013 test; 100% = ok'\n"
                      "assert c['Main Window']['Left'] == '-12'\n"
                      "assert c['Synth']['Gain'] == '0.75' and c['Synth']['Reverb'] == '1'\n");
    std::string cmd = "python3 '" + script.string() + "' '" + file.string() + "'";
    // A failed assert makes Python exit with a non-zero status.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
