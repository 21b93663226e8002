#include "song/SongHost.h"

#include "song/Common.h"

#include <filesystem>

namespace song {

namespace {
SongHost defaultHost;
SongHost* installed = nullptr;
} // namespace

SongHost& Host()
{
    return installed ? *installed : defaultHost;
}
void SetSongHost(SongHost* host)
{
    installed = host;
}

void SongHost::StatusText(std::string_view) {}

void SongHost::Message(DlgKind, std::string_view text)
{
    Info(text);
}

int SongHost::Ask(DlgKind, std::string_view, std::string_view text, unsigned, int defaultAnswer)
{
    Info(text);
    return defaultAnswer;
}

bool SongHost::ReadSettingBool(std::string_view, std::string_view, bool def)
{
    return def;
}
void SongHost::WriteSettingBool(std::string_view, std::string_view, bool) {}

void SongHost::Find_Preset(int, std::shared_ptr<banks::TSf2Riff>&, int, int, bool, bool,
                           RPresetDataPtr& preset, bool)
{
    preset = nullptr;
}

std::optional<SaveMidiChoice> SongHost::AskSaveMidiName(std::string_view, int)
{
    return std::nullopt;
}

std::string SongHost::TempFolder()
{
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp/") : dir.string() + "/";
}

} // namespace song
