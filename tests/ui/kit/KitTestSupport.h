#pragma once

#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/KitLook.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QWidget>
#include <memory>

namespace qb::test {

// Paths in a temporary folder, the standard user defaults inside it, and
// a look of the test's own over them (its text scale and motion switch).
class KitTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        UserDefaults::resetStandard();
        m_look = std::make_unique<KitLook>();
    }
    void TearDown() override
    {
        m_look.reset();
        UserDefaults::resetStandard();
        TempPathsTest::TearDown();
    }
    static void setReducesAnimations(bool on) { UserDefaults::standard().set("reducesAnimations", on); }
    // A shown top-level window holding `w`.
    static std::unique_ptr<QWidget> showIn(QWidget *w, QSize size = QSize(400, 300))
    {
        auto window = std::make_unique<QWidget>();
        w->setParent(window.get());
        window->resize(size);
        window->show();
        QApplication::processEvents();
        return window;
    }

private:
    std::unique_ptr<KitLook> m_look;
};

// Counts the paint and timer events that reach `root` or anything under it
// (widgets and the objects they own) while it lives, by receiver's class.
class EventsUnder : public QObject {
public:
    explicit EventsUnder(QObject *root) : m_root(root) { qApp->installEventFilter(this); }
    ~EventsUnder() override { qApp->removeEventFilter(this); }
    int paints() const { return m_paints; }
    int timers() const { return m_timers; }
    void reset()
    {
        m_paints = m_timers = 0;
        m_by.clear();
    }
    // "Class paint x3, ..." for a failure message.
    QString describe() const
    {
        QStringList parts;
        for (auto it = m_by.cbegin(); it != m_by.cend(); ++it)
            parts << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }
    // The animations under `root` that are running now.
    static int runningAnimations(QObject *root)
    {
        int running = 0;
        for (auto *a : root->findChildren<QAbstractAnimation *>())
            running += a->state() == QAbstractAnimation::Running;
        return running;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (!paint && event->type() != QEvent::Timer)
            return false;
        QObject *up = watched;
        while (up && up != m_root)
            up = up->parent();
        if (!up)
            return false;
        ++(paint ? m_paints : m_timers);
        ++m_by[QString::fromLatin1(watched->metaObject()->className()) + (paint ? QStringLiteral(" paint") : QStringLiteral(" timer"))];
        return false;
    }

private:
    QObject *m_root;
    int m_paints = 0;
    int m_timers = 0;
    QHash<QString, int> m_by;
};

} // namespace qb::test
