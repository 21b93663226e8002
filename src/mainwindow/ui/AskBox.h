#pragma once
// A message or question of the song routines shown as one of the program's message boxes: the
// box kind, the buttons of the button set in their usual order, the default answer, and the
// modal result (song::ModalResult) of the answer given.
#include "song/SongHost.h"

#include <string_view>

namespace mainwindow::ui {

int AskBox(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer,
           std::string_view caption = {});
// A box with an OK button.
void MessageBox(song::DlgKind kind, std::string_view text);

} // namespace mainwindow::ui
