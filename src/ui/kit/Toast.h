#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace qb {

// One short notice as a toast shows it: what the mail store's notice gives.
struct ToastNotice {
    enum class Kind { done, info, failed };
    QUuid id = QUuid::createUuid();
    QString text;
    Kind kind = Kind::done;
    std::optional<QString> actionTitle;
    std::chrono::milliseconds duration{2200};
};

// Decides whether a change of notice is animated: a notice that replaces
// another within 1.5 s of the last change swaps in place.
class ToastPace {
public:
    using Clock = std::chrono::steady_clock;
    // The animation key for the notice now shown (or none); it moves when
    // the change is to be animated.
    int animationKey(const std::optional<QUuid> &id, Clock::time_point now = Clock::now());
    int key() const { return m_key; }

private:
    std::optional<QUuid> m_shown;
    Clock::time_point m_since = Clock::time_point::min();
    int m_key = 0;
};

// The toast: a capsule near the bottom of its parent, the inverse of the
// window's colours, with the kind's icon, the notice's text and an optional
// action. It asks its owner to dismiss the notice once the notice's duration
// has passed; clicks pass through it unless it shows an action. The view
// covers only the cards it draws (with their shadow and the room their
// motion takes) and is hidden with none, so a repaint of the window under it
// doesn't paint it, and its own repaints don't repaint the whole window.
class ToastView : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(QWidget *parent = nullptr);

    void setNotice(const std::optional<ToastNotice> &notice);
    const std::optional<ToastNotice> &notice() const { return m_notice; }
    void setLines(int lines);
    // Called with the shown notice when its duration has passed.
    void setDismiss(std::function<void(const ToastNotice &)> dismiss) { m_dismiss = std::move(dismiss); }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    static QString iconName(ToastNotice::Kind kind);
    // The capsule in the view's coordinates (empty without a notice).
    QRectF cardRect() const;
    // The area the view takes in its parent: what its cards paint on.
    static QRectF paintBounds(const QRectF &card);
    QRectF actionRect() const;
    bool takesClicks() const;
    bool isAnimating() const;
    bool isDismissPending() const { return m_timer.isActive(); }
    int animationKey() const { return m_pace.key(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout {
        QRectF card, icon, text, divider, action;
        QString shownText;
    };
    // The notice's card and parts in the parent's coordinates.
    Layout layoutFor(const ToastNotice &notice) const;
    QSizeF hostSize() const;
    void paintCard(QPainter &p, const ToastNotice &notice, qreal presence);
    void updateClicks();
    QImage shadowFor(const QSizeF &card) const;
    // Places the view over the cards it draws; hidden when there is none.
    void fitParent();

    std::optional<ToastNotice> m_notice;
    std::optional<ToastNotice> m_leaving;
    int m_lines = 1;
    std::function<void(const ToastNotice &)> m_dismiss;
    std::function<void()> m_action;
    ToastPace m_pace;
    QTimer m_timer;
    QVariantAnimation *m_enter;
    QVariantAnimation *m_leave;
    bool m_pressingAction = false;
    // The shadows of the last two cards drawn: the leaving one and the
    // entering one, drawn in turn in every frame of a swap.
    struct Shadow {
        QImage image;
        QSizeF card;
        qreal dpr = 0;
    };
    mutable Shadow m_shadows[2];
};

} // namespace qb
