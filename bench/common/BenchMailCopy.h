#pragma once

#include "mail/model/MailAccount.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace qb::bench {

// A copy of the benchmark corpus's mail database (bench_database --work DIR),
// so that what a run archives, marks or adds never reaches the original and
// every run measures the same mail.
struct BenchMail {
    std::unique_ptr<QTemporaryDir> copy;
    // The folder holding the copied mail.sqlite (a MailCache root).
    QString root;
    // The corpus's accounts, their standard folders given their roles.
    QList<MailAccount> accounts;
};

// Copies WORK_DIR/Mail into a fresh folder under WORK_DIR; `corpusJson`
// (may be empty) names the accounts. Prints why and gives none on failure.
std::optional<BenchMail> copyBenchMail(const QString &workDir, const QString &corpusJson);

} // namespace qb::bench
