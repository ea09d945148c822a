#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/MailLabel.h"
#include "mail/model/NamedSignature.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>
#include <optional>

namespace qb {

// One mail account the user added. Holds no secret: passwords and tokens live
// in the secret store.
struct MailAccount {
    enum class Kind { gmail, imap };
    enum class Security { tls, startTLS };
    enum class SignIn { password, google, microsoft };

    struct Server {
        QString host;
        qint64 port = 0;
        Security security = Security::tls;
        QString username;

        QJsonObject toJson() const;
        static Server fromJson(const QJsonObject &o);
        friend bool operator==(const Server &a, const Server &b);
    };

    QString id;
    QString name;
    QString address;
    Kind kind = Kind::imap;
    Server server;
    std::optional<Server> outgoing;
    std::optional<QString> signature;
    std::optional<QString> signatureHTML;
    std::optional<std::map<QString, QString>> aliasSignatures;   // keyed by lower-cased alias
    std::optional<QList<NamedSignature>> moreSignatures;
    std::optional<SignIn> signIn;
    std::optional<QList<MailAddress>> sendAs;
    std::optional<std::map<QString, Server>> aliasOutgoing;      // keyed by lower-cased alias
    std::optional<QString> label;
    std::optional<MailLabel::Tint> tint;

    // The name the interface shows: the trimmed label, else the name.
    QString displayName() const;
    // The addresses the account sends as, primary first.
    QList<MailAddress> ownAddresses() const;
    bool isOwnAddress(const QString &address) const;
    // The account with the signature that belongs to the sender swapped in.
    MailAccount withAliasSignature(const std::optional<MailAddress> &from) const;
    // The account as it sends through the alias's own server; none when the alias has none.
    std::optional<MailAccount> withAliasServer(const QString &sender) const;
    // The sending server keeps its own copy of sent mail.
    bool serverFilesSentMail() const;

    QJsonObject toJson() const;
    static MailAccount fromJson(const QJsonObject &o);
    friend bool operator==(const MailAccount &a, const MailAccount &b);
};

// The tint an account shows: its own choice, else its address's automatic
// tint, moved on to the next one no other account of the list shows while
// any is left (two addresses often hash alike). Accounts earlier in the list
// keep theirs first; nothing is stored.
MailLabel::Tint shownAccountTint(const MailAccount &account, const QList<MailAccount> &accounts);

size_t qHash(const MailAccount::Server &s, size_t seed = 0);
size_t qHash(const MailAccount &a, size_t seed = 0);

} // namespace qb

template<>
struct qb::json::EnumTable<qb::MailAccount::Kind> {
    using E = qb::MailAccount::Kind;
    static constexpr std::array<std::pair<E, std::string_view>, 2> entries{{{E::gmail, "gmail"}, {E::imap, "imap"}}};
};
template<>
struct qb::json::EnumTable<qb::MailAccount::Security> {
    using E = qb::MailAccount::Security;
    static constexpr std::array<std::pair<E, std::string_view>, 2> entries{{{E::tls, "tls"}, {E::startTLS, "startTLS"}}};
};
template<>
struct qb::json::EnumTable<qb::MailAccount::SignIn> {
    using E = qb::MailAccount::SignIn;
    static constexpr std::array<std::pair<E, std::string_view>, 3> entries{
        {{E::password, "password"}, {E::google, "google"}, {E::microsoft, "microsoft"}}};
};
