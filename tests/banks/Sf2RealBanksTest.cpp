// The reader against the SoundFonts installed on the machine, with the gigtools dumper and
// extractor as independent oracles.
#include "banks/Sf2Riff.h"
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace banks;

namespace {

// Opens banks found at fixed system paths and checks the reader's model against what other tools
// say about the same files. For headers and zones, the text of sf2dump goes through ParseSf2Dump
// into a Dump, which CompareWithSf2Dump matches index by index. For sample values, sf2extract
// writes WAV files that ReadWavData loads and CompareWithSf2Extract compares with the decoded
// waves. The remaining tests cover lookups by bank and program, the refusal of SF3 data and the
// output of the cv2-bankinfo tool. Tests skip themselves when a bank or tool they need is not
// installed.
const char* TimBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* FluidBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Single quotes make the shell take a path as one word, with spaces and dollar signs left as they
// are.
std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

using testsupport::RunCommand;

bool HaveTool(const char* tool)
{
    // "command -v" is built into the shell and returns 0 only if the name can be run, so the tool
    // itself is not started.
    return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// Holds the numbers as sf2dump prints them: positions count from the start of all sample data, and
// the correction is an unsigned byte. CompareWithSf2Dump converts the model's values or these to
// match.
struct DumpSample
{
    std::string name;
    uint32_t rate = 0, key = 0, correction = 0, start = 0, end = 0, loopStart = 0, loopEnd = 0;
};
struct DumpZoneList
{
    std::string name;
    // Instruments have neither number and keep -1; only presets fill them in.
    int program = -1, bank = -1;
    std::vector<std::string> targets; // sample or instrument names of the regions
};
struct Dump
{
    std::vector<DumpSample> samples;
    std::vector<DumpZoneList> instruments, presets;
};

std::string Trim(const std::string& s)
{
    auto a = s.find_first_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a);
}

// Gives 0 if the key is not in the line, so an absent field cannot be told from a printed 0. Keys
// include the colon and space, which keeps "Start: " from matching "Start Loop: ". Parsing ends at
// the first character that is not a digit.
uint32_t NumberAfter(const std::string& line, const std::string& key)
{
    auto p = line.find(key);
    return p == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(p + key.size())));
}

// Reads what sf2dump prints: samples with their header values, instruments and presets with the
// sample or instrument of each region.
Dump ParseSf2Dump(const std::string& text)
{
    Dump d;
    std::istringstream in(text);
    std::string line;
    // Lines before the first heading fall under None and are ignored.
    enum { None, Samples, Instruments, Presets } section = None;
    while (std::getline(in, line)) {
        if (line.rfind("Samples (", 0) == 0) {
            section = Samples;
            continue;
        }
        if (line.rfind("Instruments (", 0) == 0) {
            section = Instruments;
            continue;
        }
        if (line.rfind("Presets (", 0) == 0) {
            section = Presets;
            continue;
        }
        // One tab followed by text starts a new item; deeper lines belong to the last item pushed.
        // This is why the branches below check that the list is not empty before using back().
        const bool top = line.size() > 1 && line[0] == '\t' && line[1] != '\t' && line[1] != ' ';
        if (section == Samples) {
            if (top) {
                DumpSample s;
                // Searches from the right because a name may itself contain parentheses. In
                // "\tFlute (Depth: 16" the match is at 6, and the 5 characters from position 1
                // give "Flute".
                auto p = line.rfind(" (Depth: ");
                s.name = line.substr(1, p - 1);
                s.rate = NumberAfter(line, "SampleRate: ");
                s.key = NumberAfter(line, "Pitch: ");
                s.correction = NumberAfter(line, "Pitch Correction: ");
                d.samples.push_back(s);
            } else if (line.find("Start: ") != std::string::npos && !d.samples.empty()) {
                auto& s = d.samples.back();
                s.start = NumberAfter(line, "Start: ");
                s.end = NumberAfter(line, "End: ");
                s.loopStart = NumberAfter(line, "Start Loop: ");
                s.loopEnd = NumberAfter(line, "End Loop: ");
            }
        } else if (section == Instruments) {
            if (top) {
                auto p = line.rfind(" (Instrument bag: ");
                d.instruments.push_back({line.substr(1, p - 1), -1, -1, {}});
            } else if (Trim(line).rfind("Sample: ", 0) == 0 && !d.instruments.empty()) {
                // 8 is the length of "Sample: ". The name ends at the last ", Fine Tune: ", so
                // commas within it are kept.
                std::string t = Trim(line).substr(8);
                d.instruments.back().targets.push_back(t.substr(0, t.rfind(", Fine Tune: ")));
            }
        } else if (section == Presets) {
            if (top) {
                auto p = line.rfind(" (Preset: ");
                DumpZoneList z{line.substr(1, p - 1),
                               static_cast<int>(NumberAfter(line, "(Preset: ")),
                               static_cast<int>(NumberAfter(line, ", Bank: ")),
                               {}};
                d.presets.push_back(z);
            } else if (Trim(line).rfind("Instrument: ", 0) == 0 && !d.presets.empty()) {
                d.presets.back().targets.push_back(Trim(line).substr(12));
            }
        }
    }
    return d;
}

std::vector<int16_t> ReadWavData(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Chunks begin after the 12-byte RIFF header. The walk stops when fewer than 8 bytes remain,
    // and a file without a data chunk gives an empty vector.
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[pos + 4], 4);
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            // The declared size is cut to the bytes really present, so the copy below cannot read
            // past the buffer.
            std::vector<int16_t> v(std::min<std::size_t>(size, bytes.size() - pos - 8) / 2);
            std::memcpy(v.data(), &bytes[pos + 8], v.size() * 2);
            return v;
        }
        // Chunks are padded to an even length: a size of 5 moves the position by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Our model against sf2dump: the same samples, instruments and presets in the same order.
void CompareWithSf2Dump(const char* file)
{
    // GTEST_SKIP and the ASSERT macros return only from this function, not from the test that
    // called it, so callers should do nothing after the call that depends on it.
    if (!std::filesystem::exists(file) || !HaveTool("sf2dump"))
        GTEST_SKIP() << "needs " << file << " and sf2dump";
    TSf2Riff bank(file, false, false, &SilentNotices());
    ASSERT_EQ(bank.FileType, ftSf2);
    const Dump d = ParseSf2Dump(RunCommand("sf2dump " + Quote(file)));

    ASSERT_EQ(bank.AllSamples.size(), d.samples.size());
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        const RSampleData& s = bank.AllSamples[i];
        const DumpSample& e = d.samples[i];
        SCOPED_TRACE("sample " + std::to_string(i) + " " + e.name);
        EXPECT_EQ(s.Name, e.name);
        EXPECT_EQ(s.SampleRate, e.rate);
        EXPECT_EQ(s.OriginalKey, e.key);
        // The model's correction is signed and the dump's is not: -5 has to be compared as 251.
        EXPECT_EQ(static_cast<uint8_t>(s.Correction), e.correction);
        EXPECT_EQ(s.FileOfs, e.start);
        EXPECT_EQ(s.NumSamples, e.end - e.start);
        // The model counts loop points from the start of the sample. With a start of 1000 and a
        // printed loop start of 1100, Startloop is 100.
        EXPECT_EQ(s.Startloop, e.loopStart - e.start);
        EXPECT_EQ(s.Endloop, e.loopEnd - e.start);
    }

    ASSERT_EQ(bank.numInsts, static_cast<int>(d.instruments.size()));
    for (std::size_t i = 0; i < d.instruments.size(); ++i) {
        const RInstData& inst = bank.INSTEX[i].InstDat;
        SCOPED_TRACE("instrument " + d.instruments[i].name);
        EXPECT_EQ(inst.Name, d.instruments[i].name);
        std::vector<std::string> samples;
        // Starts at 1 because split 0 is the global zone, which the reader inserts even if the
        // file has none and which has no counterpart among the dump's regions.
        for (std::size_t z = 1; z < inst.SplitIGENs.size(); ++z) {
            const TGenSlot& g = inst.SplitIGENs[z].Gens[gens::sampleID];
            // Amount is signed, so an index above 32767 is stored as a negative number; the cast
            // brings 40000 back from -25536. An index past the samples makes at() throw, which
            // fails the test.
            samples.push_back(g.IsSet ? bank.AllSamples.at(static_cast<uint16_t>(g.Amount)).Name : "?");
        }
        EXPECT_EQ(samples, d.instruments[i].targets);
    }

    ASSERT_EQ(bank.numPresets, static_cast<int>(d.presets.size()));
    for (std::size_t i = 0; i < d.presets.size(); ++i) {
        const RPresetData& p = bank.Presets[i];
        const DumpZoneList& e = d.presets[i];
        SCOPED_TRACE("preset " + e.name);
        EXPECT_EQ(p.Name, e.name);
        EXPECT_EQ(p.Preset, e.program);
        EXPECT_EQ(p.Bank, e.bank < 256 ? e.bank : e.bank >> 7);
        std::vector<std::string> insts;
        for (std::size_t l = 1; l < p.Layers.size(); ++l)
            insts.push_back(p.Layers[l].InstData ? p.Layers[l].InstData->Name : "?");
        EXPECT_EQ(insts, e.targets);
    }
}

// Decoded samples against the WAV files sf2extract writes for them.
// sf2extract skips stereo pairs whose halves differ in length, so banks with such pairs are
// compared on the samples it wrote.
void CompareWithSf2Extract(const char* file, const std::string& tmpName, bool extractsAll)
{
    if (!std::filesystem::exists(file) || !HaveTool("sf2extract"))
        GTEST_SKIP() << "needs " << file << " and sf2extract";
    auto dir = testsupport::FreshTempDir(tmpName);
    RunCommand("sf2extract " + Quote(file) + " " + Quote(dir.string()) + " >/dev/null 2>&1");
    std::map<int, std::filesystem::path> wavs;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // File names begin with the sample number and an underscore. Keying the map by that number
        // makes the order in which the directory is listed irrelevant.
        const std::string n = e.path().filename().string();
        wavs[std::stoi(n.substr(0, n.find('_')))] = e.path();
    }
    TSf2Riff bank(file, false, false, &SilentNotices());
    if (extractsAll) {
        ASSERT_EQ(wavs.size(), bank.AllSamples.size());
    }
    // Without this floor, an extraction that wrote hardly anything would let the loop skip nearly
    // all samples and still pass.
    ASSERT_GT(wavs.size(), 100u);
    for (int i = 0; i < bank.NumWavSamples(); ++i) {
        if (!wavs.count(i + 1)) continue;
        RSampleDataPtr s = bank.GetRSampleDataPtr(i, true);
        ASSERT_NE(s, nullptr);
        auto expected = ReadWavData(wavs.at(i + 1)); // sf2extract numbers from 1
        auto got = s->Wave.Values();
        ASSERT_EQ(std::vector<int16_t>(got.begin(), got.end()), expected) << "sample " << i << " " << s->Name;
    }
    // Reached only if all the samples matched, since a failed ASSERT returns earlier and leaves
    // the extracted files in place.
    std::filesystem::remove_all(dir);
}

} // namespace

TEST(Sf2RealBanks, TimGM6mbMatchesSf2Dump)
{
    CompareWithSf2Dump(TimBank);
}

TEST(Sf2RealBanks, TimGM6mbSamplesMatchSf2Extract)
{
    CompareWithSf2Extract(TimBank, "tim-extract", true);
}

TEST(Sf2RealBanksSlow, FluidR3MatchesSf2Dump)
{
    CompareWithSf2Dump(FluidBank);
}

TEST(Sf2RealBanksSlow, FluidR3SamplesMatchSf2Extract)
{
    CompareWithSf2Extract(FluidBank, "fluid-extract", false);
}

TEST(Sf2RealBanks, TimGM6mbInfoAndLookups)
{
    if (!std::filesystem::exists(TimBank)) GTEST_SKIP();
    TSf2Riff bank(TimBank, false, false, &SilentNotices());
    // The title differs from the file's own name, so it must have been read from the bank and not
    // derived from the path as for a new bank.
    EXPECT_EQ(bank.INAM, "TimGM6mb1.sf2");
    EXPECT_EQ(bank.ISFT, "Awave Studio v8.5");
    EXPECT_EQ(bank.ifil.wMajor, 2);
    EXPECT_EQ(bank.ifil.wMinor, 1);
    EXPECT_TRUE(bank.PHDR.empty()); // raw arrays are gone after resolution
    RPresetDataPtr pd = nullptr;
    // The bank comes first and the program second. On success pd points at the preset found, which
    // the next line reads.
    ASSERT_TRUE(bank.GetRPresetData(0, 73, false, false, pd, false));
    EXPECT_EQ(pd->Name, "Flute TB");
    ASSERT_TRUE(bank.GetRPresetData(128, 48, false, false, pd, false));
    EXPECT_EQ(pd->Name, "Orchestra");
}

TEST(Sf2RealBanks, Sf3FilesAreRefused)
{
    const std::filesystem::path sf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
    if (!std::filesystem::exists(sf3)) GTEST_SKIP() << "musescore-general-soundfont-small is not installed";
    TRecordingNoticeSink notices;
    TSf2Riff asSf3(sf3.string(), true, false, &notices);
    EXPECT_EQ(asSf3.FileType, ftUnreadable);
    EXPECT_TRUE(notices.HasText("Unknown file format: "));

    // The same file under a SoundFont 2 name: refused by its version, never played as PCM.
    auto dir = testsupport::FreshTempDir("sf3-renamed");
    // The link's name ends in .sf2, so the choice by extension lets it through and the refusal has
    // to come from the contents.
    std::filesystem::create_symlink(sf3, dir / "renamed.sf2");
    // Drops the message of the first open, so the check below sees only what the second one
    // reported.
    notices.Clear();
    TSf2Riff renamed((dir / "renamed.sf2").string(), true, false, &notices);
    EXPECT_EQ(renamed.FileType, ftUnreadable);
    EXPECT_TRUE(renamed.Presets.empty());
    EXPECT_TRUE(notices.HasText("This is not a standard SoundFont file. It cannot be used"));
}

TEST(BankInfoTool, PrintsTheModelAsJson)
{
    const auto tool = testsupport::BinDir() / "cv2-bankinfo";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "cv2-bankinfo is not built";
    if (!std::filesystem::exists(TimBank)) GTEST_SKIP();
    const std::string out = RunCommand(Quote(tool.string()) + " " + Quote(TimBank));
    // The position argument of 0 makes this a test of how the output starts; the JSON is compared
    // as text and is not parsed, so spacing and key order matter.
    EXPECT_EQ(
        out.rfind("{\"file\": \"/usr/share/sounds/sf2/TimGM6mb.sf2\", \"file_type\": \"sf2\", \"presets\": "
                  "[{\"bank\": 0, \"program\": 0, \"name\": \"Piano 1\"}, ",
                  0),
        0u)
        << out.substr(0, 200);
    EXPECT_NE(out.find("\"samples\": [\"FluteG6\", "), std::string::npos);
    const int rc = std::system((Quote(tool.string()) + " /no/such/bank.sf2 2>/dev/null").c_str());
    // Scripts rely on the exit status, so a bank that cannot be opened has to give a nonzero one
    // and not just a message.
    EXPECT_NE(rc, 0);
}
