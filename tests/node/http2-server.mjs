// An HTTP/2 server over plain TCP (prior knowledge, as Qt's
// Http2DirectAttribute speaks it) for the HTTP client's tests of answers
// that end early. Node's own http2 module (nghttp2), no npm package.
// Prints {"event":"listening","port":N} on stdout; exits when stdin ends.
//
// The path says the answer: /<encoding>/<length>/<ending>
//   encoding: identity, gzip or deflate (the body is sent compressed so)
//   length:   length (a content-length of the bytes sent whole) or none
//   ending:   whole          the whole body, then the stream's end
//             short          half the bytes, then the stream's end
//             reset-<code>   half the bytes, then RST_STREAM with that code
//             closed         half the bytes, then the connection is destroyed
// The whole body (before encoding) is at /body.
import http2 from 'node:http2';
import zlib from 'node:zlib';

function emit(obj) {
    process.stdout.write(JSON.stringify(obj) + '\n');
}

// 13,556 bytes of text that compresses to a few thousand.
function wholeBody() {
    const lines = [];
    let size = 0;
    for (let i = 0; size < 13556; ++i) {
        const line = `line ${i}: ${(i * 7919 % 10007).toString(36)} the quick brown fox ${(i * 104729).toString(16)}\n`;
        lines.push(line);
        size += line.length;
    }
    return Buffer.from(lines.join('')).subarray(0, 13556);
}
const body = wholeBody();

function encoded(encoding) {
    if (encoding === 'gzip')
        return zlib.gzipSync(body);
    if (encoding === 'deflate')
        return zlib.deflateSync(body);
    return body;
}

const server = http2.createServer();
server.on('stream', (stream, headers) => {
    stream.on('error', () => {});
    const path = headers[':path'] || '';
    if (path === '/body') {
        stream.respond({ ':status': 200, 'content-type': 'text/plain', 'content-length': body.length });
        stream.end(body);
        return;
    }
    const [, encoding, length, ending] = path.split('/');
    const bytes = encoded(encoding);
    const answer = { ':status': 200, 'content-type': 'text/plain' };
    if (encoding !== 'identity')
        answer['content-encoding'] = encoding;
    if (length === 'length')
        answer['content-length'] = bytes.length;
    // Waiting for trailers keeps the END_STREAM flag off the last DATA
    // frame, so a reset below is the stream's only end.
    const resets = ending.startsWith('reset-');
    stream.respond(answer, { waitForTrailers: resets });
    if (ending === 'whole') {
        stream.end(bytes);
        return;
    }
    const half = bytes.subarray(0, bytes.length >> 1);
    // The callback runs once the bytes went out on the socket, so the end
    // below reaches the client after them.
    stream.write(half, () => {
        if (ending === 'short') {
            stream.end();
        } else if (resets) {
            stream.on('wantTrailers', () => stream.close(Number(ending.slice(6))));
            stream.end();
        } else if (ending === 'closed') {
            stream.session.destroy();
        }
    });
});
server.listen(0, '127.0.0.1', () => emit({ event: 'listening', port: server.address().port }));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
