// cv2-bankinfo FILE: the presets, instruments and samples of a sound bank as one JSON object,
// in the order the bank model lists them.
#include "banks/Sf2Riff.h"
#include "../JsonText.h"

#include <cstdio>
#include <string>

using tools::JsonString;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cv2-bankinfo FILE\n");
        return 2;
    }
    const std::string file = argv[1];
    banks::TRecordingNoticeSink notices;
    banks::TSf2Riff bank(file, false, false, &notices);
    if (bank.FileType == banks::ftUnreadable) {
        auto boxes = notices.Boxes();
        std::fprintf(stderr, "cv2-bankinfo: cannot open %s%s%s\n", file.c_str(), boxes.empty() ? "" : ": ",
                     boxes.empty() ? "" : boxes.front().c_str());
        return 1;
    }
    std::string out = "{\"file\": " + JsonString(bank.FileName) +
                      ", \"file_type\": " + std::to_string(bank.FileType) + ", \"presets\": [";
    const int presets = std::min<int>(bank.numPresets, static_cast<int>(bank.Presets.size()));
    for (int i = 0; i < presets; ++i) {
        const auto& p = bank.Presets[static_cast<std::size_t>(i)];
        out += (i ? ", " : "") + std::string("{\"bank\": ") + std::to_string(p.Bank) +
               ", \"program\": " + std::to_string(p.Preset) + ", \"name\": " + JsonString(p.Name) + "}";
    }
    out += "], \"instruments\": [";
    for (int i = 0; i < bank.numInsts; ++i)
        out += (i ? ", " : "") + JsonString(bank.INSTEX[static_cast<std::size_t>(i)].InstDat.Name);
    out += "], \"samples\": [";
    for (std::size_t i = 0; i < bank.AllSamples.size(); ++i)
        out += (i ? ", " : "") + JsonString(bank.AllSamples[i].Name);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
