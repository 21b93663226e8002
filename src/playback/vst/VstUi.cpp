/*
 * Supplies the message host and the plug-in editor link through two file-level pointers that can
 * be replaced, each with a static default behind it, so both getters return a usable object before
 * anything is installed and after null is set. Installed objects are not owned and must outlive
 * their use. The default link forwards program work to the plug-in's own Programs object.
 */
#include "playback/vst/VstUi.h"

#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"

#include "song/Common.h"

namespace playback::vst {

namespace {
BatchVstUiHost defaultHost;
VstUiHost* installed = nullptr;
VstEditorLink defaultLink;
VstEditorLink* installedLink = nullptr;
} // namespace

void BatchVstUiHost::ErrorBox(std::string_view text)
{
    song::Info(text);
}

void BatchVstUiHost::InfoBox(std::string_view text)
{
    song::Info(text);
}

void BatchVstUiHost::NotAllowed(std::string_view text)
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

int VstEditorLink::ReadSavedProg(TVstPlugIn& plugIn, int program, const platform::MemIniFile& arr, int instance)
{
    return plugIn.Programs.ReadSavedProg(plugIn, program, arr, instance, false);
}

void VstEditorLink::SaveProgsNow(TVstPlugIn& plugIn, platform::MemIniFile& arr)
{
    plugIn.Programs.SaveProgsNow(plugIn, arr);
}

bool VstEditorLink::HasUnsavedProgs(const TVstPlugIn& plugIn) const
{
    // Without a rack, without the arrLoaded hook, or when the hook says no, changed programs do
    // not count as unsaved.
    if (!VstRack || !VstRack->buses.hooks.arrLoaded || !VstRack->buses.hooks.arrLoaded()) return false;
    return plugIn.Programs.AnyChanged();
}

void VstEditorLink::ResetVSTProg(TVstPlugIn& plugIn, int program, const std::string& source)
{
    plugIn.Programs.Reset(program, source);
}

VstEditorLink& EditorLink()
{
    return installedLink ? *installedLink : defaultLink;
}

void SetEditorLink(VstEditorLink* link)
{
    installedLink = link;
}

} // namespace playback::vst
