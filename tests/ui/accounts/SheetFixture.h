#pragma once

// An account sheet over a real mail store, with server detection that finds
// nothing unless a test says otherwise, and help links caught.

#include "StoreFixture.h"

#include "app/mail/LibraryMail.h"
#include "ui/accounts/AccountSheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QCoro/QCoroTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace qb::test {

// Lookups that find nothing and count how often they were asked.
inline AccountDetector::Lookups emptyLookups(std::shared_ptr<int> asked)
{
    AccountDetector::Lookups l;
    l.mailExchangers = [asked](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::MailExchange>> {
        ++*asked;
        co_return {};
    };
    l.serviceRecords = [asked](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
        ++*asked;
        co_return {};
    };
    l.fetch = [asked](QUrl, CancellationToken) -> QCoro::Task<std::optional<QByteArray>> {
        ++*asked;
        co_return std::nullopt;
    };
    l.answers = [asked](QString, int, MailAccount::Security, CancellationToken) -> QCoro::Task<bool> {
        ++*asked;
        co_return false;
    };
    return l;
}

class SheetTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore();
    }
    void TearDown() override
    {
        sheet.reset();
        QCoreApplication::processEvents();
        StoreTest::TearDown();
    }
    AccountSheet &open(std::optional<MailAccount> editing = std::nullopt, AccountSheetConfig config = {})
    {
        sheet = std::make_unique<AccountSheet>(LibraryMail(store.get()).accounts, std::move(editing), std::move(config));
        sheet->detector.lookups = emptyLookups(lookups);
        sheet->detector.timeout = std::chrono::milliseconds(2000);
        sheet->openURL = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        sheet->show();
        QCoreApplication::processEvents();
        return *sheet;
    }
    template<typename W = QWidget>
    W *find(const QString &name) const
    {
        for (W *w : sheet->findChildren<W *>(name))
            if (w->isVisibleTo(sheet.get()))
                return w;
        return nullptr;
    }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }
    // Types into a field as a user does (the field takes focus first).
    void type(const QString &name, const QString &text)
    {
        QLineEdit *f = field(name);
        ASSERT_TRUE(f) << name.toStdString();
        f->setFocus();
        QTest::keyClicks(f, text);
        QCoreApplication::processEvents();
    }
    void clear(const QString &name)
    {
        QLineEdit *f = field(name);
        ASSERT_TRUE(f) << name.toStdString();
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QCoreApplication::processEvents();
    }
    void click(const QString &name)
    {
        auto *b = find<QAbstractButton>(name);
        ASSERT_TRUE(b) << name.toStdString();
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    void choose(MailProvider provider) { click(QStringLiteral("provider-") + provider.rawValue()); }
    // Waits until no sign-in or detection runs.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return waitUntil([&] { return !sheet->isConnecting() && !sheet->isDetecting(); }, limit);
    }
    bool mainShown() const { return sheet->mainButton() != nullptr; }
    bool mainEnabled() const { return sheet->mainButton() && sheet->mainButton()->isEnabled(); }
    QString errorText() const { return sheet->error().value_or(QString()); }

    std::unique_ptr<AccountSheet> sheet;
    std::shared_ptr<int> lookups = std::make_shared<int>(0);
    QList<QUrl> opened;
};

} // namespace qb::test
