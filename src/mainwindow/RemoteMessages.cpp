/*
 * Filters a message by its number, its wParam and its text before it is handled, and separately
 * limits the requested page; neither function keeps state.
 */
#include "mainwindow/RemoteMessages.h"

#include <algorithm>

namespace mainwindow {

std::optional<std::string> RefuseRemoteMessage(uint32_t msg, int32_t wParam, int32_t, const std::string& text)
{
    switch (msg) {
    case kMsgOpenPending:
        if (wParam < 0) return "WM_OPENPENDING: track " + std::to_string(wParam) + " out of range";
        break;
    case kMsgStartPlay:
        if (wParam < 0 || wParam > 2)
            return "WM_STARTPLAY: target " + std::to_string(wParam) + " out of range";
        break;
    case kMsgQueryPlaying:
    case kMsgShowLevels:
        break;
    case kMsgOpenAtomFile:
        return std::nullopt; // the text is the file to open
    default:
        return "message " + std::to_string(msg) + " not accepted from other programs";
    }
    // Reached only by the cases that break out of the switch, which accept no text at all.
    if (!text.empty()) return "message " + std::to_string(msg) + " carries a text";
    return std::nullopt;
}

int PendingPage(int32_t lParam, bool filePending)
{
    // With a pending file, page 7 gives 3 and -1 gives 0.
    return filePending ? std::clamp(lParam, 0, 3) : 0;
}

} // namespace mainwindow
