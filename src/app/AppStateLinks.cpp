// The application state's answers to opened links and shared items.
#include "app/AppState.h"

#include "app/AttachmentFiles.h"
#include "app/Links.h"
#include "platform/base/Logging.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

struct SharedHandOver {
    std::optional<SharedItems> items;
    AttachmentFiles::Outcome files;
};

// All file work of one hand-over item, on a worker thread.
SharedHandOver takeSharedItem(const QString &root, const QUuid &id)
{
    SharedItemFolder::sweep(root);
    const QString folder = QDir(root).filePath(id.toString(QUuid::WithoutBraces).toUpper());
    // shared.json holds a few texts and names: anything large is not ours.
    const auto json = AttachmentFiles::readSmallFileInFolder(folder, QStringLiteral("shared.json"), 1'000'000);
    if (!json)
        return {};
    SharedHandOver taken;
    taken.items = SharedItems::decode(*json);
    if (!taken.items)
        return {};
    QStringList names;
    for (const auto &name : std::as_const(taken.items->files))
        if (AttachmentFiles::isPlainFileName(name))
            names.append(name);
    taken.files = AttachmentFiles::readInFolderNow(folder, names);
    QDir(folder).removeRecursively();
    return taken;
}

} // namespace

QCoro::Task<void> AppState::openSharedItems(QUuid id)
{
    const QString root = SharedItemFolder::root();
    QPointer<AppState> self(this);
    auto taking = QtConcurrent::run([root, id] { return takeSharedItem(root, id); });
    const auto taken = co_await taking;
    if (!self || !taken.items)
        co_return;
    if (!taken.files.tooLarge.isEmpty())
        qCInfo(lcApp) << "share:" << taken.files.tooLarge.size() << "shared files are over the attachment limit";
    if (self->accounts().isEmpty())
        co_return;
    // A new message with the shared items opens here once composers exist.
    qCInfo(lcApp) << "share: composing shared items is not available yet";
}

void AppState::composeMailto(const Mailto &)
{
    if (accounts().isEmpty()) {
        presentMainWindow();
        return;
    }
    // The new message for the link opens here once composers exist.
    qCInfo(lcApp) << "app: composing from a mailto: link is not available yet";
    presentMainWindow();
}

void AppState::openMessageLink(const MessageLink &link)
{
    setScreen(Screen::mail);
    presentMainWindow();
    if (m_mail)
        m_mail->openMessageLink(link);
    else
        qCInfo(lcApp) << "app: message links wait for the mail store";
}

} // namespace qb
