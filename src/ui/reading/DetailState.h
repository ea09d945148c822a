#pragma once

#include <QObject>
#include <QString>

namespace qb {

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
