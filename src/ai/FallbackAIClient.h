#pragma once

#include "ai/AIClient.h"

#include <QSet>
#include <functional>
#include <optional>

namespace qb {

// Asks `primary` first when the request suits it, and `fallback` when the
// primary gives up before its first piece. The two never mix in one answer.
class FallbackAIClient : public AIClient {
public:
    FallbackAIClient(AIClientPtr primary, AIClientPtr fallback)
        : m_primary(std::move(primary)), m_fallback(std::move(fallback))
    {
    }
    AIStream stream(const AIRequest &request) const override;

    AIClientPtr primary() const { return m_primary; }
    AIClientPtr fallback() const { return m_fallback; }

private:
    AIClientPtr m_primary;
    AIClientPtr m_fallback;
};

class LanguageRecognizer;

// Whether the answer is to be written in the language of `request` itself
// (so the on-device model may try it): no other language is named in the
// request or the standing instructions, and the mail answered is not in
// another language.
// `recognizer` defaults to libcld2's (where the build has it).
bool answersInRequestLanguage(const QString &request, const QString &instructions, const std::optional<QString> &answered,
                              const LanguageRecognizer *recognizer = nullptr);
// The languages whose names (in English, in themselves and in the user's
// languages, four letters or more) occur anywhere in `text`.
QSet<QString> namedLanguages(const QString &text);
// The name of the language `code` in the language `display` (base codes
// such as "de" and "tr"), or nothing where the platform has none.
std::optional<QString> languageName(const QString &code, const QString &display);
// Text without case and diacritics.
QString foldedText(const QString &text);

// The base code of a language tag: "en-US" → "en", "nb"/"nn" → "no".
QString baseLanguageCode(const QString &tag);
// The languages the on-device model writes.
const QSet<QString> &onDeviceLanguages();

} // namespace qb
