#pragma once

// The real application in a fresh home folder, started and quit as a person
// does, over the test Dovecot (behind a RoadProxy) and the test SMTP server;
// and helpers that find what the window shows the way a person sees it.

#include "RoadProxy.h"

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "mail/model/MailMessage.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/servers/DovecotServer.h"
#include "support/servers/SmtpTestServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <memory>

namespace qb {
class AccountSheet;
class MessageTable;
class MailStore;
namespace imap {
class ImapServer;
}
} // namespace qb

namespace qb::test {

struct RoadMessages {
    // The nth message of the road: one of a few senders, three hours after the one before.
    static QByteArray message(int n, const QString &subject, const QByteArray &body, const QString &to);
};

class RoadTest : public TempPathsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- the application ----
    void startApp();
    // Quits as the Quit command does and lets the process's objects go.
    void quitApp();
    AppState &state() { return m_delegate->appState(); }
    MailStore &store();
    QWidget *mainWindow() const;

    // ---- what the window shows ----
    template<typename W = QWidget>
    static W *shown(const QString &objectName)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto *w = qobject_cast<W *>(top); w && top->objectName() == objectName)
                return w;
            for (W *w : top->findChildren<W *>(objectName))
                if (w->isVisible())
                    return w;
        }
        return nullptr;
    }
    static QAbstractButton *buttonSaying(const QString &text);
    static AccountSheet *shownSheet();
    static MessageTable *shownTable();
    // The subjects the list shows, top to bottom.
    QStringList listedSubjects();
    // The id of the listed message with this subject.
    std::optional<QString> listedID(const QString &subject);
    void clickRow(const QString &subject);
    void click(QAbstractButton *button);
    void typeInto(QLineEdit *field, const QString &text);
    // The plain texts and message pages the main window shows.
    QString shownPageText();
    // What the window shows in words: every visible label and button text.
    QStringList shownTexts() const;
    // Light and dark pictures of the main window for the gallery; `settle`
    // runs after each switch of appearance (which lays the window out anew).
    void picture(const QString &step, const std::function<bool()> &settle = {});

    // ---- the servers ----
    std::shared_ptr<imap::ImapServer> secondClient();
    // The subjects a second client finds in a folder.
    QStringList serverSubjects(const QString &folder);
    // The road up to an inbox that lists the server's mail.
    void addAccountInTheSheet();

    // The desktop's address book the application gets; none: its own choice.
    std::function<std::unique_ptr<AddressBook>()> makeAddressBook;
    DovecotServer &dovecot = DovecotServer::shared();
    std::unique_ptr<SmtpTestServer> smtp;
    std::unique_ptr<RoadProxy> proxy;
    QString user;
    QString password;
    QString address;
    static constexpr int seeded = 60;
    static constexpr qint64 dropAfter = 12000;
    bool takesPictures = true;

    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<InMemorySecretStore> secrets;
    FixedDesktopAppearance desktop;
    std::unique_ptr<AppDelegate> m_delegate;
    int exits = 0;
};

} // namespace qb::test
