/*
 * Gives mail labels their tints, identity and stored form. A tint has a raw value for storage, a
 * localized title and a colour for the light or dark appearance, and automaticTint() derives one
 * from a label's name by hashing it into the allTints() list. make() builds a label with a fresh
 * id, while the JSON, equality and hash functions work on id, name and tint together.
 */
#include "mail/model/MailLabel.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"

#include <QUuid>

namespace qb {

std::optional<MailLabel::Tint> MailLabel::tintFromRawValue(QStringView raw)
{
    return json::enumFromString<Tint>(raw);
}

QString MailLabel::rawValue(Tint tint) { return json::enumToString(tint); }

QString MailLabel::title(Tint tint)
{
    switch (tint) {
    case Tint::red: return localized("Red");
    case Tint::orange: return localized("Orange");
    case Tint::yellow: return localized("Yellow");
    case Tint::green: return localized("Green");
    case Tint::teal: return localized("Teal");
    case Tint::blue: return localized("Blue");
    case Tint::indigo: return localized("Indigo");
    case Tint::purple: return localized("Purple");
    case Tint::pink: return localized("Pink");
    case Tint::gray: return localized("Gray");
    }
    return {};
}

TintColor MailLabel::color(Tint tint, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    // The desktop's usual system colours for each appearance.
    switch (tint) {
    case Tint::red: return dark ? TintColor{255, 69, 58} : TintColor{255, 59, 48};
    case Tint::orange: return dark ? TintColor{255, 159, 10} : TintColor{255, 149, 0};
    // Yellow and gray use one colour for both appearances.
    case Tint::yellow: return TintColor{217, 164, 0};
    case Tint::green: return dark ? TintColor{48, 209, 88} : TintColor{52, 199, 89};
    case Tint::teal: return dark ? TintColor{64, 200, 224} : TintColor{48, 176, 199};
    case Tint::blue: return dark ? TintColor{10, 132, 255} : TintColor{0, 122, 255};
    case Tint::indigo: return dark ? TintColor{94, 92, 230} : TintColor{88, 86, 214};
    case Tint::purple: return dark ? TintColor{191, 90, 242} : TintColor{175, 82, 222};
    case Tint::pink: return dark ? TintColor{255, 55, 95} : TintColor{255, 45, 85};
    case Tint::gray: return TintColor{142, 142, 147};
    }
    return {};
}

const std::array<MailLabel::Tint, 10> &MailLabel::allTints()
{
    // The order matters: automaticTint() picks by position, so moving an entry changes the tint
    // that names are given.
    static const std::array<Tint, 10> all{Tint::red,    Tint::orange, Tint::yellow, Tint::green, Tint::teal,
                                          Tint::blue,   Tint::indigo, Tint::purple, Tint::pink,  Tint::gray};
    return all;
}

MailLabel::Tint MailLabel::automaticTint(const QString &name)
{
    // Normalizing and lower-casing first gives "Work" and "work" the same tint.
    const QByteArray bytes = text::nfc(name).toLower().toUtf8();
    // This is 32-bit FNV-1a, which gives the same result in every run, unlike a seeded hash. An
    // empty name keeps the starting value, whose remainder by 10 is 1: orange. "a" hashes to
    // 3826002220, remainder 0: red.
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        // The cast to quint8 comes first because char may be signed: byte 0xC3 would otherwise
        // widen to 0xFFFFFFC3 and alter the hash.
        hash ^= quint32(quint8(c));
        // Unsigned overflow wraps modulo 2^32, which the hash relies on.
        hash *= 16777619u;
    }
    // The divisor has to stay equal to the length of allTints().
    return allTints()[hash % 10];
}

// A new id is drawn on each call, so two labels made with the same name and tint still compare as
// different.
MailLabel MailLabel::make(const QString &name, Tint tint) { return MailLabel{newUpperUuidString(), name, tint}; }

QJsonObject MailLabel::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("tint"), tint);
    return o;
}

MailLabel MailLabel::fromJson(const QJsonObject &o)
{
    MailLabel l;
    l.id = json::required<QString>(o, QStringLiteral("id"));
    l.name = json::required<QString>(o, QStringLiteral("name"));
    l.tint = json::required<Tint>(o, QStringLiteral("tint"));
    return l;
}

bool MailLabel::operator==(const MailLabel &other) const
{
    return tint == other.tint && text::equal(id, other.id) && text::equal(name, other.name);
}

size_t qHash(const MailLabel &label, size_t seed)
{
    // Normalized like the folder hash, so that composed and decomposed spellings of a name hash
    // alike.
    return qHashMulti(seed, text::nfc(label.id), text::nfc(label.name), int(label.tint));
}

QString newUpperUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace qb
