#pragma once

#include "mail/model/MailMessage.h"
#include "mail/store/WindowValues.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace qb {

class MailStore;

// A login code found in a message, as one or two small pills: the code,
// which copies it, and the sign-in or confirm link, which opens in the
// browser. Shown beside the subject of a message being read.
class LoginCodePills : public QWidget {
    Q_OBJECT
public:
    LoginCodePills(MailStore *store, const store::LoginCode &code, qreal size, bool inRow, QWidget *parent = nullptr);

    // The pills, the copy pill first (tests).
    QList<QAbstractButton *> pills() const { return m_pills; }

private:
    QPointer<MailStore> m_store;
    QList<QAbstractButton *> m_pills;
};

// Where a message's pills go while its code is looked for off the GUI
// thread: empty and hidden until the store knows the code, then the pills.
class LoginCodePillSlot : public QWidget {
    Q_OBJECT
public:
    LoginCodePillSlot(MailStore *store, const MailMessage &message, qreal size, bool inRow, QWidget *parent = nullptr);

    // The pills, once the code is known.
    LoginCodePills *pills() const { return m_pills; }

signals:
    void pillsShown();

private:
    void refresh();

    QPointer<MailStore> m_store;
    MailMessage m_message;
    qreal m_size;
    bool m_inRow;
    LoginCodePills *m_pills = nullptr;
};

} // namespace qb
