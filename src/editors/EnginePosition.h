#pragma once
// The play position of the running engine as the piano roll follows it: the follower walk's
// published position while a song plays to the speakers, with the pause flag.
#include "editors/PlayFollow.h"

namespace editors {

class EnginePositionSource final : public PlayPositionSource
{
  public:
    bool Read(PlayPositionSample& out) override;
};

} // namespace editors
