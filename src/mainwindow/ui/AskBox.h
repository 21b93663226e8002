#pragma once
// A question from the song routines shown as a message box: the box kind, the buttons of the
// button set and the default answer, and the modal result of the answer given.
#include "song/SongHost.h"

#include <string_view>

namespace mainwindow::ui {

int AskBox(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer);

} // namespace mainwindow::ui
