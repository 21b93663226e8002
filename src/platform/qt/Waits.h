#pragma once
// Waits on the GUI thread that keep the program responsive: window messages (and the engine's
// posted messages) are processed while waiting.
#include <functional>

namespace platform::qt {

// Processes events for the given time.
void PumpFor(int milliseconds);
// Checks done() every stepMs while processing events; true when it became true within timeoutMs
// (timeoutMs < 0: no limit).
bool WaitPumping(const std::function<bool()>& done, int stepMs, int timeoutMs);

} // namespace platform::qt
