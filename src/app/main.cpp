// The program block: creates the application's windows and runs the message loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvalune2");
    QMainWindow window;
    window.setWindowTitle("Corvalune2");
    window.resize(900, 600);
    window.show();
    return app.exec();
}
