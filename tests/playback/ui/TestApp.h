#pragma once
// The one application object of the panel tests (offscreen unless the environment says otherwise).
#include <QApplication>

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_playback_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
