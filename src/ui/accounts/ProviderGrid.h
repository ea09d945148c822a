#pragma once

// The first step of adding an account: one card per provider preset, three
// to a row, with what each kind of provider signs in with under them.

#include "mail/model/MailProvider.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

namespace qb {

class ProviderCard : public QAbstractButton {
    Q_OBJECT
public:
    ProviderCard(MailProvider provider, QWidget *parent = nullptr);
    MailProvider provider() const { return m_provider; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    MailProvider m_provider;
    bool m_hovered = false;
};

class ProviderGrid : public QWidget {
    Q_OBJECT
public:
    // `browserMicrosoft`: this build signs in to Microsoft through the browser.
    ProviderGrid(bool browserMicrosoft, std::function<void(MailProvider)> choose, QWidget *parent = nullptr);
    QList<ProviderCard *> cards() const { return m_cards; }

private:
    QList<ProviderCard *> m_cards;
};

} // namespace qb
