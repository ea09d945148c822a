#pragma once

// Where Google's Gmail interface and sign-in page are. Each is a setting: the
// published address by default, replaced by a key of the user defaults when
// present (tests point them at a local server).

#include <QString>

namespace qb {

class UserDefaults;

struct GmailAddresses {
    // The Gmail REST interface of the signed-in user; request paths are appended.
    QString api = QStringLiteral("https://gmail.googleapis.com/gmail/v1/users/me/");
    // Google's OAuth authorization page.
    QString authorization = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");

    // Where whole messages are uploaded: the interface's address with
    // "/upload" before its path.
    QString upload() const;

    // The defaults with the keys "gmailAPIAddress" and
    // "googleAuthorizationAddress" applied where set.
    static GmailAddresses fromDefaults(const UserDefaults &defaults);

    static GmailAddresses current();
    static void setCurrent(GmailAddresses addresses);
};

} // namespace qb
