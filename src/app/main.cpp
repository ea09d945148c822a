#include "platform/base/Logging.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    qb::installLogging();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillbox"));
    auto *label = new QLabel(QApplication::translate("MainWindow", "No account is set up yet."));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1100, 720);
    window.show();
    qCInfo(lcApp) << "app: started" << QApplication::applicationVersion();
    return app.exec();
}
