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
    static RemoteContentChoices &shared();

    const QSet<QString> &allowed() const { return m_allowed; }
    bool allows(const QString &messageID) const { return m_allowed.contains(messageID); }
    void allow(const QString &messageID);
    // Tests start from nothing.
    void reset();

signals:
    void allowedChanged();

private:
    QSet<QString> m_allowed;
};

// The scroll state of one message card: when its subject bar is built and
// when it shows. GUI thread.
class ReadingScroll : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    double headerEnd() const { return m_headerEnd; }
    bool showsBar() const { return m_showsBar; }
    bool makesBar() const { return m_makesBar; }
    void setHeaderEnd(double end);
    void setShowsBar(bool shows);
    void setMakesBar(bool makes);
    // Runs whenever the content offset changes (positive: scrolled down).
    void offsetChanged(double y);

signals:
    void changed();

private:
    double m_headerEnd = 0;
    bool m_showsBar = false;
    bool m_makesBar = false;
};

} // namespace qb
