#pragma once

#include "mail/model/MailMessage.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/WindowValues.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace qb {

class NewMail;
class Notices;

// A login code found in a message, as one or two small pills: the code,
// which copies it, and the sign-in or confirm link, which opens in the
// browser. Shown beside the subject of a message being read.
class LoginCodePills : public QWidget {
    Q_OBJECT
public:
    // The copy pill says "Copied" through the notices while the store's signals are there.
    LoginCodePills(StoreSignals *storeSignals, Notices *notices, const store::LoginCode &code, qreal size, bool inRow,
                   QWidget *parent = nullptr);

    // The pills, the copy pill first (tests).
    QList<QAbstractButton *> pills() const { return m_pills; }

private:
    QPointer<StoreSignals> m_storeSignals;
    Notices *m_notices = nullptr;
    QList<QAbstractButton *> m_pills;
};

// Where a message's pills go while its code is looked for off the GUI
// thread: empty and hidden until the store knows the code, then the pills.
class LoginCodePillSlot : public QWidget {
    Q_OBJECT
public:
    LoginCodePillSlot(StoreSignals *storeSignals, NewMail *newMail, Notices *notices, const MailMessage &message, qreal size,
                      bool inRow, QWidget *parent = nullptr);

    // The pills, once the code is known.
    LoginCodePills *pills() const { return m_pills; }

signals:
    void pillsShown();

private:
    void refresh();

    QPointer<StoreSignals> m_storeSignals;
    NewMail *m_newMail = nullptr;
    Notices *m_notices = nullptr;
    MailMessage m_message;
    qreal m_size;
    bool m_inRow;
    LoginCodePills *m_pills = nullptr;
};

} // namespace qb
