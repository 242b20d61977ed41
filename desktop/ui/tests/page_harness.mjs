// Loads the real page files in headless Chromium, served over HTTP with the real
// content-security policy, and plays the native side from a script per test.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const frontendDir = path.join(uiDir, 'frontend');
const readJson = (name) => JSON.parse(fs.readFileSync(path.join(uiDir, name), 'utf8'));

export const appConfig = readJson('application.json');
export const capability = readJson('capability.json');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

function startServer() {
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://localhost');
    if (pathname === '/favicon.ico') {
      res.writeHead(204).end();  // asked for by the browser, not by the page
      return;
    }
    const name = pathname === '/' ? 'index.html' : pathname.slice(1);
    const type = contentTypes[path.extname(name)];
    let body;
    try {
      body = type && !name.includes('/') ? fs.readFileSync(path.join(frontendDir, name)) : null;
    } catch {
      body = null;
    }
    if (body === null) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    // The policy comes with the page, as the framework's asset protocol sends it.
    if (name.endsWith('.html')) headers['Content-Security-Policy'] = appConfig.csp;
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

let browser = null;
let server = null;
let origin = '';

// One browser and one server per test file.
export function usePage() {
  before(async () => {
    server = await startServer();
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
  });
  after(async () => {
    await browser?.close();
    await new Promise((resolve) => server?.close(resolve));
  });
}

export const fixedNow = Date.parse('2024-05-01T12:00:00Z');

export function desktopStatus({
  credential = true, proxy = true, proxying = [{ label: 'HTTP', port: 3128 }],
  state = 'loggedIn', tenant = 'acme', stackDomain = 'orvane.cloud',
  expiresAt = '2024-05-01T18:30:00Z', name = 'ws-042', ipAddress = '10.1.2.3',
} = {}) {
  return {
    daemon: { credentialDaemonRunning: credential, proxyDaemonRunning: proxy, proxying },
    user: { state, tenant, stackDomain, expiresAt },
    device: { name, ipAddress },
  };
}

export const clientIdAcme = 'orvane:prod:acme:user_identity:oidc:5b0e3f4e-8a31-4c8e-9a57-2f1d0c6b7a11';
export const clientIdGlobex = 'orvane:prod:globex:user_identity:oidc:0a9e5a0c-3f59-4c36-8a07-6c2fe2b5f2d4';

export function settingsView(overrides = {}) {
  return {
    loginClientId: clientIdAcme, stackDomain: null, defaultStackDomain: 'orvane.cloud',
    tenant: 'acme', proxyHttpPort: 3128, logLevel: 'info', managed: [],
    ...overrides,
  };
}

// An answer that the test gives later: `gate.promise` is what the command waits for.
export function gate() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A command handler that fails with `text`, as the native side rejects: one string.
export const fails = (text) => () => {
  throw text;
};

const defaultNative = () => ({
  app_info: { version: '1.37.6627', os: 'windows' },
  get_status: desktopStatus(),
  get_settings: settingsView(),
  get_autostart: { enabled: false, description: 'disabled' },
  get_logs: [],
  save_settings: null,
  set_autostart: (args) => ({ enabled: args.enabled, description: args.enabled ? 'enabled' : 'disabled' }),
  set_hide_taskbar_icon: null,
  open_logs_folder: null,
  start_daemon: null,
  stop_daemon: null,
  restart_daemon: null,
  login: null,
  logout: null,
  'plugin:event|listen': null,
  'plugin:opener|open_url': null,
});

// Runs in the page before its own script: the framework's page API, answered by
// the test through one binding, and a report of every policy violation.
function fakeFramework(storage) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__problem(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
  });
  const call = async (cmd, args) => {
    const answer = await window.__native(cmd, args === undefined ? null : args);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const listeners = new Map();
  let nextId = 1;
  window.__emit = (event, payload) => {
    let delivered = 0;
    for (const [id, l] of listeners) {
      if (l.event !== event) continue;
      l.handler({ event, id, payload });
      delivered += 1;
    }
    return delivered;
  };
  const api = {
    core: { invoke: (cmd, args) => call(cmd, args) },
    event: {
      listen: async (event, handler) => {
        const id = nextId++;
        listeners.set(id, { event, handler });
        await call('plugin:event|listen', { event, handler: id });
        return () => listeners.delete(id);
      },
    },
    opener: { openUrl: (url) => call('plugin:opener|open_url', { url }) },
  };
  Object.defineProperty(window, '__WEBSHELL__', { value: api });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Retries an assertion until it holds or 5 s have passed (real time: the page's
// clock is the test's, the harness's is not).
export async function eventually(check, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await sleep(10);
    }
  }
}

// Opens the page. `native` maps command names to answers: a value, or a function of
// the arguments that returns one (or a promise of one) or throws the error text.
export async function openPage(t, { native = {}, storage = {}, locale = 'en-US', timezoneId = 'UTC' } = {}) {
  const context = await browser.newContext({ locale, timezoneId, viewport: { width: 960, height: 640 } });
  const page = await context.newPage();
  const answers = { ...defaultNative(), ...native };
  const calls = [];
  const problems = [];
  const waiters = new Set();

  await context.exposeBinding('__native', async (_source, cmd, args) => {
    const call = { cmd, args };
    calls.push(call);
    for (const w of waiters) w();
    if (!Object.hasOwn(answers, cmd)) return { ok: false, error: `Command ${cmd} not found` };
    const answer = answers[cmd];
    try {
      const value = typeof answer === 'function' ? await answer(args, call) : answer;
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) };
    }
  });
  await context.exposeBinding('__problem', (_source, text) => {
    problems.push(text);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  await page.addInitScript(fakeFramework, storage);
  // Time stands still unless a test moves it.
  await page.clock.install({ time: fixedNow });
  await page.clock.pauseAt(fixedNow + 1000);

  const app = {
    page,
    calls,
    problems,
    answers,
    // The application's own commands, in the order sent, without the framework's.
    commands: () => calls.filter((c) => !c.cmd.startsWith('plugin:')).map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    waitForCall(cmd, count = 1) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = calls.filter((c) => c.cmd === cmd);
          if (found.length < count) return false;
          waiters.delete(check);
          clearTimeout(timer);
          resolve(found[count - 1]);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`no call ${count} of ${cmd}; calls: ${calls.map((c) => c.cmd).join(', ')}`));
        }, 5000);
        if (!check()) waiters.add(check);
      });
    },
    emit: (event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]),
    // Lets pending messages between the page and the harness pass.
    async settle() {
      for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    },
    text: (selector) => page.locator(selector).textContent(),
    visible: (selector) => page.locator(selector).isVisible(),
    async expectText(selector, expected) {
      await eventually(async () => assert.equal(await page.locator(selector).textContent(), expected, selector));
    },
    async expectVisible(selector, expected = true) {
      await eventually(async () => assert.equal(await page.locator(selector).isVisible(), expected, selector));
    },
    // The toast as shown: its text and whether it is an error, or null when hidden.
    async toast() {
      return page.evaluate(() => {
        const el = document.getElementById('toast');
        return el.hidden ? null : { text: el.textContent, error: el.classList.contains('error') };
      });
    },
    async expectToast(expected) {
      await eventually(async () => assert.deepEqual(await app.toast(), expected));
    },
    // Waits until the start-up sequence has sent its last command and had its answer.
    async started() {
      await app.waitForCall('get_settings');
      await app.settle();
    },
  };

  // Every test fails when its page broke the policy, threw or logged an error.
  t.after(async () => {
    await context.close();
    assert.deepEqual(problems, [], 'problems in the page');
  });
  await page.goto(`${origin}/index.html`);
  return app;
}
