#pragma once

#include "platform/base/Date.h"
#include "sync/PhoneTransfer.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

class OwnerAuthenticator;

// One transfer of this computer's accounts to the phone: the owner
// confirms, the accounts are sealed under a fresh code and handed to the
// relay, and the relay is watched until the phone takes them, the code runs
// out or the window closes. Within ten minutes of a confirmation a code that
// runs out is renewed without asking again. GUI thread.
class PhoneTransferSession : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { ready, preparing, showing, received, failed, expired };
        Kind kind = Kind::ready;
        PhoneTransfer::Code code; // showing
        Date expires;             // showing
        int count = 0;            // received
        QString message;          // failed
        friend bool operator==(const Phase &, const Phase &) = default;
    };
    struct Options {
        std::shared_ptr<PhoneTransfer::Relay> relay;
        QString host;
        // The accounts that can move, with their secrets.
        std::function<QCoro::Task<QList<PhoneTransfer::Item>>()> items;
        OwnerAuthenticator *owner = nullptr;
        std::function<Date()> now;
        std::chrono::milliseconds pause{2000};
    };

    static constexpr double codeLifeSeconds = 120;
    static constexpr double confirmationSeconds = 600;

    explicit PhoneTransferSession(Options options, QObject *parent = nullptr);
    ~PhoneTransferSession() override;

    const Phase &phase() const { return m_phase; }
    QString host() const { return m_options.host; }
    std::optional<Date> confirmedUntil() const { return m_confirmedUntil; }

    QCoro::Task<void> start();
    void cancel();

signals:
    void phaseChanged();

private:
    QCoro::Task<bool> ownerConfirms();
    QCoro::Task<void> makeCode();
    QCoro::Task<void> watch(PhoneTransfer::Code code, int count, quint64 generation);
    QCoro::Task<void> codeRanOut();
    void setPhase(Phase p);
    Date now() const { return m_options.now(); }

    Options m_options;
    Phase m_phase;
    std::optional<Date> m_confirmedUntil;
    quint64 m_watchGeneration = 0; // a watch ends once this moved on
    quint64 m_cancels = 0;
};

} // namespace qb
