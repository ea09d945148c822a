#pragma once

#include "mail/text/TranslationEngine.h"
#include "platform/translation/ApertiumModes.h"

#include <QList>

namespace qb {

class ApertiumTranslator;

// Translation over Apertium's installed language pairs. A pair goes one
// way between two languages; where none joins the message's language to
// the chosen one, two are chained through a language between them,
// English first (Spanish to English to Catalan), and Serbian in Cyrillic
// letters is first written in Latin ones for the Serbo-Croatian pair. The
// session needs the message's language: without one, or with no way to the
// target, its batch fails with a sentence that says so.
class ApertiumTranslationEngine : public TranslationEngine {
public:
    ApertiumTranslationEngine(ApertiumTranslator &translator, QList<ApertiumMode> modes);

    bool isAvailable() const override;
    QCoro::Task<QList<Language>> supportedLanguages() override;
    bool reaches(const Language &source, const Language &target) const override;
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &configuration) override;

    // The modes text in `source` goes through to come out in `target`, in
    // order: the fewest, through English where there is a choice, the
    // target's own region's spelling where one is installed. Empty: none.
    QList<ApertiumMode> route(const Language &source, const Language &target) const;

    const QList<ApertiumMode> &modes() const { return m_modes; }

    // The text a batch fails with when there is no way from one to the other.
    static QString unavailableText(const Language &source, const Language &target);
    static QString unknownSourceText();

private:
    struct Edge {
        ApertiumMode mode;
        QStringList readKeys;
        QString writeKey;
        QString writeRegion;
    };

    ApertiumTranslator &m_translator;
    QList<ApertiumMode> m_modes;
    QList<Edge> m_edges;
};

} // namespace qb
