/*
 * Fetches release notes as JSON, picks those the user hasn't seen since the last version recorded
 * in the preferences, and shows them in a small window. After launch the controller builds a
 * check, which fetches, records the running version and then filters; on request it fetches
 * everything and leaves that record alone. Both routes end in present(), which replaces the window
 * before it. The network steps are coroutines, so what they use after a wait is held in their own
 * frame or through a QPointer that is tested again.
 */
#include "ui/updates/WhatsNew.h"

#include "settings/PreferencesStore.h"
#include "platform/network/HTTPClient.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkRequest>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

QString whatsNewTr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("WhatsNew", text, comment);
}

QColor tagColor(ReleaseNotes::Item::Tag tag)
{
    switch (tag) {
    case ReleaseNotes::Item::Tag::new_: return Palette::success();
    case ReleaseNotes::Item::Tag::changed: return QColor(0x0A, 0x84, 0xFF);
    case ReleaseNotes::Item::Tag::fixed: return QColor(0xFF, 0x9F, 0x0A);
    }
    return {};
}

// The tag's label on a faint capsule of its colour.
class TagChip : public QWidget {
public:
    TagChip(ReleaseNotes::Item::Tag tag, QWidget *parent) : QWidget(parent), m_tag(tag)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Must be the font paintEvent() uses, or the text won't fit the capsule. A label 22.3 wide
        // is rounded up to 23 and gets 6 on each side, 35 in all.
        const QFontMetricsF fm(kitFont(10, QFont::DemiBold));
        return QSizeF(std::ceil(fm.horizontalAdvance(ReleaseNotes::Item::title(m_tag))) + 12, std::ceil(fm.height()) + 4).toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tagColor(m_tag);
        fill.setAlphaF(0.16);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(capsulePath(QRectF(rect())));
        p.setFont(kitFont(10, QFont::DemiBold));
        p.setPen(tagColor(m_tag));
        p.drawText(rect(), Qt::AlignCenter, ReleaseNotes::Item::title(m_tag));
    }

private:
    ReleaseNotes::Item::Tag m_tag;
};

// A null `ink` keeps the label's default text colour. Plain text makes markup in downloaded notes
// appear as typed rather than be rendered.
QLabel *whatsNewLabel(const QString &words, qreal points, QFont::Weight weight, const DynamicColor *ink, QWidget *parent)
{
    auto *l = new QLabel(words, parent);
    l->setFont(kitFont(points, weight));
    l->setTextFormat(Qt::PlainText);
    if (ink)
        setInk(l, *ink);
    return l;
}

} // namespace

QString ReleaseNotes::Item::title(Tag tag)
{
    switch (tag) {
    case Tag::new_: return whatsNewTr("New", "A release note's kind: something added");
    case Tag::changed: return whatsNewTr("Changed", "A release note's kind");
    case Tag::fixed: return whatsNewTr("Fixed", "A release note's kind");
    }
    return {};
}

// All or nothing: one release or item with a missing or mistyped required key rejects the whole
// document. An empty "releases" array is still a valid result, which the window reports
// differently from a failed load.
std::optional<ReleaseNotes> ReleaseNotes::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue releases = doc.object().value(QStringLiteral("releases"));
    if (!releases.isArray())
        return std::nullopt;
    ReleaseNotes notes;
    for (const QJsonValue &r : releases.toArray()) {
        const QJsonObject o = r.toObject();
        const QJsonValue version = o.value(QStringLiteral("version")), date = o.value(QStringLiteral("date")),
                         items = o.value(QStringLiteral("items"));
        if (!r.isObject() || !version.isString() || !date.isString() || !items.isArray())
            return std::nullopt;
        Release release{version.toString(), date.toString(), {}};
        for (const QJsonValue &i : items.toArray()) {
            const QJsonValue words = i.toObject().value(QStringLiteral("text"));
            if (!i.isObject() || !words.isString())
                return std::nullopt;
            // The tag is an optional key: case is ignored, so "Fixed" and "fixed" are the same,
            // and a missing, non-text or unknown tag counts as changed.
            const QJsonValue tag = i.toObject().value(QStringLiteral("tag"));
            const QString word = tag.isString() ? tag.toString().toLower() : QString();
            Item item;
            item.tag = word == QLatin1String("new") ? Item::Tag::new_ : word == QLatin1String("fixed") ? Item::Tag::fixed
                                                                                                        : Item::Tag::changed;
            item.text = words.toString();
            release.items.append(item);
        }
        notes.releases.append(release);
    }
    return notes;
}

// Relies on newest-first order and compares versions as exact text. With releases 5, 4, 3, 2 and
// an update from 3 to 5 it returns 5 and 4. If the old version isn't listed, the limit of four or
// the list's end stops the walk. If the running version isn't listed, the result is empty.
QList<ReleaseNotes::Release> WhatsNewCheck::unseenReleases(const QList<ReleaseNotes::Release> &releases,
                                                            const QString &version, const QString &oldVersion)
{
    QList<ReleaseNotes::Release> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i < releases.size(); ++i)
        if (releases[i].version == version) {
            start = i;
            break;
        }
    if (start < 0)
        return out;
    for (qsizetype i = start; i < releases.size() && out.size() < 4; ++i) {
        if (releases[i].version == oldVersion)
            break;
        out.append(releases[i]);
    }
    return out;
}

// Gives the same empty result for different failures: no address or client, a network error, a
// status other than 200, or JSON that decode() rejects.
QCoro::Task<std::optional<ReleaseNotes>> WhatsNewCheck::fetchNotes()
{
    if (!notesURL || !http)
        co_return std::nullopt;
    QNetworkRequest request(*notesURL);
    request.setTransferTimeout(15000);
    // A redirect is followed only within the same scheme, host and port; one leading elsewhere
    // fails the request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Release notes are a few kilobytes; a megabyte is already far too many.
    setLargestAnswer(request, 1 << 20);
    HTTPRequest get{request};
    // The coroutine's own share of the client keeps it alive until the answer arrives, even if
    // this check goes away meanwhile.
    const std::shared_ptr<HTTPClient> client = http;
    HTTPResponse response;
    try {
        response = co_await client->send(get);
    } catch (...) {
        co_return std::nullopt;
    }
    if (response.status != 200)
        co_return std::nullopt;
    co_return ReleaseNotes::decode(response.body);
}

QCoro::Task<QList<ReleaseNotes::Release>> WhatsNewCheck::perform()
{
    QPointer<PreferencesStore> prefs = preferences;
    if (!prefs)
        co_return QList<ReleaseNotes::Release>();
    const auto seen = prefs->lastSeenVersion();
    // No recorded version means a first run: recording it now lets the next update be recognised.
    if (!seen) {
        prefs->setLastSeenVersion(version);
        co_return QList<ReleaseNotes::Release>();
    }
    if (*seen == version)
        co_return QList<ReleaseNotes::Release>();
    const QString old = *seen;
    // A copy in the coroutine's frame: the caller's check may be gone when the fetch resumes, and
    // fetchNotes() is a member that needs a living object.
    WhatsNewCheck self = *this;
    const auto notes = co_await self.fetchNotes();
    // The version isn't recorded after a failed fetch, so the next launch tries again. The
    // preferences may also have been destroyed during the wait.
    if (!notes || !prefs)
        co_return QList<ReleaseNotes::Release>();
    // Recorded even when the notes turn out to hold nothing for this version, so the next launch
    // stops at the comparison above.
    prefs->setLastSeenVersion(self.version);
    co_return unseenReleases(notes->releases, self.version, old);
}

// ---- the window's content ----

WhatsNewView::WhatsNewView(const QString &title, const QList<ReleaseNotes::Release> &releases, WhatsNewNotes notes,
                           std::optional<QUrl> pageURL, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(460, 440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = whatsNewLabel(title, 22, QFont::Medium, nullptr, this);
    heading->setObjectName(QStringLiteral("whatsNewTitle"));
    heading->setWordWrap(true);
    auto *top = new QVBoxLayout;
    top->setContentsMargins(28, 34, 28, 14);
    top->addWidget(heading);
    column->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(28, 0, 28, 12);
    list->setSpacing(20);
    // An empty list needs a reason: `loaded` here means the feed was read and holds no releases
    // yet.
    if (releases.isEmpty()) {
        const QString why = notes == WhatsNewNotes::notInThisBuild ? tr("Release notes aren't available in this build.")
                            : notes == WhatsNewNotes::unreachable ? tr("Couldn't load the release notes. Check your connection.")
                                                                  : tr("No release notes yet.");
        auto *none = whatsNewLabel(why, 13, QFont::Normal, &Palette::secondaryText, body);
        none->setObjectName(QStringLiteral("whatsNewEmpty"));
        none->setWordWrap(true);
        list->addWidget(none);
    }
    for (const auto &release : releases) {
        auto *block = new QVBoxLayout;
        block->setSpacing(8);
        // A lone release gets no version and date line; after an update the window's title already
        // names its version.
        if (releases.size() >= 2) {
            auto *header = new QHBoxLayout;
            header->setSpacing(8);
            header->addWidget(whatsNewLabel(release.version, 14, QFont::DemiBold, nullptr, body), 0, Qt::AlignBaseline);
            header->addWidget(whatsNewLabel(release.date, 12, QFont::Normal, &Palette::tertiaryText, body), 0, Qt::AlignBaseline);
            header->addStretch(1);
            block->addLayout(header);
        }
        for (const auto &item : release.items) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(new TagChip(item.tag, body), 0, Qt::AlignTop);
            auto *words = whatsNewLabel(item.text, 13, QFont::Normal, nullptr, body);
            words->setWordWrap(true);
            row->addWidget(words, 1);
            block->addLayout(row);
        }
        list->addLayout(block);
    }
    list->addStretch(1);
    scroll->setWidget(body);
    // Nothing paints a ground of its own here; a transparent style sheet
    // instead would leave the labels' grey reading the dark one.
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(28, 18, 28, 18);
    if (pageURL) {
        auto *browser = new PillButton(tr("Open in Browser"), this, false, ControlSize::large);
        browser->setObjectName(QStringLiteral("openInBrowser"));
        m_browser = browser;
        connect(browser, &QAbstractButton::clicked, this, [this, url = *pageURL] {
            // The controller is looked up on each click because present() sets the property only
            // after this constructor has run. A view without one opens the page itself.
            if (auto *c = qobject_cast<WhatsNewController *>(property("controller").value<QObject *>()); c && c->openURL)
                c->openURL(url);
            else
                QDesktopServices::openUrl(url);
        });
        buttons->addWidget(browser);
    }
    buttons->addStretch(1);
    auto *done = new PillButton(tr("Done"), this, true, ControlSize::large);
    done->setObjectName(QStringLiteral("whatsNewDone"));
    done->setDefault(true);
    m_done = done;
    connect(done, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    buttons->addWidget(done);
    column->addLayout(buttons);
}

// ---- the controller ----

WhatsNewController::WhatsNewController(QString appName, QString version, QString siteHost, PreferencesStore *preferences,
                                       std::shared_ptr<HTTPClient> http, QObject *parent)
    : QObject(parent), m_appName(std::move(appName)), m_version(std::move(version)), m_siteHost(std::move(siteHost)),
      m_preferences(preferences), m_http(std::move(http))
{
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

WhatsNewController::~WhatsNewController()
{
    // The window is created without a parent, so it has to be released here.
    if (m_window)
        m_window->deleteLater();
}

std::optional<QUrl> WhatsNewController::notesURL() const
{
    // No host means no feed, which showNotes() reports as a build without release notes.
    if (m_siteHost.isEmpty())
        return std::nullopt;
    return QUrl(QStringLiteral("https://") + m_siteHost + QStringLiteral("/releases.json"));
}

std::optional<QUrl> WhatsNewController::pageURL() const
{
    if (m_siteHost.isEmpty())
        return std::nullopt;
    return QUrl(QStringLiteral("https://") + m_siteHost + QStringLiteral("/whatsnew/"));
}

WhatsNewCheck WhatsNewController::check() const
{
    // Filled by position, so the order must match the fields of WhatsNewCheck.
    return WhatsNewCheck{m_version, notesURL(), m_preferences, m_http};
}

QCoro::Task<void> WhatsNewController::checkAfterLaunch()
{
    QPointer<WhatsNewController> self(this);
    WhatsNewCheck c = check();
    const auto releases = co_await c.perform();
    // The controller may be destroyed while the notes load, so its members can't be touched before
    // this test. An empty list covers no update, a failed load and no matching notes, and shows no
    // window.
    if (!self || releases.isEmpty())
        co_return;
    // The first release is the running version, where unseenReleases() starts. Both arguments go
    // in one arg() call, so a "%2" inside the name isn't replaced by the version.
    self->present(tr("What's New in %1 %2").arg(self->m_appName, releases.first().version), releases,
                  WhatsNewNotes::loaded);
}

QCoro::Task<void> WhatsNewController::showNotes()
{
    QPointer<WhatsNewController> self(this);
    WhatsNewCheck c = check();
    const auto notes = co_await c.fetchNotes();
    if (!self)
        co_return;
    // An address without notes means the fetch or the decoding failed. Without an address nothing
    // was tried.
    const WhatsNewNotes state = notes                ? WhatsNewNotes::loaded
                                : self->notesURL() ? WhatsNewNotes::unreachable
                                                   : WhatsNewNotes::notInThisBuild;
    self->present(tr("What's New in %1").arg(self->m_appName), notes ? notes->releases : QList<ReleaseNotes::Release>(),
                  state);
}

void WhatsNewController::present(const QString &title, const QList<ReleaseNotes::Release> &releases, WhatsNewNotes notes)
{
    QPointer<WhatsNewController> self(this);
    // The view can outlive the controller until its deferred deletion, so the callback holds a
    // QPointer and not a bare pointer.
    auto *view = new WhatsNewView(title, releases, notes, pageURL(), [self] {
        if (self)
            self->closeWindow();
    });
    view->setProperty("controller", QVariant::fromValue<QObject *>(this));
    // The title bar's close button only hides the view, which isn't deleted on close, so an
    // earlier one may still be here and must be released before `m_window` is overwritten.
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    view->setWindowTitle(tr("What's New"));
    view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    view->setObjectName(QStringLiteral("whatsNewWindow"));
    m_window = view;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        view->move(screen->availableGeometry().center() - QPoint(view->width() / 2, view->height() / 2));
    view->show();
    view->raise();
    view->activateWindow();
}

void WhatsNewController::closeWindow()
{
    if (!m_window)
        return;
    // Done's click ends up here, so the view can't be deleted outright while its button is still
    // emitting the signal.
    m_window->close();
    m_window->deleteLater();
    // The deletion comes later, and the QPointer would go on naming the old view until then;
    // clearing it makes window() null at once.
    m_window = nullptr;
}

} // namespace qb
