/*
 * Turns a caught exception into an analytics event whose text has had personal data replaced, and
 * limits how often that happens. report() drives the rest: it drops cancellations, works out the
 * fingerprint, applies the quiet period and the daily limit, and only then has properties() build
 * the event, with scrub() run over the error's text. The fingerprints already sent live in m_sent,
 * which the constructor loads from the user defaults and save() writes back, so the quiet period
 * outlasts a restart. The repeat counts and the daily count live in memory and start again from
 * zero.
 */
#include "telemetry/ErrorReports.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "telemetry/AnalyticsEvents.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace qb {

namespace {

// Keeps what stands before the first parenthesis, so "load(int)" and "load(QString)" both give
// "load" and share a fingerprint. A text without a parenthesis comes back whole.
QString baseName(const QString &function)
{
    const qsizetype open = function.indexOf(QLatin1Char('('));
    return open < 0 ? function : function.left(open);
}

// Cuts at `limit` without splitting a surrogate pair.
QString leftChars(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 4 and an emoji whose two halves sit at indexes 3 and 4, the character at 3
    // is a high surrogate, so the cut moves back to 3 and the emoji goes as a whole.
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

struct Pattern {
    QRegularExpression expression;
    QString replacement;
};

const QList<Pattern> &patterns()
{
    // Built on the first call and kept, so the expressions are not compiled again for each report.
    static const QList<Pattern> list = [] {
        const auto make = [](const char *pattern, const char *replacement) {
            return Pattern{QRegularExpression(QString::fromLatin1(pattern)), QString::fromLatin1(replacement)};
        };
        QList<Pattern> p{
            make(R"re(Unknown Mailbox: .*? \()re", "Unknown Mailbox: <name> ("),
            // The folder part of a local path goes, on either platform's layout.
            make(R"re(\/(?:Users|private|var|Volumes|home|root|tmp|run|media|mnt)\/[^\s:\])"']*\/)re", ""),
            make(R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})re", "<email>"),
            make(R"re([a-z][a-z0-9+.-]*:\/\/[^\s"')]+)re", "<url>"),
            make(R"re(\b\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2})?(\.\d+)?( ?(Z|[+-]\d{2}:?\d{2}))?)re", "<date>"),
            make(R"re(\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)re", "<id>"),
            make(R"re(\b\d{1,3}(\.\d{1,3}){3}\b)re", "<ip>"),
            // IPv6: eight groups, or fewer around "::", with an optional zone.
            make(R"re((?<![\w:.])(?:(?:[0-9A-Fa-f]{1,4}:){7}[0-9A-Fa-f]{1,4}|(?:[0-9A-Fa-f]{1,4}:){0,6}[0-9A-Fa-f]{0,4}::(?:[0-9A-Fa-f]{1,4}:){0,6}[0-9A-Fa-f]{0,4})(?:%[0-9A-Za-z._-]+)?(?![\w:]))re",
                 "<ip>"),
            // Host names in any letter case.
            make(R"re(\b(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,}\b)re", "<host>"),
            make(R"re(\d{4,})re", "<n>"),
        };
        return p;
    }();
    return list;
}

} // namespace

ErrorReports::ErrorReports(UserDefaults *defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    // Without a store the class still works, but what was sent is forgotten when the program ends.
    if (!m_defaults)
        return;
    const auto stored = m_defaults->dictionary(QString::fromLatin1(defaultsKey));
    if (!stored)
        return;
    // Filled apart from m_sent, so that one value of the wrong type drops the whole stored set
    // instead of leaving half of it loaded.
    QHash<QString, Sent> loaded;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (it.value().typeId() != qMetaTypeId<Date>())
            return;
        loaded.insert(it.key(), Sent{it.value().value<Date>(), 0});
    }
    m_sent = loaded;
}

QString ErrorReports::typeName(const std::exception &error)
{
    // typeid on a reference to a polymorphic class gives the type of the object itself, not
    // std::exception.
    const char *mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
    // mangled name is used instead.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

QString ErrorReports::providerClass(const std::optional<MailAccount> &account)
{
    return account ? MailProvider::of(*account).rawValue() : QStringLiteral("none");
}

QString ErrorReports::signInClass(const std::optional<MailAccount> &account)
{
    // A missing account gives "none", as in providerClass(). A sign-in that is neither of the two
    // named kinds counts as "password".
    if (!account)
        return QStringLiteral("none");
    if (account->signIn == MailAccount::SignIn::google)
        return QStringLiteral("google");
    if (account->signIn == MailAccount::SignIn::microsoft)
        return QStringLiteral("microsoft");
    return QStringLiteral("password");
}

// Joins four parts with "|", and an error without a code leaves the last one empty. Errors that
// differ in wording alone share a fingerprint. The result is also the key in the stored
// dictionary, so changing its form makes the saved entries stop matching and their failures are
// reported anew.
QString ErrorReports::fingerprint(const std::exception &error, const QString &function,
                                  const std::optional<MailAccount> &account)
{
    return QStringList{baseName(function), providerClass(account), analytics::name(analytics::categoryOf(error)),
                       code(error).value_or(QString())}
        .join(QLatin1Char('|'));
}

std::optional<QString> ErrorReports::code(const std::exception &error)
{
    // Typed errors are asked first, since they need no guessing from text. A MailServiceError of
    // another case falls through to the text search below.
    if (const auto *e = dynamic_cast<const MailServiceError *>(&error)) {
        using C = MailServiceError::Case;
        if (e->errorCase() == C::unreachable || e->errorCase() == C::outgoingUnreachable)
            return unreachableReasonName(e->unreachableReason());
        if (e->errorCase() == C::throttled)
            return QStringLiteral("throttled");
    }
    if (const auto *e = dynamic_cast<const HTTPTransportError *>(&error))
        return QStringLiteral("url") + QString::number(int(e->code()));
    const QString text = errorText(error);
    static const QRegularExpression bracketed(QStringLiteral(R"(\[([A-Z][A-Z-]{2,})\])"));
    static const QRegularExpression enhanced(QStringLiteral(R"(\b([245]\.\d{1,3}\.\d{1,3})\b)"));
    static const QRegularExpression reply(QStringLiteral(R"(\b([45]\d\d)\b)"));
    // Tried in this order, so the more telling code wins: "550 5.1.1 No such user" has no
    // bracketed word and gives "5.1.1", not "550". A bracketed code needs at least three
    // characters, so "[OK]" is passed over.
    for (const auto *re : {&bracketed, &enhanced, &reply}) {
        const auto m = re->match(text);
        if (m.hasMatch())
            return m.captured(1);
    }
    return std::nullopt;
}

QStringList ErrorReports::accountNames(const MailAccount &account)
{
    // For "Ann Lee" the list gets "Ann Lee", "Ann" and "Lee", while a one-word name is not added a
    // second time. Empty and repeated entries may stay in, because scrub() drops them.
    QStringList names{account.address, account.name};
    // The words of a name of several words, each on its own.
    for (const QString &word : account.name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (word != account.name)
            names.append(word);
    names << account.server.host << (account.outgoing ? account.outgoing->host : QString());
    // Login names that are no address: the address pattern misses them.
    names << account.server.username << (account.outgoing ? account.outgoing->username : QString());
    if (account.label)
        names << *account.label;
    return names;
}

QString ErrorReports::scrub(const QString &text, const QStringList &names)
{
    // Only the head of a long text is read: a server's answer can be
    // megabytes, and the patterns would read all of it. The cut falls at a
    // space so that no word is left half behind it.
    QString out = text;
    if (out.size() > inputLimit) {
        out = leftChars(out, inputLimit);
        const qsizetype space = out.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
        // If the last space lies in the first half, as with one huge unbroken run, cutting there
        // would throw away too much, so the cut at the limit stands.
        if (space > inputLimit / 2)
            out.truncate(space);
    }
    // Names under three characters are left out, as "Al" would also be replaced inside "also".
    // Names that differ only in letter case are kept once.
    QStringList kept;
    for (const QString &n : names)
        if (n.size() >= 3 && !kept.contains(n, Qt::CaseInsensitive))
            kept.append(n);
    // The longest goes first. If "Ann" were replaced before "Ann Lee", the text would read "<name>
    // Lee" and the longer name would no longer be found.
    std::stable_sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &n : std::as_const(kept))
        out.replace(n, QStringLiteral("<name>"), Qt::CaseInsensitive);
    // Run after the names: a folder called "Taxes 2023" would otherwise already read "Taxes <n>"
    // and escape its own replacement.
    for (const Pattern &p : patterns())
        out.replace(p.expression, p.replacement);
    // Shortened only after the replacements, since a cut through an address could leave a piece
    // that no pattern matches.
    if (out.size() > 300)
        out = leftChars(out, 300) + QStringLiteral("…");
    return out;
}

QJsonObject ErrorReports::properties(const std::exception &error, const QString &function,
                                     const std::optional<MailAccount> &account, bool shown, const QStringList &names) const
{
    const QString base = baseName(function);
    const QString category = analytics::name(analytics::categoryOf(error));
    const auto errorCode = code(error);
    QString type = base + QStringLiteral(": ") + category;
    if (errorCode)
        type += QLatin1Char(' ') + *errorCode;
    // The names come from three places: the account, the caller and commonNames, which may be
    // unset.
    QStringList scrubNames;
    if (account)
        scrubNames = accountNames(*account);
    scrubNames += names;
    if (commonNames)
        scrubNames += commonNames();
    const QString value = scrub(errorText(error), scrubNames);
    const QString provider = providerClass(account);
    // The parts of the fingerprint are repeated here as properties of their own, and the issue
    // name carries the provider because the fingerprint also tells providers apart.
    return QJsonObject{
        {QStringLiteral("$exception_list"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), type},
                                {QStringLiteral("value"), value},
                                {QStringLiteral("mechanism"),
                                 QJsonObject{{QStringLiteral("handled"), true}, {QStringLiteral("synthetic"), true}}}}}},
        {QStringLiteral("$exception_fingerprint"), fingerprint(error, function, account)},
        {QStringLiteral("$exception_level"), shown ? QStringLiteral("error") : QStringLiteral("warning")},
        {QStringLiteral("$issue_name"), type + QStringLiteral(" (") + provider + QLatin1Char(')')},
        {QStringLiteral("function"), function},
        {QStringLiteral("provider"), provider},
        {QStringLiteral("sign_in"), signInClass(account)},
        {QStringLiteral("category"), category},
        {QStringLiteral("code"), errorCode.value_or(QString())},
        {QStringLiteral("error_type"), typeName(error)},
        {QStringLiteral("shown"), shown},
    };
}

void ErrorReports::report(const std::exception &error, const QString &function, const std::optional<MailAccount> &account,
                          bool shown, const QVariantMap &extra, const std::function<QStringList()> &names, Date now,
                          bool personal)
{
    if (isCancellation(error))
        return;
    const QString fp = fingerprint(error, function, account);
    // A repeat inside the quiet period only raises the count. The time stays that of the last
    // report, so a failure that goes on without pause is still reported again once the period is
    // over.
    if (auto it = m_sent.find(fp); it != m_sent.end() && now.secondsSince(it->at) < double(quiet.count())) {
        ++it->again;
        return;
    }
    // The day is the local one, so the count starts over at local midnight. On the first call
    // m_today is a null date, which differs from today and sets it.
    const QDate day = now.toDateTime().toLocalTime().date();
    if (day != m_today) {
        m_today = day;
        m_todayCount = 0;
    }
    // Counts 0 to 24 pass, which makes 25 reports. This comes before m_sent is touched, so a
    // failure turned away here is not marked as sent and can be reported the next day.
    if (m_todayCount > dailyLimit - 1)
        return;
    ++m_todayCount;
    // The `names` callback runs only here, so repeats held back above do not pay for gathering
    // them.
    QJsonObject props = properties(error, function, account, shown, names ? names() : QStringList());
    // Must be read before the insert below sets the count back to 0. A failure reported at 9:00
    // and met three more times by 14:00 gives 3 in a report at 15:10.
    props.insert(QStringLiteral("repeats"), m_sent.contains(fp) ? m_sent.value(fp).again : 0);
    // The coarse event copies just the listed keys, so the error's text, its type and the caller's
    // extra values stay out of it.
    if (personal || isPermanentFailure(error)) {
        m_sent.insert(fp, Sent{now, 0});
        save(now);
        QJsonObject coarse;
        for (const char *key : {"function", "provider", "sign_in", "category", "code", "shown", "repeats"})
            coarse.insert(QString::fromLatin1(key), props.value(QString::fromLatin1(key)));
        if (send)
            send(QStringLiteral("personal_error"), coarse);
        return;
    }
    // Only whole numbers are taken over. Text from a caller is dropped, as it has not been through
    // scrub(). A key equal to one of the properties above replaces it.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        const int type = it.value().typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
            props.insert(it.key(), it.value().toLongLong());
    }
    m_sent.insert(fp, Sent{now, 0});
    save(now);
    if (send)
        send(QStringLiteral("$exception"), props);
}

void ErrorReports::save(Date now)
{
    // Entries a day old are dropped so the set does not grow without end. A day is longer than the
    // default quiet period of six hours; a `quiet` set above 86400 seconds would be cut short
    // here.
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        if (now.secondsSince(it->at) >= 86400)
            it = m_sent.erase(it);
        else
            ++it;
    }
    if (!m_defaults)
        return;
    // Only the time is stored, in the form the constructor checks for.
    QVariantMap stored;
    for (auto it = m_sent.cbegin(); it != m_sent.cend(); ++it)
        stored.insert(it.key(), QVariant::fromValue(it->at));
    m_defaults->set(QString::fromLatin1(defaultsKey), stored);
}

} // namespace qb
