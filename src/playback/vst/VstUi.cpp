#include "playback/vst/VstUi.h"

#include "playback/vst/VstEditorLink.h"

#include "song/Common.h"

namespace playback::vst {

namespace {
VstUiHost defaultHost;
VstUiHost* installed = nullptr;
VstEditorLink defaultLink;
VstEditorLink* installedLink = nullptr;
} // namespace

void VstUiHost::ErrorBox(std::string_view text)
{
    song::Info(text);
}

void VstUiHost::InfoBox(std::string_view text)
{
    song::Info(text);
}

void VstUiHost::NotAllowed(std::string_view text)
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

namespace playback::vst {

VstEditorLink& EditorLink()
{
    return installedLink ? *installedLink : defaultLink;
}

void SetEditorLink(VstEditorLink* link)
{
    installedLink = link;
}

} // namespace playback::vst
