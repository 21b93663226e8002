// cv2-vstprobe FILE: loads one VST plug-in, writes its identity to standard output and exits.
// The program runs it for every file of a folder scan, so a plug-in that crashes or hangs takes
// only this process down. Exit code 0 for a plug-in, 3 for a file that is none, 2 for bad usage.
#include "../ToolSupport.h"
#include "playback/vst/VstProbe.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* const usage = "usage: cv2-vstprobe FILE\n"
                              "Loads one VST plug-in (.so) and prints its identity.\n";
    if (tools::HelpAsked(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    return playback::vst::RunProbe(argv[1], STDOUT_FILENO);
}
