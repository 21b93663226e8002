#pragma once
// The messages other programs may send the running main window, and the values they may carry.
// A message that fails here is refused (with a log line) before its handler runs.
#include <cstdint>
#include <optional>
#include <string>

namespace mainwindow {

inline constexpr uint32_t kMsgOpenPending = 1040;   // WParam track to select, LParam page (clamped)
inline constexpr uint32_t kMsgOpenStartFile = 1041; // the window's own message, never from outside
inline constexpr uint32_t kMsgStartPlay = 1042;     // WParam 0 speakers, 1 file, 2 both
inline constexpr uint32_t kMsgQueryPlaying = 1043;
inline constexpr uint32_t kMsgOpenAtomFile = 1053; // the text names the file
inline constexpr uint32_t kMsgShowLevels = 1056;   // accepted, does nothing

// Why a message from another program is refused; none when it may be handled.
std::optional<std::string> RefuseRemoteMessage(uint32_t msg, int32_t wParam, int32_t lParam,
                                               const std::string& text);

// The page WM_OPENPENDING shows: 0..3 (without a pending file always 0).
int PendingPage(int32_t lParam, bool filePending);

} // namespace mainwindow
