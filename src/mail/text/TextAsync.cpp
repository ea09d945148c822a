/*
 * Wraps the synchronous passes over message text in coroutines that callers can await whatever the
 * length. Each wrapper measures its text in UTF-16 units, packs the call with copies of its
 * arguments into a lambda and hands both to TextWork::run, which calls it on the spot up to 65,536
 * units and sends longer work to the long-job pool. The wrappers share no state, so they can be
 * called in any order.
 */
#include "mail/text/TextAsync.h"

#include "mail/text/ComposeHTML.h"
#include "mail/text/HTMLSanitizer.h"
#include "mail/text/MailHTML.h"
#include "mail/text/QuotedText.h"
#include "mail/text/TextWork.h"
#include "platform/base/HTMLToText.h"

namespace qb::TextAsync {

QCoro::Task<QString> messageNewText(std::optional<QString> html, QString text)
{
    // Both forms count together: 40,000 characters of each make 80,000 and go to the pool, though
    // neither would alone.
    const qsizetype size = text.size() + (html ? html->size() : 0);
    auto work = [html, text] { return QuotedText::messageNewText(html, text); };
    co_return co_await TextWork::run(size, std::move(work));
}

QCoro::Task<QString> plainTextFromHTML(QString html)
{
    // The qualifier matters: inside this namespace the bare name finds the coroutine itself, not
    // the function that does the work.
    auto work = [html] { return qb::plainTextFromHTML(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<TrackerShield::Result> shield(QString html)
{
    auto work = [html] { return TrackerShield::shield(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<bool> canDarken(QString html)
{
    auto work = [html] { return MailHTML::canDarken(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<QString> darkAdapted(QString html)
{
    auto work = [html] { return MailHTML::darkAdapted(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<QString> bodyFragmentOfHTML(QString html)
{
    auto work = [html] { return ComposeHTML::bodyFragmentOfHTML(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<QString> sanitizedHTML(QString html)
{
    auto work = [html] { return qb::sanitizedHTML(html); };
    co_return co_await TextWork::run(html.size(), std::move(work));
}

QCoro::Task<QString> printedMessagePage(PrintLayout::Message message, bool blocksTrackers, bool withoutQuotes)
{
    const qsizetype size = message.body.size() + (message.html ? message.html->size() : 0);
    // The locale is read here, on the calling thread.
    auto work = [message, blocksTrackers, withoutQuotes, locale = QLocale()] {
        return PrintLayout::messagePage(message, blocksTrackers, withoutQuotes, locale);
    };
    co_return co_await TextWork::run(size, std::move(work));
}

QCoro::Task<QString> printedConversationPage(QList<PrintLayout::Message> messages, bool blocksTrackers)
{
    // The sizes are summed because the page is built as one job: twenty messages of 5,000
    // characters make 100,000 and leave the calling thread.
    qsizetype size = 0;
    for (const auto &m : messages)
        size += m.body.size() + (m.html ? m.html->size() : 0);
    auto work = [messages, blocksTrackers, locale = QLocale()] {
        return PrintLayout::conversationPage(messages, blocksTrackers, locale);
    };
    co_return co_await TextWork::run(size, std::move(work));
}

} // namespace qb::TextAsync
