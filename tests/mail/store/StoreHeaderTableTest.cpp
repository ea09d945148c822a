// The store header's opening table of concern -> file names every file of
// the store's folder, and only files that are there: a file added without
// a row, or a row left behind by a rename, fails here.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(StoreHeaderTableTest, TheConcernTableNamesEveryFileOfTheStoreAndNoOther)
{
    const QString folder = sourceDir() + QStringLiteral("/src/mail/store");
    QFile header(folder + QStringLiteral("/MailStore.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("// Concern -> file"));
    const qsizetype to = text.indexOf(QStringLiteral("class MailStore : public QObject"));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    // Names in the table: "Name.cpp", "Name.h" or "Name" for both.
    QSet<QString> named;
    static const QRegularExpression word(QStringLiteral("\\b([A-Z][A-Za-z]+)(\\.h|\\.cpp)?\\b"));
    const QStringList lines = text.mid(from, to - from).split(u'\n');
    for (const QString &line : lines.mid(1)) {
        const QString row = line.mid(45);   // the file column, past the concern
        for (auto it = word.globalMatch(row); it.hasNext();) {
            const auto m = it.next();
            named.insert(m.captured(1) + m.captured(2));
        }
    }
    QSet<QString> files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files))
        files.insert(name);
    files.remove(QStringLiteral("MailStore.h"));
    for (const QString &file : std::as_const(files)) {
        const QString stem = file.section(u'.', 0, 0);
        EXPECT_TRUE(named.contains(file) || named.contains(stem)) << file.toStdString() << " has no row";
    }
    for (const QString &name : std::as_const(named)) {
        if (name.endsWith(QLatin1String(".h")) || name.endsWith(QLatin1String(".cpp"))) {
            EXPECT_TRUE(files.contains(name)) << name.toStdString() << " is named but not there";
        } else {
            // A name without extension stands for its .h and .cpp: both there.
            EXPECT_TRUE(files.contains(name + QStringLiteral(".h")) && files.contains(name + QStringLiteral(".cpp")))
                << name.toStdString() << " stands for a .h and a .cpp";
        }
    }
}

} // namespace
} // namespace qb::test
