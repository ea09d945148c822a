#pragma once

#include "ai/AISettings.h"
#include "ai/AITypes.h"

namespace qb {

class MailMessage;
class LanguageRecognizer;

// The model request of a message or conversation summary.
namespace AISummaryText {

QString messageText(const MailMessage &message);
// "From/Date/Subject" and at most `limit` characters of the text.
QString messageBlock(const MailMessage &message, int limit);
QString messagesText(const QList<MailMessage> &messages);
std::optional<QString> summarySystem(const QString &prompt, const QString &instructions);
QString onDeviceSummarySystem(const QString &prompt, const SummaryLanguage &language, const QString &instructions);
bool suitsOnDevice(const SummaryLanguage &language, const QString &content, const LanguageRecognizer *recognizer = nullptr);
QString prompt(const SummaryLanguage &language);
AIRequest request(const QList<MailMessage> &messages, const QString &instructions, const SummaryLanguage &language,
                  const LanguageRecognizer *recognizer = nullptr);

} // namespace AISummaryText

// The words that name the summary language inside the prompts.
QString summaryLanguagePhrase(const SummaryLanguage &language);
// The language code of the user's locale ("en" when it has none).
QString macLanguageCode();
// Whether the first code's name sorts before the second's in the user's locale.
bool summaryLanguageSortsBefore(const QString &a, const QString &b);

} // namespace qb
