#include "platform/translation/ApertiumModes.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <unicode/locid.h>

namespace qb::ApertiumModes {

namespace {

// ISO 639-3 codes as Apertium names them ("spa", "hbs") to their BCP 47
// form ("es", "sr-Latn"), through ICU's aliases; empty for a code ICU
// doesn't know as a language.
QString canonicalTag(const QString &code)
{
    const icu::Locale canonical = icu::Locale::createCanonical(code.toLatin1().constData());
    if (canonical.isBogus() || !*canonical.getLanguage())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = canonical.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty() || tag == "und")
        return {};
    return QString::fromStdString(tag);
}

// Serbo-Croatian ("hbs") is one pair for its standard languages: it reads
// Bosnian, Croatian and Serbian in Latin letters, and its variants write
// one of them.
bool isSerboCroatian(const QString &code) { return code == QLatin1String("hbs") || code == QLatin1String("sh"); }

const QStringList &serboCroatianReads()
{
    static const QStringList reads{QStringLiteral("sr-Latn"), QStringLiteral("hr"), QStringLiteral("bs")};
    return reads;
}

std::optional<QString> serboCroatianVariant(const QString &variant)
{
    if (variant == QLatin1String("BS"))
        return QStringLiteral("bs");
    if (variant == QLatin1String("HR"))
        return QStringLiteral("hr");
    if (variant == QLatin1String("SR"))
        return QStringLiteral("sr-Latn");
    return std::nullopt;
}

} // namespace

QStringList defaultDataDirectories()
{
    return {QStringLiteral("/usr/share/apertium"), QStringLiteral("/usr/local/share/apertium")};
}

std::optional<ApertiumMode> fromName(const QString &name, const QString &dataDirectory)
{
    static const QRegularExpression pair(QStringLiteral("^([a-z]{2,3})-([a-z]{2,3})(?:_([A-Za-z0-9]+))?$"));
    static const QRegularExpression scripts(QStringLiteral("^([A-Z][a-z]{3})-([A-Z][a-z]{3})$"));
    if (const auto m = scripts.match(name); m.hasMatch()) {
        // The only script mode Debian ships: Serbian from Cyrillic to Latin
        // letters, installed with the Serbo-Croatian pair.
        if (m.captured(1) != QLatin1String("Cyrl") || m.captured(2) != QLatin1String("Latn"))
            return std::nullopt;
        return ApertiumMode{name, dataDirectory, {QStringLiteral("sr-Cyrl")}, QStringLiteral("sr-Latn"), true};
    }
    const auto m = pair.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const QString from = m.captured(1), to = m.captured(2), variant = m.captured(3);
    ApertiumMode mode{name, dataDirectory, {}, {}, false};
    if (isSerboCroatian(from)) {
        mode.reads = serboCroatianReads();
    } else {
        const QString tag = canonicalTag(from);
        if (tag.isEmpty())
            return std::nullopt;
        mode.reads = {tag};
    }
    if (isSerboCroatian(to)) {
        const auto written = variant.isEmpty() ? std::optional<QString>(QStringLiteral("sr-Latn"))
                                               : serboCroatianVariant(variant);
        if (!written)
            return std::nullopt;
        mode.writes = *written;
    } else {
        mode.writes = canonicalTag(to);
        if (mode.writes.isEmpty())
            return std::nullopt;
        if (!variant.isEmpty()) {
            // A country's spelling ("_US") is a region; any other variant
            // (Valencian, a spelling reform) is a choice the list of
            // languages can't offer apart from the language itself.
            static const QRegularExpression region(QStringLiteral("^[A-Z]{2}$"));
            if (!region.match(variant).hasMatch())
                return std::nullopt;
            mode.writes += u'-' + variant;
        }
    }
    if (mode.reads.contains(mode.writes))
        return std::nullopt;
    return mode;
}

QList<ApertiumMode> installed(const QStringList &dataDirectories)
{
    QList<ApertiumMode> out;
    QSet<QString> seen;
    for (const QString &directory : dataDirectories) {
        const QDir modes(directory + QStringLiteral("/modes"));
        const QStringList files = modes.entryList({QStringLiteral("*.mode")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &file : files) {
            const QString name = file.chopped(5);
            if (seen.contains(name))
                continue;
            if (auto mode = fromName(name, directory)) {
                seen.insert(name);
                out.append(*mode);
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const ApertiumMode &a, const ApertiumMode &b) { return a.name < b.name; });
    return out;
}

} // namespace qb::ApertiumModes
