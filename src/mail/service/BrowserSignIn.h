#pragma once

// The browser round trip of an authorization-code sign-in with PKCE, as the
// Google and Microsoft sign-in flows make it: a fresh state and verifier, a
// loopback address to come back to (RFC 8252), the provider's sign-in page
// opened in the system browser, and the address the browser came back to.

#include "mail/service/LoopbackRedirect.h"
#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// Opens an address in the user's browser; false when it could not.
using BrowserOpener = std::function<bool(const QUrl &)>;
BrowserOpener systemBrowser();

// What a sign-in in the browser hands back: the signed-in address and a
// refresh token for it.
struct BrowserSignInResult {
    QString address;
    QString refreshToken;
};

class BrowserSignIn {
public:
    // Listens at once on a loopback address with `redirectPath`; throws
    // qb::Error when no loopback port can be had.
    explicit BrowserSignIn(const QString &redirectPath);

    // What the sign-in page and the code exchange are made of.
    const QString state;
    const QString verifier;
    QString codeChallenge() const;
    QString redirectURI() const;

    // Opens `page` with `opener` and waits up to `limit` for the browser to
    // come back. Nothing when the caller cancelled or the time ran out;
    // throws qb::Error when the browser could not be opened (`provider`
    // names the sign-in in the log).
    QCoro::Task<std::optional<QUrl>> callback(QUrl page, BrowserOpener opener, std::chrono::milliseconds limit,
                                              CancellationToken token, const char *provider);

private:
    std::shared_ptr<LoopbackRedirect> m_redirect;
};

} // namespace qb
