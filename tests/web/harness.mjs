// What the browser tests and the benchmark share: simulated drives (one nolvik-sim process
// each, so one can be stopped alone), nolvikd with a private configuration, token and
// library store, headless Chromium, and small HTTP and CLI helpers. Everything binds the
// loopback addresses the caller passes; every wait is bounded.

import { spawn, execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    const match = /^--([\w-]+)(?:=(.*))?$/.exec(argv[i]);
    if (!match) continue;
    if (match[2] !== undefined) args[match[1]] = match[2];
    else if (i + 1 < argv.length && !argv[i + 1].startsWith('--')) args[match[1]] = argv[++i];
    else args[match[1]] = true;
  }
  return args;
}

// Polls `check` until it returns a truthy value or `ms` pass; returns the value or throws.
export async function waitFor(what, check, { ms = 5000, every = 25 } = {}) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${ms} ms waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
    }
    await sleep(every);
  }
}

// The nets and local ports of `owner` in the loopback table that every test program
// takes its block from: {net, firstPort, lastPort}.
export function loopbackBlock(owner) {
  const table = fs.readFileSync(new URL('../support/loopback.def', import.meta.url), 'utf8');
  const row = new RegExp(`^NOLVIK_LOOPBACK\\(${owner}, (\\d+), (\\d+), (\\d+), (\\d+)\\)$`, 'm').exec(table);
  if (!row) throw new Error(`no loopback block for ${owner} in tests/support/loopback.def`);
  const [net, , firstPort, lastPort] = row.slice(1).map(Number);
  return { net, firstPort, lastPort };
}

// The library's port-list key of an address: its four bytes read as a little-endian int32.
function portListKey(address) {
  const bytes = Buffer.from(address.split('.').map(Number));
  return bytes.readInt32LE(0);
}

// A library store of its own with fixed local UDP ports, so that no other program on the
// machine (they all bind 0.0.0.0) takes the same ones.
export function libraryStore(dir, addresses, firstPort) {
  const store = path.join(dir, 'Kelvara', 'Nolvik Library', 'Config');
  fs.mkdirSync(store, { recursive: true });
  const ini = path.join(dir, 'Nolvik Lib.ini');
  const lines = addresses.map((address, i) => `${portListKey(address)}=${firstPort + i}`);
  fs.writeFileSync(ini, `[PortList]\n${lines.join('\n')}\n`);
  fs.writeFileSync(path.join(store, 'INIFilePath'), ini);
  return dir;
}

class Child {
  constructor(name, file, args, env) {
    this.name = name;
    this.output = '';
    this.exited = null;
    // setpriv arms the parent-death signal, so that a test killed by its time-out leaves no
    // server or simulator behind.
    this.process = spawn('setpriv', ['--pdeathsig', 'SIGTERM', '--', file, ...args], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const keep = (chunk) => {
      this.output = (this.output + chunk).slice(-20000);
    };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    this.exit = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => {
        this.exited = { code, signal };
        resolve(this.exited);
      });
    });
  }

  signal(name) {
    if (!this.exited) this.process.kill(name);
  }

  async stop(ms = 4000) {
    if (this.exited) return this.exited;
    this.process.kill('SIGTERM');
    const done = await Promise.race([this.exit, sleep(ms).then(() => null)]);
    if (done) return done;
    this.process.kill('SIGKILL');
    return this.exit;
  }
}

export class Rig {
  // options: nolvikd, sim, cli (paths), host (nolvikd's address), port, drives: [{name,
  // address, ...config keys}], pollHz, firstLocalPort, out (screenshot directory)
  constructor(options) {
    this.options = options;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nolvik-web-'));
    this.token = crypto.randomBytes(32).toString('hex');
    this.base = `http://${options.host}:${options.port}`;
    this.sims = new Map();
    this.server = null;
    this.browser = null;
  }

  async start() {
    const { drives } = this.options;
    for (const drive of drives) this.startSim(drive.address);
    await waitFor('the simulated drives', () =>
      [...this.sims.values()].every((sim) => /drive/.test(sim.output) || sim.exited),
    );
    for (const sim of this.sims.values()) {
      if (sim.exited) throw new Error(`nolvik-sim ${sim.name} exited: ${sim.output}`);
    }
    this.writeConfig();
    libraryStore(path.join(this.dir, 'server-config'), drives.map((d) => d.address), this.options.firstLocalPort);
    await this.startServer();
  }

  startSim(address) {
    const sim = new Child(address, this.options.sim, ['--address', address], {});
    this.sims.set(address, sim);
    return sim;
  }

  writeConfig() {
    const { host, port, drives, pollHz = 50 } = this.options;
    const tokenFile = path.join(this.dir, 'token');
    fs.writeFileSync(tokenFile, `${this.token}\n`, { mode: 0o600 });
    const lines = [
      '[server]',
      `listen = "${host}:${port}"`,
      `token_file = "${tokenFile}"`,
      `poll_hz = ${pollHz}`,
      'mode = "udp"',
      '',
    ];
    for (const drive of drives) {
      lines.push('[[drive]]');
      for (const [key, value] of Object.entries(drive)) {
        lines.push(`${key} = ${typeof value === 'string' ? `"${value}"` : value}`);
      }
      lines.push('');
    }
    this.configFile = path.join(this.dir, 'nolvikd.toml');
    fs.writeFileSync(this.configFile, lines.join('\n'));
  }

  async startServer() {
    this.server = new Child('nolvikd', this.options.nolvikd, ['--config', this.configFile], {
      XDG_CONFIG_HOME: path.join(this.dir, 'server-config'),
    });
    const count = this.options.drives.length;
    await waitFor(
      'nolvikd to serve its drives',
      async () => {
        if (this.server.exited) throw new Error(`nolvikd exited: ${this.server.output}`);
        const drives = await this.get('/api/v1/drives');
        return Array.isArray(drives) && drives.length === count && drives.every((d) => d.state === 'ok');
      },
      { ms: 15000, every: 100 },
    );
  }

  async restartServer() {
    await this.server.stop();
    await this.startServer();
  }

  async request(method, route, body, { token = this.token } = {}) {
    const headers = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch(this.base + route, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(5000),
    });
    const text = await response.text();
    let data = null;
    try {
      data = text ? JSON.parse(text) : null;
    } catch {
      data = text;
    }
    return { status: response.status, data };
  }

  async get(route) {
    const { status, data } = await this.request('GET', route, undefined, { token: null });
    if (status !== 200) throw new Error(`GET ${route}: ${status} ${JSON.stringify(data)}`);
    return data;
  }

  drive(name) {
    return this.get(`/api/v1/drives/${encodeURIComponent(name)}`);
  }

  // Reads a parameter straight from the drive through the library (the CLI), with a
  // store and local port of its own.
  async cliGet(address, code, localPort) {
    const config = libraryStore(path.join(this.dir, `cli-${localPort}`), [address], localPort);
    const { stdout } = await run(this.options.cli, ['--json', '--drive', address, 'get', code], {
      env: { ...process.env, XDG_CONFIG_HOME: config },
      timeout: 5000,
    });
    return stdout;
  }

  async launchBrowser(puppeteer, { width = 1280, height = 800 } = {}) {
    const executablePath = fs.existsSync('/usr/bin/chromium') ? '/usr/bin/chromium' : 'chromium';
    const profile = fs.mkdtempSync(path.join(this.dir, 'chromium-'));
    const args = [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--user-data-dir=${profile}`,
      `--window-size=${width},${height}`,
    ];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // Over a pipe, Chromium ends when this process does, however it ends.
    this.browser = await puppeteer.launch({
      executablePath,
      args,
      headless: true,
      pipe: true,
      defaultViewport: { width, height },
    });
    return this.browser;
  }

  async stop() {
    await this.browser?.close().catch(() => {});
    await this.server?.stop();
    await Promise.all([...this.sims.values()].map((sim) => sim.stop()));
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
