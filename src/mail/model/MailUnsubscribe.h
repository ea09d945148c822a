#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// The ways out of a mailing list that List-Unsubscribe (RFC 2369) and
// List-Unsubscribe-Post (RFC 8058) offer.
struct MailUnsubscribe {
    std::optional<QUrl> web;    // http or https
    std::optional<QUrl> mail;   // mailto
    bool oneClick = false;      // never true without an https `web`

    // Nothing when List-Unsubscribe is absent or yields neither URL.
    static std::optional<MailUnsubscribe> parse(const std::optional<QString> &listUnsubscribe,
                                                const std::optional<QString> &listUnsubscribePost);

    QJsonObject toJson() const;
    static MailUnsubscribe fromJson(const QJsonObject &o);

    friend bool operator==(const MailUnsubscribe &, const MailUnsubscribe &) = default;
};

size_t qHash(const MailUnsubscribe &u, size_t seed = 0);

} // namespace qb
