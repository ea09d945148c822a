#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QWidget;
class QVariantAnimation;

namespace qb {

// The application's own hover hint: a one-line label under a control after
// the pointer has rested on it for 0.35 s. Installs (or replaces) the tip of
// `widget`; an empty text removes it.
void quickTip(QWidget *widget, const QString &text);

// The one tip panel of the process: at most one tip is waiting or shown.
// Any click, key, scroll or menu in the application hides it.
class QuickTipPanel : public QObject {
    Q_OBJECT
public:
    static QuickTipPanel &shared();
    static constexpr int delayMs = 350;

    // Hides what is shown or waiting, then shows `text` for `anchor` after the delay.
    void schedule(const QString &text, QWidget *anchor);
    void show(const QString &text, QWidget *anchor);
    void hide();

    QWidget *owner() const { return m_owner; }
    bool isWaiting() const { return m_pending.isActive(); }
    bool isShown() const;
    QString shownText() const;
    QWidget *panel() const;

    // Where the tip goes (top-left, screen coordinates with y growing down):
    // centred 6 points under the anchor, above it when it would leave the
    // visible frame at the bottom, and 4 points inside the frame's sides.
    static QPoint placement(const QRect &anchor, const QSize &tip, const std::optional<QRect> &visible);

    // From now on, for the process: a menu or another popup opening takes
    // every tip away (ours and the toolkit's), and no tip of what lies under
    // an open popup comes up over or under it.
    static void guardPopups();
    static bool guardsPopups();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QuickTipPanel();
    void watchForDismissal();
    void stopWatching();

    QPointer<QWidget> m_owner;
    QString m_pendingText;
    QTimer m_pending;
    QPointer<QWidget> m_panel;
    QVariantAnimation *m_fade = nullptr;
    bool m_watching = false;
};

} // namespace qb
