#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/MailUnsubscribe.h"
#include "mail/store/StoreSignals.h"
#include "platform/network/HTTPClient.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qb {

class MessageFactsStore;
class PillButton;
class Spinner;
class StoreDirectory;
class Unsubscribes;
namespace store {
struct StoreHooks;
}

// How a message can be left: its list header's ways, else a web-only way
// made from an unsubscribe link in its body once `facts` knows the body's.
std::optional<MailUnsubscribe> unsubscribeOption(const MailMessage &message, MessageFactsStore &facts);

// The one-click request of a list, made on the mail's word: https only, to
// a host whose every address is public (the name is resolved first and the
// connection made to the checked address), and no redirect followed. A
// refused address throws HTTPTransportError before anything is sent.
namespace UnsubscribePost {

struct Route {
    // Tests: answers in place of the name service.
    std::function<QList<QHostAddress>(const QString &host)> resolve;
    // Tests: where a checked address is really reached, and whom to trust.
    std::optional<quint16> testPort;
    QList<QSslCertificate> trusted;
};

QCoro::Task<HTTPResponse> post(HTTPRequest request, Route route = {});
// Gives the store's hooks this poster unless they have one.
void install(store::StoreHooks &hooks);

} // namespace UnsubscribePost

// The sentences of the unsubscribe question.
namespace UnsubscribeWords {
QString title(const MailMessage &message);
// The account's address, when `directory` knows it.
QString explanation(const StoreDirectory *directory, const MailMessage &message, const MailUnsubscribe &way);
// Where the request goes, every address and link whole; empty when nowhere.
QString destination(const MailUnsubscribe &way);
} // namespace UnsubscribeWords

// Leaves the list that sent a message, after asking: "Unsubscribe" with its
// icon (or the icon alone in the subject bar), a spinner while the request
// runs, then "Unsubscribed" (nothing in the icon form). It asks the store's
// unsubscribes while the store's signals are there; the request goes
// through the poster the application gave the store.
class UnsubscribeButton : public QWidget {
    Q_OBJECT
public:
    UnsubscribeButton(StoreSignals *storeSignals, Unsubscribes *unsubscribes, const StoreDirectory *directory,
                      MailMessage message, MailUnsubscribe way, bool iconOnly, QWidget *parent = nullptr);

    enum class Shows { unsubscribed, working, button, nothing };
    Shows shows() const;
    QAbstractButton *button() const { return m_press; }

    // Asked before anything is sent; true goes ahead. Tests answer for the user.
    std::function<bool(const QString &title, const QString &text, QWidget *over)> confirm;
    // Shows a failure; tests read it.
    std::function<void(const QString &text, QWidget *over)> fail;
    // Opens the list's page.
    std::function<void(const QUrl &page)> openPage;

    void press();

signals:
    void finished();

private:
    void refresh();
    QCoro::Task<void> run();

    QPointer<StoreSignals> m_storeSignals;
    Unsubscribes *m_unsubscribes = nullptr;
    const StoreDirectory *m_directory = nullptr;
    MailMessage m_message;
    MailUnsubscribe m_way;
    bool m_iconOnly;
    bool m_working = false;
    QLabel *m_done = nullptr;
    QAbstractButton *m_press = nullptr;
    Spinner *m_spinner = nullptr;
};

} // namespace qb
