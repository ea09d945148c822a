/*
 * Checks how errors from the mail services, the network and plain library text are sorted and
 * worded. One large table puts each error through the same set of predicates, since callers depend
 * on the answers fitting together, and smaller tables cover the text rules alone. Errors come in
 * three forms: typed ones, back-end failures with codes, and exceptions that are only text. The
 * last test registers a reader that turns a library's own exception type into a back-end failure,
 * after which the same rules apply to it.
 */
#include "mail/model/GmailError.h"
#include "mail/model/GraphError.h"
#include "mail/model/BackendError.h"
#include "mail/model/MailErrors.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/base/Text.h"

#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace qb;
using U = MailServiceError::Unreachable;
using Kind = BackendError::Kind;
using Socket = QAbstractSocket::SocketError;
using Net = QNetworkReply::NetworkError;

namespace {

// A plain error that is only text, as a library without typed errors gives it.
struct TextError : std::exception {
    // Keeps its own copy of the text, so the pointer from what() stays valid as long as the object
    // lives.
    explicit TextError(const char *t) : text(t) {}
    const char *what() const noexcept override { return text.c_str(); }
    std::string text;
};

using Make = std::function<std::unique_ptr<std::exception>()>;

// Wraps an error in a factory that builds a new heap copy on each call. The copy is made as E, so
// its dynamic type survives; held by value as std::exception it would be sliced, and the checks
// that go by type would no longer know it.
template<typename E>
Make make(E e)
{
    return [e] { return std::make_unique<E>(e); };
}

// One row: a label for failure output, a factory for the error, then the expected answer of each
// predicate in the order in which the loop asks.
struct Expect {
    const char *name;
    Make error;
    std::optional<U> unreachable;
    bool network;
    bool passing;
    bool permanent;
    bool offline;
    bool signInRefusal;
};

// The rows keep some relations that new ones should keep too. A network error is also passing
// trouble, but throttling passes without being a network error. Nothing permanent is passing. A
// sign-in refusal is permanent, while the reverse doesn't hold: a 553 reply is permanent and has
// nothing to do with signing in.
TEST(MailErrorClassification, Table)
{
    // MailServiceError::unreachable carries a reason, yet unreachableReason() gives none for it;
    // the reason still steers the other answers. Offline and unknown host count as offline, a
    // closed connection is just a network error, and a refusal or a bad certificate is neither.
    // Codes outweigh words: Graph's 404 stays no network error though its text says busy. A
    // refused sign-in with [UNAVAILABLE] is a passing condition, not a verdict on the password. A
    // certificate failure keeps its reason even when the socket reports a failed handshake.
    const Expect cases[] = {
        {"timedOut", make(MailServiceError::timedOut()), U::noAnswer, true, true, false, false, false},
        {"our time-out", make(TimeoutError(QStringLiteral("folders()"))), U::noAnswer, true, true, false, false, false},
        {"cancelled", make(CancelledError()), std::nullopt, true, true, false, false, false},
        {"turn given up", make(TurnGivenUp()), std::nullopt, true, true, false, false, false},
        {"throttled", make(MailServiceError::throttled(QStringLiteral("imap.x.org"), Date(0))), std::nullopt, false, true,
         false, false, false},
        {"unreachable refused", make(MailServiceError::unreachable(QStringLiteral("h"), 993, U::refused)), std::nullopt,
         false, false, false, false, false},
        {"unreachable offline", make(MailServiceError::unreachable(QStringLiteral("h"), 993, U::offline)), std::nullopt,
         true, true, false, true, false},
        {"outgoing unknown host", make(MailServiceError::outgoingUnreachable(QStringLiteral("h"), 465, U::unknownHost)),
         std::nullopt, true, true, false, true, false},
        {"server closed the connection", make(MailServiceError::unreachable(QStringLiteral("h"), 993, U::closedConnection)),
         std::nullopt, true, true, false, false, false},
        {"untrusted certificate", make(MailServiceError::unreachable(QStringLiteral("h"), 993, U::untrustedCertificate)),
         std::nullopt, false, false, false, false, false},
        {"sign-in refused", make(MailServiceError::signInRefused(QStringLiteral("Invalid credentials"))), std::nullopt,
         false, false, true, false, true},
        {"sign-in refused, try again", make(MailServiceError::signInRefused(QStringLiteral("[UNAVAILABLE] Try again later"))),
         std::nullopt, true, true, false, false, false},
        {"sign-in refused, session state",
         make(MailServiceError::signInRefused(QStringLiteral("Command not allowed in authenticated state"))), std::nullopt,
         true, true, false, false, false},
        {"no outgoing server", make(MailServiceError::noOutgoingServer()), std::nullopt, false, false, true, false, false},
        {"message not found", make(MailServiceError::messageNotFound()), std::nullopt, false, false, false, false, false},
        {"send failed 553", make(MailServiceError::sendFailed(QStringLiteral("553 5.7.1 Sender address rejected"))),
         std::nullopt, false, false, true, false, false},
        {"outgoing failed 5.1.1", make(MailServiceError::outgoingFailed(QStringLiteral("550 5.1.1 mailbox unavailable"))),
         std::nullopt, false, false, true, false, false},
        {"outgoing failed temporary", make(MailServiceError::outgoingFailed(QStringLiteral("451 4.3.0 Please retry"))),
         std::nullopt, false, false, false, false, false},
        {"recipient missing", make(MailServiceError::sendFailed(QStringLiteral("The address does not exist"))),
         std::nullopt, false, false, true, false, false},
        {"graph 503", make(GraphError::status(503, QStringLiteral("Service Unavailable"))), std::nullopt, true, true,
         false, false, false},
        {"graph 429", make(GraphError::status(429, QStringLiteral("Too many"))), std::nullopt, true, true, false, false,
         false},
        {"graph 404 with busy words", make(GraphError::status(404, QStringLiteral("server is busy, try again"))),
         std::nullopt, false, false, false, false, false},
        {"gmail 500", make(GmailError::status(500, QString())), std::nullopt, true, true, false, false, false},
        {"gmail bad answer", make(GmailError::badAnswer()), std::nullopt, false, false, false, false, false},
        {"gmail keeps its own folder", make(GmailError::keptByGmail(QStringLiteral("[Gmail]/Sent Mail"))), std::nullopt,
         false, false, true, false, false},
        {"IMAP login failed", make(BackendError::simple(Kind::loginFailed, QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials"))),
         std::nullopt, false, false, true, false, true},
        {"IMAP login failed, unavailable",
         make(BackendError::simple(Kind::loginFailed, QStringLiteral("[UNAVAILABLE] Temporary authentication failure"))),
         std::nullopt, true, true, false, false, false},
        {"command timed out", make(BackendError::simple(Kind::commandTimedOut)), U::noAnswer, true, true, false, false, false},
        {"socket refused", make(BackendError::socket(Socket::ConnectionRefusedError, QStringLiteral("Connection refused"))),
         U::refused, false, false, false, false, false},
        {"socket host not found", make(BackendError::socket(Socket::HostNotFoundError, QStringLiteral("Host not found"))),
         U::unknownHost, true, true, false, true, false},
        {"socket network", make(BackendError::socket(Socket::NetworkError, QStringLiteral("Network unreachable"))),
         U::offline, true, true, false, true, false},
        {"socket closed", make(BackendError::socket(Socket::RemoteHostClosedError, QStringLiteral("The remote host closed the connection"))),
         std::nullopt, true, true, false, false, false},
        {"TLS handshake", make(BackendError::socket(Socket::SslHandshakeFailedError, QStringLiteral("Handshake failed"))),
         std::nullopt, true, true, false, false, false},
        {"certificate", make(BackendError::simple(Kind::certificateUntrusted)), U::untrustedCertificate, false, false,
         false, false, false},
        {"certificate in a failed handshake",
         make(BackendError(BackendError::Failure{.kind = Kind::certificateUntrusted,
                                                 .socketError = Socket::SslHandshakeFailedError,
                                                 .systemDescription = QStringLiteral("The certificate has expired")})),
         U::untrustedCertificate, false, false, false, false, false},
        {"certificate in a failed HTTPS handshake",
         make(BackendError(BackendError::Failure{.kind = Kind::certificateUntrusted,
                                                 .networkError = Net::SslHandshakeFailedError,
                                                 .systemDescription = QStringLiteral("SSL handshake failed")})),
         U::untrustedCertificate, false, false, false, false, false},
        {"no TLS on a TLS port, closed", make(BackendError(BackendError::Failure{.kind = Kind::notTls,
                                                                               .socketError = Socket::RemoteHostClosedError})),
         std::nullopt, false, false, false, false, false},
        {"http cancelled", make(BackendError::network(Net::OperationCanceledError, QStringLiteral("Operation canceled"))),
         std::nullopt, true, true, false, false, false},
        {"http host not found", make(BackendError::network(Net::HostNotFoundError, QStringLiteral("Host x not found"))),
         U::unknownHost, true, true, false, true, false},
        {"http 404 code", make(BackendError::network(Net::ContentNotFoundError, QStringLiteral("Error transferring - server replied: timeout"))),
         std::nullopt, false, false, false, false, false},
        {"NO with rate limit", make(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Account exceeded command or bandwidth limits"))),
         std::nullopt, false, true, false, false, false},
        {"NO too many connections",
         make(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Too many simultaneous connections"))),
         std::nullopt, true, true, false, false, false},
        {"NO already logged in", make(BackendError::commandFailed(QStringLiteral("BAD"), QStringLiteral("Already logged in"))),
         std::nullopt, true, true, false, false, false},
        {"not connected", make(BackendError::simple(Kind::notConnected)), std::nullopt, true, true, false, false, false},
        {"SMTP auth 535", make(BackendError::smtp(Kind::smtpSignInRefused, 535, QStringLiteral("5.7.8"), QStringLiteral("Username and Password not accepted"))),
         std::nullopt, false, false, true, false, false},
        {"SMTP 452 temporary", make(BackendError::smtp(Kind::smtpMessageRefused, 452, QStringLiteral("4.3.1"), QStringLiteral("Insufficient system storage"))),
         std::nullopt, false, false, false, false, false},
        {"text refused", make(TextError("connect failed: Connection refused (errno: 61)")), U::refused, false, false,
         false, false, false},
        {"text DNS", make(TextError("DNS error: UnknownHost")), U::unknownHost, true, true, false, true, false},
        {"text no route", make(TextError("No route to host")), U::offline, true, true, false, true, false},
        // The IMAP library's words for a server that hung up, beside a connection lost on the way.
        {"text server closed", make(TextError("The server closed the connection: The remote host closed the connection")),
         U::closedConnection, true, true, false, false, false},
        {"text connection lost", make(TextError("The network connection was lost")), U::offline, true, true, false,
         true, false},
        {"text login failed", make(TextError("Login failed: no([AUTHENTICATIONFAILED] Invalid credentials)")),
         std::nullopt, false, false, true, false, true},
    };
    // The factory is called inside the loop, so each row gets an error of its own, and the trace
    // names the row when a check fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = c.error();
        // Called without the second argument. The table then expects offline for a lost
        // connection, the same answer as for false in the next test.
        EXPECT_EQ(unreachableReason(*e), c.unreachable);
        EXPECT_EQ(isNetworkError(*e), c.network);
        EXPECT_EQ(isPassingTrouble(*e), c.passing);
        EXPECT_EQ(isPermanentFailure(*e), c.permanent);
        EXPECT_EQ(isOfflineError(*e), c.offline);
        EXPECT_EQ(isSignInRefusal(*e), c.signInRefusal);
        // Whatever the class of the error, there must be some text to show.
        EXPECT_FALSE(describeMailError(*e).isEmpty());
    }
}

// The words "connection was lost" don't say which side is at fault, so the caller passes in
// whether the machine is online.
TEST(MailErrorClassification, ALostConnectionIsTheServersDoingUnlessTheMachinesNetworkIsDown)
{
    struct Case {
        const char *text;
        bool online;
        std::optional<U> reason;
    };
    // Only the bare "lost" text turns on the flag: online gives closedConnection, offline gives
    // offline. Added words such as "not connected" or the server's BYE don't change that. Text
    // that names a cause stands whatever the flag says, so a refusal stays refused and a time-out
    // stays noAnswer. "LIST refused" is a command turned down, not a connection, and gives no
    // reason.
    const Case cases[] = {
        {"The network connection was lost", true, U::closedConnection},
        {"The network connection was lost", false, U::offline},
        {"The network connection was lost: the server said BYE: shutting down", true, U::closedConnection},
        {"The network connection was lost (not connected)", true, U::closedConnection},
        // The operating system's own words stand, whatever the watcher thinks.
        {"The network connection was lost (Network is down)", true, U::offline},
        {"Network is unreachable: no route", true, U::offline},
        {"The server closed the connection: remote host closed", false, U::closedConnection},
        {"Connection refused (127.0.0.1)", true, U::refused},
        {"Connect timeout (127.0.0.1)", false, U::noAnswer},
        {"LIST refused", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.online ? " online" : " offline"));
        // A standard exception carries nothing but text, so the answer has to come from the words
        // and the flag.
        const std::runtime_error error(c.text);
        EXPECT_EQ(unreachableReason(error, c.online), c.reason);
    }
}

// Getting this wrong costs something either way: a temporary failure taken as permanent ends the
// retries, and a permanent one taken as temporary is tried without end.
TEST(MailErrorClassification, PermanentSendTextMatchesCodesOnlyAsCodes)
{
    struct Case {
        const char *text;
        bool permanent;
    };
    // A three-digit code counts at the start of a line, followed by a space or a hyphen, and any
    // line may hold it: "250 ok" followed by a 552 line is permanent. An enhanced code must stand
    // alone, so 15.2.2 doesn't hold 5.2.2, yet a full stop after 5.2.2 does no harm. The first
    // digit isn't the whole story: "4.1.2 Recipient domain lookup failed" is permanent.
    const Case cases[] = {
        {"535 5.7.8 Authentication credentials invalid", true},
        {"535-5.7.8 Username and Password not accepted.\r\n535 5.7.8 Learn more", true},
        {"250 ok\r\n552 Message size exceeds fixed limit", true},
        {"553 sorry, that domain isn't in my list", true},
        // The code on a continuation line alone ("535-") is the reply's code.
        {"535-Go away", true},
        {"250-mx.example.com\r\n552-Too big", true},
        {"250-PIPELINING\r\n250-SIZE 5535000\r\n250 HELP", false},
        {"550 5.1.1 <nobody@x.org>: Recipient address rejected", true},
        {"550 Requested action not taken: 5.1.10 RESOLVER.ADR.RecipientNotFound", true},
        {"550 5.2.2 mailbox full", true},
        {"554 5.3.4 Message too big for system", true},
        // Numbers that merely contain the codes are no verdict.
        {"451 4.7.1 Try again; 5535 messages queued", false},
        {"421 Service busy, message 1552 deferred", false},
        {"451 Temporary failure for user 535@x.org", false},
        {"451 Queue id 5.1.12 deferred", false},
        {"451 Please retry version 15.2.2", false},
        {"452 4.2.2 quota near, try later", false},
        {"4.1.2 Recipient domain lookup failed", true},
        {"Your message was 5.2.2.", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPermanentSendText(QString::fromUtf8(c.text)), c.permanent) << c.text;
}

TEST(MailErrorClassification, ServerReasonText)
{
    // The wrapper no(...) or bad(...) goes if it is in lower case, then a leading code in square
    // brackets. Just the wrapper's own closing parenthesis is removed, so "Invalid credentials
    // (Failure)" keeps its last one. Text that is empty from the start or after this becomes "no
    // reason given". A bracket that isn't closed is no code, and the text stays whole.
    const std::pair<const char *, const char *> cases[] = {
        {"no([AUTHENTICATIONFAILED] Invalid credentials (Failure))", "Invalid credentials (Failure)"},
        {"  bad(Unknown command)  ", "Unknown command"},
        {"NO(upper case stays)", "NO(upper case stays)"},
        {"[ALERT] Please log in via your web browser", "Please log in via your web browser"},
        {"", "no reason given"},
        {"no([UNAVAILABLE])", "no reason given"},
        {"[ALERT no closing bracket", "[ALERT no closing bracket"},
    };
    // The pair is bound by reference; in is the raw text and out the reason expected from it.
    for (const auto &[in, out] : cases)
        EXPECT_EQ(serverReasonText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(MailErrorClassification, LoginFailureText)
{
    // This error is already in the model's own form, so no text is taken from it, although it is a
    // sign-in refusal.
    EXPECT_FALSE(loginFailureText(MailServiceError::signInRefused(QStringLiteral("x"))));
    // The reason comes back without its bracketed code.
    EXPECT_EQ(loginFailureText(BackendError::simple(Kind::authenticationFailed, QStringLiteral("[AUTHENTICATIONFAILED] Bad token"))),
              QStringLiteral("Bad token"));
    // Nothing is left inside no(), but the failure must still be recognized. The result is the
    // stock reason and not an empty optional, which would mean that this was no login failure.
    EXPECT_EQ(loginFailureText(TextError("Authentication failed: no()")), QStringLiteral("no reason given"));
    // The words have to open the text. Here they stand inside another message, so they don't
    // count.
    EXPECT_FALSE(loginFailureText(TextError("Server said: Login failed: x")));
}

TEST(MailErrorClassification, Describe)
{
    EXPECT_EQ(describeMailError(MailServiceError::timedOut()),
              QStringLiteral("The server did not answer. Check the server name and port."));
    // The two time-outs are different types but mean the same to the user, so the operation name
    // folders() must not show.
    EXPECT_EQ(describeMailError(TimeoutError(QStringLiteral("folders()"))), describeMailError(MailServiceError::timedOut()));
    // The fixed sentence is followed by the server's reason, again without the code.
    EXPECT_EQ(describeMailError(BackendError::simple(Kind::loginFailed, QStringLiteral("[AUTHENTICATIONFAILED] Nope"))),
              QStringLiteral("The server refused the username or password: Nope"));
    // Just the opening of these longer sentences is compared, so the advice after it can change
    // without touching the test.
    EXPECT_TRUE(describeMailError(BackendError::simple(Kind::oversizeAnswer)).startsWith(QStringLiteral("The server's answer was longer")));
    EXPECT_TRUE(describeMailError(BackendError::simple(Kind::notTls)).startsWith(QStringLiteral("The server didn't answer with a secure connection")));
    // OpenSSL's constant name, in capitals with underscores, has to lead to the same sentence as
    // the typed failure above.
    EXPECT_TRUE(describeMailError(TextError("SSL routines::WRONG_VERSION_NUMBER")).startsWith(QStringLiteral("The server didn't answer with a secure")));
    // No fixed sentence exists for this case, so the system's description is shown as it is.
    EXPECT_EQ(describeMailError(BackendError::socket(Socket::RemoteHostClosedError, QStringLiteral("The remote host closed the connection"))),
              QStringLiteral("The remote host closed the connection"));
    EXPECT_EQ(describeMailError(AccountAlreadyAdded(QStringLiteral("a@x.org"), QStringLiteral("Work"))),
              QStringLiteral("a@x.org is already in Quillbox, as Work."));
    // Unknown text passes through unchanged; the user sees at least what the library said.
    EXPECT_EQ(describeMailError(TextError("odd failure")), QStringLiteral("odd failure"));
    // A back-end error's own sentence is the general wording.
    const BackendError login = BackendError::simple(Kind::loginFailed, QStringLiteral("Nope"));
    // Both ways to the wording must agree, or the same failure would read differently depending on
    // who shows it.
    EXPECT_EQ(login.userMessage(), describeMailError(login));
}

// The words our IMAP library and OpenSSL use for conditions the rules know by
// other words; they must get the same answers before any reader is registered.
TEST(MailErrorClassification, LibraryAndOpenSslWording)
{
    // The handshake got an answer that wasn't TLS, which points to a wrong port or security
    // setting. Trying again won't help, so this must not be filed with the passing handshake
    // failures.
    const QString wrongVersion =
        QStringLiteral("Error during SSL handshake: error:0A00010B:SSL routines::wrong version number");
    const QString secureSentence = QStringLiteral("The server didn't answer with a secure connection");

    // A TLS port that answers in plain text: the setting sentence, shown (not passing trouble).
    const TextError plainText(wrongVersion.toUtf8().constData());
    EXPECT_TRUE(describeMailError(plainText).startsWith(secureSentence));
    EXPECT_FALSE(isPassingTrouble(plainText));
    // The same text behind a socket code. SslHandshakeFailedError alone would make this a network
    // error, so the wording has to be looked at before the code, as the three checks below show.
    const BackendError typed = BackendError::socket(Socket::SslHandshakeFailedError, wrongVersion);
    EXPECT_TRUE(describeMailError(typed).startsWith(secureSentence));
    EXPECT_FALSE(isNetworkError(typed));
    EXPECT_FALSE(isPassingTrouble(typed));
    // Other handshake failures stay passing trouble.
    EXPECT_TRUE(isNetworkError(BackendError::socket(Socket::SslHandshakeFailedError, QStringLiteral("Handshake failed"))));
    // An OpenSSL error with another cause is still a network error, so the mere mention of SSL
    // routines isn't enough.
    EXPECT_TRUE(isNetworkError(TextError("Error while reading: error:0A000066:SSL routines::unexpected record")));

    // A login reason and a sign-in refusal are separate columns, since a failed login can have a
    // reason without being a verdict on the password.
    struct Case {
        const char *text;
        std::optional<QString> loginReason;
        bool signInRefusal;
        bool permanent;
        bool decoder;
    };
    // "LOGIN refused:" and "AUTHENTICATE refused:" both introduce a reason. With
    // [AUTHENTICATIONFAILED] it is a permanent refusal; with [UNAVAILABLE] the reason is still
    // given, but both flags stay false. The SELECT row also says refused, yet it concerns a
    // mailbox and not a login.
    const Case cases[] = {
        {"LOGIN refused: [AUTHENTICATIONFAILED] Authentication failed.", QStringLiteral("Authentication failed."), true,
         true, false},
        {"AUTHENTICATE refused: [AUTHENTICATIONFAILED] Invalid token", QStringLiteral("Invalid token"), true, true, false},
        {"LOGIN refused: [UNAVAILABLE] Temporary authentication failure",
         QStringLiteral("Temporary authentication failure"), false, false, false},
        {"ImapDecodingError: unexpected token at 12", std::nullopt, false, false, true},
        {"SELECT failed: NO refused", std::nullopt, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const TextError e(c.text);
        EXPECT_EQ(loginFailureText(e), c.loginReason);
        EXPECT_EQ(isSignInRefusal(e), c.signInRefusal);
        EXPECT_EQ(isPermanentFailure(e), c.permanent);
        EXPECT_EQ(isIMAPDecoderError(e), c.decoder);
    }
    // An answer that is too long is told apart from one that can't be decoded, though both library
    // names start alike.
    EXPECT_TRUE(describeMailError(TextError("ImapResponseTooLargeError: answer over 1000 bytes"))
                    .startsWith(QStringLiteral("The server's answer was longer")));
}

TEST(MailErrorClassification, MailboxTextRules)
{
    // [THROTTLED] outweighs the words after it. Taking the mailbox for missing here could make a
    // caller give up a folder that is still there.
    EXPECT_FALSE(isMissingMailbox(TextError("NO [THROTTLED] Mailbox does not exist")));
    // Servers word this in many ways. These rows cover other letter case, "doesn't exist" with the
    // name after it, and the name in quotes before it. "Over quota" shows that a plain NO is not
    // enough.
    EXPECT_TRUE(isMissingMailbox(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Unknown Mailbox: Foo"), QStringLiteral("NONEXISTENT"))));
    EXPECT_TRUE(isMissingMailbox(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("mailbox doesn't exist: Foo"))));
    EXPECT_TRUE(isMissingMailbox(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("\"Archive\" doesn't exist."))));
    EXPECT_FALSE(isMissingMailbox(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Over quota"))));
    // The code may arrive parsed into its own field or still inside the text, where its letter
    // case doesn't matter.
    EXPECT_TRUE(isTryCreate(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Mailbox missing"), QStringLiteral("TRYCREATE"))));
    EXPECT_TRUE(isTryCreate(TextError("no([trycreate] no such mailbox)")));
    EXPECT_FALSE(isTryCreate(MailServiceError::messageNotFound()));
    EXPECT_TRUE(isIMAPDecoderError(BackendError::simple(Kind::undecodableAnswer)));
    // An oversize answer was cut off for its length and says nothing about whether the decoder
    // could read it.
    EXPECT_FALSE(isIMAPDecoderError(BackendError::simple(Kind::oversizeAnswer)));
    EXPECT_TRUE(isAuthenticatedButNotConnected(TextError("Authenticated but not connected")));
    // The code inside the text doesn't get in the way of the words after it.
    EXPECT_TRUE(isTooManyConnections(BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("[LIMIT] Too many connections"))));
    EXPECT_TRUE(isRateLimited(TextError("Rate limit hit")));
    EXPECT_TRUE(isMissingRecipientText(QStringLiteral("Please correct the recipient")));
}

TEST(MailServiceErrorText, Sentences)
{
    // An incoming server is named by its host alone, while the outgoing one below is introduced as
    // such. An account can have both, and the user has to know which setting to look at.
    EXPECT_EQ(MailServiceError::unreachable(QStringLiteral("imap.x.org"), 993, U::refused).description(),
              QStringLiteral("imap.x.org refused the connection on port 993."));
    EXPECT_EQ(MailServiceError::outgoingUnreachable(QStringLiteral("smtp.x.org"), 465, U::offline).description(),
              QStringLiteral("The outgoing server smtp.x.org could not be reached: this computer seems to be offline."));
    // This sentence has no port: the host was reached and it was the sign-in that got no answer.
    EXPECT_EQ(MailServiceError::unreachable(QStringLiteral("h"), 1, U::noSignInAnswer).description(),
              QStringLiteral("h did not answer the sign-in in time."));
    EXPECT_EQ(MailServiceError::unreachable(QStringLiteral("h"), 993, U::closedConnection).description(),
              QStringLiteral("h closed the connection on port 993."));
    // The server's text may hold a placeholder of its own, which must come out unchanged.
    EXPECT_EQ(MailServiceError::sendFailed(QStringLiteral("%@ odd")).description(), QStringLiteral("The message was not sent: %@ odd"));
    // A value holding a placeholder never takes the next value.
    EXPECT_EQ(AccountAlreadyAdded(QStringLiteral("a%@b@x.org"), QStringLiteral("Work %1")).userMessage(),
              QStringLiteral("a%@b@x.org is already in Quillbox, as Work %1."));

    // The throttled sentence names the time of day only.
    const Date until = Date::fromDateTime(QDateTime(QDate(2030, 5, 17), QTime(14, 5), QTimeZone::systemTimeZone()));
    // The time is built in the system's zone because the sentence gives the local time of day. At
    // 14:05 neither 2030 nor 17 can come from the time itself, so finding one of them would mean
    // that the date had slipped in.
    const QString sentence = MailServiceError::throttled(QStringLiteral("imap.x.org"), until).description();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("imap.x.org is limiting this account for now")));
    EXPECT_TRUE(sentence.contains(text::shortTime(QLocale(), QTime(14, 5))));
    EXPECT_FALSE(sentence.contains(QStringLiteral("2030")));
    EXPECT_FALSE(sentence.contains(QStringLiteral("17")));

    EXPECT_EQ(MailServiceError::timedOut(), MailServiceError::timedOut());
    // The detail is part of equality, not just the kind of error.
    EXPECT_FALSE(MailServiceError::signInRefused(QStringLiteral("a")) == MailServiceError::signInRefused(QStringLiteral("b")));
    // Host, port and reason are the same, so it is the side, incoming or outgoing, that tells them
    // apart.
    EXPECT_FALSE(MailServiceError::unreachable(QStringLiteral("h"), 1, U::refused) ==
                 MailServiceError::outgoingUnreachable(QStringLiteral("h"), 1, U::refused));
}

} // namespace

namespace {

// Stands for a library below the model with error types of its own.
struct LibraryCommandFailed : Error {
    // The base class is initialized before the members, so it reads the text parameter while that
    // is still whole; the member then takes it by move. In the initializer list the names inside
    // the parentheses are the parameters, not the members.
    LibraryCommandFailed(QString code, QString text)
        : Error(QStringLiteral("The server refused the command."), QStringLiteral("SELECT failed: NO ") + text),
          code(std::move(code)), text(std::move(text))
    {
    }
    QString code;
    QString text;
};

// Can be called from any number of tests: a local static is initialized once, on the first call,
// so the reader isn't registered again.
void registerLibraryReader()
{
    static const bool registered = [] {
        registerBackendFailureReader([](const std::exception &e) -> std::optional<BackendError::Failure> {
            // A cast of a pointer gives null for any other type instead of throwing. The empty
            // result then tells the rules that this reader has nothing to say about the error.
            const auto *lib = dynamic_cast<const LibraryCommandFailed *>(&e);
            if (!lib)
                return std::nullopt;
            // Hands over the raw parts, status, code and text, and leaves the sorting to the
            // rules. The library's own sentence is not passed on.
            BackendError::Failure f;
            f.kind = Kind::commandFailed;
            f.status = QStringLiteral("NO");
            f.responseCode = lib->code;
            f.serverText = lib->text;
            return f;
        });
        // The value itself means nothing; it gives the static something to hold, and the cast to
        // void below keeps the compiler from calling it unused.
        return true;
    }();
    (void)registered;
}

TEST(MailErrorClassification, RegisteredLibraryErrors)
{
    // Has to come first, since without the reader the error is just an unknown exception with the
    // library's text.
    registerLibraryReader();
    const LibraryCommandFailed missing(QStringLiteral("NONEXISTENT"), QStringLiteral("Unknown mailbox"));
    EXPECT_TRUE(isMissingMailbox(missing));
    // The parts are put together as status, code in brackets and text: NO, NONEXISTENT and
    // "Unknown mailbox" give this form. It is the same shape that the text rules take apart again.
    EXPECT_EQ(errorText(missing), QStringLiteral("no([NONEXISTENT] Unknown mailbox)"));
    // A back-end error is worded by the rules, not by the library's own sentence.
    EXPECT_EQ(describeMailError(missing), QStringLiteral("no([NONEXISTENT] Unknown mailbox)"));
    // The code UNAVAILABLE makes this passing trouble, just as it does inside plain text.
    const LibraryCommandFailed busy(QStringLiteral("UNAVAILABLE"), QStringLiteral("Server busy"));
    EXPECT_TRUE(isPassingTrouble(busy));
    EXPECT_FALSE(isPermanentFailure(busy));
    // The words alone speak of a missing folder; the code is what says it may be created.
    const LibraryCommandFailed tryCreate(QStringLiteral("TRYCREATE"), QStringLiteral("No such folder"));
    EXPECT_TRUE(isTryCreate(tryCreate));
    // Other errors are not touched by the reader.
    EXPECT_FALSE(isMissingMailbox(DecodingError(QStringLiteral("x"))));
}

} // namespace
