import assert from 'node:assert/strict';
import { test } from 'node:test';
import { capability, desktopStatus, eventually, fails, gate, openPage, settingsView, usePage } from './page_harness.mjs';

usePage();

test('the page is served under the real policy, and a violation is caught', async (t) => {
  const app = await openPage(t);
  await app.started();
  // The stylesheet applies: the sidebar has its width and the hidden overlay is gone.
  assert.equal(await app.page.evaluate(() => getComputedStyle(document.querySelector('.sidebar')).width), '180px');
  assert.equal(await app.page.evaluate(() => getComputedStyle(document.getElementById('setup')).display), 'none');
  // An inline style attribute is refused, and the harness notices.
  await app.page.evaluate(() => document.body.setAttribute('style', 'color: red'));
  await eventually(() => assert.ok(app.problems.some((p) => p.includes('policy violation')), app.problems.join('\n')));
  app.problems.length = 0;
});

test('start-up sends its commands in order and applies a stored hidden taskbar icon', async (t) => {
  const cases = [
    { stored: { hideTaskbarIcon: 'true' }, expected: ['get_autostart', 'app_info', 'set_hide_taskbar_icon', 'get_status', 'get_settings'] },
    { stored: { hideTaskbarIcon: 'false' }, expected: ['get_autostart', 'app_info', 'get_status', 'get_settings'] },
    { stored: {}, expected: ['get_autostart', 'app_info', 'get_status', 'get_settings'] },
  ];
  for (const c of cases) {
    const app = await openPage(t, { storage: c.stored });
    await app.started();
    assert.deepEqual(app.commands(), c.expected, JSON.stringify(c.stored));
    if (c.stored.hideTaskbarIcon === 'true') {
      assert.deepEqual(app.callsOf('set_hide_taskbar_icon')[0].args, { hide: true });
      assert.equal(await app.page.isChecked('#hide-taskbar'), true);
    }
    // The page subscribes to its three events.
    assert.deepEqual(app.callsOf('plugin:event|listen').map((c) => c.args.event).sort(),
      ['action-failed', 'setup-required', 'status-changed']);
  }
});

test('the taskbar choice waits for app_info, and the status for the taskbar request only to be sent', async (t) => {
  const info = gate();
  const app = await openPage(t, { storage: { hideTaskbarIcon: 'true' }, native: { app_info: () => info.promise } });
  await app.waitForCall('app_info');
  await app.settle();
  assert.deepEqual(app.commands(), ['get_autostart', 'app_info']);
  info.resolve({ version: '9.9.9', os: 'windows' });
  await app.started();
  assert.deepEqual(app.commands(), ['get_autostart', 'app_info', 'set_hide_taskbar_icon', 'get_status', 'get_settings']);
});

test('a failing app_info stops the start-up sequence', async (t) => {
  const app = await openPage(t, { native: { app_info: fails('no info') } });
  await app.expectToast({ text: 'no info', error: true });
  assert.deepEqual(app.commands(), ['get_autostart', 'app_info']);
  assert.equal(await app.text('#about-title'), 'Orvane Desktop');
  assert.equal(await app.text('#about-version'), '—');
  assert.equal(await app.text('#daemon-state'), 'Checking…');
});

test('the About page names the system and shows the version', async (t) => {
  const cases = [
    ['windows', 'Orvane Desktop for Windows'],
    ['macos', 'Orvane Desktop for macOS'],
    ['linux', 'Orvane Desktop for Linux'],
    ['plan9', 'Orvane Desktop for plan9'],
    ['constructor', 'Orvane Desktop for constructor'],
  ];
  for (const [os, title] of cases) {
    const app = await openPage(t, { native: { app_info: { version: '1.37.6627', os } } });
    await app.expectText('#about-title', title);
    assert.equal(await app.text('#about-version'), '1.37.6627');
  }
});

test('navigation shows one page at a time and loads what the page needs', async (t) => {
  const app = await openPage(t);
  await app.started();
  const shown = () => app.page.evaluate(() => ({
    nav: [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.page),
    sections: [...document.querySelectorAll('section.page')]
      .filter((s) => getComputedStyle(s).display !== 'none').map((s) => s.id),
  }));
  assert.deepEqual(await shown(), { nav: ['status'], sections: ['page-status'] });

  const steps = [
    ['logs', 'get_logs'],
    ['settings', 'get_settings'],
    ['about', null],
    ['status', null],
  ];
  for (const [name, command] of steps) {
    const before = app.commands().length;
    const sent = command ? app.callsOf(command).length : 0;
    await app.page.click(`.nav-item[data-page="${name}"]`);
    assert.deepEqual(await shown(), { nav: [name], sections: [`page-${name}`] });
    if (command) await app.waitForCall(command, sent + 1);
    await app.settle();
    assert.deepEqual(app.commands().slice(before), command ? [command] : [], name);
  }
  const headings = await app.page.locator('section.page > h1').allTextContents();
  assert.deepEqual(headings, ['Status', 'Settings', 'Logs', 'About']);
});

test('toasts: a new one replaces the last and runs its own timer', async (t) => {
  const app = await openPage(t);
  await app.started();
  // "action-failed" shows an error toast whatever page is shown.
  await app.page.click('.nav-item[data-page="about"]');
  await app.emit('action-failed', 'Unable to run kvr: not found');
  assert.deepEqual(await app.toast(), { text: 'Unable to run kvr: not found', error: true });
  await app.page.clock.runFor(7999);
  assert.notEqual(await app.toast(), null);
  await app.page.clock.runFor(1);
  assert.equal(await app.toast(), null);

  // A normal toast (the pending message of a stop) followed by an error within 3 s.
  const stop = gate();
  app.answers.stop_daemon = () => stop.promise;
  await app.page.click('.nav-item[data-page="status"]');
  await app.page.click('.switch');
  await app.expectToast({ text: 'Stopping KVR…', error: false });
  await app.page.clock.runFor(2000);
  await app.emit('action-failed', 'second');
  await app.page.clock.runFor(7999);
  assert.deepEqual(await app.toast(), { text: 'second', error: true });
  await app.page.clock.runFor(1);
  assert.equal(await app.toast(), null);
  stop.resolve(null);
});

test('an error toast keeps line breaks and is shown as plain text', async (t) => {
  const app = await openPage(t);
  await app.started();
  await app.emit('action-failed', 'line one\n<b>line two</b>');
  assert.deepEqual(await app.toast(), { text: 'line one\n<b>line two</b>', error: true });
  assert.equal(await app.page.locator('#toast b').count(), 0);
  const height = await app.page.evaluate(() => document.getElementById('toast').getBoundingClientRect().height);
  const single = await app.page.evaluate(() => {
    const el = document.getElementById('toast');
    el.textContent = 'one line';
    return el.getBoundingClientRect().height;
  });
  assert.ok(height > single, `${height} > ${single}`);
});

test('"setup-required" opens the setup at its first step over any page; toasts lie beneath it', async (t) => {
  const app = await openPage(t);
  await app.started();
  await app.page.click('.nav-item[data-page="logs"]');
  assert.equal(await app.emit('setup-required', null), 1);
  await app.expectVisible('#setup');
  assert.equal(await app.visible('#setup-step-client-id'), true);
  assert.equal(await app.visible('#setup-step-login'), false);
  await app.emit('action-failed', 'beneath');
  const onTop = await app.page.evaluate(() => {
    const r = document.getElementById('toast').getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).closest('#setup') !== null;
  });
  assert.equal(onTop, true);
});

test('the About links open through the URL opener with the addresses the capability allows', async (t) => {
  const app = await openPage(t);
  await app.started();
  await app.page.click('.nav-item[data-page="about"]');
  const scope = capability.permissions.find((p) => p.identifier === 'opener:allow-open-url').allow;
  const links = app.page.locator('a[data-external]');
  assert.equal(await links.count(), 2);
  assert.equal(await links.nth(1).textContent(), 'Documentation');
  for (let i = 0; i < 2; i++) {
    await links.nth(i).click();
    const call = await app.waitForCall('plugin:opener|open_url', i + 1);
    // The scope's entries carry no wildcard: the address must be one of them exactly.
    assert.equal(call.args.url, scope[i]);
  }
  assert.equal(app.page.url().endsWith('/index.html'), true);
  // A refused address shows nothing and leaves the page in place.
  app.answers['plugin:opener|open_url'] = fails('Not allowed to open url');
  await links.nth(0).click();
  await app.waitForCall('plugin:opener|open_url', 3);
  await app.settle();
  assert.equal(await app.toast(), null);
  assert.equal(app.page.url().endsWith('/index.html'), true);
});

// The window losing the focus and gaining it again, as the engine reports it.
const refocus = (app, focusEvents = 1) => app.page.evaluate((n) => {
  window.dispatchEvent(new Event('blur'));
  for (let i = 0; i < n; i++) window.dispatchEvent(new Event('focus'));
}, focusEvents);

test('every focus of the window re-reads the settings', async (t) => {
  const app = await openPage(t, { native: { get_settings: settingsView({ tenant: 'acme' }) } });
  await app.started();
  const before = app.callsOf('get_settings').length;
  app.answers.get_settings = settingsView({ tenant: 'globex', loginClientId: 'x' });
  await refocus(app);
  await app.waitForCall('get_settings', before + 1);
  await app.expectText('#set-tenant', 'globex');
  // A failing re-read shows its error each time; the loaded settings stay.
  app.answers.get_settings = fails('Unable to read Settings.json');
  await refocus(app);
  await app.expectToast({ text: 'Unable to read Settings.json', error: true });
  assert.equal(await app.text('#set-tenant'), 'globex');
});

test('a gain of focus reported twice re-reads the settings once', async (t) => {
  const app = await openPage(t);
  await app.started();
  const reads = () => app.callsOf('get_settings').length;
  const cases = [
    { name: 'blur, focus, focus (WebKitGTK)', focusEvents: 2 },
    { name: 'blur, focus', focusEvents: 1 },
    { name: 'blur, focus, focus, focus', focusEvents: 3 },
  ];
  for (const c of cases) {
    const before = reads();
    await refocus(app, c.focusEvents);
    await app.waitForCall('get_settings', before + 1);
    await app.settle();
    assert.equal(reads() - before, 1, c.name);
  }
});

test('"status-changed" replaces the shown status', async (t) => {
  const app = await openPage(t);
  await app.started();
  await app.expectText('#daemon-state', 'Running');
  await app.emit('status-changed', desktopStatus({ credential: false, proxy: false, proxying: [] }));
  await app.expectText('#daemon-state', 'Not Running');
});
