#include "FakeSmartStore.h"

#include "platform/base/Async.h"

namespace qb::test {

QCoro::Task<int> FakeSmartStore::searchEverywhere(QString plainText, QString rawText,
                                                  std::optional<QStringList> accountIDs,
                                                  std::function<void(const QStringList &)> found)
{
    // The test hands out results through `found` and ends the search by
    // setting `finish`.
    Ask ask{plainText, rawText, accountIDs, found};
    asks.append(ask);
    const auto finish = ask.finish;
    const auto failed = ask.failed;
    // A test that forgets to end it does not leave it polling for ever.
    for (int i = 0; i < 2000 && !*finish; ++i)
        co_await sleepFor(std::chrono::milliseconds(5));
    *ask.ended = true;
    co_return *failed;
}

} // namespace qb::test
