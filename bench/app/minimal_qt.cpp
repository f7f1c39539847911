// The yardstick for the start-up figures: the smallest Qt Widgets program
// with one visible 1024 x 768 window.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("minimal"));
    window.setWindowTitle(QStringLiteral("HumitroMinimal"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
