#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

class UserDefaults;

// The application icons the user can pick. The choice shows at once as the
// running application's icon and is written as the icon the desktop shows
// for the application (an icon file in the user's icon theme).
enum class AppIconChoice { standard, gloss, pocket, sky, classic };

namespace AppIcons {

const QList<AppIconChoice> &all();
QString rawValue(AppIconChoice choice);
std::optional<AppIconChoice> fromRawValue(const QString &raw);
// The stored setting's choice: standard when it names none.
AppIconChoice fromSetting(const QString &raw);
QString summary(AppIconChoice choice);
// The picture of a choice; standard is the application's own icon.
QImage image(AppIconChoice choice, int side = 256);

// Sets the running application's icon.
void showInDock(AppIconChoice choice);

// The icon file the desktop reads for the application.
QString defaultIconFile();
// Writes the choice as `iconFile` and records it under
// "appIconWrittenOntoApp"; standard removes a file written before. Does
// nothing when the file already holds the choice. False when writing failed.
bool writeOntoApp(AppIconChoice choice, UserDefaults &defaults, const QString &iconFile);

} // namespace AppIcons

} // namespace qb
