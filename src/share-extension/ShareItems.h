#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qb::share {

// The kinds of content a provider may offer, by the type names the share
// hand-over speaks of.
namespace Type {
inline const QString fileURL = QStringLiteral("public.file-url");
inline const QString url = QStringLiteral("public.url");
inline const QString image = QStringLiteral("public.image");
inline const QString movie = QStringLiteral("public.movie");
inline const QString pdf = QStringLiteral("com.adobe.pdf");
inline const QString data = QStringLiteral("public.data");
inline const QString plainText = QStringLiteral("public.plain-text");
} // namespace Type

// One shared thing and the forms it can be had in.
class ItemProvider {
public:
    virtual ~ItemProvider() = default;
    virtual bool conforms(const QString &type) const = 0;
    virtual std::optional<QUrl> loadURL() { return std::nullopt; }
    virtual std::optional<QString> loadText() { return std::nullopt; }
    // Hands a file of that type to `use`; the file lasts only while `use` runs.
    // False when there is none.
    virtual bool loadFile(const QString &type, const std::function<void(const QString &path)> &use)
    {
        (void)type;
        (void)use;
        return false;
    }
    virtual std::optional<QString> suggestedName() const { return std::nullopt; }
};

// One item of a share: a title, a text, and what is attached.
struct InputItem {
    QString title;
    QString contentText;
    QList<std::shared_ptr<ItemProvider>> attachments;
};

// A local file (offered as a file link).
std::shared_ptr<ItemProvider> fileProvider(const QString &path);
// A link (a file link among them).
std::shared_ptr<ItemProvider> urlProvider(const QUrl &url);
std::shared_ptr<ItemProvider> textProvider(const QString &text);
// A file's contents of a type, with the name its sender suggests.
std::shared_ptr<ItemProvider> dataProvider(const QString &path, const QString &type, std::optional<QString> suggestedName);

// The items a command line names:
//   quillbox-share [--subject TEXT] [--text TEXT] [FILE | URL]...
// A local path or file: link is a file, any other link with a scheme a
// link, anything else text. None (with `error`) for a malformed line.
std::optional<QList<InputItem>> itemsFromArguments(const QStringList &arguments, const QString &currentDirectory,
                                                   QString *error = nullptr);

} // namespace qb::share
