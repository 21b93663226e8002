#pragma once
// The file operations the MIDI writer replaces a file with (the platform's, shared with every other
// writer). Tests install their own to make a step fail; the program uses the system's.
#include "platform/FileAccess.h"

namespace song {

using platform::FileOps;
using platform::Files;
using platform::SetFileOps;

} // namespace song
