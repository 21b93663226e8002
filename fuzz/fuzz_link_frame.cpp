// The frames other programs send over the instance socket, and the main window's message checks.
#include "mainwindow/RemoteMessages.h"
#include "platform/LinkFrame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes arrive in pieces: every prefix must be read without harm.
    for (size_t cut : {size / 3, size / 2, size})
        platform::ParseLinkFrame({data, cut});
    const platform::LinkParse p = platform::ParseLinkFrame({data, size});
    if (p.status == platform::LinkParse::Complete) {
        mainwindow::RefuseRemoteMessage(p.frame.msg, p.frame.wParam, p.frame.lParam, p.frame.text);
        const std::string again = platform::EncodeLinkFrame(p.frame);
        const platform::LinkParse q =
            platform::ParseLinkFrame({reinterpret_cast<const uint8_t*>(again.data()), again.size()});
        if (q.status != platform::LinkParse::Complete || q.frame.text != p.frame.text) __builtin_trap();
    }
    return 0;
}
