import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, fails, openPage, usePage } from './page_harness.mjs';

usePage();

const entries = (n, from = 0) => Array.from({ length: n }, (_, i) => ({
  timestamp: `2024-05-01T11:${String((from + i) % 60).padStart(2, '0')}:00Z`,
  source: (from + i) % 2 === 0 ? 'proxy' : 'credential',
  text: `line ${from + i}`,
}));

// The view's scroll state: how far from its end it sits, and whether it can scroll.
const scroll = (app) => app.page.evaluate(() => {
  const v = document.getElementById('log-view');
  return { fromEnd: v.scrollHeight - v.clientHeight - v.scrollTop, scrollable: v.scrollHeight > v.clientHeight + 100 };
});

async function openLogs(t, native = {}) {
  const app = await openPage(t, { native });
  await app.started();
  await app.page.click('.nav-item[data-page="logs"]');
  await app.waitForCall('get_logs');
  await app.settle();
  return app;
}

const logCalls = (app) => app.callsOf('get_logs').map((c) => c.args);

test('showing the page asks for the last hour, unfiltered, and shows the end of the list', async (t) => {
  const list = [
    ...entries(150),
    { timestamp: '2024-05-01T11:59:00Z', source: 'proxy', text: 'panic: listener closed\n    at accept\n    at serve' },
  ];
  const app = await openLogs(t, { get_logs: list });
  assert.deepEqual(logCalls(app), [{ sinceMinutes: 60, query: '' }]);
  await eventually(async () => assert.ok((await app.text('#log-view')).length > 0));
  const lines = (await app.text('#log-view')).split('\n');
  assert.equal(lines[0], '[proxy] line 0');
  assert.equal(lines[1], '[credential] line 1');
  assert.deepEqual(lines.slice(-3), ['[proxy] panic: listener closed', '    at accept', '    at serve']);
  const s = await scroll(app);
  assert.ok(s.scrollable, 'the list is longer than the view');
  assert.ok(s.fromEnd <= 1, `at the end: ${s.fromEnd}`);
});

test('an empty answer says so', async (t) => {
  const app = await openLogs(t);
  await app.expectText('#log-view', 'No log entries.');
});

test('the range list asks at once: the last day, or everything', async (t) => {
  const app = await openLogs(t);
  await app.page.selectOption('#log-range', '1440');
  await app.waitForCall('get_logs', 2);
  await app.page.selectOption('#log-range', { label: 'All' });
  await app.waitForCall('get_logs', 3);
  assert.deepEqual(logCalls(app).slice(1), [{ sinceMinutes: 1440, query: '' }, { sinceMinutes: null, query: '' }]);
});

test('typing searches once, 250 ms after the last key, with the text as typed', async (t) => {
  const app = await openLogs(t);
  await app.page.locator('#log-search').pressSequentially('  error');
  await app.page.clock.runFor(249);
  await app.settle();
  assert.equal(logCalls(app).length, 1);
  await app.page.clock.runFor(1);
  await app.waitForCall('get_logs', 2);
  await app.page.clock.runFor(1000);
  await app.settle();
  assert.deepEqual(logCalls(app).slice(1), [{ sinceMinutes: 60, query: '  error' }]);
  // Clearing the field is input too.
  await app.page.fill('#log-search', '');
  await app.page.clock.runFor(250);
  await app.waitForCall('get_logs', 3);
  assert.deepEqual(logCalls(app)[2], { sinceMinutes: 60, query: '' });
});

test('polls follow the end only while the view sits there; forced refreshes jump to it', async (t) => {
  let served = 120;
  const app = await openLogs(t, { get_logs: () => entries(served) });
  await eventually(async () => assert.match(await app.text('#log-view'), /line 119$/));
  assert.ok((await scroll(app)).fromEnd <= 1);

  served = 160;
  await app.page.clock.runFor(3000);
  await app.waitForCall('get_logs', 2);
  await eventually(async () => assert.match(await app.text('#log-view'), /line 159$/));
  assert.ok((await scroll(app)).fromEnd <= 1, 'kept at the end');

  // Scrolled up by more than 4 px: polls leave the view where it is.
  await app.page.evaluate(() => {
    const v = document.getElementById('log-view');
    v.scrollTop = v.scrollHeight - v.clientHeight - 40;
  });
  const before = await app.page.evaluate(() => document.getElementById('log-view').scrollTop);
  served = 200;
  await app.page.clock.runFor(3000);
  await app.waitForCall('get_logs', 3);
  await eventually(async () => assert.match(await app.text('#log-view'), /line 199$/));
  assert.equal(await app.page.evaluate(() => document.getElementById('log-view').scrollTop), before);

  // The menu's Refresh jumps to the end.
  await app.page.click('#log-menu-button');
  await app.page.click('#log-menu [data-action="refresh"]');
  await app.waitForCall('get_logs', 4);
  await eventually(async () => assert.ok((await scroll(app)).fromEnd <= 1));
  assert.equal(await app.visible('#log-menu'), false);
});

test('only the shown Logs page polls, and coming back refreshes at once', async (t) => {
  const app = await openLogs(t);
  await app.page.clock.runFor(3000);
  await app.waitForCall('get_logs', 2);
  await app.page.click('.nav-item[data-page="about"]');
  await app.page.clock.runFor(9000);
  await app.settle();
  assert.equal(logCalls(app).length, 2);
  await app.page.click('.nav-item[data-page="logs"]');
  await app.waitForCall('get_logs', 3);
});

test('a failing read keeps the text and the place', async (t) => {
  const app = await openLogs(t, { get_logs: entries(100) });
  await eventually(async () => assert.match(await app.text('#log-view'), /line 99$/));
  await app.page.evaluate(() => {
    document.getElementById('log-view').scrollTop = 50;
  });
  app.answers.get_logs = fails('Unable to read proxy-daemon.log');
  await app.page.selectOption('#log-range', '1440');
  await app.waitForCall('get_logs', 2);
  await app.settle();
  assert.match(await app.text('#log-view'), /^\[proxy\] line 0\n/);
  assert.equal(await app.page.evaluate(() => document.getElementById('log-view').scrollTop), 50);
  assert.equal(await app.toast(), null);
});

test('the menu opens and closes, and opens the logs folder', async (t) => {
  const app = await openLogs(t);
  const button = '#log-menu-button';
  await app.page.click(button);
  assert.equal(await app.visible('#log-menu'), true);
  await app.page.click(button);
  assert.equal(await app.visible('#log-menu'), false);
  // A click elsewhere closes it; so does a click on its own padding, doing nothing.
  await app.page.click(button);
  await app.page.click('#page-logs h1');
  assert.equal(await app.visible('#log-menu'), false);
  await app.page.click(button);
  await app.page.click('#log-menu', { position: { x: 2, y: 2 } });
  assert.equal(await app.visible('#log-menu'), false);
  await app.settle();
  assert.equal(logCalls(app).length, 1);

  await app.page.click(button);
  await app.page.click('text=Open Logs Folder');
  const call = await app.waitForCall('open_logs_folder');
  assert.equal(call.args, null);
  assert.equal(await app.visible('#log-menu'), false);
  app.answers.open_logs_folder = fails('Unable to open C:\\Users\\u\\AppData\\Local\\OrvaneDesktop\\Logs');
  await app.page.click(button);
  await app.page.click('text=Open Logs Folder');
  await app.expectToast({ text: 'Unable to open C:\\Users\\u\\AppData\\Local\\OrvaneDesktop\\Logs', error: true });
});

test('the log view fills the page below the toolbar; the search sits just before the menu', async (t) => {
  const app = await openLogs(t, { get_logs: entries(300) });
  const box = await app.page.evaluate(() => {
    const r = (sel) => document.querySelector(sel).getBoundingClientRect();
    return {
      main: r('main'), view: r('#log-view'), search: r('#log-search'), menu: r('.menu-wrap'), toolbar: r('.toolbar'),
      button: r('#log-menu-button'), glyph: getComputedStyle(document.getElementById('log-menu-button')).padding,
    };
  });
  assert.equal(box.glyph, '3px 8px');
  assert.ok(box.button.width > 16, `the menu button holds its glyph: ${box.button.width}`);
  // The content area has 18px of padding at its foot, and the view ends there.
  assert.ok(Math.abs(box.main.bottom - 18 - box.view.bottom) <= 1, `${box.view.bottom} vs ${box.main.bottom}`);
  assert.ok(Math.abs(box.view.top - box.toolbar.bottom - 10) <= 1);
  assert.equal(box.search.width, 260);
  assert.ok(Math.abs(box.menu.left - box.search.right - 8) <= 1);
  assert.ok(Math.abs(box.menu.right - box.toolbar.right) <= 1);
  // The page itself does not scroll: the view does.
  assert.equal(await app.page.evaluate(() => document.querySelector('main').scrollHeight <= document.querySelector('main').clientHeight), true);
});
