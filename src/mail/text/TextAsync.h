#pragma once

#include "mail/text/PrintLayout.h"
#include "mail/text/TrackerShield.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The passes over whole message bodies, awaited: a body longer than 64 KB is
// worked on a worker thread, never on the GUI thread.
namespace qb::TextAsync {

QCoro::Task<QString> messageNewText(std::optional<QString> html, QString text);
QCoro::Task<QString> plainTextFromHTML(QString html);
QCoro::Task<TrackerShield::Result> shield(QString html);
QCoro::Task<bool> canDarken(QString html);
QCoro::Task<QString> darkAdapted(QString html);
QCoro::Task<QString> bodyFragmentOfHTML(QString html);
QCoro::Task<QString> sanitizedHTML(QString html);
QCoro::Task<QString> printedMessagePage(PrintLayout::Message message, bool blocksTrackers, bool withoutQuotes);
QCoro::Task<QString> printedConversationPage(QList<PrintLayout::Message> messages, bool blocksTrackers);

} // namespace qb::TextAsync
