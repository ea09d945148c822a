#pragma once

#include "mail/model/MailAddress.h"
#include "mail/store/StoreSignals.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QScrollArea;

namespace qb {

class FlowLayout;
class Notices;
class Searches;

// One labelled line of addresses ("To: Ann, Bo"), each a plain item that
// copies its address when clicked (saying so through the store's notices
// while its signals are there). More than four addresses collapse to
// three and "and N more"; expanded, the list scrolls beyond 96 points.
class RecipientLine : public QWidget {
    Q_OBJECT
public:
    RecipientLine(StoreSignals *storeSignals, Notices *notices, const QString &title, const QList<MailAddress> &addresses, QWidget *parent = nullptr);

    static constexpr int kCollapsesAbove = 4;
    static constexpr int kShownCollapsed = 3;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The texts shown after the label, the toggle's last (tests).
    QStringList itemTexts() const;
    QPushButton *toggle() const { return m_toggle; }
    QList<QPushButton *> items() const { return m_items; }

    // How an address is named: the contact book's name, else the header's,
    // else the address.
    static QString displayName(const MailAddress &address);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fill();
    void fitHeight();

    QPointer<StoreSignals> m_storeSignals;
    Notices *m_notices = nullptr;
    QString m_title;
    QList<MailAddress> m_addresses;
    bool m_expanded = false;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    FlowLayout *m_flow = nullptr;
    QList<QPushButton *> m_items;
    QPushButton *m_toggle = nullptr;
};

// The sender's address on a capsule: a click copies it; its menu searches
// the mail from it or copies it.
class AddressPill : public QPushButton {
    Q_OBJECT
public:
    AddressPill(StoreSignals *storeSignals, Notices *notices, Searches *search, const MailAddress &address,
                QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<StoreSignals> m_storeSignals;
    Notices *m_notices = nullptr;
    Searches *m_search = nullptr;
    MailAddress m_address;
};

// Puts the address on the clipboard and says "Copied" (nothing said without notices).
void copyAddress(Notices *notices, const QString &email);

} // namespace qb
