#pragma once

#include "mail/text/MessageTranslation.h"
#include "ui/reading/TranslationLanguageList.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace qb {

class PreferencesStore;
class PillButton;
class Spinner;
class TranslationLanguages;

// The translate control above a message: "Translate", or "Translated to
// <language>", as a pill with its icon (the icon alone in the subject
// bar); while a translation runs, a spinner, "Translating…" and Cancel.
// A press translates at once into the Settings language (Translate in One
// Click, untranslated) or opens the language list under it.
class TranslatePillView : public QWidget {
    Q_OBJECT
public:
    TranslatePillView(MessageTranslation *translation, PreferencesStore *preferences, TranslationLanguages &languages,
                      bool iconOnly, QWidget *parent = nullptr);

    MessageTranslation *translation() const { return m_translation; }
    QAbstractButton *button() const { return m_button; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    bool showsWorking() const;
    QString title() const;

    // What a click on the button does.
    void press();
    void openList();
    // The open popover and its list, while open.
    QWidget *popover() const { return m_popover; }
    TranslationLanguageList *languageList() const { return m_list; }

private:
    void refresh();
    void makeWorking();

    QPointer<MessageTranslation> m_translation;
    QPointer<PreferencesStore> m_preferences;
    TranslationLanguages &m_languages;
    bool m_iconOnly;
    QAbstractButton *m_button = nullptr;
    PillButton *m_pill = nullptr;
    QWidget *m_working = nullptr;
    QLabel *m_workingText = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QPointer<QWidget> m_popover;
    QPointer<TranslationLanguageList> m_list;
};

} // namespace qb
