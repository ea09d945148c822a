/*
 * Turns a draft and the place it is saved into JSON and back, and gives both records an equality
 * and a hash over their fields. toJson and fromJson are pairs that must agree on their keys, with
 * kindName giving the kind's key in both directions. A field added to a record therefore belongs
 * in its toJson, fromJson, operator== and qHash together. isSameCopy is looser than equality: it
 * asks whether two saved places point at one message on the server, even when one side knows less
 * than the other.
 */
#pragma once

// The message being written: the record and its JSON form, which other
// stored records (scheduled sends, kept drafts) embed whole.

#include "mail/model/MailAddress.h"
#include "mail/model/OutgoingAttachment.h"
#include "mail/model/ValueSupport.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Where a draft is saved on the server.
struct SavedDraft {
    QString folderID;
    std::optional<quint32> uid;
    // The copy's Message-ID: finds it on servers that don't tell the UID.
    std::optional<QString> messageID = std::nullopt;

    QJsonObject toJson() const
    {
        QJsonObject o;
        json::put(o, QStringLiteral("folderID"), folderID);
        json::put(o, QStringLiteral("uid"), uid);
        json::put(o, QStringLiteral("messageID"), messageID);
        return o;
    }
    static SavedDraft fromJson(const QJsonObject &o)
    {
        // Filled by position, so the order here must follow the order in which the members are
        // declared.
        return SavedDraft{json::required<QString>(o, QStringLiteral("folderID")),
                          json::optional<quint32>(o, QStringLiteral("uid")),
                          json::optional<QString>(o, QStringLiteral("messageID"))};
    }
    friend bool operator==(const SavedDraft &a, const SavedDraft &b)
    {
        return value::eq(a.folderID, b.folderID) && a.uid == b.uid && value::eq(a.messageID, b.messageID);
    }
};

// Takes the same three fields as operator==, so that equal values hash equal.
inline size_t qHash(const SavedDraft &s, size_t seed = 0) { return value::hashAll(seed, s.folderID, s.uid, s.messageID); }

// Whether two saved drafts name one copy: one folder, and one UID where
// both tell it, else one Message-ID.
inline bool isSameCopy(const std::optional<SavedDraft> &a, const std::optional<SavedDraft> &b)
{
    // A draft not saved yet matches nothing, not even another unsaved one: two empty values give
    // false here, though they compare equal with ==. The folder comes first because a UID means
    // something only within its folder.
    if (!a || !b || !value::eq(a->folderID, b->folderID))
        return false;
    // Where both UIDs are known they settle it alone: 7 and 9 are two copies even if both carry
    // the same Message-ID, as an older and a newer save may.
    if (a->uid && b->uid)
        return a->uid == b->uid;
    // Reached when at least one UID is unknown. The answer can't be chained: a copy with UID 7 and
    // one with UID 9 may each match a third that has only their common Message-ID, yet not each
    // other. So this can't stand in for operator== as the equality of a hash or set.
    return a->messageID && b->messageID && value::eq(*a->messageID, *b->messageID);
}

struct Draft {
    enum class Kind { newMessage, reply, replyAll, forward };

    Kind kind = Kind::newMessage;
    QString accountID;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
    std::optional<QString> html;
    std::optional<MailAddress> from;
    QList<OutgoingAttachment> attachments;
    std::optional<QString> inReplyTo;
    QStringList references;
    // Counts in operator== and qHash, so two drafts with the same text but saved in different
    // places are not equal.
    std::optional<SavedDraft> savedAs;
    std::optional<Date> remindIfNoReply;
    // Has three states: unset is kept apart from false, and the two compare unequal.
    std::optional<bool> tracksOpens;

    // The key a kind is stored under. It is independent of the enumerator's name (newMessage is
    // "new"), and changing one makes drafts already stored under it unreadable: fromJson finds no
    // known key and throws.
    static QString kindName(Kind k)
    {
        switch (k) {
        case Kind::newMessage: return QStringLiteral("new");
        case Kind::reply: return QStringLiteral("reply");
        case Kind::replyAll: return QStringLiteral("replyAll");
        case Kind::forward: return QStringLiteral("forward");
        }
        // Only a value outside the enum gets here, and gives a null string.
        return {};
    }

    QJsonObject toJson() const
    {
        QJsonObject o;
        // The kind is written as an object with one key and an empty object as its value: a reply
        // becomes {"kind": {"reply": {}}}. fromJson expects exactly this shape.
        o.insert(QStringLiteral("kind"), QJsonObject{{kindName(kind), QJsonObject()}});
        json::put(o, QStringLiteral("accountID"), accountID);
        json::put(o, QStringLiteral("to"), to);
        json::put(o, QStringLiteral("cc"), cc);
        json::put(o, QStringLiteral("bcc"), bcc);
        json::put(o, QStringLiteral("subject"), subject);
        json::put(o, QStringLiteral("body"), body);
        json::put(o, QStringLiteral("html"), html);
        json::put(o, QStringLiteral("from"), from);
        json::put(o, QStringLiteral("attachments"), attachments);
        json::put(o, QStringLiteral("inReplyTo"), inReplyTo);
        json::put(o, QStringLiteral("references"), references);
        json::put(o, QStringLiteral("savedAs"), savedAs);
        json::put(o, QStringLiteral("remindIfNoReply"), remindIfNoReply);
        json::put(o, QStringLiteral("tracksOpens"), tracksOpens);
        return o;
    }

    static Draft fromJson(const QJsonObject &o)
    {
        Draft d;
        const auto kindObject = json::required<QJsonObject>(o, QStringLiteral("kind"));
        std::optional<Kind> found;
        int names = 0;
        // Goes through all the kinds without stopping at the first hit, so that two kinds in one
        // object are noticed. A new kind must be added to this list as well as to kindName.
        for (Kind k : {Kind::newMessage, Kind::reply, Kind::replyAll, Kind::forward}) {
            if (kindObject.contains(kindName(k))) {
                ++names;
                found = k;
            }
        }
        // The count is tested first because found is set only if a name was met. {"reply": {},
        // "forward": {}} counts 2 and throws; {"reply": true} counts 1 but throws too, as its
        // value is no object.
        if (names != 1 || !kindObject.value(kindName(*found)).isObject())
            throw DecodingError(QStringLiteral("kind: Invalid number of keys found, expected one."));
        d.kind = *found;
        d.accountID = json::required<QString>(o, QStringLiteral("accountID"));
        d.to = json::required<QStringList>(o, QStringLiteral("to"));
        d.cc = json::required<QStringList>(o, QStringLiteral("cc"));
        d.bcc = json::required<QStringList>(o, QStringLiteral("bcc"));
        d.subject = json::required<QString>(o, QStringLiteral("subject"));
        d.body = json::required<QString>(o, QStringLiteral("body"));
        d.html = json::optional<QString>(o, QStringLiteral("html"));
        d.from = json::optional<MailAddress>(o, QStringLiteral("from"));
        d.attachments = json::required<QList<OutgoingAttachment>>(o, QStringLiteral("attachments"));
        d.inReplyTo = json::optional<QString>(o, QStringLiteral("inReplyTo"));
        d.references = json::required<QStringList>(o, QStringLiteral("references"));
        d.savedAs = json::optional<SavedDraft>(o, QStringLiteral("savedAs"));
        d.remindIfNoReply = json::optional<Date>(o, QStringLiteral("remindIfNoReply"));
        d.tracksOpens = json::optional<bool>(o, QStringLiteral("tracksOpens"));
        return d;
    }

    friend bool operator==(const Draft &a, const Draft &b)
    {
        using value::eq;
        return a.kind == b.kind && eq(a.accountID, b.accountID) && eq(a.to, b.to) && eq(a.cc, b.cc)
            && eq(a.bcc, b.bcc) && eq(a.subject, b.subject) && eq(a.body, b.body) && eq(a.html, b.html)
            && eq(a.from, b.from) && eq(a.attachments, b.attachments) && eq(a.inReplyTo, b.inReplyTo)
            && eq(a.references, b.references) && eq(a.savedAs, b.savedAs) && a.remindIfNoReply == b.remindIfNoReply
            && a.tracksOpens == b.tracksOpens;
    }
};

inline size_t qHash(const Draft &d, size_t seed = 0)
{
    // The reminder date goes in as its seconds, still wrapped in an optional, so that no date is
    // passed on as none and not as 0.
    return value::hashAll(seed, d.kind, d.accountID, d.to, d.cc, d.bcc, d.subject, d.body, d.html, d.from,
                          d.attachments, d.inReplyTo, d.references, d.savedAs,
                          d.remindIfNoReply ? std::optional<double>(d.remindIfNoReply->secondsSinceReferenceDate())
                                            : std::nullopt,
                          d.tracksOpens);
}

} // namespace qb
