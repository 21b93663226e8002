#pragma once
// Which events of a track the event list shows, as a row-to-event index and its reverse, so that
// a row's event and an event's row (the play position during playback) are found in constant time.
//
//   EventListIndex index;
//   index.Build(Tracks[t].Data, filter);   // after every change of the track or the filter
//   index.Rows(); index.EventOfRow(r); index.RowOfEvent(ev)  // -1: not listed
#include "song/TrackTable.h"

#include <cstdint>
#include <vector>

namespace editors {

// The event list's filter: the six kinds shown and the key filter (above 0: only notes of that key).
struct EventFilter
{
    bool meta = true, controllers = true, noteOn = true, noteOff = true, programs = true, others = true;
    int keyFilter = -1;
    bool operator==(const EventFilter&) const = default;
};
bool PassesFilter(const song::TrackDataRec& e, const EventFilter& filter);

class EventListIndex
{
  public:
    void Build(const song::TArrData& data, const EventFilter& filter);
    void Clear();

    size_t Rows() const { return ix2ev_.size(); }
    int32_t EventOfRow(size_t row) const { return row < ix2ev_.size() ? ix2ev_[row] : -1; }
    int32_t RowOfEvent(size_t event) const { return event < ev2row_.size() ? ev2row_[event] : -1; }
    // Listed events marked as surplus.
    int SurplusCount() const { return surplus_; }
    const std::vector<int32_t>& Events() const { return ix2ev_; }

  private:
    std::vector<int32_t> ix2ev_;
    std::vector<int32_t> ev2row_;
    int surplus_ = 0;
};

} // namespace editors
