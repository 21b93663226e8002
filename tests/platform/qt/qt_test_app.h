#pragma once
// One QApplication for the whole test program (tests run on the offscreen platform).
#include <QApplication>

inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "test_platform_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
