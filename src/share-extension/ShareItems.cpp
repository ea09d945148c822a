/*
 * Supplies the things to be shared, either one by one through the factory functions or as a whole
 * from a command line. Each provider class wraps one kind of source and answers conforms() for the
 * types it can be had as; the hand-over asks that first and then calls the matching load method.
 * itemsFromArguments() sorts the arguments into such providers and gathers them, with the subject
 * and text options, in a single item.
 */
#include "share-extension/ShareItems.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace qb::share {

namespace {

// Does not look at the file: a missing or unreadable path shows only when the hand-over tries to
// copy it.
class FileProvider : public ItemProvider {
public:
    explicit FileProvider(QString path) : m_path(std::move(path)) {}
    bool conforms(const QString &type) const override { return type == Type::fileURL || type == Type::url; }
    std::optional<QUrl> loadURL() override { return QUrl::fromLocalFile(m_path); }

private:
    QString m_path;
};

class URLProvider : public ItemProvider {
public:
    explicit URLProvider(QUrl url) : m_url(std::move(url)) {}
    bool conforms(const QString &type) const override
    {
        // A file: link is offered as a file too, so the hand-over, which asks for that form first,
        // copies the file and does not pass the link on.
        return type == Type::url || (type == Type::fileURL && m_url.isLocalFile());
    }
    std::optional<QUrl> loadURL() override { return m_url; }

private:
    QUrl m_url;
};

class TextProvider : public ItemProvider {
public:
    explicit TextProvider(QString text) : m_text(std::move(text)) {}
    bool conforms(const QString &type) const override { return type == Type::plainText; }
    std::optional<QString> loadText() override { return m_text; }

private:
    QString m_text;
};

class DataProvider : public ItemProvider {
public:
    DataProvider(QString path, QString type, std::optional<QString> name)
        : m_path(std::move(path)), m_type(std::move(type)), m_name(std::move(name))
    {
    }
    // Conforms to the general data type besides its own, so that a type the hand-over does not ask
    // for by name is still taken as a file.
    bool conforms(const QString &type) const override { return type == m_type || type == Type::data; }
    bool loadFile(const QString &, const std::function<void(const QString &)> &use) override
    {
        // A folder or a missing path gives false without `use` being called. The type asked for is
        // not looked at, as there is just the one file.
        if (!QFileInfo(m_path).isFile())
            return false;
        use(m_path);
        return true;
    }
    std::optional<QString> suggestedName() const override { return m_name; }

private:
    QString m_path;
    QString m_type;
    std::optional<QString> m_name;
};

} // namespace

std::shared_ptr<ItemProvider> fileProvider(const QString &path) { return std::make_shared<FileProvider>(path); }
std::shared_ptr<ItemProvider> urlProvider(const QUrl &url) { return std::make_shared<URLProvider>(url); }
std::shared_ptr<ItemProvider> textProvider(const QString &text) { return std::make_shared<TextProvider>(text); }
std::shared_ptr<ItemProvider> dataProvider(const QString &path, const QString &type, std::optional<QString> name)
{
    return std::make_shared<DataProvider>(path, type, std::move(name));
}

std::optional<QList<InputItem>> itemsFromArguments(const QStringList &arguments, const QString &currentDirectory,
                                                   QString *error)
{
    InputItem item;
    // Lets each faulty argument end the parsing in one return; the caller may pass no place for
    // the message.
    const auto fail = [error](const QString &why) -> std::optional<QList<InputItem>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Starts at 1 because the first argument is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--subject") || a == QLatin1String("--text")) {
            // The next argument is the value whatever it looks like, so "--text --subject" shares
            // the text "--subject". An option given again replaces its earlier value.
            if (i + 1 >= arguments.size())
                return fail(a + QStringLiteral(" needs a value"));
            (a == QLatin1String("--subject") ? item.title : item.contentText) = arguments.at(++i);
            continue;
        }
        if (a == QLatin1String("--")) {
            // After "--" the rest are paths, even those that begin with dashes or look like links.
            for (++i; i < arguments.size(); ++i) {
                const QString path = QDir(currentDirectory).absoluteFilePath(arguments.at(i));
                item.attachments.append(fileProvider(path));
            }
            break;
        }
        if (a.startsWith(QLatin1String("--")))
            return fail(QStringLiteral("unknown option ") + a);
        // A path that exists is a file, whatever it looks like.
        const QString asPath = QDir(currentDirectory).absoluteFilePath(a);
        const bool looksLikePath = a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1String("./")) ||
                                   a.startsWith(QLatin1String("../"));
        // Something written as a path counts as a file even if it does not exist, while a bare
        // word such as "notes" does so only if there is a file of that name. Anything with "://"
        // is left for the link test.
        if (!a.contains(QLatin1String("://")) && (looksLikePath || QFileInfo::exists(asPath))) {
            item.attachments.append(fileProvider(asPath));
            continue;
        }
        const QUrl url(a, QUrl::StrictMode);
        // A scheme alone is not enough, as ordinary text may have a colon: "note:milk" parses with
        // the scheme "note" but has no host, so it is shared as text. mailto links have no host
        // either and are let in by name.
        if (url.isValid() && !url.scheme().isEmpty() && (url.isLocalFile() || !url.host().isEmpty() || url.scheme() == QLatin1String("mailto"))) {
            item.attachments.append(urlProvider(url));
            continue;
        }
        item.attachments.append(textProvider(a));
    }
    // Without arguments this is one empty item, not an error; the hand-over then finds nothing to
    // share and ends as cancelled.
    return QList<InputItem>{item};
}

} // namespace qb::share
