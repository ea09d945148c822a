/*
 * Turns an icon choice into a picture and puts that picture in two places: the running
 * application's window icon and a PNG file that the desktop reads. Both paths draw through
 * image(), which renders an SVG from the compiled-in resources. writeOntoApp keeps the file in
 * step with a record in the user defaults; the record tells it whether the file came from here and
 * which choice it holds. The raw value ties the parts together, as it names the resource, the
 * record and the stored setting.
 */
#include "ui/kit/AppIconChoice.h"

#include "platform/base/KeptFile.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgRenderer>

// Stays outside the namespaces because Q_INIT_RESOURCE declares a global function and cannot be
// used inside one.
static void initAppIconResources()
{
    Q_INIT_RESOURCE(appicons);
}

namespace qb::AppIcons {

namespace {

const QString recordKey = QStringLiteral("appIconWrittenOntoApp");

QString resourceFor(AppIconChoice choice)
{
    // The static's initialiser runs once, on the first call, so the resources are registered
    // before a path into them is handed out.
    static const bool ready = (initAppIconResources(), true);
    Q_UNUSED(ready);
    // The raw value of standard is empty, so it gives AppIcon.svg, while gloss gives
    // AppIconGloss.svg. A new choice needs a resource named to match its raw value.
    return QStringLiteral(":/kit/appicons/AppIcon") + rawValue(choice) + QStringLiteral(".svg");
}

} // namespace

const QList<AppIconChoice> &all()
{
    static const QList<AppIconChoice> list{AppIconChoice::standard, AppIconChoice::gloss, AppIconChoice::pocket,
                                           AppIconChoice::sky, AppIconChoice::classic};
    return list;
}

QString rawValue(AppIconChoice choice)
{
    switch (choice) {
    case AppIconChoice::standard: return QString();
    case AppIconChoice::gloss: return QStringLiteral("Gloss");
    case AppIconChoice::pocket: return QStringLiteral("Pocket");
    case AppIconChoice::sky: return QStringLiteral("Sky");
    case AppIconChoice::classic: return QStringLiteral("Classic");
    }
    return {};
}

std::optional<AppIconChoice> fromRawValue(const QString &raw)
{
    // The comparison is exact and case-sensitive. An empty string matches standard, so it returns
    // a choice and not nullopt; "gloss" in lower case returns nullopt.
    for (AppIconChoice c : all()) {
        if (rawValue(c) == raw)
            return c;
    }
    return std::nullopt;
}

AppIconChoice fromSetting(const QString &raw)
{
    return fromRawValue(raw).value_or(AppIconChoice::standard);
}

QString summary(AppIconChoice choice)
{
    switch (choice) {
    case AppIconChoice::standard:
        return QCoreApplication::translate("AppIconChoice", "Default",
                                           "The app's own icon, among the icons to choose from.");
    case AppIconChoice::gloss:
        return QCoreApplication::translate("AppIconChoice", "Gloss", "An app icon to choose: a glossy one.");
    case AppIconChoice::pocket:
        return QCoreApplication::translate("AppIconChoice", "Pocket", "An app icon to choose: an envelope in a pocket.");
    case AppIconChoice::sky:
        return QCoreApplication::translate("AppIconChoice", "Sky", "An app icon to choose: a bright blue one.");
    case AppIconChoice::classic:
        return QCoreApplication::translate("AppIconChoice", "Classic",
                                           "An app icon to choose: the one the app had before.");
    }
    return {};
}

QImage image(AppIconChoice choice, int side)
{
    QSvgRenderer svg(resourceFor(choice));
    // An SVG that does not load gives a null image, which writeOntoApp tests before it touches the
    // disk.
    if (!svg.isValid())
        return {};
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Rendering without bounds fills the painter's whole viewport, so the drawing scales to side
    // by side pixels.
    svg.render(&p);
    return out;
}

void showInDock(AppIconChoice choice)
{
    // Pixmaps and window icons need a GUI application; under a plain QCoreApplication the call
    // does nothing.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QIcon icon;
    for (int side : {32, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(image(choice, side)));
    QGuiApplication::setWindowIcon(icon);
}

QString defaultIconFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/icons/hicolor/256x256/apps/quillbox.png");
}

bool writeOntoApp(AppIconChoice choice, UserDefaults &defaults, const QString &iconFile)
{
    const QString recorded = defaults.string(recordKey).value_or(QString());
    const bool exists = QFileInfo(iconFile).isFile();
    if (choice == AppIconChoice::standard) {
        // The desktop falls back to the icon installed with the application.
        bool ok = true;
        // The file is removed only when a record exists: an icon put there by someone else has no
        // record and stays. The other choices have non-empty raw values, so an empty record means
        // nothing was written.
        if (exists && !recorded.isEmpty())
            ok = QFile::remove(iconFile);
        defaults.remove(recordKey);
        return ok;
    }
    // The record alone is not enough, since the file may have been deleted meanwhile; then it is
    // written again.
    if (exists && recorded == rawValue(choice))
        return true;
    const QImage picture = image(choice, 256);
    if (picture.isNull())
        return false;
    if (!QDir().mkpath(QFileInfo(iconFile).absolutePath()))
        return false;
    // The PNG is encoded in memory first, so a failed encoding leaves the existing file untouched.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") || !writeKeptFile(iconFile, png))
        return false;
    // Recorded after the write succeeded. Recording earlier would make the next call take a failed
    // write for a finished one and skip it.
    defaults.set(recordKey, rawValue(choice));
    return true;
}

} // namespace qb::AppIcons
