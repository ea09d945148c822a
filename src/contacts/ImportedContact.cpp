/*
 * Merges address-book cards into the list of imported contacts and converts that list to and from
 * JSON. A card yields one contact per usable address, with the lower-cased address as its id.
 * `merge` compares each with the earlier entry of that id, counts the result for `Summary::text`,
 * and collects the pictures to write or remove in the form `ContactPictures::save` takes. It
 * changes none of its inputs, so storing the list and the pictures is left to the caller.
 */
#include "contacts/ImportedContact.h"

#include "contacts/ContactText.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>

namespace qb {

namespace {

// Reads the fields that `encode` writes; the two must change together. Only `pictureDigest` may be
// absent.
ImportedContact decodeOne(const QJsonObject &o)
{
    ImportedContact c;
    c.id = json::required<QString>(o, QStringLiteral("id"));
    c.email = json::required<QString>(o, QStringLiteral("email"));
    c.name = json::required<QString>(o, QStringLiteral("name"));
    c.organization = json::required<QString>(o, QStringLiteral("organization"));
    c.phones = json::required<QStringList>(o, QStringLiteral("phones"));
    const QString source = json::required<QString>(o, QStringLiteral("source"));
    const auto from = contactSourceFromText(source);
    // A source text that isn't recognised is an error rather than a default, and so fails the
    // whole list.
    if (!from)
        throw DecodingError(QStringLiteral("unknown source \"%1\"").arg(source));
    c.source = *from;
    c.sourceID = json::required<QString>(o, QStringLiteral("sourceID"));
    c.pictureDigest = json::optional<QString>(o, QStringLiteral("pictureDigest"));
    c.imported = json::required<Date>(o, QStringLiteral("imported"));
    c.updated = json::required<Date>(o, QStringLiteral("updated"));
    return c;
}

} // namespace

QList<ImportedContact> ImportedContact::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(error.errorString());
    if (!doc.isArray())
        throw DecodingError(QStringLiteral("expected an array"));
    QList<ImportedContact> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            throw DecodingError(QStringLiteral("entry %1 is not an object").arg(i));
        try {
            out.append(decodeOne(array.at(i).toObject()));
        } catch (const DecodingError &e) {
            // Thrown again with the zero-based position in front, as in "entry 2: unknown source
            // ...". One bad entry discards all the others.
            throw DecodingError(QStringLiteral("entry %1: %2").arg(i).arg(e.detail()));
        }
    }
    return out;
}

QByteArray ImportedContact::encode(const QList<ImportedContact> &contacts)
{
    QJsonArray array;
    for (const ImportedContact &c : contacts) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), c.id);
        o.insert(QStringLiteral("email"), c.email);
        o.insert(QStringLiteral("name"), c.name);
        o.insert(QStringLiteral("organization"), c.organization);
        o.insert(QStringLiteral("phones"), QJsonArray::fromStringList(c.phones));
        o.insert(QStringLiteral("source"), contactSourceText(c.source));
        o.insert(QStringLiteral("sourceID"), c.sourceID);
        // The field is left out when there is no picture, which `decodeOne` reads back as none.
        if (c.pictureDigest)
            o.insert(QStringLiteral("pictureDigest"), *c.pictureDigest);
        o.insert(QStringLiteral("imported"), json::encode(c.imported));
        o.insert(QStringLiteral("updated"), json::encode(c.updated));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<ImportedContact> ImportedContact::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    try {
        return decode(bytes);
    } catch (const DecodingError &e) {
        // Logs the file's name without its folder.
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't read %1: %2").arg(QFileInfo(path).fileName(), e.detail());
        return {};
    }
}

namespace ContactImport {

QString Summary::text() const
{
    const auto tr = [](const char *s) { return QCoreApplication::translate("Contacts", s); };
    // The first matching case decides the text, so unchanged contacts are mentioned only if
    // nothing was added or updated: 0 added, 5 updated and 9 unchanged gives "Updated 5 contacts".
    if (added >= 1) {
        QString t = added == 1 ? tr("Imported 1 contact") : tr("Imported %1 contacts").arg(added);
        if (updated >= 1)
            t += QStringLiteral(", ")
                 + (updated == 1 ? QCoreApplication::translate(
                                       "Contacts", "1 updated",
                                       "After “Imported 214 contacts, ”: how many contacts already here the import changed.")
                                 : QCoreApplication::translate(
                                       "Contacts", "%1 updated",
                                       "After “Imported 214 contacts, ”: how many contacts already here the import changed.")
                                       .arg(updated));
        return t;
    }
    if (updated == 1)
        return tr("Updated 1 contact");
    if (updated >= 2)
        return tr("Updated %1 contacts").arg(updated);
    if (unchanged >= 1)
        return tr("Everyone in Contacts is already here.");
    return tr("No one in Contacts has an email address.");
}

QString digest(const QByteArray &picture)
{
    // 12 bytes make 24 hex characters. `merge` compares these to notice a changed picture, so the
    // list needn't hold the picture itself.
    return QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).left(12).toHex());
}

QHash<QString, QString> namesOf(const QList<ContactRecord> &records)
{
    QHash<QString, QString> names;
    for (const ContactRecord &r : records) {
        const QString name = text::trimmedWhitespaceAndNewlines(r.name);
        if (name.isEmpty())
            continue;
        for (const QString &email : r.emails)
            names.insert(contacts::addressKey(email), name);
    }
    return names;
}

// Works in three steps: index the earlier contacts by id, run every address of every card against
// that index, then return the index as a sorted list. Earlier contacts that no card mentions stay
// in the list, so an import never removes a contact.
Outcome merge(const QList<ContactRecord> &records, const QList<ImportedContact> &existing,
              const QSet<QString> &knownIDs, const QSet<QString> &ownAddresses, Date now)
{
    QHash<QString, ImportedContact> index;
    index.reserve(existing.size() + records.size());
    // If the earlier list holds an id twice, the first entry is kept.
    for (const ImportedContact &c : existing)
        if (!index.contains(c.id))
            index.insert(c.id, c);

    Outcome out;
    QSet<QString> seen;
    for (const ContactRecord &card : records) {
        const QString name = contacts::normalizedSpaces(card.name);
        const QString organization = contacts::normalizedSpaces(card.organization);
        // A set beside the list: a card may hold thousands of numbers.
        QStringList phones;
        QSet<QString> seenPhones;
        seenPhones.reserve(card.phones.size());
        for (const QString &p : card.phones) {
            const QString n = contacts::normalizedSpaces(p);
            // Numbers are compared after their spaces are collapsed, and the first occurrence
            // keeps its place in the list. Order matters, since a different order later counts as
            // a change.
            if (!n.isEmpty() && !seenPhones.contains(n)) {
                seenPhones.insert(n);
                phones.append(n);
            }
        }
        const std::optional<QString> pictureDigest =
            card.picture ? std::optional<QString>(digest(*card.picture)) : std::nullopt;

        for (const QString &address : card.emails) {
            const QString trimmed = text::trimmedWhitespaceAndNewlines(address);
            const QString key = trimmed.toLower();
            // White space inside an address survives the trimming, so "a b@c" is turned down here
            // along with texts that have no inner "@".
            if (!contacts::hasInnerAt(key) || std::any_of(key.begin(), key.end(), [](QChar c) { return c.isSpace(); }))
                continue;
            // The first card with an address wins; repeats on the same or a later card are neither
            // merged nor counted.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // The user's own addresses get a picture but no contact and no count. A card without a
            // picture puts in none, which tells the store to remove the one it has.
            if (ownAddresses.contains(key)) {
                out.pictures.insert(key, card.picture);
                continue;
            }
            ImportedContact candidate;
            candidate.id = key;
            candidate.email = trimmed;
            candidate.name = name;
            candidate.organization = organization;
            candidate.phones = phones;
            candidate.source = card.source;
            candidate.sourceID = card.identifier;
            candidate.pictureDigest = pictureDigest;
            candidate.imported = candidate.updated = now;
            if (const auto it = index.constFind(key); it != index.constEnd()) {
                const ImportedContact &old = *it;
                // The date of the first import survives every later change.
                candidate.imported = old.imported;
                candidate.updated = old.updated;
                if (candidate.email == old.email && candidate.name == old.name
                    && candidate.organization == old.organization && candidate.phones == old.phones
                    && candidate.source == old.source && candidate.sourceID == old.sourceID
                    && candidate.pictureDigest == old.pictureDigest) {
                    ++out.summary.unchanged;
                    continue;
                }
                candidate.updated = now;
                ++out.summary.updated;
                // The digests also differ when only one side has a picture. If the card has lost
                // its picture, none is put in and the store removes the file.
                if (candidate.pictureDigest != old.pictureDigest)
                    out.pictures.insert(key, card.picture);
                index.insert(key, candidate);
            } else {
                // The caller already knows this id although the imported list lacks it, so it
                // counts as updated, not as added.
                if (knownIDs.contains(key))
                    ++out.summary.updated;
                else
                    ++out.summary.added;
                // Unlike for a changed contact, a card without a picture asks for no removal here.
                if (card.picture)
                    out.pictures.insert(key, card.picture);
                index.insert(key, candidate);
            }
        }
    }
    // A hash gives its values in no fixed order; sorting by the unique id makes equal contents
    // come out as equal lists.
    out.contacts = index.values();
    std::sort(out.contacts.begin(), out.contacts.end(),
              [](const ImportedContact &a, const ImportedContact &b) { return a.id < b.id; });
    return out;
}

} // namespace ContactImport

} // namespace qb
