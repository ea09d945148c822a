/*
 * Turns the translation engine's raw language list into the one a user chooses from, and picks a
 * default target out of it. loadIfNeeded() starts load(), which awaits the engine, passes its
 * answer through list() and stores it with setLanguages(), whose signal tells listeners. list()
 * groups by language and script, takes one representative() per group and sorts by name().
 * preferred() reads the stored list, so before a load, and without a stored choice, it falls back
 * on the locale's own language.
 */
#include "mail/text/TranslationLanguages.h"

#include "mail/text/TranslationEngine.h"

#include <QCollator>
#include <QCoreApplication>
#include <QPointer>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qb {

TranslationLanguages::TranslationLanguages(TranslationEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine)
{
}

void TranslationLanguages::setLanguages(const QList<Language> &languages)
{
    if (languages == m_languages)
        return;
    m_languages = languages;
    emit languagesChanged();
}

void TranslationLanguages::loadIfNeeded()
{
    // An engine that answers with no languages leaves the list empty, so a later call asks it
    // again.
    if (!m_languages.isEmpty() || m_loading)
        return;
    m_loading = true;
    load();
}

QCoro::Task<void> TranslationLanguages::load()
{
    // This object may be destroyed while the engine is awaited, so the guard is tested before a
    // member is touched again.
    QPointer<TranslationLanguages> self(this);
    const QList<Language> supported = co_await m_engine.supportedLanguages();
    if (!self)
        co_return;
    // The flag falls after the list is set, so a directly connected slot of languagesChanged still
    // sees isLoading() as true.
    self->setLanguages(list(supported, QLocale::territoryToCode(QLocale().territory())));
    self->m_loading = false;
}

QString TranslationLanguages::name(const Language &language, const QLocale &locale)
{
    // The shortest form that names no region of its own ("zh-Hant" stays, since
    // its minimal form "zh-TW" would name the language after a place).
    const Language withoutRegion = language.withoutRegion();
    QString bare = withoutRegion.minimalIdentifier();
    if (!Language::fromIdentifier(bare).region.isEmpty())
        bare = withoutRegion.identifier();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale display = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // Reset so that a display locale ICU can't parse doesn't count as a failure; the test below is
    // about the named language.
    status = U_ZERO_ERROR;
    const icu::Locale named = icu::Locale::forLanguageTag(bare.toStdString(), status);
    icu::UnicodeString out;
    named.getDisplayName(display, out);
    const QString text = QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    // ICU hands the code back when it knows no name.
    if (U_FAILURE(status) || text.isEmpty() || text.compare(bare, Qt::CaseInsensitive) == 0
        || text.compare(QString(bare).replace(u'-', u'_'), Qt::CaseInsensitive) == 0)
        return language.minimalIdentifier();
    return text;
}

QString TranslationLanguages::unavailableText(const Language &source, const Language &target)
{
    return QCoreApplication::translate("Localizable", "Translation from %1 into %2 isn't available here.")
        .arg(name(source), name(target));
}

QString TranslationLanguages::unreachableText(const Language &source)
{
    return QCoreApplication::translate("Localizable", "Translation from %1 isn't available here.").arg(name(source));
}

bool TranslationLanguages::sameCodeAndScript(const Language &a, const Language &b)
{
    // Regions are ignored, so en-US and en-GB match. Scripts compare as written, so preferred()
    // fills them in on both sides first.
    return a.languageCode == b.languageCode && a.script == b.script;
}

bool TranslationLanguages::hasUsualRegion(const Language &language)
{
    if (language.region.isEmpty())
        return false;
    // Drops the region and lets the likely form supply one: "pt" becomes pt-Latn-BR, so pt-BR has
    // its usual region and pt-PT has not.
    return Language::fromIdentifier(language.withoutRegion().maximalIdentifier()).region == language.region;
}

// Prefers an entry without a region, then the user's region, then the usual one. From en-GB and
// en-US, region "GB" gives en-GB and "DE" gives en-US. The group must not be empty, because the
// last resort is its first entry.
Language TranslationLanguages::representative(const QList<Language> &group, const QString &region)
{
    for (const auto &l : group)
        if (l.region.isEmpty())
            return l;
    if (!region.isEmpty())
        for (const auto &l : group)
            if (l.region == region)
                return l;
    for (const auto &l : group)
        if (hasUsualRegion(l))
            return l;
    return group.first();
}

QList<Language> TranslationLanguages::list(const QList<Language> &supported, const QString &region,
                                           const QLocale &locale)
{
    // QHash has no stable order, so the keys are also kept in the order they came; the stable sort
    // then leaves equal names in it.
    QStringList order;
    QHash<QString, QList<Language>> groups;
    for (const auto &l : supported) {
        const QString key =
            (l.languageCode.isEmpty() ? l.minimalIdentifier() : l.languageCode) + u'-' + l.script;
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(l);
    }
    QList<std::pair<QString, Language>> named;
    for (const auto &key : order) {
        const Language chosen = representative(groups.value(key), region);
        named.append({name(chosen, locale), chosen});
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(named.begin(), named.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    QList<Language> out;
    for (const auto &[n, l] : named)
        out.append(l);
    return out;
}

Language TranslationLanguages::preferred(const std::optional<QString> &storedIdentifier, const QLocale &locale) const
{
    // The stored choice is returned even when the list doesn't hold it.
    if (storedIdentifier)
        return Language::fromIdentifier(*storedIdentifier);
    const Language current = Language::of(locale);
    // Scripts compare in their likely form: "zh-TW" writes Hant, "en" Latn.
    const Language currentFull = Language::fromIdentifier(current.maximalIdentifier());
    for (const auto &l : m_languages)
        if (sameCodeAndScript(Language::fromIdentifier(l.maximalIdentifier()), currentFull))
            return l;
    // No entry has the right script, so the same language in another script is taken.
    for (const auto &l : m_languages)
        if (l.languageCode == current.languageCode)
            return l;
    return current.languageCode.isEmpty() ? Language::fromIdentifier(current.minimalIdentifier())
                                          : Language{current.languageCode, {}, {}};
}

} // namespace qb
