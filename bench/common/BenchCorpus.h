#pragma once

#include "platform/imap/ImapServer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qb::bench {

// `corpus` when one was given; else a corpus of `count` messages that
// bench/make-corpus writes into `scratch` (stops the program when it fails).
// `label` starts the progress line ("imap bench").
QString corpusOrMade(const QString &corpus, const QTemporaryDir &scratch, int count, const char *label);

// The first `count` message files of a Maildir corpus, in name order.
QStringList corpusFiles(const QString &dir, int count);

// Appends the files to the server's INBOX over four connections side by side.
QCoro::Task<void> appendToInbox(std::shared_ptr<imap::ImapServer> server, QStringList files);

} // namespace qb::bench
