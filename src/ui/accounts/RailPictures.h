#pragma once

// An account's own picture for the rail: chosen from an image file, kept as
// a 128 by 128 PNG in "Rail Marks" under the application's folder (where
// the rail reads it), and removed again.

#include <QImage>
#include <QString>

class QWidget;

namespace qb {

namespace RailPictures {
// Where the account's picture is kept.
QString path(const QString &accountID);
// Draws `image` into 128 by 128 pixels (kept whole, centred) and keeps it; false when it could not be written.
bool store(const QString &accountID, const QImage &image);
// Asks the user for an image file and keeps it; true when a picture was stored.
bool choose(const QString &accountID, QWidget *parent);
void remove(const QString &accountID);
} // namespace RailPictures

} // namespace qb
