#pragma once

#include "contacts/Contact.h"
#include "platform/base/Date.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// One card of the system address book as read.
struct ContactRecord {
    QString identifier;
    QString name;
    QString organization;
    QStringList emails;
    QStringList phones;
    std::optional<QByteArray> picture;
    ContactSource source = ContactSource::appleContacts;
    bool operator==(const ContactRecord &) const = default;
};

// One address taken over from the address book, as "imported.json" keeps it.
struct ImportedContact {
    QString id;        // the address trimmed and lower-cased
    QString email;     // trimmed, case as on the card
    QString name;
    QString organization;
    QStringList phones;
    ContactSource source = ContactSource::appleContacts;
    QString sourceID;
    std::optional<QString> pictureDigest;
    Date imported;
    Date updated;
    bool operator==(const ImportedContact &) const = default;

    // The list in "imported.json"; empty when the file is missing, and when
    // it can't be decoded (logged).
    static QList<ImportedContact> loadFile(const QString &path);
    static QList<ImportedContact> decode(const QByteArray &json);   // throws DecodingError
    static QByteArray encode(const QList<ImportedContact> &contacts);
};

namespace ContactImport {

struct Summary {
    qint64 added = 0;
    qint64 updated = 0;
    qint64 unchanged = 0;
    bool operator==(const Summary &) const = default;
    // "Imported 3 contacts, 2 updated" and the like.
    QString text() const;
};

struct Outcome {
    QList<ImportedContact> contacts;   // ordered by id
    Summary summary;
    // Pictures the picture store writes (bytes) or removes (none), by key.
    QHash<QString, std::optional<QByteArray>> pictures;
};

// The cards read now merged into the list imported before. Pure.
Outcome merge(const QList<ContactRecord> &records, const QList<ImportedContact> &existing,
              const QSet<QString> &knownIDs, const QSet<QString> &ownAddresses, Date now);
// The first 12 bytes of the picture's SHA-256, in lower-case hex.
QString digest(const QByteArray &picture);
// The cards' names by lower-cased address, for `ContactNames`: a card
// without a name names nobody, and a later card wins.
QHash<QString, QString> namesOf(const QList<ContactRecord> &records);

} // namespace ContactImport

} // namespace qb
