#include "playback/vst/VstUi.h"

#include "song/Common.h"

namespace playback::vst {

namespace {
VstUiHost defaultHost;
VstUiHost* installed = nullptr;
} // namespace

void VstUiHost::ErrorBox(std::string_view text)
{
    song::Info(text);
}

VstUiHost& VstUi()
{
    return installed ? *installed : defaultHost;
}

void SetVstUi(VstUiHost* host)
{
    installed = host;
}

} // namespace playback::vst
