/*
 * Builds the records for things pinned to the desktop and turns them to JSON and back. A pin
 * starts in `fromMessage` or `fromNote`, which copy what the card shows and give it a fresh id, so
 * the same message pinned twice makes two records. `toJson` and `fromJson` must agree on their
 * keys, and a record that does not fit is reported by an exception.
 */
#include "notch/DesktopNote.h"

#include "mail/model/MailMessage.h"
#include "platform/base/Json.h"

#include <QHash>

namespace qb::json {
template<>
struct EnumTable<DesktopNote::Appearance> {
    // These words are the stored form of the look, so renaming one would leave older records
    // unreadable.
    static constexpr std::array<std::pair<DesktopNote::Appearance, std::string_view>, 3> entries{{
        {DesktopNote::Appearance::system, "system"},
        {DesktopNote::Appearance::light, "light"},
        {DesktopNote::Appearance::dark, "dark"},
    }};
};
} // namespace qb::json

namespace qb {

DesktopNote DesktopNote::fromMessage(const MailMessage &message, QPointF topLeft)
{
    // `noteID` stays unset, which is what makes `isNote` false for this record.
    DesktopNote n;
    n.id = QUuid::createUuid();
    n.messageID = message.id();
    n.accountID = message.accountID();
    n.headerID = message->messageID;
    n.from = message->from;
    n.subject = message->subject;
    n.preview = message->displaySnippet();
    n.date = message->date;
    n.topLeft = topLeft;
    return n;
}

DesktopNote DesktopNote::fromNote(const QString &noteID, const QString &title, const QString &preview, Date updatedAt,
                                  QPointF topLeft)
{
    // The message fields and the sender keep their defaults; the set `noteID` tells the two kinds
    // apart.
    DesktopNote n;
    n.id = QUuid::createUuid();
    n.subject = title;
    n.preview = preview;
    n.date = updatedAt;
    n.topLeft = topLeft;
    n.noteID = noteID;
    return n;
}

QJsonObject DesktopNote::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("headerID"), headerID);
    json::put(o, QStringLiteral("from"), from);
    json::put(o, QStringLiteral("subject"), subject);
    json::put(o, QStringLiteral("preview"), preview);
    json::put(o, QStringLiteral("date"), date);
    // Stored as x, then y; `fromJson` reads them back by position.
    o.insert(QStringLiteral("topLeft"), QJsonArray{json::encodeFinite(topLeft.x()), json::encodeFinite(topLeft.y())});
    json::put(o, QStringLiteral("appearance"), appearance);
    json::put(o, QStringLiteral("noteID"), noteID);
    return o;
}

DesktopNote DesktopNote::fromJson(const QJsonObject &o)
{
    DesktopNote n;
    n.id = json::required<QUuid>(o, QStringLiteral("id"));
    n.messageID = json::required<QString>(o, QStringLiteral("messageID"));
    n.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    n.headerID = json::optional<QString>(o, QStringLiteral("headerID"));
    n.from = json::required<MailAddress>(o, QStringLiteral("from"));
    n.subject = json::required<QString>(o, QStringLiteral("subject"));
    n.preview = json::required<QString>(o, QStringLiteral("preview"));
    n.date = json::required<Date>(o, QStringLiteral("date"));
    const QList<double> corner = json::required<QList<double>>(o, QStringLiteral("topLeft"));
    // Checked before the two reads below, which would otherwise go past the end of a shorter list.
    if (corner.size() != 2)
        throw DecodingError(QStringLiteral("topLeft: two numbers expected"));
    n.topLeft = QPointF(corner.at(0), corner.at(1));
    n.appearance = json::optional<DesktopNote::Appearance>(o, QStringLiteral("appearance"));
    n.noteID = json::optional<QString>(o, QStringLiteral("noteID"));
    return n;
}

size_t qHash(const DesktopNote &n, size_t seed) noexcept
{
    // Equal records must hash alike, so the fields that equality compares go in, with an unset
    // text counted as empty. The look gives 0 when unset, then 1, 2 and 3 for system, light and
    // dark, which keeps unset and system apart.
    return qHashMulti(seed, n.id, n.messageID, n.accountID, n.headerID.value_or(QString()), n.from, n.subject, n.preview,
                      n.date.secondsSinceReferenceDate(), n.topLeft.x(), n.topLeft.y(),
                      int(n.appearance.value_or(DesktopNote::Appearance::system)) + (n.appearance ? 1 : 0), n.noteID.value_or(QString()));
}

} // namespace qb
