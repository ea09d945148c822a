#pragma once

#include "mail/text/Language.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <optional>

namespace qb {

class TranslationEngine;

// The languages a message can be translated into: one per language and
// script, named in the user's language and sorted by that name. GUI thread.
class TranslationLanguages : public QObject {
    Q_OBJECT
public:
    explicit TranslationLanguages(TranslationEngine &engine, QObject *parent = nullptr);

    const QList<Language> &languages() const { return m_languages; }
    bool isLoading() const { return m_loading; }

    // Starts one load when the list is empty and none is under way.
    void loadIfNeeded();

    // The name shown for a language, in `locale`'s language.
    static QString name(const Language &language, const QLocale &locale = QLocale());
    static bool sameCodeAndScript(const Language &a, const Language &b);
    // "Translation from Spanish into German isn't available here."
    static QString unavailableText(const Language &source, const Language &target);
    // "Translation from French isn't available here.": nothing is reached.
    static QString unreachableText(const Language &source);
    // The default target: the stored choice, else the entry that fits the
    // user's own language best.
    Language preferred(const std::optional<QString> &storedIdentifier, const QLocale &locale = QLocale()) const;

    static QList<Language> list(const QList<Language> &supported, const QString &region,
                                const QLocale &locale = QLocale());
    static Language representative(const QList<Language> &group, const QString &region);
    static bool hasUsualRegion(const Language &language);

    // For tests: replaces the list as a load would.
    void setLanguages(const QList<Language> &languages);

signals:
    void languagesChanged();

private:
    QCoro::Task<void> load();

    TranslationEngine &m_engine;
    QList<Language> m_languages;
    bool m_loading = false;
};

} // namespace qb
