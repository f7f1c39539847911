// The yardstick for the start-up figures: the smallest Qt Widgets program
// with one visible 1024 x 768 window showing one Chinese label (so it pays
// for the CJK font as the program does).
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("水分仪"));
    window.setWindowTitle(QStringLiteral("HumitroMinimal"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
