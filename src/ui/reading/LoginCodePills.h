#pragma once

#include "mail/store/StoreTypes.h"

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

} // namespace qb
