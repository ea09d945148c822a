#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace qb {

// The messages whose remote images the user allowed in this run ("Load
// Images"). Kept in memory only: after a restart they are held back again,
// unless the sender was remembered. GUI thread.
class RemoteContentChoices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QSet<QString> &allowed() const { return m_allowed; }
    bool allows(const QString &messageID) const { return m_allowed.contains(messageID); }
    void allow(const QString &messageID);

signals:
    void allowedChanged();

private:
    QSet<QString> m_allowed;
};

} // namespace qb
