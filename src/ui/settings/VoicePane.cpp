/*
 * Builds the settings pane for speaking in place of typing. The constructor lays out three
 * sections in order, each closed by an explanatory footer. The switch in the first governs the
 * pickers in the other two, which are enabled only while it is on. The controls are tied to
 * preferences by property name, so the only value read directly here is the switch's state, in the
 * two enabling conditions.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QLocale>

namespace qb {

namespace {

// "de-DE" as "German (Germany)"; the identifier itself when Qt has no name for it.
QString localeName(const QString &identifier)
{
    // The identifier is looked up with an underscore, "de-DE" as "de_DE". QString::replace works
    // in place, hence the copy, which leaves identifier intact to be returned. An identifier
    // QLocale can't read yields the C locale, which the next test catches.
    const QLocale locale(QString(identifier).replace(QLatin1Char('-'), QLatin1Char('_')));
    if (locale.language() == QLocale::C)
        return identifier;
    return QLocale::languageToString(locale.language()) + QStringLiteral(" (")
           + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
}

// Dictation by holding Space, its language and the language of spoken requests.
class VoicePane : public SettingsPane {
public:
    explicit VoicePane(SettingsContext &c) : SettingsPane(SettingsTab::voice, c)
    {
        section();
        toggle(settingsLabel(SettingsLabel::holdSpace), "holdsSpaceToSpeak");
        footer(settingsText("Hold Space in any field (a message, a reply, the quick reply, the top panel, Draft with AI) and "
                            "speak; let go and the words are written where the caret is, for you to send. Esc drops them. "
                            "Everything is heard on this computer only."));
        section();
        // Automatic carries an empty string as its value, while the entry after it has no text and
        // an invalid QVariant, so the two stay distinct.
        QList<Choice> languages{{settingsText("Automatic"), QString()}, {QString(), QVariant()}};
        for (const char *id : {"en-US", "en-GB", "tr-TR", "de-DE", "fr-FR", "es-ES", "it-IT", "pt-BR", "nl-NL", "ru-RU",
                               "pl-PL", "cs-CZ", "ja-JP", "ko-KR", "zh-CN"})
            languages.append({localeName(QString::fromLatin1(id)), QString::fromLatin1(id)});
        auto *language = picker(settingsLabel(SettingsLabel::voiceLanguage), "voiceLanguage", languages);
        // The condition is a function and not a value, since the switch above can change while the
        // pane is open.
        enableWhen(language, [this] { return prefs().holdsSpaceToSpeak(); });
        footer(settingsText("Automatic listens in your keyboard's language, your desktop's languages and English at "
                            "once, and keeps the one you spoke. Speech is recognised on this computer with US English "
                            "only for now; other languages say so."));
        section();
        auto *writes = picker(settingsLabel(SettingsLabel::aiWritesIn), "aiWritesInSpokenLanguage",
                              {{settingsText("The language you speak"), true}, {settingsText("As the AI settings say"), false}});
        enableWhen(writes, [this] { return prefs().holdsSpaceToSpeak(); });
        footer(settingsText("When you speak to the AI (the quick reply's AI, Draft with AI), it answers in the language "
                            "you spoke, unless you ask for another (“reply in English”). As the AI settings say: the "
                            "language your AI instructions name, else the message's."));
    }
};

} // namespace

SettingsPane *makeVoicePane(SettingsContext &context)
{
    return new VoicePane(context);
}

} // namespace qb
