#pragma once

#include "platform/base/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

namespace mime {
struct MimeMessage;
}

// A message that arrived as an attachment (message/rfc822), as its window
// shows it: the header lines and the body as one page.
struct AttachedMessage {
    QString id;
    QString subject;
    QString from;
    QString to;
    QString cc;
    std::optional<QDateTime> date;
    QString html;

    // One entry of an address header: a mailbox, a group of mailboxes, or
    // text that reads as neither.
    struct AddressEntry {
        enum class Kind { mailbox, group, unparsed };
        Kind kind = Kind::mailbox;
        QString name;                          // display name, or the group's name
        QString address;                       // mailbox
        QList<AddressEntry> members;           // group: its mailboxes
        QString raw;                           // unparsed
    };

    // The record of the raw message; throws AttachedMessageError when the
    // bytes hold no message.
    static AttachedMessage parse(const QByteArray &data, const QString &id);
    // The entries of an address header's raw value, in order.
    static QList<AddressEntry> addressEntries(QByteArrayView headerValue);
    // The entries as one line joined with ", "; the fallback texts when
    // every entry came out empty.
    static QString addressText(const QList<AddressEntry> &entries, const QStringList &fallback);
    static QString entryText(const AddressEntry &entry);

    // The page for the body: the HTML body with its parts' pictures written
    // in, or the plain text set in a page; made safe as any received body is
    // (no scripts, nothing loaded from outside the page).
    static QString pageHTML(const mime::MimeMessage &message);
    // Whether a declared content type is a bare type/subtype token fit to
    // stand in a data: address.
    static bool isSafeMediaType(const QString &type);
    // What every attached-message page starts with: a policy that lets the
    // page load nothing but its own pictures and run no script.
    static QString pagePolicy();
};

class AttachedMessageError : public Error {
public:
    AttachedMessageError();
};

} // namespace qb
