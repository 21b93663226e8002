#pragma once
// One QApplication for the whole test program (tests run on the offscreen platform).
#include "support/qt_test_app.h"
#include <QApplication>

inline QApplication& TestApp()
{
    return testsupport::QtTestApp();
}
