#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace qb {

// How long ago a mailbox was last brought up to date, under a list's title:
// "Updated just now", "Updated 5 minutes ago", or where room is short "Just
// now" and "5 min. ago". Rebuilt every 30 s while shown, fading from one
// wording to the next.
class UpdatedLine : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::optional<QDateTime>()>;
    // `source` answers the mailbox's last update (none: show nothing);
    // `size` is the text size before the app text scale.
    UpdatedLine(Source source, qreal size, QWidget *parent = nullptr);

    static QString wording(const QDateTime &updated, const QDateTime &now, bool shortForm);
    // The desktop's wording of a past span in whole units, "5 minutes ago"
    // or, with short units, "5 min. ago".
    static QString relative(qint64 seconds, bool shortUnits);

    // Reads the source again (the owner calls it when a refresh finished).
    void refresh();
    QString shownText() const { return m_text; }
    bool isTicking() const { return m_tick.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    QString fittingText(const QDateTime &updated, const QDateTime &now) const;

    Source m_source;
    qreal m_size;
    std::optional<QDateTime> m_updated;
    QString m_text;
    QString m_previous;
    QTimer m_tick;
    QVariantAnimation *m_fade;
};

} // namespace qb
