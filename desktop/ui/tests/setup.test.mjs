import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clientIdGlobex, desktopStatus, eventually, fails, gate, openPage, settingsView, usePage } from './page_harness.mjs';

usePage();

const noClientId = settingsView({ loginClientId: null, tenant: null, defaultStackDomain: 'orvane.cloud' });
const loggedOut = desktopStatus({ state: 'loggedOut', tenant: null, stackDomain: null, expiresAt: null });
const stopped = desktopStatus({ credential: false, proxy: false, proxying: [], state: 'loggedOut' });

// Where the setup stands: null while hidden.
const step = (app) => app.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  if ($('setup').hidden) return null;
  return {
    step: $('setup-step-client-id').hidden ? 2 : 1,
    error: $('setup-error').hidden ? null : $('setup-error').textContent,
    continueEnabled: !$('setup-continue').disabled,
    focus: document.activeElement.id,
  };
});

test('start-up offers the setup only without a client ID and while not logged in', async (t) => {
  const cases = [
    { name: 'no client ID, logged out', settings: noClientId, status: loggedOut, opens: true },
    { name: 'empty client ID, no daemon', settings: settingsView({ loginClientId: '' }), status: desktopStatus({ credential: false, proxy: false, state: 'unknown' }), opens: true },
    { name: 'no client ID, logged in', settings: noClientId, status: desktopStatus(), opens: false },
    { name: 'client ID stored', settings: settingsView(), status: loggedOut, opens: false },
  ];
  for (const c of cases) {
    const app = await openPage(t, { native: { get_settings: c.settings, get_status: c.status } });
    await app.started();
    const s = await step(app);
    if (c.opens) {
      assert.deepEqual(s, { step: 1, error: null, continueEnabled: false, focus: 'setup-client-id' }, c.name);
    } else {
      assert.equal(s, null, c.name);
    }
  }
});

test('Continue needs a client ID that is more than blanks', async (t) => {
  const app = await openPage(t, { native: { get_settings: noClientId, get_status: loggedOut } });
  await app.started();
  const steps = [['   ', false], ['\u00a0\t', false], [' x ', true], ['', false]];
  for (const [value, enabled] of steps) {
    await app.page.fill('#setup-client-id', value);
    assert.equal((await step(app)).continueEnabled, enabled, JSON.stringify(value));
  }
  // Enter while Continue is disabled sends nothing.
  await app.page.fill('#setup-client-id', '  ');
  await app.page.press('#setup-client-id', 'Enter');
  await app.settle();
  assert.equal(app.callsOf('save_settings').length, 0);
  assert.equal(await app.page.evaluate(() => document.getElementById('setup-stack-domain').placeholder), 'orvane.cloud');
});

test('step 1 stores the client ID as typed, re-reads the settings and moves on', async (t) => {
  const app = await openPage(t, { native: { get_settings: noClientId, get_status: loggedOut } });
  await app.started();
  await app.page.fill('#setup-client-id', `  ${clientIdGlobex} `);
  app.answers.get_settings = settingsView({ loginClientId: clientIdGlobex, tenant: 'globex' });
  await app.page.press('#setup-client-id', 'Enter');
  const save = await app.waitForCall('save_settings');
  // Not trimmed here; the untouched stack domain goes as an empty text.
  assert.deepEqual(save.args, { update: { loginClientId: `  ${clientIdGlobex} `, stackDomain: '' } });
  await app.waitForCall('get_settings', 2);
  await app.expectText('#setup-tenant', 'globex');
  assert.equal((await step(app)).step, 2);
  assert.equal(await app.text('#setup-step-login p'), 'Orvane Desktop will sign you in to globex using your browser.');
  // The Settings form shows the stored value.
  assert.equal(await app.page.inputValue('#set-client-id'), clientIdGlobex);
  assert.equal(await app.text('#set-tenant'), 'globex');
});

test('a refused client ID shows under the fields and the overlay stays at step 1', async (t) => {
  const refusal = 'The login client ID must be one for user login';
  const app = await openPage(t, { native: { get_settings: noClientId, get_status: loggedOut, save_settings: fails(refusal) } });
  await app.started();
  await app.page.click('summary');
  await app.page.fill('#setup-stack-domain', 'eu.orvane.cloud');
  await app.page.fill('#setup-client-id', 'orvane:prod:acme:workload_identity:oidc:1');
  await app.page.click('#setup-continue');
  assert.equal((await app.waitForCall('save_settings')).args.update.stackDomain, 'eu.orvane.cloud');
  await eventually(async () => assert.equal((await step(app)).error, refusal));
  const s = await step(app);
  assert.equal(s.step, 1);
  assert.equal(s.continueEnabled, true);
  assert.equal(await app.toast(), null);
  assert.equal(await app.page.evaluate(() => getComputedStyle(document.getElementById('setup-error')).color), 'rgb(165, 40, 27)');

  // Skipped and opened again: step 1, earlier values, no error; Continue as it was.
  await app.page.click('#setup-skip');
  assert.equal(await step(app), null);
  await app.emit('setup-required', null);
  assert.deepEqual(await step(app), { step: 1, error: null, continueEnabled: true, focus: 'setup-client-id' });
  assert.equal(await app.page.inputValue('#setup-client-id'), 'orvane:prod:acme:workload_identity:oidc:1');
  assert.equal(await app.page.evaluate(() => document.querySelector('#setup details').open), true);
});

test('a tenant the view does not give is "your tenant"', async (t) => {
  const app = await openPage(t, { native: { get_settings: noClientId, get_status: loggedOut } });
  await app.started();
  await app.page.fill('#setup-client-id', 'orvane:x');
  await app.page.click('#setup-continue');
  await app.expectText('#setup-tenant', 'your tenant');
});

test('the last step starts the daemons only when none runs, and logs in only after a good start', async (t) => {
  const cases = [
    { name: 'a daemon runs', status: desktopStatus({ credential: false, state: 'loggedOut' }), start: null, sent: ['login'] },
    { name: 'none runs', status: stopped, start: null, sent: ['start_daemon', 'login'] },
    { name: 'the start fails', status: stopped, start: fails('Unable to run kvr: not found'), sent: ['start_daemon'] },
  ];
  for (const c of cases) {
    const app = await openPage(t, { native: { get_settings: noClientId, get_status: c.status, start_daemon: c.start } });
    await app.started();
    await app.page.fill('#setup-client-id', clientIdGlobex);
    app.answers.get_settings = settingsView({ loginClientId: clientIdGlobex, tenant: 'globex' });
    await app.page.click('#setup-continue');
    await app.expectText('#setup-tenant', 'globex');
    const refreshes = app.callsOf('get_status').length;
    await app.page.click('#setup-login');
    assert.equal(await step(app), null, c.name);
    await app.waitForCall('get_status', refreshes + c.sent.length);
    await app.settle();
    assert.deepEqual(app.commands().filter((x) => ['start_daemon', 'login'].includes(x)), c.sent, c.name);
    if (c.start) await app.expectToast({ text: 'Unable to run kvr: not found', error: true });
  }
});

test('"Later" closes the last step without logging in', async (t) => {
  const app = await openPage(t, { native: { get_settings: noClientId, get_status: loggedOut } });
  await app.started();
  await app.page.fill('#setup-client-id', clientIdGlobex);
  await app.page.click('#setup-continue');
  await app.expectVisible('#setup-step-login');
  await app.page.click('#setup-later');
  assert.equal(await step(app), null);
  await app.settle();
  assert.deepEqual(app.commands().filter((x) => ['start_daemon', 'login'].includes(x)), []);
  assert.equal(app.callsOf('save_settings').length, 1);
});

test('the confirmation dialog lies above the setup overlay', async (t) => {
  const restart = gate();
  const app = await openPage(t, { native: { restart_daemon: () => restart.promise } });
  await app.started();
  await app.page.click('.nav-item[data-page="settings"]');
  await app.waitForCall('get_settings', 2);
  await app.page.selectOption('#set-log-level', 'debug');
  await app.page.click('#settings-save');
  await app.expectVisible('#dialog');
  await app.emit('setup-required', null);
  await app.expectVisible('#setup');
  const top = await app.page.evaluate(() => {
    const r = document.getElementById('dialog-confirm').getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).id;
  });
  assert.equal(top, 'dialog-confirm');
  await app.page.click('#dialog-cancel');
  restart.resolve(null);
});
