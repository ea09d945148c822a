/*
 * Gathers the messages of the quillbox.mail category while a MailLog lives, by standing in as Qt's
 * message handler. The list and the previous handler are file-wide and guarded by logLock, so one
 * MailLog may exist at a time.
 */
#include "SessionTestSupport.h"

namespace qb::test {

namespace {

QMutex logLock;
QStringList *gathered = nullptr;
QtMessageHandler forwarded = nullptr;

void gather(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&logLock);
        if (gathered && context.category && QByteArrayView(context.category) == "quillbox.mail")
            gathered->append(message);
    }
    // QtInfoMsg is numbered above QtWarningMsg in Qt's enum, so debug messages alone are held
    // back.
    if (forwarded && type >= QtWarningMsg)
        forwarded(type, context, message);
}

} // namespace

MailLog::MailLog()
{
    // Held across the installation, so a message from another thread waits until forwarded is set.
    QMutexLocker locker(&logLock);
    gathered = new QStringList;
    forwarded = qInstallMessageHandler(gather);
    m_previous = forwarded;
    QLoggingCategory::setFilterRules(QStringLiteral("quillbox.mail.debug=true"));
}

MailLog::~MailLog()
{
    // The handler goes first; a late call to gather then finds a null list, not a deleted one.
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
    QMutexLocker locker(&logLock);
    delete gathered;
    gathered = nullptr;
}

QStringList MailLog::lines() const
{
    QMutexLocker locker(&logLock);
    return gathered ? *gathered : QStringList();
}

int MailLog::count(const QString &fragment) const
{
    int n = 0;
    for (const QString &l : lines())
        if (l.contains(fragment))
            ++n;
    return n;
}

} // namespace qb::test
