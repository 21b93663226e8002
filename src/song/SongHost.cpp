/*
 * Hands out the host that answers the song model: the one installed by SetSongHost, or the batch
 * host while that pointer is null.
 */
#include "song/SongHost.h"

#include "song/Common.h"

#include <filesystem>

namespace song {

namespace {
BatchSongHost batchHost;
// Not owned: the installed host must outlive its use through Host().
SongHost* installed = nullptr;
} // namespace

SongHost& Host()
{
    return installed ? *installed : batchHost;
}
void SetSongHost(SongHost* host)
{
    installed = host;
}

void BatchSongHost::Message(DlgKind, std::string_view text)
{
    Info(text);
}

int BatchSongHost::Ask(DlgKind, std::string_view, std::string_view text, unsigned, int defaultAnswer)
{
    Info(text);
    return defaultAnswer;
}

void BatchSongHost::Find_Preset(int, std::shared_ptr<banks::TSf2Riff>&, int, int, bool, bool,
                                RPresetDataPtr& preset, bool)
{
    preset = nullptr;
}

std::string BatchSongHost::TempFolder()
{
    // With ec, a failed lookup is reported instead of thrown.
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp/") : dir.string() + "/";
}

} // namespace song
