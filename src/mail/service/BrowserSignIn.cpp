/*
 * Carries a sign-in through the browser and back: the constructor starts the listener, the caller
 * builds its page from the state, challenge and redirect address, and callback() opens that page
 * and waits for the answer.
 */
#include "mail/service/BrowserSignIn.h"

#include "mail/model/Localized.h"
#include "mail/service/OAuthTokens.h"
#include "platform/base/Error.h"

#include <QDesktopServices>
#include <QUuid>

namespace qb {

BrowserOpener systemBrowser()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// Members are initialized in the order of their declaration, so state must stay declared before
// m_redirect, which is given it here.
BrowserSignIn::BrowserSignIn(const QString &redirectPath)
    : state(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), verifier(pkceVerifier()),
      m_redirect(LoopbackRedirect::listen(redirectPath, state))
{
}

QString BrowserSignIn::codeChallenge() const { return pkceChallenge(verifier); }

QString BrowserSignIn::redirectURI() const { return m_redirect->redirectURI(); }

QCoro::Task<std::optional<QUrl>> BrowserSignIn::callback(QUrl page, BrowserOpener opener,
                                                         std::chrono::milliseconds limit, CancellationToken token,
                                                         const char *provider)
{
    // Keeps the listener alive across the wait whatever becomes of `this`.
    const auto redirect = m_redirect;
    if (!opener || !opener(page))
        throw Error(localized("The browser could not be opened for the sign-in."),
                    QString::fromLatin1(provider) + QStringLiteral(" sign-in: the browser did not open"));
    std::optional<QUrl> back;
    try {
        back = co_await redirect->wait(limit, token);
    } catch (const CancelledError &) {
    }
    // Closed explicitly, because m_redirect still holds the listener after this call returns.
    redirect->close();
    co_return back;
}

} // namespace qb
