#pragma once

#include "mail/text/Language.h"
#include "mail/text/MessageTranslation.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class TranslationLanguages;

// The rules of the translate pill above a message and of its language list:
// what it shows in each phase, what a press does and which rows the list
// holds. The widgets that draw them follow these.
namespace TranslatePill {

struct Settings {
    bool translatesInOneClick = false;
    std::optional<QString> translationLanguage;
};

// Shown only where the system can translate.
inline bool isShown(const MessageTranslation &translation) { return translation.isAvailable(); }

enum class Shows { button, working };
inline Shows shows(const MessageTranslation::Phase &phase)
{
    return phase.kind == MessageTranslation::Phase::working ? Shows::working : Shows::button;
}
// "Translate", or "Translated to <language>".
QString buttonTitle(const MessageTranslation::Phase &phase, const QLocale &locale = QLocale());
QString workingTitle();
QString cancelTitle();

// A press of the button: loads the languages, then translates at once into
// the Settings language (one-click and untranslated) or opens the list.
// True when the list opens.
bool press(MessageTranslation &translation, TranslationLanguages &languages, const Settings &settings,
           const QLocale &locale = QLocale());

struct Row {
    enum Kind { showOriginal, language };
    Kind kind = language;
    QString title;
    bool isCurrent = false;
    std::optional<QString> note;
    Language target;
    QString id; // the language's minimal identifier
    // False: the engine doesn't reach it from the message's language (only
    // the Settings language is listed so); still chosen, the run says why.
    bool isAvailable = true;
    std::optional<QString> tip;
};

QString heading();
// The list's rows: "Show Original" while translated, the Settings language
// (noted "Default"), then every other offered language in order. With the
// message's language known, only the languages the engine reaches from it
// are offered; the Settings language stays, marked unavailable.
using Reaches = std::function<bool(const Language &)>;
QList<Row> rows(const MessageTranslation::Phase &phase, const QList<Language> &languages, const Language &preferred,
                const QLocale &locale = QLocale(), const Reaches &reaches = {});
// The rows for `translation`: its phase, and what it reaches from its language.
QList<Row> rows(const MessageTranslation &translation, const QList<Language> &languages, const Language &preferred,
                const QLocale &locale = QLocale());
// Under the heading when the message's language reaches none of the
// offered languages: "Translation from French isn't available here."
std::optional<QString> unreachableNote(const MessageTranslation &translation, const QList<Language> &languages);
// A spinner stands under the rows while the languages are still loading.
inline bool showsSpinner(const QList<Language> &languages) { return languages.isEmpty(); }
void choose(const Row &row, MessageTranslation &translation);

// Sizes in points (text sizes are multiplied by the text scale).
constexpr double kListWidth = 250;
constexpr double kListMaxHeight = 320;
constexpr double kRowHeight = 28;
constexpr double kRowTitleSize = 13;
constexpr double kRowNoteSize = 11;
constexpr double kHeadingSize = 11;
constexpr double kPillTextSize = 12;
constexpr double kTickSize = 12;

} // namespace TranslatePill

} // namespace qb
