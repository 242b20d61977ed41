import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  clientIdAcme, clientIdGlobex, desktopStatus, eventually, fails, gate, openPage, settingsView, usePage,
} from './page_harness.mjs';

usePage();

async function openSettings(t, options = {}) {
  const app = await openPage(t, options);
  await app.started();
  await app.page.click('.nav-item[data-page="settings"]');
  await app.waitForCall('get_settings', 2);
  await app.settle();
  return app;
}

const form = (app) => app.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const field = (id) => ({ value: $(id).value, disabled: $(id).disabled, title: $(id).title });
  return {
    clientId: field('set-client-id'),
    tenant: $('set-tenant').textContent,
    stackDomain: { ...field('set-stack-domain'), placeholder: $('set-stack-domain').placeholder },
    port: field('set-proxy-port'),
    logLevel: field('set-log-level'),
    save: !$('settings-save').disabled,
    revert: !$('settings-revert').disabled,
  };
});

const dirty = async (app) => {
  const f = await form(app);
  assert.equal(f.save, f.revert, 'Save and Revert go together');
  return f.save;
};

const saves = (app) => app.callsOf('save_settings').map((c) => c.args.update);

test('the form shows the settings view and locks the managed fields', async (t) => {
  const app = await openSettings(t, {
    native: { get_settings: settingsView({ stackDomain: 'eu.orvane.cloud', managed: ['stackDomain', 'logLevel'] }) },
  });
  assert.deepEqual(await form(app), {
    clientId: { value: clientIdAcme, disabled: false, title: '' },
    tenant: 'acme',
    stackDomain: { value: 'eu.orvane.cloud', disabled: true, title: 'Set by your administrator', placeholder: 'orvane.cloud' },
    port: { value: '3128', disabled: false, title: '' },
    logLevel: { value: 'info', disabled: true, title: 'Set by your administrator' },
    save: false,
    revert: false,
  });
  // A managed field's value never leaves the page, even when it differs.
  await app.page.evaluate(() => {
    document.getElementById('set-log-level').value = 'trace';
  });
  await app.page.fill('#set-proxy-port', '8080');
  await app.page.click('#settings-save');
  await app.waitForCall('save_settings');
  assert.deepEqual(saves(app), [{ proxyHttpPort: 8080 }]);
});

test('only real changes make the form dirty', async (t) => {
  const app = await openSettings(t);
  const steps = [
    ['#set-client-id', '', false],                          // an emptied field is no change
    ['#set-client-id', `  ${clientIdAcme}\t`, false],       // blanks around the loaded value
    ['#set-client-id', clientIdGlobex, true],
    ['#set-client-id', clientIdAcme, false],                // typed back
    ['#set-stack-domain', '\u3000 ', false],                // White_Space only
    ['#set-stack-domain', ' eu.orvane.cloud ', true],
    ['#set-stack-domain', '', false],
    ['#set-proxy-port', '3128', false],
    ['#set-proxy-port', '3129', true],
  ];
  for (const [selector, value, expected] of steps) {
    await app.page.fill(selector, value);
    assert.equal(await dirty(app), expected, `${selector} = ${JSON.stringify(value)}`);
  }
  await app.page.selectOption('#set-log-level', 'debug');
  await app.page.fill('#set-proxy-port', '3128');
  assert.equal(await dirty(app), true);
  await app.page.click('#settings-revert');
  const f = await form(app);
  assert.equal(f.logLevel.value, 'info');
  assert.equal(await dirty(app), false);
});

test('a save sends the trimmed changes, re-reads the view and says so', async (t) => {
  const app = await openSettings(t, {
    native: { get_status: desktopStatus({ credential: false, proxy: false, proxying: [], state: 'loggedOut' }) },
  });
  await app.page.fill('#set-stack-domain', '  eu.orvane.cloud ');
  await app.page.fill('#set-proxy-port', '8080');
  app.answers.get_settings = settingsView({ stackDomain: 'eu.orvane.cloud', proxyHttpPort: 8080 });
  const reads = app.callsOf('get_settings').length;
  await app.page.press('#set-proxy-port', 'Enter');
  await app.waitForCall('get_settings', reads + 1);
  assert.deepEqual(saves(app), [{ stackDomain: 'eu.orvane.cloud', proxyHttpPort: 8080 }]);
  await app.expectToast({ text: 'Settings saved.', error: false });
  const f = await form(app);
  assert.equal(f.stackDomain.value, 'eu.orvane.cloud');
  assert.equal(f.port.value, '8080');
  assert.equal(f.save, false);
  // No daemon runs and nobody is logged in: no question.
  assert.equal(await app.visible('#dialog'), false);
});

test('a refused save keeps the edits and asks nothing', async (t) => {
  const refusal = 'The login client ID is not one for user login';
  const app = await openSettings(t, { native: { save_settings: fails(refusal) } });
  await app.page.fill('#set-client-id', 'orvane:prod:acme:workload_identity:oidc:1');
  await app.page.fill('#set-proxy-port', '8081');
  const reads = app.callsOf('get_settings').length;
  await app.page.click('#settings-save');
  await app.expectToast({ text: refusal, error: true });
  await app.settle();
  assert.equal(app.callsOf('get_settings').length, reads);
  const f = await form(app);
  assert.equal(f.clientId.value, 'orvane:prod:acme:workload_identity:oidc:1');
  assert.equal(f.save, true);
  assert.equal(await app.visible('#dialog'), false);
});

test('the port must be a whole number from 1 to 65535 before anything is sent', async (t) => {
  const app = await openSettings(t, { native: { get_settings: settingsView({ proxyHttpPort: 70000 }) } });
  assert.equal((await form(app)).port.value, '70000');
  // A loaded port out of range blocks every save through the engine's own check.
  await app.page.selectOption('#set-log-level', 'warn');
  await app.page.click('#settings-save');
  for (const bad of ['0', '65536', '1.5']) {
    await app.page.fill('#set-proxy-port', bad);
    await app.page.click('#settings-save');
  }
  await app.settle();
  assert.deepEqual(saves(app), []);
  // A submit that skips the engine's check meets the page's own.
  await app.page.evaluate(() => {
    document.getElementById('settings-form').dispatchEvent(new Event('submit', { cancelable: true }));
  });
  await app.expectToast({ text: 'Enter a port between 1 and 65535.', error: true });
  assert.deepEqual(saves(app), []);
  await app.page.fill('#set-proxy-port', '65535');
  await app.page.click('#settings-save');
  await app.waitForCall('save_settings');
  assert.deepEqual(saves(app), [{ proxyHttpPort: 65535, logLevel: 'warn' }]);
});

test('a managed port outside the range takes no part in the check', async (t) => {
  const app = await openSettings(t, { native: { get_settings: settingsView({ proxyHttpPort: 0, managed: ['proxyHttpPort'] }) } });
  await app.page.selectOption('#set-log-level', 'error');
  await app.page.click('#settings-save');
  await app.waitForCall('save_settings');
  assert.deepEqual(saves(app), [{ logLevel: 'error' }]);
});

test('a log level outside the options shows no choice and is no change', async (t) => {
  const app = await openSettings(t, { native: { get_settings: settingsView({ logLevel: 'verbose' }) } });
  assert.equal(await app.page.evaluate(() => document.getElementById('set-log-level').selectedIndex), -1);
  assert.equal(await dirty(app), false);
  await app.page.selectOption('#set-log-level', 'info');
  assert.equal(await dirty(app), true);
});

test('a re-read while editing keeps the edits; a save of what is now stored sends an empty update', async (t) => {
  const app = await openSettings(t);
  await app.page.fill('#set-stack-domain', 'eu.orvane.cloud');
  app.answers.get_settings = settingsView({ stackDomain: 'eu.orvane.cloud', tenant: 'acme-eu' });
  const reads = app.callsOf('get_settings').length;
  await app.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await app.waitForCall('get_settings', reads + 1);
  await app.expectText('#set-tenant', 'acme-eu');
  let f = await form(app);
  assert.equal(f.stackDomain.value, 'eu.orvane.cloud');
  assert.equal(f.save, true);
  await app.page.click('#settings-save');
  await app.expectToast({ text: 'Settings saved.', error: false });
  assert.deepEqual(saves(app), [{}]);
  f = await form(app);
  assert.equal(f.save, false);
});

test('a failing re-read after a save gives way to "Settings saved." and the old values', async (t) => {
  const app = await openSettings(t);
  await app.page.fill('#set-proxy-port', '9000');
  app.answers.get_settings = fails('Unable to read Settings.json');
  await app.page.click('#settings-save');
  await app.expectToast({ text: 'Settings saved.', error: false });
  assert.equal((await form(app)).port.value, '3128');
});

test('the restart question follows a new log level or port while a daemon runs', async (t) => {
  const restart = gate();
  const app = await openSettings(t, {
    native: { get_status: desktopStatus({ credential: false }), restart_daemon: () => restart.promise },
  });
  await app.page.selectOption('#set-log-level', 'debug');
  await app.page.click('#settings-save');
  await app.expectVisible('#dialog');
  assert.equal(await app.text('#dialog-message'), 'This change requires restarting KVR.');
  assert.equal(await app.text('#dialog-confirm'), 'Restart Now');
  assert.equal(await app.page.evaluate(() => document.activeElement.id), 'dialog-confirm');
  // Neither Escape nor a click beside the box closes it.
  await app.page.keyboard.press('Escape');
  await app.page.mouse.click(5, 5);
  assert.equal(await app.visible('#dialog'), true);
  await app.page.click('#dialog-cancel');
  await app.expectVisible('#dialog', false);
  await app.settle();
  assert.equal(app.callsOf('restart_daemon').length, 0);

  // Confirmed, it restarts; the answer of the earlier question does not come back.
  await app.page.fill('#set-proxy-port', '8080');
  await app.page.click('#settings-save');
  await app.expectVisible('#dialog');
  await app.page.click('#dialog-confirm');
  await app.waitForCall('restart_daemon');
  await app.expectToast({ text: 'Restarting KVR…', error: false });
  await app.expectVisible('#dialog', false);
  restart.resolve(null);
  await app.expectToast(null);
  assert.equal(app.callsOf('restart_daemon').length, 1);
});

test('a save from the keyboard behind an open question waits its turn, and one click answers one', async (t) => {
  const app = await openSettings(t, { native: { get_status: desktopStatus({ credential: false }) } });
  await app.page.selectOption('#set-log-level', 'debug');
  await app.page.click('#settings-save');
  await app.expectText('#dialog-message', 'This change requires restarting KVR.');
  // The dialog only covers the window: a keyboard user tabs from the question to the
  // port field, types a port and presses Enter.
  let reached = false;
  for (let i = 0; i < 20 && !reached; i++) {
    await app.page.keyboard.press('Tab');
    reached = await app.page.evaluate(() => document.activeElement?.id === 'set-proxy-port');
  }
  assert.equal(reached, true);
  await app.page.keyboard.press('Control+A');
  await app.page.keyboard.type('8081');
  await app.page.keyboard.press('Enter');
  await app.waitForCall('save_settings', 2);
  await app.settle();
  // The first question still shows, untouched by the second.
  assert.equal(await app.text('#dialog-message'), 'This change requires restarting KVR.');
  await app.page.click('#dialog-confirm');
  await app.waitForCall('restart_daemon');
  await app.settle();
  assert.equal(app.callsOf('restart_daemon').length, 1);
  // Then the second save's question, answered on its own.
  await app.expectVisible('#dialog', true);
  await app.expectText('#dialog-message', 'This change requires restarting KVR.');
  await app.page.click('#dialog-cancel');
  await app.expectVisible('#dialog', false);
  await app.settle();
  assert.equal(app.callsOf('restart_daemon').length, 1);
  assert.deepEqual(saves(app).map((s) => Object.keys(s).sort()), [['logLevel'], ['proxyHttpPort']]);
});

test('a question asked while another shows waits for it, and one click answers one', async (t) => {
  const app = await openSettings(t);
  await app.page.selectOption('#set-log-level', 'debug');
  await app.page.click('#settings-save');
  await app.expectText('#dialog-message', 'This change requires restarting KVR.');
  // A second save, of another tenant, while the first question shows.
  app.answers.get_settings = settingsView({ loginClientId: clientIdGlobex, tenant: 'globex', logLevel: 'debug' });
  await app.page.evaluate((id) => {
    document.getElementById('set-client-id').value = id;
    document.getElementById('settings-form').requestSubmit();
  }, clientIdGlobex);
  await app.waitForCall('save_settings', 2);
  await app.expectToast({ text: 'Settings saved.', error: false });
  await app.settle();
  assert.equal(await app.text('#dialog-message'), 'This change requires restarting KVR.');
  assert.equal(await app.text('#dialog-confirm'), 'Restart Now');

  await app.page.click('#dialog-confirm');
  await app.expectText('#dialog-message', 'This change requires logging in again to switch to globex.');
  assert.equal(await app.text('#dialog-confirm'), 'Log In Now');
  assert.equal(await app.visible('#dialog'), true);
  assert.equal(await app.page.evaluate(() => document.activeElement.id), 'dialog-confirm');
  await app.waitForCall('restart_daemon');
  await app.page.click('#dialog-cancel');
  await app.expectVisible('#dialog', false);
  await app.settle();
  assert.equal(app.callsOf('restart_daemon').length, 1);
  assert.equal(app.callsOf('login').length, 0);
});

test('a new tenant while logged in asks to log in again, after the restart question', async (t) => {
  const restart = gate();
  const login = gate();
  const app = await openSettings(t, { native: { restart_daemon: () => restart.promise, login: () => login.promise } });
  await app.page.fill('#set-client-id', clientIdGlobex);
  await app.page.selectOption('#set-log-level', 'trace');
  app.answers.get_settings = settingsView({ loginClientId: clientIdGlobex, tenant: 'globex', logLevel: 'trace' });
  await app.page.click('#settings-save');
  await app.expectText('#dialog-message', 'This change requires restarting KVR.');
  await app.page.click('#dialog-confirm');
  await app.waitForCall('restart_daemon');
  // The login question waits for the restart and its status refresh.
  await app.settle();
  assert.equal(await app.visible('#dialog'), false);
  const refreshes = app.callsOf('get_status').length;
  restart.resolve(null);
  await app.waitForCall('get_status', refreshes + 1);
  await app.expectText('#dialog-message', 'This change requires logging in again to switch to globex.');
  assert.equal(await app.text('#dialog-confirm'), 'Log In Now');
  await app.page.click('#dialog-confirm');
  await app.waitForCall('login');
  await app.expectToast({ text: 'Finish signing in using your browser…', error: false });
  assert.deepEqual(app.commands().filter((c) => ['restart_daemon', 'login'].includes(c)), ['restart_daemon', 'login']);
  login.resolve(null);
});

test('the login question judges the tenant and the effective stack domain', async (t) => {
  const cases = [
    { name: 'same tenant, same effective domain', typed: { '#set-stack-domain': 'orvane.cloud' }, view: settingsView({ stackDomain: 'orvane.cloud' }), asks: null },
    { name: 'same tenant, other domain', typed: { '#set-stack-domain': 'eu.orvane.cloud' }, view: settingsView({ stackDomain: 'eu.orvane.cloud' }), asks: 'This change requires logging in again to switch to acme.' },
    { name: 'tenant unknown', typed: { '#set-client-id': 'orvane:prod' }, view: settingsView({ loginClientId: 'orvane:prod', tenant: null }), asks: 'This change requires logging in again to switch to the new tenant.' },
    { name: 'only the port', typed: { '#set-proxy-port': '8080' }, view: settingsView({ tenant: 'other' }), asks: 'This change requires restarting KVR.' },
  ];
  for (const c of cases) {
    const app = await openSettings(t);
    for (const [selector, value] of Object.entries(c.typed)) await app.page.fill(selector, value);
    app.answers.get_settings = c.view;
    await app.page.click('#settings-save');
    await app.expectToast({ text: 'Settings saved.', error: false });
    await app.settle();
    if (c.asks === null) {
      assert.equal(await app.visible('#dialog'), false, c.name);
    } else {
      await app.expectText('#dialog-message', c.asks);
      await app.page.click('#dialog-cancel');
    }
    await app.settle();
    assert.equal(await app.visible('#dialog'), false, c.name);
  }
});

test('auto-start shows what the tool reports', async (t) => {
  const cases = [
    { answer: { enabled: true, description: 'requires approval in Windows Settings' }, checked: true, hint: '(requires approval in Windows Settings)', disabled: false },
    { answer: { enabled: true, description: 'enabled' }, checked: true, hint: '', disabled: false },
    { answer: fails('kvr: unknown command'), checked: false, hint: '(kvr: unknown command)', disabled: true },
  ];
  for (const c of cases) {
    const app = await openPage(t, { native: { get_autostart: c.answer } });
    await app.started();
    const box = await app.page.evaluate(() => ({
      checked: document.getElementById('autostart').checked,
      disabled: document.getElementById('autostart').disabled,
      hint: document.getElementById('autostart-hint').textContent,
    }));
    assert.deepEqual(box, { checked: c.checked, hint: c.hint, disabled: c.disabled });
  }
});

test('switching auto-start takes the tool\'s answer, and turns back on failure', async (t) => {
  const app = await openSettings(t, {
    native: { set_autostart: () => ({ enabled: false, description: 'disabled by policy' }) },
  });
  await app.page.click('text=Start KVR at login');
  const call = await app.waitForCall('set_autostart');
  assert.deepEqual(call.args, { enabled: true });
  await eventually(async () => assert.equal(await app.page.isChecked('#autostart'), false));
  app.answers.set_autostart = fails('Access is denied.');
  await app.page.click('#autostart');
  await app.expectToast({ text: 'Access is denied.', error: true });
  assert.equal(await app.page.isChecked('#autostart'), false);
  app.answers.set_autostart = (args) => ({ enabled: args.enabled, description: 'enabled' });
  await app.page.click('#autostart');
  await app.waitForCall('set_autostart', 3);
  await eventually(async () => assert.equal(await app.page.isChecked('#autostart'), true));
});

test('the taskbar choice is stored and applied, and kept when applying fails', async (t) => {
  const app = await openSettings(t);
  const stored = () => app.page.evaluate(() => localStorage.getItem('hideTaskbarIcon'));
  assert.equal(await stored(), null);
  await app.page.click('text=Hide Taskbar Icon');
  assert.deepEqual((await app.waitForCall('set_hide_taskbar_icon')).args, { hide: true });
  assert.equal(await stored(), 'true');
  app.answers.set_hide_taskbar_icon = fails('current webview is not a WebviewWindow');
  await app.page.click('#hide-taskbar');
  assert.deepEqual((await app.waitForCall('set_hide_taskbar_icon', 2)).args, { hide: false });
  await app.expectToast({ text: 'current webview is not a WebviewWindow', error: true });
  assert.equal(await stored(), 'false');
  assert.equal(await app.page.isChecked('#hide-taskbar'), false);
});

test('a failing settings read before any success leaves the form empty and Save locked', async (t) => {
  const app = await openPage(t, { native: { get_settings: fails('Unable to parse Settings.json') } });
  await app.expectToast({ text: 'Unable to parse Settings.json', error: true });
  await app.page.click('.nav-item[data-page="settings"]');
  await app.waitForCall('get_settings', 2);
  await app.page.fill('#set-proxy-port', '8080');
  const f = await form(app);
  assert.equal(f.clientId.value, '');
  assert.equal(f.save, false);
  await eventually(() => assert.equal(app.problems.length, 0));
});
