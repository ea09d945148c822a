/*
 * Keeps the look settings in one table, which the class below and its source file expand into
 * fields, accessors and loading code. The reader in the last column decides what a stored value
 * may be, so the font rows use readers that check against the lists of offered families and sizes.
 * The class adds a font pair that can be read without an instance.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the application looks: appearance, colours, motion, the message font.
// One line each: X(type, name, Name, key, default, reader).
#define QB_APPEARANCE_SETTINGS(X)                                                                                      \
    X(AppearanceMode, appearance, Appearance, "appearance", AppearanceMode::light, readOption<AppearanceMode>)         \
    X(AccentChoice, accent, Accent, "accent", AccentChoice::blue, readOption<AccentChoice>)                            \
    X(SidebarTint, sidebarTint, SidebarTint, "sidebarTint", SidebarTint::graphite, readOption<SidebarTint>)            \
    X(CardTint, cardTint, CardTint, "cardTint", CardTint::white, readOption<CardTint>)                                 \
    X(bool, usesCustomColors, UsesCustomColors, "usesCustomColors", false, readBoolLenient)                            \
    X(bool, lightSidebar, LightSidebar, "lightSidebar", true, readBoolStrict)                                          \
    X(bool, reducesAnimations, ReducesAnimations, "reducesAnimations", false, readBoolLenient)                         \
    X(QString, appIcon, AppIcon, "appIcon", QString(), readString)                                                     \
    X(bool, drawsAvatars, DrawsAvatars, "drawsAvatars", false, readBoolLenient)                                        \
    X(std::optional<QString>, messageFontFamily, MessageFontFamily, "messageFontFamily", std::nullopt, readFontFamily) \
    X(qint64, messageFontSize, MessageFontSize, "messageFontSize", 14, readFontSize)                                   

namespace qb {

class AppearanceSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(AppearanceSettings, QB_APPEARANCE_SETTINGS)

public:
    struct MessageFont {
        // No value when no offered family is stored.
        std::optional<QString> family;
        // Same number as the default in the messageFontSize row; keep the two equal.
        qint64 size = 14;
        bool operator==(const MessageFont &) const = default;
    };

    // True when the accent, either tint or lightSidebar differs from its default; usesCustomColors
    // is not looked at.
    bool hasCustomColors() const;

    // A process-wide copy for code without the settings at hand.
    static MessageFont sharedMessageFont();

    static const QStringList &messageFontFamilies();
    static const QList<qint64> &messageFontSizes();

protected:
    // Renews the shared font after its family or size was written; other names change nothing.
    void afterWrite(QLatin1StringView name);
};

} // namespace qb
