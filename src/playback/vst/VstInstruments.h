#pragma once
// VST instruments for tracks: the instance a catalogue row gives (an idle one, a numbered one or a
// new one), its assignment to the selected tracks, single or individual instances with the notice
// about a shared instance, and the instruments an arrangement names. Instances live in the
// program's VST host; a track holds a reference.
//
// GUI thread only. Windows are reached through the hooks (the defaults suit a tool: no boxes,
// one instance for all tracks, nothing selected).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace playback::vst {

class TVstBuses;
class TVstPlugIn;

// Who asked for an assignment.
enum class AssignSender {
    None,     // the arrangement or another part: the focused track, with its own instance number
    Control,  // the "Assign to track" button or a double click: the selected tracks, instance 1
    MenuItem, // an item of the instance menu: its tag is the instance (-1 a new one)
};

struct TVstInstrumentHooks
{
    std::function<bool(int track)> isTrackSelected;
    std::function<void()> arrHasChanged;
    std::function<void()> repaintGrid;
    // "Assign VST instrument" for several tracks: true for "Individual instances".
    std::function<bool()> askIndividualInstances;
    // The notice about an instance several tracks share; true when the user chose "Yes to All".
    std::function<bool(std::string_view text)> sharingNotice;
    // Tracks have new instruments (a running play takes them up).
    std::function<void()> assigned;
};

inline constexpr std::string_view kSharingNoticeText =
    "This VST instrument instance is used by other tracks as well.\r\n\r\nNote that you cannot use different "
    "VST effects busses\r\non these tracks or write them to separate files.\r\n\r\nThese tracks will be "
    "treated as one single track.";

class TVstInstruments
{
  public:
    explicit TVstInstruments(TVstBuses& buses) : buses_(buses) {}

    TVstInstrumentHooks hooks;
    // "Yes to All" on the sharing notice, for the rest of the run.
    bool sharingNoticeOff = false;

    // Assigns the instrument of catalogue row `row`. With a sender: to the selected tracks;
    // without: to `track` with its own VSTIInstance as the wanted instance.
    void AssignVSTInstr(int row, AssignSender sender, int menuTag = 1, int track = 0);
    // The instance for a row and a wanted number (-1 a new one, 0 the first idle else a new one,
    // n instance n else a new one); `wanted` becomes the number handed out. Nil on failure.
    TVstPlugIn* GetVSTiAtRow(int row, int& wanted);
    // Tracks (1..NumTracks) that play through the track's instrument, the track included.
    static int CheckUsage(int track);
    // All 128 MIDI programs have names.
    static bool HasMidiPrograms(TVstPlugIn& plugIn);
    // The host's instance of a file, else a new one; nil (with an error) when it does not open.
    TVstPlugIn* LoadVSTInstrument(const std::string& path);

    // An arrangement's "VSTi" entry: the catalogue's instrument file for the track (its
    // VSTIInstance already set), on the given program. False when the file is not in the
    // catalogue or does not load.
    bool AssignFromArrangement(int track, const std::string& file, int program);
    // "Assign SoundFont file" with an instrument file: its first idle or a new instance for the
    // track (and, with assignToAll, the other tracks of its channel) on the given program.
    enum class FileResult { NotInCatalogue, Assigned, NoInstrument };
    FileResult AssignFile(int track, const std::string& file, int program, bool assignToAll);

  private:
    TVstBuses& buses_;
};

} // namespace playback::vst
