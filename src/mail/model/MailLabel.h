#pragma once

#include "platform/base/Json.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace qb {

// The ten label colours, in their fixed order (the automatic tint indexes it).
// Accounts use the same palette for their own colour.
enum class MailLabelTint { red, orange, yellow, green, teal, blue, indigo, purple, pink, gray };

// An sRGB colour with components 0...255 and full opacity; the widgets turn
// it into a QColor.
struct TintColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const TintColor &) const = default;
};

enum class Appearance { light, dark };

// A user-made label. A "/" in the name nests it under a parent.
struct MailLabel {
    using Tint = MailLabelTint;

    QString id;
    QString name;
    Tint tint = Tint::red;

    // Exact, case-sensitive raw value ("red" ... "gray").
    static std::optional<Tint> tintFromRawValue(QStringView raw);
    static QString rawValue(Tint tint);
    // Localized title ("Red").
    static QString title(Tint tint);
    // The interface colour; yellow is one fixed colour in both appearances.
    static TintColor color(Tint tint, Appearance appearance = Appearance::light);
    static const std::array<Tint, 10> &allTints();
    // The tint a name gets when nobody picked one: FNV-1a of the lower-cased
    // NFC form's UTF-8 bytes, modulo ten.
    static Tint automaticTint(const QString &name);

    // A new label with a fresh upper-case UUID.
    static MailLabel make(const QString &name, Tint tint);

    QJsonObject toJson() const;
    static MailLabel fromJson(const QJsonObject &o);

    bool operator==(const MailLabel &other) const;
};

size_t qHash(const MailLabel &label, size_t seed = 0);

// A new identifier in the canonical 36-character upper-case UUID form.
QString newUpperUuidString();

} // namespace qb

template<>
struct qb::json::EnumTable<qb::MailLabelTint> {
    using E = qb::MailLabelTint;
    static constexpr std::array<std::pair<E, std::string_view>, 10> entries{{
        {E::red, "red"},
        {E::orange, "orange"},
        {E::yellow, "yellow"},
        {E::green, "green"},
        {E::teal, "teal"},
        {E::blue, "blue"},
        {E::indigo, "indigo"},
        {E::purple, "purple"},
        {E::pink, "pink"},
        {E::gray, "gray"},
    }};
};
