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
    languages.loadIfNeeded();
    if (settings.translatesInOneClick && translation.phase().kind == MessageTranslation::Phase::original) {
        translation.translate(languages.preferred(settings.translationLanguage, locale));
        return false;
    }
    return true;
}

QList<Row> rows(const MessageTranslation::Phase &phase, const QList<Language> &languages, const Language &preferred,
                const QLocale &locale)
{
    const bool translated = phase.kind == MessageTranslation::Phase::translated;
    auto isCurrent = [&](const Language &l) { return translated && phase.language.isEquivalent(l); };
    QList<Row> out;
    if (translated)
        out.append(Row{Row::showOriginal, QCoreApplication::translate("Localizable", "Show Original"), false,
                       std::nullopt, {}, {}});
    out.append(Row{Row::language, TranslationLanguages::name(preferred, locale), isCurrent(preferred),
                   QCoreApplication::translate("Localizable", "Default",
                                               "Beside the language Settings chose to translate into."),
                   preferred, preferred.minimalIdentifier()});
    for (const auto &l : languages) {
        if (l.isEquivalent(preferred))
            continue;
        out.append(Row{Row::language, TranslationLanguages::name(l, locale), isCurrent(l), std::nullopt, l,
                       l.minimalIdentifier()});
    }
    return out;
}

void choose(const Row &row, MessageTranslation &translation)
{
    if (row.kind == Row::showOriginal)
        translation.showOriginal();
    else
        translation.translate(row.target);
}

} // namespace qb::TranslatePill
