// Reads scripted model answers with the providers' own clients and prints,
// one JSON line per answer, what they made of it: the text pieces, the tool
// calls, whether the model refused, and how the stream failed.
//
//   node official-clients.mjs '{"format":"chat"|"responses"|"anthropic","baseURL":"…","count":N}'
//
// Run with the working folder set to tests/node, where the clients are installed.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const OpenAI = require('openai');
const Anthropic = require('@anthropic-ai/sdk');

const config = JSON.parse(process.argv[2]);
// OpenAI's client runs on Node's own fetch: its default transport (node-fetch)
// never settles a stream whose connection is cut before the promised length.
const options = { apiKey: 'test-key', baseURL: config.baseURL, maxRetries: 0, timeout: 30000, fetch: globalThis.fetch };
const tools = [{ name: 'search', description: 'Searches mail', parameters: { type: 'object', properties: {} } }];

function failure(error) {
  const status = error?.status;
  if (status === 401 || status === 403) return { kind: 'unauthorized' };
  // An error the service sent (a status, or an error event in the stream).
  if (error instanceof OpenAI.APIError || error instanceof Anthropic.APIError) {
    if (error.constructor.name === 'APIConnectionError' || error.constructor.name === 'APIConnectionTimeoutError')
      return { kind: 'network' };
    const body = error.error;
    const message = body?.error?.message ?? body?.message ?? error.message;
    return { kind: 'server', message };
  }
  return { kind: 'network' };
}

async function chat() {
  const result = { pieces: [], calls: [], refused: false, error: null };
  const client = new OpenAI(options);
  const stream = client.beta.chat.completions.stream({
    model: 'test-model',
    messages: [{ role: 'user', content: 'Hi' }],
    tools: tools.map((t) => ({ type: 'function', function: t })),
  });
  stream.on('content', (delta) => {
    if (delta) result.pieces.push(delta);
  });
  try {
    const completion = await stream.finalChatCompletion();
    const choice = completion.choices[0];
    result.refused = Boolean(choice?.message?.refusal) || choice?.finish_reason === 'content_filter';
    for (const call of choice?.message?.tool_calls ?? [])
      result.calls.push({ id: call.id, name: call.function.name, arguments: JSON.parse(call.function.arguments || '{}') });
  } catch (error) {
    result.error = failure(error);
  }
  return result;
}

async function responses() {
  const result = { pieces: [], calls: [], refused: false, error: null };
  const client = new OpenAI(options);
  const stream = client.responses.stream({
    model: 'test-model',
    input: [{ role: 'user', content: 'Hi' }],
    tools: tools.map((t) => ({ type: 'function', strict: false, ...t })),
  });
  stream.on('response.output_text.delta', (event) => {
    if (event.delta) result.pieces.push(event.delta);
  });
  // A failed response is an event of its own, not an error of the stream.
  let failed = null;
  stream.on('response.failed', (event) => {
    failed = { kind: 'server', message: event.response?.error?.message };
  });
  try {
    const response = await stream.finalResponse();
    if (failed) {
      result.error = failed;
      return result;
    }
    for (const item of response.output ?? []) {
      if (item.type === 'function_call')
        result.calls.push({ id: item.call_id, name: item.name, arguments: JSON.parse(item.arguments || '{}') });
      if (item.type === 'message' && item.content?.some((part) => part.type === 'refusal')) result.refused = true;
    }
  } catch (error) {
    result.error = failure(error);
  }
  return result;
}

async function anthropic() {
  const result = { pieces: [], calls: [], refused: false, error: null };
  const client = new Anthropic({ ...options, baseURL: config.baseURL });
  const stream = client.messages.stream({
    model: 'test-model',
    max_tokens: 100,
    messages: [{ role: 'user', content: 'Hi' }],
    tools: tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.parameters })),
  });
  stream.on('text', (delta) => {
    if (delta) result.pieces.push(delta);
  });
  try {
    const message = await stream.finalMessage();
    result.refused = message.stop_reason === 'refusal';
    for (const block of message.content)
      if (block.type === 'tool_use') result.calls.push({ id: block.id, name: block.name, arguments: block.input ?? {} });
  } catch (error) {
    result.error = failure(error);
  }
  return result;
}

const readers = { chat, responses, anthropic };
for (let i = 0; i < config.count; ++i) process.stdout.write(JSON.stringify(await readers[config.format]()) + '\n');
