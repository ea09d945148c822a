#pragma once

#include "mail/model/MailCategory.h"
#include "mail/model/Mailbox.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;

namespace qb {

class MailStore;

// The Smart Inbox's category tabs over the message list: one tab per
// category in use with its unread count; a click sets the list's smart
// filter to that category, and a raised highlight slides under the chosen
// tab. No state of its own: everything is read from the store.
class SmartTabsModel : public QObject {
    Q_OBJECT
public:
    struct Tab {
        MailCategory category;
        QString title;
        qint64 unread = 0;
        bool selected = false;
    };

    SmartTabsModel(MailStore *store, Mailbox mailbox, QObject *parent = nullptr);

    QList<Tab> tabs() const;
    // The tab the highlight rests under, and whether it shows (not while
    // the needs-reply or waiting filter is on).
    int highlightIndex() const;
    bool highlightVisible() const;
    void choose(MailCategory category);

    // The highlight's place in a row of `count` tabs 2 points apart.
    static QRectF highlightRect(QSizeF row, int count, int index);
    // The tabs' places when each needs `needs[i]` points: when all fit, each
    // gets what it needs and an equal share of the rest; otherwise the row
    // is shared equally and titles give way.
    static QList<QRectF> fittedRects(QSizeF row, const QList<qreal> &needs);

signals:
    void changed();

private:
    QPointer<MailStore> m_store;
    Mailbox m_mailbox;
};

class SmartTabs : public QWidget {
    Q_OBJECT
public:
    SmartTabs(MailStore *store, Mailbox mailbox, QWidget *parent = nullptr);

    SmartTabsModel *model() const { return m_model; }
    // Where the tabs' row lies inside the strip, and a tab's rectangle.
    QRectF rowRect() const;
    QRectF tabRect(int index) const;
    // What a tab shows and where: its title (shortened when the tab is
    // narrow) and after it the unread count, side by side inside the tab.
    struct Label {
        QString title;
        QRectF titleRect;
        QString count;
        QRectF countRect;
    };
    Label label(int index) const;
    // The highlight's leading edge now (moves while it slides).
    qreal highlightX() const { return m_highlightX; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    SmartTabsModel *m_model;
    QVariantAnimation *m_slide;
    qreal m_highlightX = 0;
    int m_shownIndex = -1;
};

} // namespace qb
