#pragma once
// The program's own pointer shapes for drawing in the editors: 1 the pen ("PenUp"), 2 the
// eraser, 3 aftertouch, 4 the select cross. Drawn once, on first use (the main window loads them
// at its creation).
#include <QCursor>

namespace mainwindow::ui {

enum ScreenCursor : int { crPenUp = 1, crEraser = 2, crAftertouch = 3, crSelect = 4 };

void LoadScreenCursors();
// The cursor of that number; the arrow for any other number.
const QCursor& ScreenCursorOf(int number);

} // namespace mainwindow::ui
