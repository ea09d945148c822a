#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace qb {

class HTTPClient;
class PreferencesStore;

// The release notes: "releases.json" on the maker's site, newest first.
struct ReleaseNotes {
    struct Item {
        enum class Tag { new_, changed, fixed };
        Tag tag = Tag::changed;
        QString text;
        bool operator==(const Item &) const = default;
        static QString title(Tag tag);
    };
    struct Release {
        QString version;
        QString date;
        QList<Item> items;
        bool operator==(const Release &) const = default;
    };
    QList<Release> releases;

    // None when a required key is missing or of the wrong type.
    static std::optional<ReleaseNotes> decode(const QByteArray &json);
};

// One look at the notes: after an update, the releases since the version
// seen last (at most four, the running one first); nothing is fetched on a
// new installation or when the version is the one seen last.
struct WhatsNewCheck {
    QString version;
    std::optional<QUrl> notesURL;
    QPointer<PreferencesStore> preferences;
    std::shared_ptr<HTTPClient> http;

    QCoro::Task<QList<ReleaseNotes::Release>> perform();
    QCoro::Task<std::optional<ReleaseNotes>> fetchNotes();
    static QList<ReleaseNotes::Release> unseenReleases(const QList<ReleaseNotes::Release> &releases, const QString &version,
                                                       const QString &oldVersion);
};

// Why a window shows no releases: none yet, the feed couldn't be read, or
// this build names no site to read it from.
enum class WhatsNewNotes { loaded, unreachable, notInThisBuild };

// The window's content: the title, the releases (with version headers when
// there are several) and Done, with "Open in Browser" when there is a page.
class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    WhatsNewView(const QString &title, const QList<ReleaseNotes::Release> &releases, WhatsNewNotes notes,
                 std::optional<QUrl> pageURL, std::function<void()> onClose, QWidget *parent = nullptr);
    QAbstractButton *doneButton() const { return m_done; }
    QAbstractButton *browserButton() const { return m_browser; }

private:
    QAbstractButton *m_done = nullptr;
    QAbstractButton *m_browser = nullptr;
};

// Shows the notes once after an update and whenever asked; at most one
// window at a time.
class WhatsNewController : public QObject {
    Q_OBJECT
public:
    WhatsNewController(QString appName, QString version, QString siteHost, PreferencesStore *preferences,
                       std::shared_ptr<HTTPClient> http, QObject *parent = nullptr);
    ~WhatsNewController() override;

    QCoro::Task<void> checkAfterLaunch();
    QCoro::Task<void> showNotes();
    void present(const QString &title, const QList<ReleaseNotes::Release> &releases, WhatsNewNotes notes);
    void closeWindow();
    QWidget *window() const { return m_window; }
    // Opens a page in the browser (tests replace it).
    std::function<void(const QUrl &)> openURL;

    std::optional<QUrl> notesURL() const;
    std::optional<QUrl> pageURL() const;

private:
    WhatsNewCheck check() const;

    QString m_appName;
    QString m_version;
    QString m_siteHost;
    QPointer<PreferencesStore> m_preferences;
    std::shared_ptr<HTTPClient> m_http;
    QPointer<QWidget> m_window;
};

} // namespace qb
