/*
 * Builds the regular expressions of the login-code detector, each returned as text for the caller
 * to compile. The sign-in, button and confirmation patterns hold their English and Turkish words
 * themselves and splice in the other languages from the helpers, which return bare alternations.
 * The public function supplies the enclosing group, the case flag and the word boundaries, so a
 * helper's text is not complete alone. In the signal and confirmation patterns the Chinese,
 * Japanese and Korean lists stay outside the boundary test, since their words run on without a
 * break and it would miss them.
 */
#include "mail/codes/LoginCodePatterns.h"

#include <QStringList>

// The pattern texts of the login-code detector, in ICU's syntax, exactly
// as the detector compiles them (no flags beyond their inline ones).

namespace qb::LoginCodePatterns {

namespace {

// Joins the parts with bars but adds no group and no outer bar; callers put both around the
// result. An empty part would leave an empty alternative, which matches where no word stands, so
// every part needs text.
QString joined(std::initializer_list<const char16_t *> parts)
{
    QStringList list;
    for (const char16_t *p : parts)
        list.append(QString::fromUtf16(p));
    return list.join(u'|');
}

// European words of sign-in mail, one alternation a language.
QString loginSignalWords()
{
    // Stems end in \w* to take in inflections and compounds: anmeld\w* finds "Anmeldung". The
    // optional pronouns carry their own trailing space, so the French line takes "confirmez votre
    // adresse" as well as "confirmer adresse". With that space moved outside the group, the second
    // form would need two spaces.
    return joined({
        uR"re(bestätigungs\w*|verifizier\w*|anmeld\w*|einmal\w*|sicherheitscode|zugangscode|zwei-faktor\w*|bestätig\w* (?:sie )?(?:ihre |deine |ihr |dein )?(?:e-?mail\w*|adresse|konto|registrierung|anmeldung)|aktivier\w* (?:sie )?(?:ihr |dein )?konto)re", // German
        uR"re(vérifi\w*|connexion|connecter|connectez|authentifi\w*|usage unique|code de (?:sécurité|confirmation|validation)|confirm\w* (?:votre |ton |de votre )?(?:adresse|e-?mail|compte|inscription)|activ\w* (?:votre |ton )?compte)re", // French
        uR"re(verific\w*|autentic\w*|iniciar sesión|inicio de sesión|inicia sesión|un solo uso|código de (?:seguridad|confirmación|acceso|validación)|confirm\w* (?:tu |su |el )?(?:correo|dirección|cuenta|registro|e-?mail)|activ\w* (?:tu |su )?cuenta)re", // Spanish
        uR"re(iniciar sessão|fazer login|uso único|código de (?:segurança|confirmação|acesso|validação)|confirm\w* (?:o |seu |o seu |sua |a sua )?(?:e-?mail|endereço|conta|cadastro|registro)|ativ\w* (?:a |sua |a sua )?conta)re", // Portuguese
        uR"re(accedi|monouso|codice di (?:sicurezza|conferma|accesso|verifica)|conferm\w* (?:il tuo |la tua |il )?(?:indirizzo|e-?mail|account|registrazione)|attiv\w* (?:il tuo )?account)re", // Italian
        uR"re(verifi\w*|inlog\w*|eenmalig\w*|beveiligingscode|bevestigingscode|tweestaps\w*|bevestig\w* (?:je |uw )?(?:e-?mail\w*|adres|account|registratie|aanmelding)|activeer (?:je |uw )?account)re", // Dutch
        uR"re(weryfik\w*|logowani\w*|zaloguj\w*|jednoraz\w*|uwierzytelni\w*|kod (?:bezpieczeństwa|dostępu|potwierdzenia|aktywacyjny|weryfikacyjny)|potwierd[źz]\w* (?:swój |twój |swoje |twoje )?(?:adres|e-?mail|konto|rejestracj\w*)|aktywuj (?:swoje |twoje )?konto)re", // Polish
        uR"re(ověř\w*|přihlá\w*|jednorázov\w*|bezpečnostní kód|dvoufázov\w*|potvr[dď]\w* (?:svůj |váš |svou |vaši |svoji )?(?:e-?mail\w*|adres\w*|účet|registrac\w*)|aktivuj\w* (?:svůj |váš )?účet)re", // Czech
        uR"re(подтвержд\w*|подтверд\w*|войти|войдите|вход(?:а|е|ом)?|одноразов\w*|проверочн\w*|авторизац\w*|аутентификац\w*|код (?:безопасности|доступа|проверки)|активир\w* (?:ваш\w* |сво\w* )?(?:аккаунт\w*|уч[её]тн\w*))re", // Russian
        uR"re(підтвердж\w*|підтверд\w*|увійти|увійдіть|вхід|входу|одноразов\w*|перевірочн\w*|авторизац\w*|автентифікац\w*|код (?:безпеки|доступу|перевірки|підтвердження)|актив\w* (?:ваш\w* |сві\w* |свого )?(?:акаунт\w*|обліков\w*))re", // Ukrainian
    });
}

// Chinese, Japanese and Korean words of sign-in mail, which stand without word breaks.
QString loginSignalWordsCJK()
{
    // Plain words without \b or \w*, because neighbouring characters of these scripts count as
    // word characters themselves. Chinese words are listed in both simplified and traditional
    // forms where these differ.
    return joined({
        uR"re(验证码|驗證碼|校验码|校驗碼|验证|驗證|登录|登入|登陆|一次性|动态码|動態碼|动态密码|動態密碼|确认码|確認碼|安全码|安全碼|激活|啟用帳)re", // Chinese
        uR"re(認証|確認コード|ワンタイム|ログイン|サインイン|パスコード|セキュリティコード|二段階|2段階|本人確認|暗証番号)re", // Japanese
        uR"re(인증|확인 코드|일회용|로그인|보안 코드|본인 확인|2단계)re", // Korean
    });
}

// Words a sign-in or confirm button begins with, one alternation a language.
QString linkTextWords()
{
    // Only beginnings are needed here, as signInLinkText anchors the list at the start of the
    // label and asks for nothing after it.
    return joined({
        uR"re(anmelden|einloggen|bestätigen|verifizieren|aktivieren|fortfahren|weiter)re", // German
        uR"re(se connecter|connexion|vérifier|confirmer|valider|activer|continuer|cliquez ici)re", // French
        uR"re(iniciar sesión|verificar|confirmar|validar|activar|continuar|haz clic|acceder)re", // Spanish
        uR"re(entrar|fazer login|iniciar sessão|ativar|clique aqui|acessar)re", // Portuguese
        uR"re(accedi|verifica|conferma|convalida|attiva|continua|clicca qui)re", // Italian
        uR"re(inloggen|aanmelden|verifi[eë]\w*|bevestig\w*|activeer|activeren|doorgaan|klik hier)re", // Dutch
        uR"re(zaloguj|zweryfikuj|potwierd[źz]|aktywuj|kontynuuj|kliknij)re", // Polish
        uR"re(přihlásit|ověřit|potvrdit|aktivovat|pokračovat|klikněte)re", // Czech
        uR"re(войти|подтвердить|подтвердите|активировать|продолжить|нажмите|перейти)re", // Russian
        uR"re(увійти|підтвердити|підтвердіть|активувати|продовжити|натисніть)re", // Ukrainian
        uR"re(登录|登入|验证|驗證|确认|確認|激活|啟用|继续|繼續|点击|點擊)re", // Chinese
        uR"re(ログイン|サインイン|確認|認証|有効化|続ける|こちら)re", // Japanese
        uR"re(로그인|확인|인증|계속|활성화|여기)re", // Korean
    });
}

// Requests to confirm an address or account, one alternation a language.
QString confirmPhrases()
{
    // Narrower than the signal words: a verb must come with its object, so "bestätigen" alone does
    // not count but "bestätigen Sie Ihre E-Mail" does. German also has the reverse order, as in
    // "Adresse bestätigen".
    return joined({
        uR"re(bestätig\w* (?:sie )?(?:ihre |deine |ihr |dein )?(?:e-?mail\w*|adresse|konto|registrierung|anmeldung)|(?:e-?mail\w*|adresse|konto|registrierung) (?:bestätigen|verifizieren))re", // German
        uR"re((?:confirm|vérifi|valid)\w* (?:votre |ton )?(?:adresse|e-?mail|compte|inscription))re", // French
        uR"re((?:confirm|verific|valid)\w* (?:tu |su |el )?(?:correo|dirección|cuenta|registro))re", // Spanish
        uR"re((?:confirm|verifi|valid)\w* (?:o |seu |o seu |sua |a sua )?(?:endereço|conta|cadastro|registro))re", // Portuguese
        uR"re((?:conferm|verific|convalid)\w* (?:il tuo |la tua |il )?(?:indirizzo|e-?mail|account|registrazione))re", // Italian
        uR"re((?:bevestig|verifieer)\w* (?:je |uw )?(?:e-?mail\w*|adres|account|registratie|aanmelding))re", // Dutch
        uR"re((?:potwierd[źz]|zweryfikuj)\w* (?:swój |twój |swoje |twoje )?(?:adres|e-?mail|konto|rejestracj\w*))re", // Polish
        uR"re((?:potvr[dď]|ověř)\w* (?:svůj |váš |svou |vaši |svoji )?(?:e-?mail\w*|adres\w*|účet|registrac\w*))re", // Czech
        uR"re((?:подтверд|подтвержд)\w* (?:ваш\w* |сво\w* )?(?:адрес\w*|e-?mail|почт\w*|аккаунт\w*|уч[её]тн\w*|регистрац\w*))re", // Russian
        uR"re((?:підтверд|підтвердж)\w* (?:ваш\w* |сво\w* )?(?:адрес\w*|e-?mail|пошт\w*|акаунт\w*|обліков\w*|реєстрац\w*))re", // Ukrainian
    });
}

// The same in Chinese, Japanese and Korean.
QString confirmPhrasesCJK()
{
    // Chinese is matched in both orders, verb before mailbox and mailbox before verb; the Korean
    // phrases contain real spaces.
    return joined({
        uR"re((?:确认|確認|验证|驗證)(?:您的|你的)?(?:邮箱|郵箱|电子邮件|電子郵件|邮件地址|帐户|账户|帳戶|账号|帳號|注册|註冊)|激活(?:您的|你的)?(?:帐户|账户|账号)|(?:邮箱|电子邮件|電子郵件)(?:地址)?(?:验证|驗證|确认|確認))re", // Chinese
        uR"re(メールアドレス(?:の|を|のご)?(?:確認|認証)|アカウント(?:の|を)?(?:確認|有効化)|登録(?:の|を)?確認|本登録)re", // Japanese
        uR"re(이메일 (?:주소 )?(?:확인|인증)|계정 (?:확인|활성화)|가입 확인)re", // Korean
    });
}

} // namespace

QString loginSignal()
{
    // The bar that ends the literal joins it to the first helper's words, and the closing \b
    // applies to that whole group. The boundaries keep "otp" from matching inside "hotpot". The
    // Chinese, Japanese and Korean list follows after the boundary as a second branch of the outer
    // group.
    return QString::fromUtf16(uR"re((?i)(?:\b(?:verif(?:y|ied|ication|ying)|one[- ]?time|otp|pass[- ]?code|security code|log[- ]?in|sign[- ]?in|two[- ]factor|2fa|authenticat(?:e|ion|or|ing)|magic link|confirmation code|confirm(?:ation)? (?:of )?(?:your |my )?(?:e-?mail|address|account|identity|sign|registration|subscription)|activate (?:your |my )?account|complete (?:your )?(?:registration|sign[- ]?up)|access code|pin code|access link|activation code|verification link|activation link|confirm (?:the |this |your )?(?:log[- ]?in|sign[- ]?in) (?:request|attempt)|approve (?:the |this |your )?(?:log[- ]?in|sign[- ]?in|request)|is (?:this|it) you|new (?:device|location|log[- ]?in|sign[- ]?in)|doğrula\w*|onayla\w*|etkinleştir\w*|giriş|tek kullanımlık|)re") + loginSignalWords() + QStringLiteral(")\\b|") + loginSignalWordsCJK()
        + QStringLiteral(")");
}

QString yourCodePhrase()
{
    // Takes "is your login code", "your code" with up to 24 characters between the two words, or
    // "code:". The gaps exclude line breaks, so the two words must share a line.
    return QString::fromUtf16(uR"re((?i)(?:\bis your\b[^\n]{0,30}\bcode\b|\byour\b[^\n]{0,24}\bcode\b|\bcode(?: is)?\s*:|\bkodunuz\b|\b(?:ihr|dein|votre|ton|tu|su|seu|il tuo|je|uw|twój|váš|tvůj|ваш|твій)\b[^\n]{0,24}\b(?:code|código|codice|kod|kód|код)\b|\b(?:código|codice|kód|код)\s*:|コード|코드|代码|代碼))re");
}

QString promoWords()
{
    // There is no boundary at the end, so "promo" also covers "promotional".
    return QString::fromUtf16(uR"re((?i)\b(?:promo|discount|coupon|voucher|% off|gift card|order (?:#|number|no)|tracking number|invoice))re");
}

QString codeCandidate()
{
    // Has no case flag on purpose of its shapes: G-482913, 123 456, 4 to 10 capitals or digits, or
    // 6 to 10 lower-case characters with at least one letter and one digit. The tests on both
    // sides refuse parts of longer numbers: in "555 123 4567" the first pair runs on into a digit,
    // and the later groups follow a digit and a space. Capitals alone fit too, such as "WELCOME",
    // so findCode has to judge those by their surroundings.
    return QString::fromUtf16(uR"re((?<![A-Za-z0-9#-])(?<!\d )(?:[A-Z0-9]{1,8}-[A-Z0-9]{3,8}|\d{3} \d{3}|[A-Z0-9]{4,10}|(?=[a-z0-9]*\d)(?=[a-z0-9]*[a-z])[a-z0-9]{6,10})(?![A-Za-z0-9-])(?! \d))re");
}

QString codeWord()
{
    // The words of codeLabelBefore repeat this list; a word added to one belongs in the other as
    // well, or a label would be known in one test and not in the other.
    return QString::fromUtf16(uR"re((?i)(?:\b(?:code|passcode|pin|otp|password|token|kod\w*|código|codice|clave|contraseña|senha|kennwort|passwort|wachtwoord|mot de passe|kód\w*|код\w*|пароль|(?:bestätigungs|sicherheits|zugangs|verifizierungs|aktivierungs|anmelde|einmal|verificatie|inlog|beveiligings|bevestigings|activerings)code)\b|码|碼|コード|番号|パスワード|코드|번호))re");
}

QString codeLabelBefore()
{
    // The final $ ties the label to the end of the given text, so the caller must pass text that
    // stops right at the candidate. "Your code is: " matches through the code word, the optional
    // "is", the colon and the trailing space.
    return QString::fromUtf16(uR"re((?i)(?:\b(?:code|passcode|pin|otp|password|token|kod\w*|código|codice|clave|contraseña|senha|kennwort|passwort|wachtwoord|mot de passe|kód\w*|код\w*|пароль|(?:bestätigungs|sicherheits|zugangs|verifizierungs|aktivierungs|anmelde|einmal|verificatie|inlog|beveiligings|bevestigings|activerings)code)|码|碼|コード|番号|パスワード|코드|번호)(?:\s+(?:is|est|es|ist|lautet|è|é|er|är|jest))?\s*[:：=\-–—]?\s*["'“‘«(\[]*$)re");
}

QString colonBefore()
{
    // Weaker than codeLabelBefore, since it says nothing of what stands before the colon; findCode
    // pairs it with codeWord.
    return QString::fromUtf16(uR"re([:：]\s*["'“‘«(\[]*$)re");
}

QString commerceContext()
{
    // Money counts with the sign on either side of the digit, "$5" as well as "5 €".
    return QString::fromUtf16(uR"re((?i)(?:\bcheckout\b|\bdiscount|\bcoupon|\bpromo|\bvoucher|\bredeem|\bpurchase|\bprice\b|\d ?% ?off\b|[$€£] ?\d|\d ?[$€£]))re");
}

QString otherNumberLabel()
{
    // Also tied to the end of the text: "Invoice number: " rules out the number that follows,
    // while an "invoice" earlier in the sentence does not.
    return QString::fromUtf16(uR"re((?i)(?:order|invoice|receipt|ref|reference|tracking|ticket|case|number|no\.|amount|total|phone|tel|zip|postal|flight|seat|room|version|v|user ?name|user ?id|\$|€|£|#)\s*:?\s*$)re");
}

QString lineEndingTags()
{
    // Has no case flag of its own, so the caller must compile it case-insensitive to catch "<BR>".
    // Opening tags are not listed; a paragraph ends its line at the closing tag.
    return QString::fromUtf16(uR"re(<br\s*/?>|</(?:p|div|td|tr|th|h[1-6]|li|table|section|header|footer|blockquote|pre)\s*>)re");
}

QString hiddenBlocks()
{
    // The \1 makes a block end at its own closing tag, and \b keeps "head" from matching "header".
    // [\s\S] crosses line breaks without a flag, which matters because textFromHTML has put some
    // in by then. This one, too, needs the caller's case flag.
    return QString::fromUtf16(uR"re(<!--[\s\S]*?-->|<(style|script|head|title)\b[^>]*>[\s\S]*?</\1\s*>)re");
}

QString webAddress()
{
    // Ends before white space, quotes, angle brackets and round brackets, so an address written in
    // brackets does not take the closing one along.
    return QString::fromUtf16(uR"re(https?://[^\s<>()"']+)re");
}

QString anchorTag()
{
    // The s flag lets the inner HTML run over several lines, and the lazy group stops at the first
    // closing tag, so two links in a row stay two matches. The href must be quoted.
    return QString::fromUtf16(uR"re((?is)<a\b[^>]*href\s*=\s*["']([^"']+)["'][^>]*>(.*?)</a>)re");
}

QString signInURLWord()
{
    // Plain substrings without boundaries, as words in addresses are often run together: "auth"
    // also finds "oauth".
    return QString::fromUtf16(uR"re((?i)(?:log-?in|sign-?in|magic|auth|verif|confirm|token=|otp|passwordless|one-?time|/callback|/session|access|activat|passcode|dogrula|onayla|etkinlestir))re");
}

QString linkVeto()
{
    // The microblog's two domains are matched as whole host labels: as bare
    // substrings, "x.com" would also veto every host that merely ends in an
    // x before ".com".
    return QStringLiteral("(?i)(?:")
        + QStringList{QStringLiteral("unsubscribe"), QStringLiteral("preferences"), QStringLiteral("privacy"),
                      QStringLiteral("terms"), QStringLiteral("support"), QStringLiteral("help"),
                      QStringLiteral("settings"), QStringLiteral("manage"), QStringLiteral("opt-?out"),
                      QStringLiteral("mailto:"), QStringLiteral("faq"),
                      QStringLiteral("(?<![\\w-])twitter\\.com\\b"), QStringLiteral("(?<![\\w-])x\\.com\\b"),
                      QStringLiteral("facebook"), QStringLiteral("instagram"), QStringLiteral("linkedin"),
                      QStringLiteral("youtube"), QStringLiteral("apps\\.apple"), QStringLiteral("play\\.google"),
                      QStringLiteral("\\.(?:png|jpe?g|gif|svg|ico)\\b")}
              .join(u'|')
        + QStringLiteral(")");
}

QString signInLinkText()
{
    // Leading signs such as an arrow or a quote are skipped by ^\W*. A label need only begin this
    // way, so "Sign in to your account" counts, while an empty label never does.
    return QString::fromUtf16(uR"re((?i)^\W*(?:sign[- ]?in|log[- ]?in|verify|validate|confirm|approve|magic link|access|continue|open|click here|get started|activate|authenticate|complete (?:sign[- ]?in|registration|verification)|yes,? (?:it'?s|it was|that was|this was) me|(?:it|that|this) was me|giriş|doğrula|onayla|e-?postamı|hesabımı|etkinleştir|)re") + linkTextWords() + QStringLiteral(")");
}

QString confirmEmailPhrase()
{
    // The first branch needs a word boundary before the phrase but none after it; the Chinese,
    // Japanese and Korean phrases form the second branch and need neither.
    return QString::fromUtf16(uR"re((?i)(?:\b(?:confirm(?:ation)? (?:of )?(?:your |my )?(?:e-?mail|address|account|registration|subscription|sign[- ]?up)|verify (?:your |my )?(?:e-?mail|address)|activate (?:your |my )?account|complete (?:your )?(?:registration|sign[- ]?up)|(?:e-?posta|adres|hesab)\w* (?:doğrula|onayla|etkinleştir)\w*|(?:doğrula|onayla)\w* (?:e-?posta|adres|hesab)\w*|)re") + confirmPhrases() + QStringLiteral(")|")
        + confirmPhrasesCJK() + QStringLiteral(")");
}

} // namespace qb::LoginCodePatterns
