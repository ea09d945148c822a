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

    // The name as it is drawn (text::shownInLine, its spaces simplified):
    // nothing in it turns it or the text after it around.
    QString shownName() const;
    // The address as it is drawn, whatever it holds.
    QString shownEmail() const;
    // Whether the name, as drawn, reads as an address other than this one
    // ("noreply@bank.example", "noreply(at)bank.example" on x@evil.example):
    // it would pass for it.
    bool nameReadsAsOtherAddress() const;
    // Whether the name never goes alone: it reads as another address, or it
    // held direction controls, made to draw as something it isn't.
    bool nameNeedsAddress() const;
    // The short form a chip or a one-line summary shows: the shown name, or
    // the address when there is none; a name that needs it comes with the
    // address ("noreply@bank.example <x@evil.example>").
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
