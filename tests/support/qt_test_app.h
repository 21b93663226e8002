#pragma once
// The one QApplication of a Qt test program (tests run on the offscreen platform unless the
// environment names another).
#include <QApplication>

namespace testsupport {

inline QApplication& QtTestApp()
{
    static int argc = 1;
    static char name[] = "cv_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace testsupport
