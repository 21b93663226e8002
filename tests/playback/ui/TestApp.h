#pragma once
// The one application object of the panel tests (offscreen unless the environment says otherwise).
#include "support/qt_test_app.h"
#include <QApplication>

inline QApplication& App()
{
    return testsupport::QtTestApp();
}
