#pragma once

// Signs a person in with Microsoft once, when a Microsoft account is added or
// signed in again: Microsoft's own sign-in page opens in the system browser,
// which comes back to a loopback address of ours with the authorization
// code; the code is exchanged (with PKCE) for tokens, and the signed-in
// address and the refresh token are handed back. Nothing is kept.

#include "mail/service/BrowserSignIn.h"
#include "mail/service/MicrosoftOAuth.h"
#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace qb {

class MicrosoftSignInFlow {
public:
    using Opener = BrowserOpener;

    using Result = BrowserSignInResult;

    // `oauth` carries the client identifier and the scopes; its redirect
    // address is set for each sign-in.
    explicit MicrosoftSignInFlow(MicrosoftOAuth oauth, std::shared_ptr<HTTPClient> http = nullptr,
                                 Opener opener = systemBrowser());

    // Throws MicrosoftOAuthError (notConfigured before anything opens;
    // cancelled when the caller cancels or the browser never comes back
    // within `browserLimit`), transport errors of the exchange unchanged.
    QCoro::Task<Result> signIn(std::optional<QString> loginHint, CancellationToken token = {}) const;

    std::chrono::milliseconds browserLimit{15 * 60 * 1000};

private:
    MicrosoftOAuth m_oauth;
    std::shared_ptr<HTTPClient> m_http;
    Opener m_opener;
};

} // namespace qb
