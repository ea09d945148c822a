// Drives `quillbox --mcp` with the official MCP client over stdio and prints
// what every call answered, as one JSON object. Arguments: the executable,
// then a JSON file of {env, calls: [{name, arguments}]}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// The test peers' packages live in tests/node; QB_NODE_MODULES names them.
const require = createRequire(process.env.QB_NODE_MODULES + '/');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const [executable, planFile] = process.argv.slice(2);
const plan = JSON.parse(readFileSync(planFile, 'utf8'));
const transport = new StdioClientTransport({ command: executable, args: ['--mcp'], env: plan.env, stderr: 'inherit' });
const client = new Client({ name: 'codex-test-client', version: '1.0.0' });
await client.connect(transport);
const out = {
  server: client.getServerVersion(),
  instructions: client.getInstructions(),
  tools: (await client.listTools()).tools.map((t) => t.name),
  calls: [],
};
// The calls run together: one that waits must not hold up the others.
const started = Date.now();
const answers = await Promise.all(plan.calls.map(async (c) => {
  const r = await client.callTool({ name: c.name, arguments: c.arguments }, undefined, { timeout: 120000 });
  return { name: c.name, isError: r.isError === true, content: r.content, ms: Date.now() - started };
}));
out.calls = answers;
await client.close();
process.stdout.write(JSON.stringify(out));
