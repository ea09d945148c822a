/*
 * Holds the survey's questions, the person's answers and the body that is sent. Choices are known
 * by string ids: a view passes an id to Answers::toggle(), which turns it into an enum value
 * through the raw tables, and rawValue() turns it back for comparison and for sending.
 * Request::make() copies the answers into plain strings, dropping own words that no longer belong
 * to a chosen "Other", and json() writes them out. The ids in choices(), the raw tables and the
 * enums must therefore agree.
 */
#include "ui/onboarding/UserSurvey.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonValue>
#include <QTextBoundaryFinder>

namespace qb::UserSurvey {

namespace {

QString userSurveyTr(const char *text, const char *comment = nullptr)
{
    // These are free functions without a tr() of their own, so the translation context is named
    // here.
    return QCoreApplication::translate("UserSurvey", text, comment);
}

// Qt uses this comment in the lookup too, so both "Other" choices share it to find the same
// translation.
const char *const otherComment = "A survey choice that opens a field for the person's own words.";

template<typename E, size_t N>
std::optional<E> fromRaw(const QString &id, const char *const (&raws)[N])
{
    // The position in the table is the enum's number: "designer" is at 2 in roleRaws and gives
    // Role(2). An unknown id gives none.
    for (size_t i = 0; i < N; ++i)
        if (id == QLatin1String(raws[i]))
            return E(i);
    return std::nullopt;
}

// Each table must follow the order of its enum and have an entry for every value, since both
// directions go by position. The strings are also sent to the site, so renaming one changes the
// data.
const char *const roleRaws[] = {"founder", "developer", "designer", "manager", "freelancer", "sales", "student", "other"};
const char *const teamRaws[] = {"solo", "2_10", "11_50", "51_500", "500_plus"};
const char *const previousRaws[] = {"apple_mail", "gmail_web", "outlook", "spark", "superhuman", "mimestream", "other"};
const char *const reasonRaws[] = {"native", "accounts", "ai", "notch_codes", "privacy", "price", "old_app"};
const char *const sourceRaws[] = {"x", "friend", "article", "youtube", "search", "other"};

// Trimmed of white space and line breaks at both ends, cut to 80; none when empty or not wanted.
std::optional<QString> cleaned(const QString &text, bool wanted)
{
    if (!wanted)
        return std::nullopt;
    // Trimmed before cutting, so spaces in front don't use up the limit: three spaces and 80
    // letters keep all 80 letters.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return firstCharacters(trimmed, ownWordsLimit);
}

} // namespace

// The enum's number is used as an index without a range check, so a new value needs its table
// entry at the same time.
QString rawValue(Role v) { return QString::fromLatin1(roleRaws[int(v)]); }
QString rawValue(Team v) { return QString::fromLatin1(teamRaws[int(v)]); }
QString rawValue(PreviousApp v) { return QString::fromLatin1(previousRaws[int(v)]); }
QString rawValue(Reason v) { return QString::fromLatin1(reasonRaws[int(v)]); }
QString rawValue(Source v) { return QString::fromLatin1(sourceRaws[int(v)]); }

QString prompt(Question question)
{
    // There is no default label, which lets compilers warn when a new question has no case. The
    // empty return is for values outside the enum.
    switch (question) {
    case Question::role: return userSurveyTr("What describes you best?");
    case Question::team: return userSurveyTr("Where do you work?");
    case Question::previous: return userSurveyTr("Which mail app did you mainly use before Quillbox?");
    case Question::reasons: return userSurveyTr("Why did you switch?");
    case Question::source: return userSurveyTr("How did you find us?");
    }
    return {};
}

QList<Choice> choices(Question question)
{
    using H = HugeIcon;
    // The order here is the order of the pills. Each id must also stand in the raw table of its
    // question; otherwise a click on the pill could never select it.
    switch (question) {
    case Question::role:
        return {{"founder", userSurveyTr("Founder / indie maker"), H::rocket},
                {"developer", userSurveyTr("Developer"), H::sourceCode},
                {"designer", userSurveyTr("Designer / creator"), H::penTool},
                {"manager", userSurveyTr("Manager"), H::chartHistogram},
                {"freelancer", userSurveyTr("Freelancer / consultant"), H::work},
                {"sales", userSurveyTr("Sales / marketing"), H::megaphone},
                {"student", userSurveyTr("Student"), H::school},
                {"other", userSurveyTr("Other", otherComment), H::moreHorizontal}};
    case Question::team:
        return {{"solo", userSurveyTr("Just me"), H::person},
                {"2_10", QStringLiteral("2\u201310"), H::people},
                {"11_50", QStringLiteral("11\u201350"), H::company},
                {"51_500", QStringLiteral("51\u2013500"), H::city},
                {"500_plus", QStringLiteral("500+"), H::globe}};
    case Question::previous:
        // These choices have no icon, so their pills get none.
        return {{"apple_mail", QStringLiteral("Apple Mail"), std::nullopt},
                {"gmail_web", userSurveyTr("Gmail in the browser"), std::nullopt},
                {"outlook", QStringLiteral("Outlook"), std::nullopt},
                {"spark", QStringLiteral("Spark"), std::nullopt},
                {"superhuman", QStringLiteral("Superhuman"), std::nullopt},
                {"mimestream", QStringLiteral("Mimestream"), std::nullopt},
                {"other", userSurveyTr("Airmail / Canary / other"), std::nullopt}};
    case Question::reasons:
        return {{"native", userSurveyTr("Native and fast"), H::flash},
                {"accounts", userSurveyTr("All my accounts in one place"), H::inboxDownload},
                {"ai", userSurveyTr("AI replies"), H::aiSuggest},
                {"notch_codes", userSurveyTr("The top panel and sign-in codes"), H::lockPassword},
                {"privacy", userSurveyTr("Privacy / blocked trackers"), H::privacy},
                {"price", userSurveyTr("The price"), H::money},
                {"old_app", userSurveyTr("My old app got worse or pricier"), H::thumbsDown}};
    case Question::source:
        return {{"x", QStringLiteral("X"), H::xLogo},
                {"friend", userSurveyTr("A friend"), H::friend_},
                {"article", userSurveyTr("A blog or article"), H::news},
                {"youtube", QStringLiteral("YouTube"), H::youtube},
                {"search", userSurveyTr("Search", "A survey choice: found the app through a search engine."), H::search},
                {"other", userSurveyTr("Other", otherComment), H::moreHorizontal}};
    }
    return {};
}

// Counts characters as a reader sees them, not UTF-16 units, so an accent or a joined emoji isn't
// split. With limit 2, an "e" with a combining accent followed by "bc" has boundaries at 2 and 3,
// and the first three units are kept.
QString firstCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while (count < limit) {
        // A negative result means the text ended before the limit, empty text included, so it is
        // returned whole.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        at = next;
        ++count;
    }
    return text.left(at);
}

bool Answers::isSelected(const QString &id, Question question) const
{
    switch (question) {
    case Question::role: return role && rawValue(*role) == id;
    case Question::team: return team && rawValue(*team) == id;
    case Question::previous: return previous && rawValue(*previous) == id;
    case Question::source: return source && rawValue(*source) == id;
    case Question::reasons:
        for (const Reason r : reasons)
            if (rawValue(r) == id)
                return true;
        return false;
    }
    return false;
}

void Answers::toggle(const QString &id, Question question)
{
    // Read before anything changes. For the questions with one answer, a click on the chosen pill
    // empties the answer and a click on another replaces it.
    const bool selected = isSelected(id, question);
    switch (question) {
    case Question::role: role = selected ? std::nullopt : fromRaw<Role>(id, roleRaws); break;
    case Question::team: team = selected ? std::nullopt : fromRaw<Team>(id, teamRaws); break;
    case Question::previous: previous = selected ? std::nullopt : fromRaw<PreviousApp>(id, previousRaws); break;
    case Question::source: source = selected ? std::nullopt : fromRaw<Source>(id, sourceRaws); break;
    case Question::reasons:
        // An unknown id leaves the reasons as they are, while in the other questions it empties
        // the answer.
        if (const auto r = fromRaw<Reason>(id, reasonRaws))
            toggleReason(*r);
        break;
    }
}

void Answers::toggleReason(Reason reason)
{
    // At most two reasons are kept, oldest first. With native and ai chosen, price pushes out
    // native and leaves ai, price; choosing ai again instead just removes it.
    if (reasons.removeOne(reason))
        return;
    if (reasons.size() >= 2)
        reasons.removeFirst();
    reasons.append(reason);
}

std::optional<Answers::OtherField> Answers::otherField(Question question) const
{
    // An unset answer never equals "other", so no separate check is needed. Team and reasons have
    // no own-words field.
    if (question == Question::role && role == Role::other)
        return OtherField::roleOther;
    if (question == Question::previous && previous == PreviousApp::other)
        return OtherField::previousOther;
    if (question == Question::source && source == Source::other)
        return OtherField::sourceOther;
    return std::nullopt;
}

QString Answers::otherText(OtherField field) const
{
    switch (field) {
    case OtherField::roleOther: return roleOther;
    case OtherField::previousOther: return previousOther;
    case OtherField::sourceOther: return sourceOther;
    }
    return {};
}

void Answers::setOtherText(OtherField field, const QString &text)
{
    // Cut but not trimmed, since this runs at each keystroke and trimming would eat the space
    // typed before the next word. cleaned() trims when the request is made.
    const QString cut = firstCharacters(text, ownWordsLimit);
    switch (field) {
    case OtherField::roleOther: roleOther = cut; break;
    case OtherField::previousOther: previousOther = cut; break;
    case OtherField::sourceOther: sourceOther = cut; break;
    }
}

bool Answers::isAnswered(Question question) const
{
    switch (question) {
    case Question::role: return role.has_value();
    case Question::team: return team.has_value();
    case Question::previous: return previous.has_value();
    case Question::reasons: return !reasons.isEmpty();
    case Question::source: return source.has_value();
    }
    return false;
}

bool Answers::isEmpty() const
{
    // Own words are left out, as they count only while "Other" is chosen.
    return !role && !team && !previous && reasons.isEmpty() && !source;
}

void Answers::clear(Question question)
{
    switch (question) {
    // Only the choice is reset. The own words stay and show again if "Other" is chosen later;
    // Request::make() leaves them out until then.
    case Question::role: role.reset(); break;
    case Question::team: team.reset(); break;
    case Question::previous: previous.reset(); break;
    case Question::reasons: reasons.clear(); break;
    case Question::source: source.reset(); break;
    }
}

Request Request::make(const Answers &a, const QString &install, const QString &version, const QString &os,
                      const QString &locale, bool existing)
{
    Request r;
    r.install = install;
    r.version = version;
    r.os = os;
    r.locale = locale;
    // The survey sheet passes true for existing, which gives "existing".
    r.cohort = existing ? QStringLiteral("existing") : QStringLiteral("onboarding");
    if (a.role)
        r.role = rawValue(*a.role);
    if (a.team)
        r.team = rawValue(*a.team);
    if (a.previous)
        r.previous = rawValue(*a.previous);
    // The reasons go out in the order they were chosen, not in that of the pills.
    for (const Reason reason : a.reasons)
        r.reasons.append(rawValue(reason));
    if (a.source)
        r.source = rawValue(*a.source);
    // Words typed before the person moved to another choice are still stored, so the choice is
    // checked again here.
    r.roleOther = cleaned(a.roleOther, a.role == Role::other);
    r.previousOther = cleaned(a.previousOther, a.previous == PreviousApp::other);
    r.sourceOther = cleaned(a.sourceOther, a.source == Source::other);
    return r;
}

QByteArray Request::json() const
{
    // Written by hand: a JSON object's own writer sorts its keys.
    QByteArray out = "{";
    bool first = true;
    // Writes the comma before each key but the first, so an optional field left out leaves no
    // stray comma. Names are written unescaped and must be plain literals.
    const auto key = [&](const char *name) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    };
    const auto text = [&](const char *name, const QString &value) {
        key(name);
        // The value is wrapped in an array to have Qt quote and escape it, and then the brackets
        // are cut off: ["de_DE"] becomes "de_DE".
        out += QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    const auto optional = [&](const char *name, const std::optional<QString> &value) {
        if (value)
            text(name, *value);
    };
    text("install", install);
    text("version", version);
    text("os", os);
    text("locale", locale);
    text("cohort", cohort);
    optional("role", role);
    optional("team", team);
    optional("previous", previous);
    // Written even without reasons, as an empty array, unlike the optional fields, which are left
    // out when unset.
    key("reasons");
    out += QJsonDocument(QJsonArray::fromStringList(reasons)).toJson(QJsonDocument::Compact);
    optional("source", source);
    optional("role_other", roleOther);
    optional("previous_other", previousOther);
    optional("source_other", sourceOther);
    out += '}';
    return out;
}

} // namespace qb::UserSurvey
