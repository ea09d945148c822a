/*
 * Runs the whole application inside the test process against local mail servers and drives it
 * through its widgets. SetUp makes the servers, the settings and the secret store; startApp builds
 * the application over them, and quitApp takes it down while they stay, so a second startApp finds
 * what the first one saved. The finders walk the visible widgets and give null or an empty result
 * when nothing matches; list rows become subjects through the mail store, so these need a started
 * application, as state() does.
 */
#include "RoadFixture.h"

#include "SessionTestSupport.h"

#include "app/AppConfig.h"
#include "app/SystemEvents.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "platform/network/NetworkPathSource.h"
#include "support/Gallery.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/web/MessageWebView.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <QMainWindow>
#include <QTest>

namespace qb::test {

void RoadTest::SetUp()
{
    TempPathsTest::SetUp();
    // The server is shared, so it is started only when it is not running yet. The name addUser
    // returns, not the one asked for, goes into the address and the SMTP login.
    ASSERT_TRUE(dovecot.isRunning() || dovecot.start()) << dovecot.error().toStdString();
    user = dovecot.addUser(QStringLiteral("road"));
    password = DovecotServer::password(user);
    address = user + QStringLiteral("@road.test");
    smtp = std::make_unique<SmtpTestServer>(QJsonObject{{"mode", "tls"}, {"users", QJsonObject{{user, password}}}});
    QString error;
    ASSERT_TRUE(smtp->start(&error)) << error.toStdString();
    proxy = std::make_unique<RoadProxy>(dovecot.tlsPort());
    ASSERT_NE(proxy->port(), 0);
    defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("defaults.json")));
    secrets = std::make_shared<InMemorySecretStore>();
    desktop.setSystemScheme(ColorScheme::light);
}

void RoadTest::TearDown()
{
    // The application goes first: its environment holds a bare pointer to the settings, which are
    // freed below.
    m_delegate.reset();
    QCoreApplication::processEvents();
    proxy.reset();
    smtp.reset();
    defaults.reset();
    TempPathsTest::TearDown();
}

void RoadTest::startApp()
{
    AppState::Environment env;
    env.config = AppConfig::fromBuild();
    env.defaults = defaults.get();
    // The keychain outlives the process, as the desktop's does.
    env.secrets = secrets;
    env.desktopAppearance = &desktop;
    env.makeAddressBook = makeAddressBook;
    env.isInFront = [] { return true; };
    m_delegate = std::make_unique<AppDelegate>(std::move(env), std::make_unique<ManualSystemEvents>(),
                                               std::make_unique<ManualNetworkPathSource>());
    // A quit must not end the test process, so the exit is only counted, and quitApp watches the
    // count.
    m_delegate->setExit([this] { ++exits; });
    m_delegate->launch();
}

void RoadTest::quitApp()
{
    // The count runs on over several starts: after one quit it is 1, and the second quit waits for
    // 2.
    const int before = exits;
    m_delegate->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return exits > before; }, 30s)) << "the quit did not end";
    // This still needs the delegate, so it comes before the reset. After that, state() has nothing
    // to refer to until startApp runs again.
    m_delegate->willTerminate();
    m_delegate.reset();
    QCoreApplication::processEvents();
}

MailStore &RoadTest::store()
{
    return state().mailStore();
}

QWidget *RoadTest::mainWindow() const
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<QMainWindow *>(top))
            return top;
    return nullptr;
}

QAbstractButton *RoadTest::buttonSaying(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
                if (b->isVisible() && b->text() == text)
                    return b;
    return nullptr;
}

AccountSheet *RoadTest::shownSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<AccountSheet *>(top); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

MessageTable *RoadTest::shownTable()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // A table without a model is passed over, so callers may use model() unchecked.
        for (MessageTable *t : top->findChildren<MessageTable *>())
            if (t->isVisible() && t->model())
                return t;
    }
    return nullptr;
}

QStringList RoadTest::listedSubjects()
{
    QStringList subjects;
    MessageTable *table = shownTable();
    if (!table)
        return subjects;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        // A row carries the id and the store has the subject. A row whose message the store does
        // not know is skipped, so the result can be shorter than the row count.
        const QString id = table->model()->index(row, 0).data(MessageTableModel::IDRole).toString();
        if (const auto m = store().message(id))
            subjects.append((*m)->subject);
    }
    return subjects;
}

std::optional<QString> RoadTest::listedID(const QString &subject)
{
    MessageTable *table = shownTable();
    if (!table)
        return std::nullopt;
    // When two messages share a subject, the upper row wins.
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QString id = table->model()->index(row, 0).data(MessageTableModel::IDRole).toString();
        if (const auto m = store().message(id); m && (*m)->subject == subject)
            return id;
    }
    return std::nullopt;
}

void RoadTest::clickRow(const QString &subject)
{
    MessageTable *table = shownTable();
    ASSERT_TRUE(table);
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex index = table->model()->index(row, 0);
        const auto m = store().message(index.data(MessageTableModel::IDRole).toString());
        if (m && (*m)->subject == subject) {
            // A row scrolled out of sight has its rectangle outside the viewport, and the click
            // would miss it. The click goes to the viewport because that is the widget which takes
            // an item view's mouse events.
            table->scrollTo(index);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            QCoreApplication::processEvents();
            return;
        }
    }
    FAIL() << "the list shows no \"" << subject.toStdString() << "\"";
}

void RoadTest::click(QAbstractButton *button)
{
    // A failed assertion leaves only this method; the caller goes on unless it checks for fatal
    // failures.
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " " << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
}

void RoadTest::typeInto(QLineEdit *field, const QString &text)
{
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    // Backspace deletes the selected text, so an empty `text` clears the field too. A field
    // already empty gets no stray key.
    if (!field->text().isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QCoreApplication::processEvents();
}

QString RoadTest::shownPageText()
{
    QWidget *window = mainWindow();
    if (!window)
        return {};
    // Plain text shows in labels and plain-text body views, HTML in a web page.
    QStringList labels;
    for (PlainTextBodyView *body : window->findChildren<PlainTextBodyView *>())
        if (body->isVisible())
            labels.append(body->text());
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (!l->isVisible())
            continue;
        // Labels left at Qt's default automatic format match neither branch and are not reported.
        if (l->textFormat() == Qt::PlainText) {
            labels.append(l->text());
        } else if (l->textFormat() == Qt::RichText) {
            // The document strips the markup, so the caller compares words and not tags.
            QTextDocument shown;
            shown.setHtml(l->text());
            labels.append(shown.toPlainText());
        }
    }
    for (MessageWebView *view : window->findChildren<MessageWebView *>()) {
        if (!view->isVisible())
            continue;
        // The answer may come after the wait below has given up, so the callback shares ownership
        // of the slot instead of pointing into this stack frame.
        auto answer = std::make_shared<std::optional<QString>>();
        view->evaluate(QStringLiteral("document.body ? document.body.innerText : ''"),
                       [answer](const QVariant &v) { *answer = v.toString(); });
        if (waitUntil([&] { return answer->has_value(); }, 5s) && !(*answer)->isEmpty())
            labels.append(**answer);
    }
    return labels.join(QLatin1Char('\n'));
}

QStringList RoadTest::shownTexts() const
{
    // Within each window the labels come before the buttons, so the order is not that of the
    // screen. Label text is taken raw, markup included.
    QStringList texts;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QLabel *l : top->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                texts.append(l->text());
        for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                texts.append(b->text());
    }
    return texts;
}

namespace {

// The share of an image's pixels that are near white.
double lightShare(const QImage &picture)
{
    // The cast below reads each pixel as one 32-bit QRgb, which this format guarantees.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    qint64 light = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // The limit is exclusive: grey 215 does not count, grey 216 does.
        for (int x = 0; x < image.width(); ++x)
            light += qGray(line[x]) > 215 ? 1 : 0;
    }
    const qint64 all = qint64(image.width()) * image.height();
    // An empty image gives 0 instead of a division by zero; 3000 light pixels in 200 x 100 give
    // 0.15.
    return all ? double(light) / double(all) : 0.0;
}

// The visible labels whose text is drawn dark: what a view made in the light
// appearance and never coloured again.
QStringList darkInkOnDark(QWidget *top)
{
    // The character before "color" must be a separator, so "background-color: #101010" does not
    // pass for ink.
    static const QRegularExpression sheetInk(QStringLiteral("(?:^|[;{\\s])color:\\s*(#[0-9a-fA-F]{6})"));
    QStringList dark;
    for (QLabel *label : top->findChildren<QLabel *>()) {
        // A label can be visible to Qt and still be clipped away entirely, for instance by
        // scrolling; its empty region rules it out.
        if (!label->isVisible() || label->text().trimmed().isEmpty() || label->visibleRegion().isEmpty())
            continue;
        const auto found = sheetInk.match(label->styleSheet());
        // A colour in the label's own style sheet goes before the palette, which need not show it.
        const QColor ink = found.hasMatch() ? QColor(found.captured(1)) : label->palette().color(label->foregroundRole());
        // #333333 has a lightness of 0.2 and is reported; #808080, at about 0.5, is not.
        if (ink.lightnessF() < 0.3)
            dark.append(label->text().left(40));
    }
    return dark;
}

} // namespace

void RoadTest::picture(const QString &step, const std::function<bool()> &settle)
{
    if (!takesPictures)
        return;
    QWidget *window = mainWindow();
    ASSERT_TRUE(window);
    AppState &s = state();
    // Light comes first, so the dark round tests a real switch in an open window.
    for (const auto &[mode, name] : {std::pair{AppearanceMode::light, QStringLiteral("light")},
                                     std::pair{AppearanceMode::dark, QStringLiteral("dark")}}) {
        s.preferences().setAppearance(mode);
        s.appearance().apply();
        // The picture shows where the slides and fades stop.
        waitUntil([&] {
            // An animation with loop count -1 never ends by itself, so waiting for it would use up
            // the whole time. If others still run after three seconds, the picture is taken
            // anyway.
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QAbstractAnimation *a : top->findChildren<QAbstractAnimation *>())
                    if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1)
                        return false;
            return true;
        }, 3s);
        if (settle)
            settle();
        // A sheet over the window is what the person looks at.
        QWidget *shown = shownSheet() ? static_cast<QWidget *>(shownSheet()) : window;
        // Switched to dark with the window open, nothing keeps a light ground:
        // light text is thin, a pane left light is a large share. A web page
        // takes its new colours a paint or two later.
        double light = 0;
        // The last share measured stays in `light` for the check below, whether the wait succeeded
        // or ran out.
        if (mode == AppearanceMode::dark)
            waitUntil([&] { return (light = lightShare(shown->grab().toImage())) < 0.12; }, 3s);
        EXPECT_FALSE(renderToGallery(shown, QStringLiteral("road-%1-%2").arg(step, name)).isEmpty());
        if (mode == AppearanceMode::dark) {
            // A share of 0.15 fails here and is reported as 15%. The checks do not abort, so the
            // light appearance is still restored at the end.
            EXPECT_LT(light, 0.12) << step.toStdString() << ": " << int(light * 100)
                                   << "% of the dark window is light ground";
            for (const QString &text : darkInkOnDark(shown))
                ADD_FAILURE() << step.toStdString() << ": \"" << text.toStdString()
                              << "\" keeps the dark text of the light appearance";
        }
    }
    s.preferences().setAppearance(AppearanceMode::light);
    s.appearance().apply();
    QCoreApplication::processEvents();
}

QByteArray RoadMessages::message(int n, const QString &subject, const QByteArray &body, const QString &to)
{
    // The sender repeats every four messages and n picks the array entry, so n must not be
    // negative. For n = 9 it is Sam Rivers, and the date is 27 hours on: 2 December, 11:00 UTC.
    // The Message-ID depends on n alone, so messages in one mailbox need different numbers.
    static const char *const senders[] = {"Alice Example <alice@example.org>", "Sam Rivers <sam@rivers.example>",
                                          "Noor Haddad <noor@haddad.example>", "Jo Marsh <jo@marsh.example>"};
    const QDateTime date = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(n) * 3 * 3600);
    return QByteArray("From: ") + senders[n % 4] +
           "\r\n"
           "To: Robin Road <" + to.toUtf8() + ">\r\n"
           "Subject: " + subject.toUtf8() + "\r\n"
           "Date: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\n"
           "Message-ID: <road-" + QByteArray::number(n) + "@road.test>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n" + body;
}

std::shared_ptr<imap::ImapServer> RoadTest::secondClient()
{
    // The client is given the server itself, not the proxy, so it can look at the mailbox while
    // the proxy holds or cuts the application's connections.
    return otherClient(dovecot, user);
}

QStringList RoadTest::serverSubjects(const QString &folder)
{
    // Each call makes a new client, so polling callers should space their calls.
    auto client = secondClient();
    const imap::ImapSelectInfo info = runTask(client->main()->select(folder));
    QStringList subjects;
    // In an empty folder the range 1:* names no message, so nothing is fetched.
    if (info.exists == 0)
        return subjects;
    imap::ImapFetchRequest request;
    request.envelope = true;
    const auto answers = runTask(client->main()->fetch(
        imap::MessageIdentifierSet::sequenceRange(1, imap::MessageIdentifierSet::Star), request));
    // Messages without a subject in their envelope are left out.
    for (const auto &a : answers)
        if (a.envelope && a.envelope->subject)
            subjects.append(*a.envelope->subject);
    return subjects;
}

} // namespace qb::test
