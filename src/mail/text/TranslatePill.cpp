/*
 * Decides what the translate button and its language list show and do, without drawing anything.
 * The titles and rows follow from the translation's phase; press() either starts a translation or
 * tells the caller to open the list, and choose() carries out the picked row. The state lives in
 * the objects passed in, so rows have to be built again after the phase changes.
 */
#include "mail/text/TranslatePill.h"

#include "mail/text/TranslationLanguages.h"

#include <QCoreApplication>

namespace qb::TranslatePill {

QString buttonTitle(const MessageTranslation::Phase &phase, const QLocale &locale)
{
    if (phase.kind == MessageTranslation::Phase::translated)
        return QCoreApplication::translate("Localizable", "Translated to %1")
            .arg(TranslationLanguages::name(phase.language, locale));
    return QCoreApplication::translate("Localizable", "Translate");
}

QString workingTitle() { return QCoreApplication::translate("Localizable", "Translating…"); }
QString cancelTitle() { return QCoreApplication::translate("Localizable", "Cancel"); }
QString heading() { return QCoreApplication::translate("Localizable", "Translate to"); }

bool press(MessageTranslation &translation, TranslationLanguages &languages, const Settings &settings,
           const QLocale &locale)
{
    // Stands before both branches, so a one-click press asks for the languages too.
    languages.loadIfNeeded();
    // Only an untranslated message is translated at once. When it is already translated, the press
    // opens the list, which then offers "Show Original".
    if (settings.translatesInOneClick && translation.phase().kind == MessageTranslation::Phase::original) {
        translation.translate(languages.preferred(settings.translationLanguage, locale));
        return false;
    }
    return true;
}

QList<Row> rows(const MessageTranslation::Phase &phase, const QList<Language> &languages, const Language &preferred,
                const QLocale &locale, const Reaches &reaches)
{
    // Without a `reaches` function nothing is filtered out.
    auto offered = [&](const Language &l) { return !reaches || reaches(l); };
    const bool translated = phase.kind == MessageTranslation::Phase::translated;
    // While a translation is still working no row is marked current, even the one being translated
    // into.
    auto isCurrent = [&](const Language &l) { return translated && phase.language.isEquivalent(l); };
    QList<Row> out;
    if (translated)
        out.append(Row{Row::showOriginal, QCoreApplication::translate("Localizable", "Show Original"), false,
                       std::nullopt, {}, {}});
    Row settingsRow{Row::language, TranslationLanguages::name(preferred, locale), isCurrent(preferred),
                    QCoreApplication::translate("Localizable", "Default",
                                                "Beside the language Settings chose to translate into."),
                    preferred, preferred.minimalIdentifier()};
    // The language now shown counts as available whatever `reaches` says, since the translation
    // already exists.
    settingsRow.isAvailable = offered(preferred) || settingsRow.isCurrent;
    out.append(settingsRow);
    for (const auto &l : languages) {
        // The Settings language has its row above and must not appear twice. An unreachable
        // language is dropped unless it is current, or the list would show no tick for the
        // translation on screen.
        if (l.isEquivalent(preferred) || (!offered(l) && !isCurrent(l)))
            continue;
        out.append(Row{Row::language, TranslationLanguages::name(l, locale), isCurrent(l), std::nullopt, l,
                       l.minimalIdentifier()});
    }
    return out;
}

QList<Row> rows(const MessageTranslation &translation, const QList<Language> &languages, const Language &preferred,
                const QLocale &locale)
{
    QList<Row> out = rows(translation.phase(), languages, preferred, locale,
                          [&translation](const Language &l) { return translation.reaches(l); });
    // The tip names the source language, so it needs one. Only the Settings row can be unavailable
    // here, as the others were filtered out.
    if (translation.source())
        for (Row &row : out)
            if (row.kind == Row::language && !row.isAvailable)
                row.tip = TranslationLanguages::unavailableText(*translation.source(), row.target);
    return out;
}

std::optional<QString> unreachableNote(const MessageTranslation &translation, const QList<Language> &languages)
{
    // An empty list has to be ruled out first: the loop below would find nothing reachable in it
    // and the note would appear before the languages are loaded.
    if (translation.sourceState() != MessageTranslation::SourceState::recognized || !translation.source()
        || languages.isEmpty())
        return std::nullopt;
    for (const Language &l : languages)
        if (translation.reaches(l))
            return std::nullopt;
    return TranslationLanguages::unreachableText(*translation.source());
}

void choose(const Row &row, MessageTranslation &translation)
{
    if (row.kind == Row::showOriginal)
        translation.showOriginal();
    else
        translation.translate(row.target);
}

} // namespace qb::TranslatePill
