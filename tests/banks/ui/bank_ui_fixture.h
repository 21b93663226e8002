#pragma once
// Shared by the bank window tests of this program: the application object and a helper that
// acts on the next modal window.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "test_banks_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs action once the next modal window is open.
inline void WhenModal(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}
