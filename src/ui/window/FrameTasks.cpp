#include "ui/window/FrameTasks.h"

#include "mail/store/StoreSignals.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"

#include <exception>

namespace qb {

namespace {

QCoro::Task<void> runToEnd(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError &) {
    } catch (const Error &e) {
        qCWarning(lcApp).noquote() << "frame: a started task failed:" << e.detail();
    } catch (const std::exception &e) {
        qCWarning(lcApp).noquote() << "frame: a started task failed:" << e.what();
    }
}

} // namespace

void detach(QCoro::Task<void> task)
{
    runToEnd(std::move(task));
}

void followStore(StoreSignals &store, QObject *receiver, std::initializer_list<StoreSignals::Property> properties,
                 std::function<void()> changed)
{
    QObject::connect(&store, &StoreSignals::changed, receiver,
                     [followed = QList<StoreSignals::Property>(properties), changed = std::move(changed)](StoreSignals::Property p) {
                         if (followed.contains(p))
                             changed();
                     });
}

} // namespace qb
