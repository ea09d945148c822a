#include "Gallery.h"

#include "platform/base/WorkPools.h"

// Widget code in the shared support library: only executables that link
// Qt Widgets (the GUI test main) call it, so only they pull it in.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace qb::test {

QString galleryDir()
{
    QString dir = qEnvironmentVariable("QB_GALLERY_DIR");
    if (dir.isEmpty()) {
        // The build folder is the first one up from the executable that holds CMakeCache.txt.
        QDir at(QCoreApplication::applicationDirPath());
        do {
            if (at.exists(QStringLiteral("CMakeCache.txt"))) {
                dir = at.filePath(QStringLiteral("gallery"));
                break;
            }
        } while (at.cdUp());
        if (dir.isEmpty())
            dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gallery"));
    }
    QDir().mkpath(dir);
    return dir;
}

QString renderToGallery(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized))
        widget->resize(widget->sizeHint().expandedTo(QSize(1, 1)));
    widget->show();
    QApplication::setActiveWindow(widget->window());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // What the paint asked workers for (a list's faces) is in before the
    // picture is taken.
    longJobs().waitForDone(10000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QPixmap picture = widget->grab();
    const QString path = QDir(galleryDir()).filePath(name + QStringLiteral(".png"));
    return picture.save(path, "PNG") ? path : QString();
}

QPalette galleryPalette(bool light)
{
    QPalette p;
    const QColor ground = light ? QColor(255, 255, 255) : QColor(23, 23, 23);
    const QColor ink = light ? QColor(23, 23, 23) : QColor(237, 237, 237);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, ground);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, ink);
    return p;
}

} // namespace qb::test
