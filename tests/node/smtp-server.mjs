// A real SMTP server for the SMTP client tests. Started by the test fixture
// with one JSON argument; prints one JSON line per event on stdout:
//   {"event":"listening","port":N}
//   {"event":"auth","method":"PLAIN","username":"..."}
//   {"event":"message","from":"...","to":[...],"user":"...","secure":true,
//    "body":"8BITMIME","smtputf8":false,"data":"<base64 of the received bytes>"}
//   {"event":"synced","n":N}
// Behaviour chosen by the configuration and by the addresses used:
//   recipients whose local part starts with "refuse" get 550 5.1.1;
//   recipients starting with "later" get 450 4.2.1;
//   a sender starting with "blocked" gets 553 5.7.1;
//   a message containing "X-Test-Reject: yes" gets 554 5.6.0 after the content.
// A line "hold" on stdin holds the answer to every message's content from
// then on (each is reported all the same); "release ok" answers the held
// ones as taken and ends the hold, "release fail" with 451 4.3.0.
import { SMTPServer } from 'smtp-server';
import fs from 'node:fs';

const config = JSON.parse(process.argv[2] || '{}');
const users = config.users || {};   // user -> password
const tokens = config.tokens || {}; // user -> access token

function emit(obj) {
    process.stdout.write(JSON.stringify(obj) + '\n');
}

function fail(code, message) {
    const err = new Error(message);
    err.responseCode = code;
    return err;
}

let holding = false;
let held = [];

const server = new SMTPServer({
    secure: config.mode === 'tls',
    key: fs.readFileSync(config.key),
    cert: fs.readFileSync(config.cert),
    name: 'smtp.test',
    banner: 'test server ready',
    size: config.size || 0,
    hideSize: !config.size,
    hideSTARTTLS: !!config.hideStartTls,
    hide8BITMIME: !!config.hide8BitMime,
    hideSMTPUTF8: !!config.hideSmtpUtf8,
    hidePIPELINING: true,
    authMethods: config.authMethods || ['PLAIN', 'LOGIN', 'XOAUTH2'],
    authOptional: !!config.authOptional,
    allowInsecureAuth: false,
    disabledCommands: config.disabledCommands || [],
    maxClients: config.maxClients || Infinity,
    logger: false,
    socketTimeout: 60 * 1000,
    onConnect(session, callback) {
        const delay = config.greetingDelayMs || 0;
        if (config.neverGreet)
            return; // the client waits for a greeting that never comes
        setTimeout(() => callback(), delay);
    },
    onAuth(auth, session, callback) {
        emit({ event: 'auth', method: auth.method, username: auth.username });
        if (config.silentAuth)
            return; // never answers the sign-in
        if (auth.method === 'XOAUTH2') {
            if (tokens[auth.username] && tokens[auth.username] === auth.accessToken)
                return callback(null, { user: auth.username });
            return callback(null, { data: { status: '401', schemes: 'bearer', scope: 'https://mail.test/' } });
        }
        if (users[auth.username] !== undefined && users[auth.username] === auth.password)
            return callback(null, { user: auth.username });
        return callback(fail(535, '5.7.8 Username and Password not accepted'));
    },
    onMailFrom(address, session, callback) {
        if (address.address.startsWith('blocked'))
            return callback(fail(553, '5.7.1 Sender address rejected'));
        callback();
    },
    onRcptTo(address, session, callback) {
        if (address.address.startsWith('refuse'))
            return callback(fail(550, '5.1.1 No such user here'));
        if (address.address.startsWith('later'))
            return callback(fail(450, '4.2.1 Mailbox busy, try later'));
        callback();
    },
    onData(stream, session, callback) {
        const chunks = [];
        stream.on('data', chunk => chunks.push(chunk));
        stream.on('end', () => {
            const data = Buffer.concat(chunks);
            emit({
                event: 'message',
                from: session.envelope.mailFrom ? session.envelope.mailFrom.address : '',
                to: session.envelope.rcptTo.map(r => r.address),
                user: session.user || null,
                secure: !!session.secure,
                body: session.envelope.bodyType || '',
                smtputf8: !!session.envelope.smtpUtf8,
                data: data.toString('base64'),
            });
            if (stream.sizeExceeded)
                return callback(fail(552, '5.3.4 Message too big'));
            if (data.includes('X-Test-Reject: yes'))
                return callback(fail(554, '5.6.0 Message content rejected'));
            if (holding)
                return held.push(callback);
            callback(null, 'Queued');
        });
    },
});

server.on('error', err => {
    process.stderr.write('smtp-server error: ' + err.message + '\n');
});

server.listen(config.port || 0, '127.0.0.1', () => {
    emit({ event: 'listening', port: server.server.address().port });
});

// A line "sync N" on stdin is answered {"event":"synced","n":N} after every
// report before it: each message is reported before it is acknowledged, so
// by then every message a client saw acknowledged has been reported.
let input = '';
process.stdin.on('data', chunk => {
    input += chunk.toString();
    let nl;
    while ((nl = input.indexOf('\n')) >= 0) {
        const line = input.slice(0, nl).trim();
        input = input.slice(nl + 1);
        const m = /^sync (\d+)$/.exec(line);
        if (m)
            emit({ event: 'synced', n: Number(m[1]) });
        if (line === 'hold')
            holding = true;
        const r = /^release (ok|fail)$/.exec(line);
        if (r) {
            holding = false;
            for (const answer of held.splice(0))
                r[1] === 'ok' ? answer(null, 'Queued') : answer(fail(451, '4.3.0 Try again later'));
        }
    }
});
// The fixture closes our stdin when it is done; leave then.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
