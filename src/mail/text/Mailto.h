#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qb {

// What a mailto: link asks for: the recipients, subject and text of a new
// message. Addresses stay as the link writes them (decoded and trimmed).
struct Mailto {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;

    static constexpr qsizetype kMaxAddresses = 50;
    static constexpr qsizetype kMaxSubject = 500;
    static constexpr qsizetype kMaxBody = 20000;

    // Nothing for a link of another scheme or one that is no URL.
    static std::optional<Mailto> parse(const QUrl &url);
    // The link as it may be handed to another mail program: its addresses
    // and only the fields a mail link may fill (to, cc, bcc, subject, body,
    // in-reply-to), never one that attaches a file or sets other headers.
    // Nothing for a link of another scheme or one that is no URL.
    static std::optional<QUrl> handedOn(const QUrl &url);

    friend bool operator==(const Mailto &, const Mailto &) = default;
};

} // namespace qb
