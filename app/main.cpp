// OxtalMenus: the preferences application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oxtal Menus"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Oxtal Menus"));
    window.show();
    return app.exec();
}
