#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The program's entry point. For now it opens a plain window that says it is starting; the
// client, the tray and the pages are attached as the shell grows.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    QApplication::setOrganizationName(QStringLiteral("vudozor"));

    QWidget window;
    window.setObjectName(QStringLiteral("main-window"));
    window.setWindowTitle(QStringLiteral("vudozor"));
    window.resize(1180, 800);
    window.setMinimumSize(390, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("正在启动… / Starting…"), &window);
    label->setObjectName(QStringLiteral("starting-text"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.show();
    return app.exec();
}
