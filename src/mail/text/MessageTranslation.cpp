/*
 * Drives one message through translation, with each stage posted or called back rather than run in
 * one go. translate() opens a run, readOriginals() collects the texts and detects their language,
 * setConfiguration() asks the engine for a session, and run() sends the pieces and applies the
 * answers. The body is reached only through the three installed callbacks, so plain text and web
 * pages share this path, and one of the connect functions has to come before translate(). The run
 * number and the phase together decide whether a late callback still counts.
 */
#include "mail/text/MessageTranslation.h"

#include "mail/text/PlainTextBody.h"
#include "mail/text/TranslationLanguages.h"
#include "mail/text/TranslationSegments.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/base/TextScan.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <unicode/uchar.h>

namespace qb {

namespace {

constexpr qsizetype kDetectionCharacters = 4000;

// Steps by code point, so a letter stored as two UTF-16 units is tested whole and not as two
// surrogates.
bool anyLetter(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); i += textscan::codePointLength(s, i))
        if (u_hasBinaryProperty(UChar32(textscan::codePointAt(s, i)), UCHAR_ALPHABETIC))
            return true;
    return false;
}

QString nameOf(const Language &l) { return TranslationLanguages::name(l); }

} // namespace

MessageTranslation::MessageTranslation(TranslationEngine &engine, const LanguageRecognizer &recognizer, QObject *parent)
    : QObject(parent), m_engine(engine), m_recognizer(recognizer)
{
}

MessageTranslation::MessageTranslation(const TranslationServices &services, QObject *parent)
    : QObject(parent)
    , m_noEngine(services.engine ? nullptr : std::make_unique<UnavailableTranslationEngine>())
    , m_ownRecognizer(services.recognizer ? nullptr : std::make_unique<Cld2LanguageRecognizer>())
    , m_engine(services.engine ? *services.engine : *m_noEngine)
    , m_recognizer(services.recognizer ? *services.recognizer : *m_ownRecognizer)
    , m_languages(services.languages)
{
}

MessageTranslation::~MessageTranslation()
{
    // The engine's work for a run nobody will see ends with it.
    cancelBatch();
}

void MessageTranslation::cancelBatch()
{
    if (m_batch)
        m_batch->cancel();
}

// Both fields are set before the signal, so a slot never sees a new state with the old language.
void MessageTranslation::setSource(SourceState state, const std::optional<Language> &source)
{
    if (state == m_sourceState && source == m_source)
        return;
    m_sourceState = state;
    m_source = source;
    emit sourceChanged();
}

void MessageTranslation::detectSource()
{
    // Collecting makes a page remember its present texts as the originals, so it must not happen
    // while a translation is shown or a run is working.
    if (m_sourceState != SourceState::unknown || !m_collect || m_phase.kind != Phase::original)
        return;
    QPointer<MessageTranslation> self(this);
    // The generation tells whether another body was connected while the texts were on their way;
    // an answer for the old body is then dropped.
    const qint64 body = m_bodyGeneration;
    m_collect([self, body](QStringList texts) {
        // A page still loading has nothing to read yet: asked again later.
        if (!self || self->m_bodyGeneration != body || self->m_sourceState != SourceState::unknown || texts.isEmpty())
            return;
        const auto source = self->detectLanguage(texts);
        self->setSource(source ? SourceState::recognized : SourceState::unrecognized, source);
    });
}

bool MessageTranslation::reaches(const Language &target) const
{
    if (m_sourceState != SourceState::recognized || !m_source)
        return true;
    return m_engine.reaches(*m_source, target);
}

void MessageTranslation::setPhase(const Phase &p)
{
    if (p == m_phase)
        return;
    m_phase = p;
    emit phaseChanged();
}

void MessageTranslation::setProgress(const std::optional<Progress> &p)
{
    if (p == m_progress)
        return;
    m_progress = p;
    emit progressChanged();
}

void MessageTranslation::setPlainText(const std::optional<QString> &t)
{
    if (t == m_plainText)
        return;
    m_plainText = t;
    emit plainTextChanged();
}

// An equal configuration starts nothing, so a repeated request for the same languages depends on
// the invalidate() in readOriginals() to count as a change.
void MessageTranslation::setConfiguration(const TranslationConfiguration &c)
{
    if (m_configuration == c)
        return;
    m_configuration = c;
    emit configurationChanged();
    // A new or invalidated configuration brings a new session.
    QTimer::singleShot(0, this, [this, c] {
        // Of several changes made before the timer fires, only the one still stored opens a
        // session.
        if (m_configuration == c)
            run(m_engine.session(c));
    });
}

void MessageTranslation::connectCallbacks(Collect collect, Apply apply, Restore restore)
{
    m_collect = std::move(collect);
    m_apply = std::move(apply);
    m_restore = std::move(restore);
    // Another body: its language is found again when asked.
    ++m_bodyGeneration;
    // While a translation is working, shown or failed, the known source language stays; only a
    // body showing its original starts again from unknown.
    if (m_phase.kind == Phase::original)
        setSource(SourceState::unknown, std::nullopt);
}

// Collecting and applying both split the same captured body, so text i always belongs to block i
// and quote depths survive. For "Hi\n> Yes" the texts are "Hi" and "Yes"; applying "Salut" and
// "Oui" sets the plain text to "Salut\n> Oui".
void MessageTranslation::connectText(const QString &body)
{
    QPointer<MessageTranslation> self(this);
    connectCallbacks(
        [body](std::function<void(QStringList)> done) {
            QStringList texts;
            for (const auto &block : PlainTextBody::blocks(body))
                texts.append(block.text);
            done(texts);
        },
        [self, body](const QStringList &texts) {
            auto blocks = PlainTextBody::blocks(body);
            for (qsizetype i = 0; i < blocks.size() && i < texts.size(); ++i)
                blocks[i].text = texts[i];
            if (self)
                self->setPlainText(PlainTextBody::quotedText(blocks));
        },
        [self] {
            if (self)
                self->setPlainText(std::nullopt);
        });
}

void MessageTranslation::connectPage(ScriptPage *page)
{
    QPointer<ScriptPage> weak(page);
    connectCallbacks(
        [weak](std::function<void(QStringList)> done) {
            // The page may be gone by now, but done() must still be called, because a run goes on
            // only from there.
            if (!weak) {
                done({});
                return;
            }
            weak->evaluate(pageCall(QStringLiteral("collect()")),
                           [done](const QVariant &result, bool ok) {
                               QStringList texts;
                               // The script's array can arrive as either list type. A null result,
                               // from a page without the translation object, matches neither and
                               // leaves the texts empty.
                               if (ok && result.typeId() == QMetaType::QVariantList) {
                                   for (const auto &v : result.toList()) {
                                       // Texts are matched to page nodes by position. Skipping one
                                       // odd entry would shift all that follow, so the whole list
                                       // is given up instead.
                                       if (v.typeId() != QMetaType::QString) {
                                           texts.clear();
                                           break;
                                       }
                                       texts.append(v.toString());
                                   }
                               } else if (ok && result.typeId() == QMetaType::QStringList) {
                                   texts = result.toStringList();
                               }
                               done(texts);
                           });
        },
        [weak](const QStringList &texts) {
            if (!weak)
                return;
            // JSON supplies the quoting and escaping that makes the texts a valid script literal:
            // the single text a"b is sent as apply(["a\"b"]).
            const QByteArray json = QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
            weak->evaluate(pageCall(QStringLiteral("apply(") + QString::fromUtf8(json) + u')'),
                           [](const QVariant &, bool) {});
        },
        [weak] {
            if (weak)
                weak->evaluate(pageCall(QStringLiteral("restore()")),
                               [](const QVariant &, bool) {});
        });
}

void MessageTranslation::translate(const Language &target)
{
    // The originals must be back in the body before it is read again, or the last translation
    // would be collected as the source text.
    if (m_phase.kind == Phase::translated)
        showOriginal();
    cancelBatch();
    m_language = target;
    // The number goes by value into each later step. If translate() is called twice in a row, the
    // first run's texts arrive with an old number and are ignored.
    const qint64 run = ++m_runID;
    setPhase(Phase{Phase::working, {}, {}});
    setProgress(std::nullopt);
    qCInfo(lcMail).noquote() << "translation: asked for" << target.minimalIdentifier();
    QTimer::singleShot(0, this, [this, run, target] { readOriginals(run, target); });
}

void MessageTranslation::readOriginals(qint64 run, const Language &target)
{
    if (!m_collect) {
        qCWarning(lcMail) << "translation: nothing attached to read the words from";
        return;
    }
    QPointer<MessageTranslation> self(this);
    m_collect([self, run, target](QStringList texts) {
        if (!self || self->m_runID != run || self->m_phase.kind != Phase::working)
            return;
        self->m_originals = texts;
        const auto source = self->detectLanguage(texts);
        self->setSource(source ? SourceState::recognized : SourceState::unrecognized, source);
        qCInfo(lcMail).noquote() << QStringLiteral("translation: %1 pieces, source %2")
                                        .arg(texts.size())
                                        .arg(source ? source->minimalIdentifier() : QStringLiteral("unknown"));
        // Ends the run before the configuration changes, so no session is requested for a message
        // already in the target language.
        if (source && TranslationLanguages::sameCodeAndScript(*source, target)) {
            self->setPhase(Phase::makeFailed(
                QCoreApplication::translate("Localizable", "The message is in %1 already.").arg(nameOf(target))));
            return;
        }
        // Starts from the stored configuration where there is one, so that invalidate() builds on
        // what the last run left.
        TranslationConfiguration configuration =
            self->m_configuration.value_or(TranslationConfiguration{source, target, 0});
        configuration.source = source;
        configuration.target = target;
        configuration.invalidate();
        self->setConfiguration(configuration);
    });
}

// Works on a joined sample, so many short pieces count together. Text such as "12:30 - 14:00" has
// no letter and never reaches the recogniser; a probability of exactly 0.6 is accepted, 0.59 is
// not.
std::optional<Language> MessageTranslation::detectLanguage(const QStringList &texts) const
{
    const QString kept = textscan::graphemePrefix(texts.join(u'\n'), kDetectionCharacters);
    if (!anyLetter(kept))
        return std::nullopt;
    const auto hypothesis = m_recognizer.dominantLanguage(kept);
    if (!hypothesis || hypothesis->probability < 0.6)
        return std::nullopt;
    return hypothesis->language;
}

// Called from the timer in setConfiguration(), by which time the user may have gone back to the
// original; the cleared language or changed phase then stops it here.
void MessageTranslation::run(std::shared_ptr<TranslationSession> session)
{
    if (!m_language || !m_apply || m_phase.kind != Phase::working || !session) {
        qCInfo(lcMail) << "translation: the session came with nothing to do";
        return;
    }
    // Copies for the handlers below: the answers of this batch go to the body and originals it was
    // started with, even if the members are replaced meanwhile.
    const Language target = *m_language;
    const Apply apply = m_apply;
    const QStringList originals = m_originals;
    const qint64 run = m_runID;

    const auto pieces = TranslationSegments::items(originals);
    qCInfo(lcMail).noquote() << QStringLiteral("translation: session up, %1 pieces to translate").arg(pieces.size());
    if (pieces.isEmpty()) {
        setPhase(Phase::makeFailed(QCoreApplication::translate("Localizable", "Nothing to translate in this message.")));
        return;
    }
    const qint64 total = pieces.size();
    setProgress(Progress{0, total});
    // Shared, because the watchdog and the signal handlers use these after this function has
    // returned.
    auto counter = std::make_shared<qint64>(0);
    auto answers = std::make_shared<QHash<qint64, QString>>();
    // The first of two limits. The second starts at the first answer, not at the start of the run,
    // so with the default values a run can last up to 45 + 240 = 285 seconds.
    startWatchdog(run, firstPieceTimeout, [counter] { return *counter > 0; });

    QList<TranslationRequest> requests;
    // The index travels as the request's identifier and comes back as the key in answers, so the
    // order of the answers doesn't matter.
    for (const auto &piece : pieces)
        requests.append(TranslationRequest{piece.text, QString::number(piece.index)});
    auto batch = session->translate(requests);
    // The member keeps the batch alive. The handlers capture only the raw pointer, since a shared
    // one inside the batch's own connections would keep it from ever being freed.
    m_batch = batch;
    TranslationBatch *raw = batch.get();
    auto current = [this, run] { return m_runID == run && m_phase.kind == Phase::working; };

    connect(raw, &TranslationBatch::answered, this, [=, this](const TranslationResponse &response) {
        if (!current()) {
            disconnect(raw, nullptr, this, nullptr);
            return;
        }
        if (response.clientIdentifier) {
            bool ok = false;
            const qint64 index = response.clientIdentifier->toLongLong(&ok);
            if (ok)
                answers->insert(index, response.targetText);
        }
        // An answer without a usable number still counts as progress, though its text isn't
        // stored.
        ++*counter;
        if (*counter == 1) {
            qCInfo(lcMail) << "translation: first piece back";
            startWatchdog(run, wholeTimeout, [] { return false; });
        }
        setProgress(Progress{*counter, total});
        // With applyEvery at 6 and 14 pieces, partial results are shown after 6 and 12, and the
        // finished handler applies the rest. Zero turns partial results off, and testing it first
        // keeps the remainder from dividing by zero.
        if (applyEvery != 0 && *counter % applyEvery == 0)
            apply(TranslationSegments::merged(originals, *answers));
    });
    connect(raw, &TranslationBatch::finished, this, [=, this] {
        if (!current())
            return;
        // Stopped before the final apply, so the time limit can't undo a run that has finished.
        cancelWatchdog();
        apply(TranslationSegments::merged(originals, *answers));
        setProgress(std::nullopt);
        setPhase(Phase::makeTranslated(target));
        qCInfo(lcMail).noquote() << QStringLiteral("translation: done, %1 pieces").arg(*counter);
    });
    connect(raw, &TranslationBatch::failed, this, [=, this](const QString &description) {
        if (!current())
            return;
        cancelWatchdog();
        setProgress(std::nullopt);
        setPhase(Phase::makeFailed(description));
        qCWarning(lcMail).noquote() << "translation: failed:" << description;
    });
}

// Also called first by startWatchdog(), which keeps it to one watchdog at a time.
void MessageTranslation::cancelWatchdog()
{
    if (m_watchdog)
        m_watchdog->cancel();
    m_watchdog.reset();
}

void MessageTranslation::startWatchdog(qint64 run, std::chrono::milliseconds timeout, std::function<bool()> isSatisfied)
{
    cancelWatchdog();
    QPointer<MessageTranslation> self(this);
    auto watch = [self, run, timeout, isSatisfied](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, timeout, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // Everything is checked again after the wait, since the run may have ended or its first
        // answer arrived just as the time ran out. The object is tested before its members are
        // read.
        if (token.isCancelled() || !self || self->m_runID != run || self->m_phase.kind != Phase::working
            || isSatisfied())
            co_return;
        self->giveUp(timeout);
    };
    m_watchdog = TaskHandle::spawn(std::move(watch));
}

// Runs inside the watchdog's own task, so it doesn't cancel the watchdog. The run number goes up
// before the batch is cancelled, so that signals sent during the cancelling are ignored. Restoring
// takes back partial results already shown.
void MessageTranslation::giveUp(std::chrono::milliseconds timeout)
{
    qCWarning(lcMail).noquote()
        << QStringLiteral("translation: given up after %1 s")
               .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    m_language.reset();
    ++m_runID;
    cancelBatch();
    if (m_restore)
        m_restore();
    setPlainText(std::nullopt);
    setProgress(std::nullopt);
    setPhase(Phase::makeFailed(
        QCoreApplication::translate("Localizable", "Translation didn't finish. Try again in a moment.")));
}

void MessageTranslation::showOriginal()
{
    // Clearing the language makes run() turn away a session that is still to come; the new run
    // number does the same for texts and answers.
    m_language.reset();
    ++m_runID;
    cancelWatchdog();
    cancelBatch();
    if (m_restore)
        m_restore();
    setPlainText(std::nullopt);
    setProgress(std::nullopt);
    setPhase(Phase{});
}

// Doesn't call the restore callback: the reloaded page already holds its own texts.
void MessageTranslation::pageDidLoad()
{
    if (m_phase.kind == Phase::translated)
        setPhase(Phase{});
}

// For "collect()" the inner function becomes "return t ? t.collect() : null". A "%1" within the
// message's texts stays as it is, because arg() doesn't scan what it inserts.
QString MessageTranslation::pageCall(const QString &call)
{
    return QStringLiteral("(function (t) { return t ? t.%1 : null; })(window[Symbol.for('quillbox.translate')])").arg(call);
}

// The page object keeps two lists matched by index, the text nodes and their first values, and
// both apply and restore write through them. Collecting takes the sender's own words first,
// without quotes or anything after a reply-history marker, and falls back to the whole body when
// that leaves nothing. A second injection returns early, so the lists survive it.
QString MessageTranslation::pageScript()
{
    return QStringLiteral(R"js((function () {
  // Kept under a symbol: a page's element named like a property of the
  // window (id or name) can't stand in for it or turn it off.
  var KEY = Symbol.for('quillbox.translate');
  if (window[KEY]) return;
  var nodes = [], originals = [];
  var SKIP = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TITLE: 1, TEXTAREA: 1 };
  var QUOTES = 'blockquote[type=cite],.gmail_quote,.gmail_extra,.moz-cite-prefix,.yahoo_quoted,.protonmail_quote';
  var HISTORY = '#divRplyFwdMsg,#x_divRplyFwdMsg,#appendonsend,#x_appendonsend,#mail-editor-reference-message-container,#messageReplySection,hr#stopSpelling';
  var LIMIT = 4000;
  function walk(ownOnly) {
    var found = [];
    var history = ownOnly ? document.body.querySelector(HISTORY) : null;
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    // The fold button is ours, not the mail's: the page's script holds it
    // where the mail can't reach, whatever the mail's own classes.
    var fold = window[Symbol.for('quillbox.fold')];
    var node;
    while ((node = walker.nextNode()) && found.length < LIMIT) {
      var parent = node.parentElement;
      if (!parent || SKIP[parent.tagName]) continue;
      if (!/\S/.test(node.nodeValue)) continue;
      if (fold && fold.contains(node)) continue;
      var style = window.getComputedStyle(parent);
      if (style.display === 'none' || style.visibility === 'hidden') continue;
      if (ownOnly) {
        if (parent.closest(QUOTES)) continue;
        if (history && (history.contains(node) ||
            (history.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING))) continue;
      }
      found.push(node);
    }
    return found;
  }
  window[KEY] = {
    collect: function () {
      nodes = []; originals = [];
      if (!document.body) return [];
      nodes = walk(true);
      if (nodes.length === 0) nodes = walk(false);
      originals = nodes.map(function (n) { return n.nodeValue; });
      return originals.slice();
    },
    apply: function (texts) {
      for (var i = 0; i < nodes.length && i < texts.length; i++)
        if (texts[i] !== null && texts[i] !== undefined) nodes[i].nodeValue = texts[i];
    },
    restore: function () {
      for (var i = 0; i < nodes.length; i++) nodes[i].nodeValue = originals[i];
    }
  };
})();)js");
}

} // namespace qb
