#pragma once
// What the effect chains and instrument assignments ask of a plug-in's editor window: create it,
// show, hide or close it, where it stands, and the programs it keeps (per-program sections of the
// arrangement, program files it loaded). The editor windows install their implementation; the
// default below acts as a plug-in without editor window: nothing is shown, and the programs an
// arrangement stores are restored through the instance's program store (TVstPrograms), as a tool
// that renders the arrangement needs. GUI thread only.
#include <optional>
#include <string>

namespace platform {
class MemIniFile;
}

namespace playback::vst {

class TVstPlugIn;

// Where an editor window stands.
struct EditorPlace
{
    int left = 0, top = 0;
    bool visible = false;
};

class VstEditorLink
{
  public:
    virtual ~VstEditorLink() = default;

    // Creates the instance's editor window unless it has one; positions -1 leave it where the
    // window system puts it, program -1 keeps the current program.
    virtual void CreateVSTEditor(TVstPlugIn& /*plugIn*/, int /*xpos*/, int /*progNum*/, int /*ypos*/) {}
    virtual bool HasEditor(const TVstPlugIn& /*plugIn*/) const { return false; }
    virtual std::optional<EditorPlace> Place(const TVstPlugIn& /*plugIn*/) const { return std::nullopt; }
    virtual void ShowEditor(TVstPlugIn& /*plugIn*/) {}
    virtual void HideEditor(TVstPlugIn& /*plugIn*/) {}
    // Closes and frees the window (the plug-in stays loaded).
    virtual void CloseEditor(TVstPlugIn& /*plugIn*/) {}
    // Moves the editor window (kept on the screen).
    virtual void PlaceEditor(TVstPlugIn& /*plugIn*/, int /*left*/, int /*top*/) {}
    // The editor shows the program the chain selected.
    virtual void SelectProgram(TVstPlugIn& /*plugIn*/, int /*program*/) {}

    // Restores one stored program from the arrangement: 0 restored, 1 nothing stored, 2 failure.
    virtual int ReadSavedProg(TVstPlugIn& plugIn, int program, const platform::MemIniFile& arr, int instance);
    // Stores the instance's changed programs into the arrangement.
    virtual void SaveProgsNow(TVstPlugIn& plugIn, platform::MemIniFile& arr);
    // An arrangement is loaded and the instance holds program changes not yet stored.
    virtual bool HasUnsavedProgs(const TVstPlugIn& plugIn) const;
    // A program now comes from `source` (a program file or the arrangement): its stored data go.
    virtual void ResetVSTProg(TVstPlugIn& plugIn, int program, const std::string& source);
    // The editor's "Mix (50/50)" box when the window exists: an instrument then mixes (true) or
    // replaces (false) as the box says; nothing without a window.
    virtual std::optional<bool> MixChecked(const TVstPlugIn& /*plugIn*/) const { return std::nullopt; }
};

VstEditorLink& EditorLink();
void SetEditorLink(VstEditorLink* link); // nullptr restores the default

} // namespace playback::vst
