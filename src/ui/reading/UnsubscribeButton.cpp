/*
 * Finds how a message's list can be left, asks the user, and has the request made.
 * unsubscribeOption() picks the way; UnsubscribeWords puts it into sentences for the question;
 * UnsubscribeButton asks, awaits Unsubscribes and acts on the outcome by opening a page, showing a
 * failure or just refreshing. The poster in UnsubscribePost is not called by the button: install()
 * puts it into the store's hooks. What the button shows is worked out anew by shows() from the
 * store's record and m_working, so refresh() has to follow each change of either.
 */
#include "ui/reading/UnsubscribeButton.h"

#include "platform/base/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/Unsubscribes.h"
#include "mail/text/ContactNames.h"
#include "mail/text/MessageFacts.h"
#include "platform/base/WorkPools.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SiteIconFetch.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/web/MessageWebView.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QtConcurrent>

namespace qb {

std::optional<MailUnsubscribe> unsubscribeOption(const MailMessage &message, MessageFactsStore &store)
{
    // The message's own way wins outright; the facts are not even asked for then.
    if (message->unsubscribe)
        return message->unsubscribe;
    // No facts, or facts without a link, mean no way for now; a later call may answer differently
    // once the body is loaded.
    const auto facts = store.facts(message.id(), message->isBodyLoaded, message->html);
    if (!facts || !facts->unsubscribe)
        return std::nullopt;
    MailUnsubscribe way;
    way.web = facts->unsubscribe;
    return way;
}

namespace UnsubscribePost {

namespace {

// Never returns, so the checks in post() need no else. Thrown inside a coroutine, the error
// reaches whoever awaits it.
[[noreturn]] void refuse(const QString &why)
{
    throw HTTPTransportError(QNetworkReply::ProtocolInvalidOperationError, why);
}

// A host written as a number is returned as it is and so still passes through the check in post().
// Both arguments are taken by value, because the coroutine outlives the call that started it.
QCoro::Task<QList<QHostAddress>> addressesOf(QString host, Route route)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        co_return QList<QHostAddress>{literal};
    if (route.resolve)
        co_return route.resolve(host);
    // QHostInfo::fromName blocks until the name service answers, so it runs on a pool and the
    // calling thread stays free.
    auto lookup = QtConcurrent::run(&waitingJobs(), [host] { return QHostInfo::fromName(host).addresses(); });
    const QList<QHostAddress> found = co_await lookup;
    co_return found;
}

} // namespace

// The order matters: the URL's form is checked, the name resolved, every address tested, and only
// then is a request built and sent. An answer with any HTTP status is returned for the caller to
// judge; refusals and transport failures are thrown.
QCoro::Task<HTTPResponse> post(HTTPRequest request, Route route)
{
    const QUrl url = request.request.url();
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        refuse(QObject::tr("The list's address is not a secure web address."));
    // The encoded form is plain ASCII even for an international name, as the lookup, the Host
    // header and the certificate check need it.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QList<QHostAddress> addresses = co_await addressesOf(host, route);
    if (addresses.isEmpty())
        refuse(QObject::tr("The list's address could not be found."));
    // One private address is enough to refuse: the name could be made to
    // point into the local network.
    for (const QHostAddress &a : addresses)
        if (!SiteIconFetch::isPublicAddress(a))
            refuse(QObject::tr("The list's address is not on the public internet."));
    // The URL gets the tested address in place of the name. Connecting by name would resolve it a
    // second time and might reach an address nobody tested.
    const QHostAddress &address = addresses.first();
    QUrl target = url;
    // An IPv6 address needs brackets in a URL, or its colons would read as a port.
    target.setHost(address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                        : address.toString());
    // Replaced only after the checks, so a test still runs through them; the Host header and the
    // certificate name stay those of the real host.
    if (route.testPort) {
        target.setHost(QStringLiteral("127.0.0.1"));
        target.setPort(*route.testPort);
    }
    QNetworkRequest r = request.request;
    r.setUrl(target);
    // The URL now holds a number, so the server must be told the name here. Port 8443 gives
    // "host:8443"; port 443, or none (-1), gives the name alone.
    QByteArray hostHeader = host.toUtf8();
    if (url.port() > 0 && url.port() != 443)
        hostHeader += ':' + QByteArray::number(url.port());
    r.setRawHeader("Host", hostHeader);
    // Without this the certificate would be compared with the numeric address and the connection
    // would fail for a certificate made out to the name.
    r.setPeerVerifyName(host);
    // A redirect comes back as an ordinary answer; its target has passed none of the checks above.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 carries the host in a field of its own, while HTTP/1.1 uses the Host header set
    // above.
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The network manager is shared within the thread: this request neither sends its cookies nor
    // leaves new ones there.
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // A request that brings no limit of its own gets 20 seconds.
    if (r.transferTimeout() <= 0)
        r.setTransferTimeout(20000);
    // Replaces the accepted authorities for this one request; an empty list keeps the default
    // ones.
    if (!route.trusted.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(route.trusted);
        r.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = threadNetworkManager().sendCustomRequest(r, request.method, request.body);
    // Waits a second longer than the transfer limit, 21 seconds for the default 20, so the reply's
    // own timeout can come first.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(r.transferTimeout() + 1000));
    // From here on every way out, the throw below included, gives the reply back through
    // deleteLater().
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *p) { p->deleteLater(); });
    HTTPResponse answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status means no HTTP answer arrived. A reply that is still running outlasted the wait and
    // counts as a timeout; otherwise its own error is passed on. A 404 or 500 doesn't come this
    // way.
    if (answer.status == 0) {
        const auto code = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
        throw HTTPTransportError(code, reply->errorString());
    }
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    co_return answer;
}

void install(store::StoreHooks &hooks)
{
    // A poster that is already set stays. Ours uses the default Route: real name lookup, real
    // port, default certificates.
    if (!hooks.unsubscribePoster)
        hooks.unsubscribePoster = [](HTTPRequest r) { return post(std::move(r)); };
}

} // namespace UnsubscribePost

namespace UnsubscribeWords {

// The name comes from the contacts, else from the message without outer spaces, else it is the
// bare address. A sender "  News  " unknown to the contacts gives "Unsubscribe from News?".
QString title(const MailMessage &message)
{
    const MailAddress &from = message->from;
    QString name = ContactNames::name(from.email).value_or(QString());
    if (name.isEmpty())
        name = from.name.trimmed().isEmpty() ? from.email : from.name.trimmed();
    return QObject::tr("Unsubscribe from %1?").arg(name);
}

QString explanation(const StoreDirectory *directory, const MailMessage &message, const MailUnsubscribe &way)
{
    switch (unsubscribeRoute(way).kind) {
    case UnsubscribeRoute::Kind::post:
        // With no directory or no such account, the sentence below speaks of "you" instead of the
        // address.
        if (const auto account = directory ? directory->account(message.accountID()) : std::nullopt)
            return QObject::tr("The list is told to stop sending to %1. Mail already sent stays.").arg(account->address);
        return QObject::tr("The list is told to stop sending to you. Mail already sent stays.");
    case UnsubscribeRoute::Kind::mail:
        return QObject::tr("An unsubscribe request is sent from your account to the list. Mail already sent stays.");
    case UnsubscribeRoute::Kind::page:
    case UnsubscribeRoute::Kind::none: break;
    }
    return QObject::tr("The list's unsubscribe page opens in your browser.");
}

QString destination(const MailUnsubscribe &way)
{
    const UnsubscribeRoute route = unsubscribeRoute(way);
    const auto link = [](const QUrl &url) { return url.toDisplayString(); };
    switch (route.kind) {
    case UnsubscribeRoute::Kind::post: return QObject::tr("The request goes to %1").arg(link(route.url));
    case UnsubscribeRoute::Kind::page: return QObject::tr("The page: %1").arg(link(route.url));
    case UnsubscribeRoute::Kind::mail: {
        // The recipient and subject come from the message's link, so they are shown before the
        // user agrees.
        QString text = QObject::tr("The mail goes to %1 with the subject “%2”.").arg(route.to, route.subject);
        // The mail's own text is sent too: shown unless it is the usual word.
        if (route.body.compare(QLatin1String("unsubscribe"), Qt::CaseInsensitive) != 0) {
            constexpr qsizetype shown = 300;
            // A text of 340 characters is shown as its first 300 and an ellipsis; the mail itself
            // is not shortened by this.
            const QString body = route.body.size() > shown ? route.body.left(shown) + u'…' : route.body;
            text += u' ' + QObject::tr("Its text: “%1”").arg(body);
        }
        return text;
    }
    case UnsubscribeRoute::Kind::none: break;
    }
    return QString();
}

} // namespace UnsubscribeWords

UnsubscribeButton::UnsubscribeButton(StoreSignals *storeSignals, Unsubscribes *unsubscribes, const StoreDirectory *directory,
                                     MailMessage message, MailUnsubscribe way, bool iconOnly, QWidget *parent)
    : QWidget(parent), m_storeSignals(storeSignals), m_unsubscribes(unsubscribes), m_directory(directory),
      m_message(std::move(message)), m_way(std::move(way)), m_iconOnly(iconOnly)
{
    // The three functions are public members with these defaults, so they can be replaced after
    // construction; each is tested for being empty before it is called.
    confirm = [](const QString &title, const QString &text, QWidget *over) {
        QMessageBox box(QMessageBox::Question, title, title, QMessageBox::Cancel, over);
        // A long link wraps at its separators rather than widening the box.
        QString wrapping = text;
        static const QRegularExpression separators(QStringLiteral("([/?&=])"));
        // Puts a zero-width space after each separator: "a/b?c=d" may then break after the slash,
        // the question mark and the equals sign. Only the shown copy is changed, not the link that
        // is used.
        wrapping.replace(separators, QStringLiteral("\\1\u200B"));
        box.setInformativeText(wrapping);
        QPushButton *yes = box.addButton(tr("Unsubscribe"), QMessageBox::AcceptRole);
        box.setDefaultButton(yes);
        plainMessageBox(&box);
        box.exec();
        // Only the Unsubscribe button counts as yes; Cancel, Escape and closing the box all give
        // false.
        return box.clickedButton() == yes;
    };
    fail = [](const QString &text, QWidget *over) {
        QMessageBox box(QMessageBox::Warning, tr("Couldn’t Unsubscribe"), tr("Couldn’t Unsubscribe"), QMessageBox::Ok,
                        over);
        box.setInformativeText(text);
        plainMessageBox(&box);
        box.exec();
    };
    openPage = [](const QUrl &page) { openOutside(page); };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const double s = AppTextSize::current().scale();
    m_done = new QLabel(tr("Unsubscribed"), this);
    m_done->setTextFormat(Qt::PlainText);
    QFont f = m_done->font();
    setKitPointSize(f, 12 * s);
    m_done->setFont(f);
    m_done->setStyleSheet(QStringLiteral("color:%1").arg(Palette::tertiaryText.resolve(this).name()));
    row->addWidget(m_done);
    m_spinner = new Spinner(this, ControlSize::small);
    row->addWidget(m_spinner);
    if (m_iconOnly) {
        m_press = new ToolButton(tr("Unsubscribe"), HugeIcon::unsubscribe, this);
    } else {
        m_press = new PillButton(tr("Unsubscribe"), this, false, ControlSize::small);
    }
    m_press->setObjectName(QStringLiteral("unsubscribe"));
    connect(m_press, &QAbstractButton::clicked, this, &UnsubscribeButton::press);
    row->addWidget(m_press);
    // The record of left senders may change through another button or window, so this one listens
    // for it and redraws itself.
    const StorePreferences *prefs = m_storeSignals && m_directory ? m_directory->preferences() : nullptr;
    if (prefs && prefs->whole())
        connect(prefs->whole(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("unsubscribedSenders"))
                refresh();
        });
    // All three parts sit in the row by now; this first call hides those that don't apply.
    refresh();
}

// The store's record comes before m_working, so a sender already left shows as such even during a
// run. Without signals or unsubscribes the record can't be asked and the button stays, though
// press() then does nothing.
UnsubscribeButton::Shows UnsubscribeButton::shows() const
{
    if (m_storeSignals && m_unsubscribes && m_unsubscribes->isUnsubscribed(m_message))
        return m_iconOnly ? Shows::nothing : Shows::unsubscribed;
    return m_working ? Shows::working : Shows::button;
}

void UnsubscribeButton::refresh()
{
    const Shows now = shows();
    m_done->setVisible(now == Shows::unsubscribed);
    m_spinner->setVisible(now == Shows::working);
    m_press->setVisible(now == Shows::button);
    setVisible(now != Shows::nothing);
}

void UnsubscribeButton::press()
{
    // Repeats the test of what is shown, because press() is public and can be called while the
    // button is hidden.
    if (!m_storeSignals || !m_unsubscribes || m_working || shows() != Shows::button)
        return;
    QString question = UnsubscribeWords::explanation(m_directory, m_message, m_way);
    if (const QString where = UnsubscribeWords::destination(m_way); !where.isEmpty())
        question += QStringLiteral("\n\n") + where;
    // An empty confirm counts as consent: the run then starts without a question.
    if (confirm && !confirm(UnsubscribeWords::title(m_message), question, window()))
        return;
    startTask(run());
}

// Sets m_working before the first wait, so a second press is turned away while the request runs.
QCoro::Task<void> UnsubscribeButton::run()
{
    // The widget may be destroyed during the wait, for instance when another message is shown.
    // Nothing of this object may be touched after the co_await until the pointer is tested; if it
    // is gone, finished() is not emitted either.
    QPointer<UnsubscribeButton> self(this);
    m_working = true;
    refresh();
    // The owner keeps what it needs while the request runs.
    const UnsubscribeOutcome outcome = co_await m_unsubscribes->unsubscribe(m_message.id(), m_way);
    if (!self)
        co_return;
    // Cleared before refresh(), which then shows either the recorded success or, after a failure,
    // the button again for another try.
    m_working = false;
    refresh();
    switch (outcome.kind) {
    case UnsubscribeOutcome::Kind::openPage:
        if (openPage)
            openPage(outcome.page);
        break;
    case UnsubscribeOutcome::Kind::failed:
        // A failure without a text passes silently; only the returning button tells of it.
        if (fail && !outcome.text.isEmpty())
            fail(outcome.text, window());
        break;
    case UnsubscribeOutcome::Kind::done: break;
    }
    // Emitted after success, failure and an opened page alike, so a listener can't take it as a
    // sign of success.
    emit finished();
}

} // namespace qb
