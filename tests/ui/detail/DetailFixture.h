#pragma once

// A store with two accounts and a handful of messages in account a's
// folders, for the detail pane's tests.

#include "StoreFixture.h"

#include "support/TestSupport.h"
#include "mail/store/ListState.h"
#include "mail/text/ReadingChoices.h"
#include "mail/text/TranslationEngine.h"
#include "mail/text/TranslationLanguages.h"
#include "platform/translation/ApertiumTranslator.h"
#include "ui/window/ViewMakers.h"

#include <QHash>

namespace qb::test {

class DetailTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setLoadsRemoteImages(false);
        prefs->setRemembersImageSenders(false);
        standardAccounts();
        reading = std::make_unique<ReadingChoices>(*defaults);
    }
    void TearDown() override
    {
        reading.reset();
        StoreTest::TearDown();
    }

    // The makers the message views are made with: `base` (or none) with the
    // test's own reading services, as the application hands its own.
    SharedViewMakers viewMakers(const SharedViewMakers &base = {}) const
    {
        auto made = std::make_shared<ViewMakers>(base ? *base : ViewMakers());
        made->reading = reading->services();
        return made;
    }

    // Stores a message in `folder` (of account a) and returns its id.
    QString add(const QString &folder, quint32 uid, const std::function<void(MailMessageFields &)> &edit = {})
    {
        put({makeMessage(u8("a/") + folder, uid, u8("a"), double(uid) / 10, [&](MailMessageFields &f) {
            f.subject = QStringLiteral("Message %1").arg(uid);
            f.from = MailAddress{QStringLiteral("Sender %1").arg(uid), QStringLiteral("s%1@example.org").arg(uid)};
            f.to = {MailAddress{u8("Ann"), u8("a@example.com")}};
            f.isUnread = false;
            if (edit)
                edit(f);
        })});
        for (auto slot = 0; slot < store->storedMessages().endSlot(); ++slot)
            if (store->storedMessages().isLive(slot) && store->storedMessages().at(slot)->folderID == u8("a/") + folder
                && store->storedMessages().at(slot)->uid == uid)
                return store->storedMessages().at(slot).id();
        return {};
    }
    void select(const QStringList &ids) { store->listState().setSelection(QSet<QString>(ids.begin(), ids.end())); }

    std::unique_ptr<ReadingChoices> reading;
};

// The program's own translator over Apertium's pairs installed here, handed
// to the views as the application hands it.
struct InstalledTranslation {
    ApertiumTranslator apertium;
    const std::unique_ptr<TranslationEngine> engine = TranslationEngine::installed(apertium);
    const Cld2LanguageRecognizer recognizer;
    TranslationLanguages languages{*engine};
    SharedViewMakers makers()
    {
        auto made = std::make_shared<ViewMakers>();
        made->translation = {engine.get(), &recognizer, &languages};
        return made;
    }
};

} // namespace qb::test
