#pragma once
// The song's marker lists: the piano roll's marker list and the synth panel's lists of start and
// stop positions. The reader fills them; the windows show them and tell the host when changed.
#include <cstdint>
#include <string>
#include <vector>

namespace song {

struct MarkerItem
{
    std::string Text;
    int32_t When = 0;
};

struct MarkerList
{
    std::vector<MarkerItem> Items;
    int ItemIndex = -1; // selected entry, -1 none

    void Clear()
    {
        Items.clear();
        ItemIndex = -1;
    }
    int Add(std::string text, int32_t when)
    {
        Items.push_back({std::move(text), when});
        return static_cast<int>(Items.size()) - 1;
    }
    int Count() const { return static_cast<int>(Items.size()); }
};

inline MarkerList lbMarkers;    // the piano roll's markers
inline MarkerList StartMarkers; // synth panel: "start from marker"
inline MarkerList StopMarkers;  // synth panel: "stop at marker"
inline int FirstNewMarker = -1; // first marker added since the arrangement was loaded

// Empties the three lists.
void ClearMarkerLists();
// Empties the three lists and adds the entries every song read starts with.
void StartMarkerLists();

} // namespace song
