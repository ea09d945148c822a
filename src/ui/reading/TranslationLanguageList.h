#pragma once

#include "mail/text/Language.h"
#include "mail/text/TranslatePill.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qb {

class MessageTranslation;
class TranslationLanguages;

// What the translate pill's popover holds: "Show Original" while the
// message is translated, the heading, and the languages to translate into
// (the Settings language first, noted "Default"), each with a tick where it
// is the current one, in a column that scrolls past 320 points. Only the
// languages the engine reaches from the message's language are offered;
// a spinner stands under the rows while the languages load. 250 wide.
class TranslationLanguageList : public QWidget {
    Q_OBJECT
public:
    TranslationLanguageList(MessageTranslation *translation, TranslationLanguages &languages, Language preferred,
                            std::function<void()> close, QWidget *parent = nullptr);

    // The rows shown, in order, and a click on one of them.
    const QList<TranslatePill::Row> &rows() const { return m_rows; }
    void choose(qsizetype index);
    bool showsSpinner() const;
    // "Translation from French isn't available here.", when shown.
    QString note() const;
    QScrollArea *scroller() const { return m_scroll; }

private:
    void rebuild();

    QPointer<MessageTranslation> m_translation;
    TranslationLanguages &m_languages;
    Language m_preferred;
    std::function<void()> m_close;
    QList<TranslatePill::Row> m_rows;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_top = nullptr;
    QLabel *m_note = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_rebuilding = false;
};

} // namespace qb
