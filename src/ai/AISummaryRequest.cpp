/*
 * Builds the model request for a summary from mail messages, the user's instructions and the
 * chosen language. The messages become one block of text sent as the user's message, while the
 * rules go into two system prompts, one for an on-device model and one for the others. The same
 * language phrase is used in both, so they ask for the same language. A separate check decides
 * whether the on-device model suits the language at all.
 */
#include "ai/AISummaryRequest.h"

#include "ai/AITextHelpers.h"
#include "ai/FallbackAIClient.h"
#include "mail/model/MailMessage.h"
#include "mail/text/TranslationEngine.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QCollator>
#include <QLocale>
#include <memory>
#include <unicode/datefmt.h>

namespace qb {

namespace {

// A message's date as the user's locale abbreviates it ("Mar 4, 2026,
// 9:30 AM"): the month named, so no reader takes the day for the month.
QString abbreviatedDateTime(const QDateTime &when)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toStdString(), status);
    // The factory hands over ownership of the formatter and may return null; then, or when the
    // language tag can't be parsed, Qt's short format serves.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (U_FAILURE(status) || !format)
        return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(UDate(when.toMSecsSinceEpoch()), out);
    // ICU and Qt both store UTF-16, so the buffer can be reinterpreted. The length is passed
    // because the buffer need not end in a null, and QString makes its own copy before `out` goes
    // away.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// Any kind but `named` gives the locale's language, so callers must deal with Kind::message first.
QString languageCodeOf(const SummaryLanguage &language)
{
    return language.kind == SummaryLanguage::Kind::named ? language.code : macLanguageCode();
}

} // namespace

QString macLanguageCode()
{
    // Only the part before the underscore counts: "fr_CA" gives "fr", and the neutral "C" locale
    // gives "en".
    const QString name = QLocale().name();
    const QString code = name.section(u'_', 0, 0);
    return code.isEmpty() || code == QLatin1String("C") ? QStringLiteral("en") : code;
}

QString summaryLanguagePhrase(const SummaryLanguage &language)
{
    if (language.kind == SummaryLanguage::Kind::message)
        return QStringLiteral("in the language the email is written in (the latest message's, for a conversation)");
    const QString code = languageCodeOf(language);
    // The name is asked for in English because the prompt around it is English; a code without a
    // known name is put in as it is.
    const QString name = languageName(baseLanguageCode(code), QStringLiteral("en")).value_or(code);
    return QStringLiteral("in ") + name + QStringLiteral(" whatever language the email is in");
}

bool summaryLanguageSortsBefore(const QString &a, const QString &b)
{
    // Each language by its name in the user's own language.
    const QString user = QLocale().name();
    // A code without a name sorts by the code itself. Equal names compare as not before, which
    // keeps this usable as a sort predicate.
    auto nameOf = [&user](const QString &code) { return languageName(code, user).value_or(code); };
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(nameOf(a), nameOf(b)) < 0;
}

namespace AISummaryText {

// The plain body wins, then text made from the HTML; the snippet serves only when there is
// neither.
QString messageText(const MailMessage &message)
{
    const MailMessageFields &f = message.fields();
    if (!f.body.isEmpty())
        return f.body;
    if (f.html)
        return flatTextFromHTML(*f.html);
    return f.snippet;
}

QString messageBlock(const MailMessage &message, int limit)
{
    // The limit counts UTF-16 units of the text alone: the header lines and the added ellipsis
    // come on top of it.
    QString text = messageText(message);
    if (text.size() > limit)
        text = text.left(limit) + QChar(0x2026);
    const MailMessageFields &f = message.fields();
    const QString date = abbreviatedDateTime(f.date.toDateTime());
    return QStringLiteral("From: ") + mailboxText(f.from) + QStringLiteral("\nDate: ") + date + QStringLiteral("\nSubject: ")
        + f.subject + QStringLiteral("\n\n") + text;
}

QString messagesText(const QList<MailMessage> &messages)
{
    if (messages.isEmpty())
        return {};
    // About 12000 units are shared among the messages, but none gets less than 1500: one message
    // may use 12000, four 3000 each, and twenty 1500 each, so a long conversation can reach 30000.
    // The empty case has returned above, which also avoids a division by zero.
    const int limit = std::max<int>(1500, 12000 / int(messages.size()));
    QStringList blocks;
    for (const MailMessage &m : messages)
        blocks.append(messageBlock(m, limit));
    return blocks.join(QStringLiteral("\n\n---\n\n"));
}

QString prompt(const SummaryLanguage &language)
{
    return QStringLiteral("You sum up email for someone who has not read it. Write two or three sentences, ")
        + summaryLanguagePhrase(language)
        + QStringLiteral(": what it is about, what it asks of the reader, and any date, deadline or amount in it. Plain "
                         "text only: no markdown, no heading, and no preamble such as \"This email\". For a conversation, "
                         "the latest messages matter most. Rude, angry or offensive mail is summed up like any other, in "
                         "neutral words: the reader needs to know what it says and asks, never the words it uses.");
}

// Returns nothing for blank instructions, and request then uses the bare prompt. The instructions
// stand before the prompt because their introduction refers to the language "given below".
std::optional<QString> summarySystem(const QString &prompt, const QString &instructions)
{
    const QString t = text::trimmedWhitespaceAndNewlines(instructions);
    if (t.isEmpty())
        return std::nullopt;
    return QStringLiteral("The user's standing instructions, written for the emails they send. For this summary they set "
                          "the tone and what never to say; they do not set its language, which is given below and wins "
                          "over anything they say about language.\n")
        + t + QStringLiteral("\n\n") + prompt;
}

// Here the prompt comes first and the language is stated once more at the very end, after any
// instructions, so that the last word on it is not theirs.
QString onDeviceSummarySystem(const QString &prompt, const SummaryLanguage &language, const QString &instructions)
{
    QString text = prompt;
    const QString t = text::trimmedWhitespaceAndNewlines(instructions);
    if (!t.isEmpty())
        text += QStringLiteral("\n\nThe user's standing instructions, written for the emails they send. For this summary "
                               "they set the tone and what never to say, not its language:\n")
            + t;
    return text + QStringLiteral("\n\nThe summary is ") + summaryLanguagePhrase(language)
        + QStringLiteral(", whatever the instructions say about language.");
}

bool suitsOnDevice(const SummaryLanguage &language, const QString &content, const LanguageRecognizer *recognizer)
{
    QString code;
    if (language.kind == SummaryLanguage::Kind::message) {
        const Cld2LanguageRecognizer cld2;
        const LanguageRecognizer &recognize = recognizer ? *recognizer : cld2;
        // Only the first 2000 units are examined. With no guess, no code or a probability under
        // 0.4, the answer is yes: a guess of 0.3 never rules the on-device model out, while one of
        // 0.9 is checked against its languages.
        const auto guess = recognize.dominantLanguage(content.left(2000));
        if (!guess || guess->probability < 0.4 || guess->language.languageCode.isEmpty())
            return true;
        code = guess->language.languageCode;
    } else {
        code = languageCodeOf(language);
    }
    return onDeviceLanguages().contains(baseLanguageCode(code));
}

AIRequest request(const QList<MailMessage> &messages, const QString &instructions, const SummaryLanguage &language,
                  const LanguageRecognizer *recognizer)
{
    const QString content = messagesText(messages);
    const QString text = prompt(language);
    AIRequest r;
    // Both prompts are filled in because the request is built before a client is picked to answer
    // it.
    r.system = summarySystem(text, instructions).value_or(text);
    r.onDeviceSystem = onDeviceSummarySystem(text, language, instructions);
    r.messages = {AIMessage{AIMessage::Role::user, content}};
    r.maxTokens = 1500;
    r.suitsOnDevice = suitsOnDevice(language, content, recognizer);
    return r;
}

} // namespace AISummaryText

} // namespace qb
