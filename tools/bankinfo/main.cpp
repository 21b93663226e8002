// cv2-bankinfo FILE: the presets (by bank and program), instruments and samples of a sound bank as
// one JSON object.
#include "../JsonText.h"
#include "../ToolSupport.h"
#include "banks/Sf2Riff.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using tools::JsonString;

namespace {

// Opens one sound bank and prints its contents as a single JSON object on stdout, while messages
// go to stderr through Say. The arguments are checked first (code 2), then the path, then whether
// the reader recognised the bank and found presets (code 1). The JSON is built completely before
// it is printed, so those failures leave stdout empty. Warnings from the reader are passed on
// without changing the exit code.
const char* const kUsage = "usage: cv2-bankinfo FILE\n"
                           "Prints the presets, instruments and samples of a sound bank (SoundFont, sfArk,\n"
                           "DLS, GigaSampler, SFZ, GUS, .404, WAV or group file) as JSON.\n";

void Say(const std::string& text)
{
    // The text is an argument and not the format, so a percent sign in a file name is printed as
    // it is.
    std::fprintf(stderr, "cv2-bankinfo: %s\n", text.c_str());
}

// The bank's format as its usual file extension.
const char* FileTypeName(int type)
{
    // The position is the type's number, so the order must match the bank type constants: 1 gives
    // "sf2". Numbers outside the table give "unreadable".
    static const char* const names[] = {"wav", "sf2", "sfark", "dls", "gig", "404", "pat", "sfgrp", "sfz"};
    return type >= 0 && type < int(std::size(names)) ? names[type] : "unreadable";
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the argument count, so help is also given when a file name stands beside the
    // option.
    if (tools::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string file = argv[1];
    // The path is checked before the reader opens it, since opening a pipe could block.
    if (const std::string why = tools::InputProblem(file); !why.empty()) {
        Say(file + ": " + why);
        return 1;
    }
    // Declared before the bank, which receives its address, so it is destroyed after the bank.
    banks::TRecordingNoticeSink notices;
    banks::TSf2Riff bank(file, false, false, &notices);
    if (bank.FileType == banks::ftUnreadable) {
        // The first notice, if there is one, is added in brackets as the reason.
        auto boxes = notices.Boxes();
        Say(file + ": not a sound bank" + (boxes.empty() ? "" : " (" + boxes.front() + ")"));
        return 1;
    }
    // What the readers warned about (a damaged header, samples that cannot be played) names
    // the file and the sample; what they could read is still listed.
    for (const std::string& warning : notices.Boxes())
        Say(warning);
    if (bank.numPresets <= 0) {
        Say(file + ": no presets could be read from it");
        return 1;
    }
    std::string out = "{\"file\": " + JsonString(bank.FileName) + ", \"file_type\": \"" +
                      FileTypeName(bank.FileType) + "\", \"presets\": [";
    // Takes the smaller of the announced count and the entries held: 5 announced but 3 held lists
    // 3.
    const int presets = std::min<int>(bank.numPresets, static_cast<int>(bank.Presets.size()));
    std::vector<const banks::RPresetData*> sorted;
    for (int i = 0; i < presets; ++i)
        sorted.push_back(&bank.Presets[static_cast<std::size_t>(i)]);
    // Presets with the same bank and program keep the order they have in the bank. Pointers are
    // sorted, so bank.Presets itself stays as it was read.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const banks::RPresetData* a, const banks::RPresetData* b) {
                         return a->Bank != b->Bank ? a->Bank < b->Bank : a->Preset < b->Preset;
                     });
    // The comma goes before every entry except the first, so none is left at the end.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"bank\": ") + std::to_string(sorted[i]->Bank) +
               ", \"program\": " + std::to_string(sorted[i]->Preset) +
               ", \"name\": " + JsonString(sorted[i]->Name) + "}";
    out += "], \"instruments\": [";
    for (int i = 0; i < bank.numInsts; ++i)
        out += (i ? ", " : "") + JsonString(bank.INSTEX[static_cast<std::size_t>(i)].InstDat.Name);
    out += "], \"samples\": [";
    for (std::size_t i = 0; i < bank.AllSamples.size(); ++i)
        out += (i ? ", " : "") + JsonString(bank.AllSamples[i].Name);
    out += "]}\n";
    // JsonString escapes control characters, zero bytes included, so a name cannot cut the output
    // short.
    std::fputs(out.c_str(), stdout);
    return 0;
}
