#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

class QWidget;

namespace qb {

// The application's cache of web-site icons by domain. Asking for an icon
// that is not there yet starts fetching it; `iconArrived` tells when it
// came, so that views that asked draw again. The cache here fetches
// nothing yet: every answer is none and views draw their other pictures.
class Favicons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static Favicons &shared();

    // The icon of the address's site; none for free-mail domains and while
    // the icon has not been fetched.
    virtual std::optional<QImage> favicon(const QString &address);

    // Repaints `widget` (a list's viewport when it is a list) whenever an
    // icon arrives; asking again for the same widget does nothing.
    void redraws(const QWidget *widget);

signals:
    void iconArrived(const QString &domain);

private:
    QSet<const QWidget *> m_followed;
};

} // namespace qb
