#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// A sender or recipient: a display name (empty when there is none, never
// absent) and the address exactly as given.
struct MailAddress {
    QString name;
    QString email;

    MailAddress() = default;
    MailAddress(QString name, QString email) : name(std::move(name)), email(std::move(email)) {}

    // One address from what a user typed or a header holds; nothing when the
    // text holds no usable address.
    static std::optional<MailAddress> parse(const QString &text);

    // Whether the name reads as an address other than this one
    // ("noreply@bank.example" on x@evil.example): it would pass for it.
    bool nameReadsAsOtherAddress() const;
    // The short form a chip or a one-line summary shows: the name, or the
    // address when there is none; a name that reads as another address comes
    // with the address it stands for ("noreply@bank.example <x@evil.example>").
    QString shortLabel() const;

    QJsonObject toJson() const;
    static MailAddress fromJson(const QJsonObject &o);

    // Names and addresses compare as canonically equivalent text, case kept.
    friend bool operator==(const MailAddress &a, const MailAddress &b);
};

size_t qHash(const MailAddress &a, size_t seed = 0);

// Cuts a recipient text at "," and ";" outside quotes and angle brackets.
// Pieces are untrimmed; there is always at least one.
QStringList splitAddressList(const QString &text);

} // namespace qb
