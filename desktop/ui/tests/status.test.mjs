import assert from 'node:assert/strict';
import { test } from 'node:test';
import { desktopStatus, eventually, fails, gate, openPage, settingsView, usePage } from './page_harness.mjs';

usePage();

// What the Status page shows, as the user sees it (state symbols come from the sheet).
const shown = (app) => app.page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const withSymbol = (id) => {
    const before = getComputedStyle($(id), '::before').content;
    return (before === 'none' ? '' : JSON.parse(before)) + $(id).textContent;
  };
  return {
    daemon: withSymbol('daemon-state'),
    toggle: { checked: $('daemon-toggle').checked, disabled: $('daemon-toggle').disabled },
    proxying: $('daemon-proxying').textContent,
    avatar: $('user-avatar').textContent,
    tenant: $('user-tenant').textContent,
    domain: $('user-domain').textContent,
    login: { text: $('login-button').textContent, disabled: $('login-button').disabled },
    user: withSymbol('user-state'),
    expires: $('user-expires').textContent,
    name: $('device-name').textContent,
    ip: $('device-ip').textContent,
  };
});

test('before the first status the page keeps its initial texts and both controls are locked', async (t) => {
  const app = await openPage(t, { native: { get_status: () => gate().promise } });
  await app.waitForCall('get_status');
  await app.settle();
  assert.deepEqual(await shown(app), {
    daemon: 'Checking…',
    toggle: { checked: false, disabled: true },
    proxying: '—', avatar: '—', tenant: 'Not signed in', domain: '',
    login: { text: 'Login', disabled: true },
    user: '—', expires: '—', name: '—', ip: '—',
  });
  const muted = await app.page.evaluate(() => getComputedStyle(document.getElementById('daemon-state')).color);
  assert.equal(muted, 'rgb(107, 107, 107)');
});

test('each status is drawn from its record alone', async (t) => {
  const app = await openPage(t);
  await app.started();
  const cases = [
    {
      name: 'only the proxy daemon runs, two ports, logged in',
      status: desktopStatus({ credential: false, proxy: true, proxying: [{ label: 'HTTP', port: 3128 }, { label: 'SOCKS', port: 1080 }] }),
      expect: {
        daemon: '✓ Running', toggle: { checked: true, disabled: false },
        proxying: 'HTTP on port 3128, SOCKS on port 1080', avatar: 'AC', tenant: 'acme', domain: 'orvane.cloud',
        login: { text: 'Logout', disabled: false }, user: '✓ Logged In', name: 'ws-042', ip: '10.1.2.3',
      },
    },
    {
      name: 'nothing runs: the button is locked whatever the login says',
      status: desktopStatus({ credential: false, proxy: false, proxying: [], tenant: 'x', ipAddress: null }),
      expect: {
        daemon: '⊘ Not Running', toggle: { checked: false, disabled: false },
        proxying: '—', avatar: 'X', tenant: 'x', domain: 'orvane.cloud',
        login: { text: 'Logout', disabled: true }, user: '✓ Logged In', name: 'ws-042', ip: '—',
      },
    },
    {
      name: 'unknown login, no tenant',
      status: desktopStatus({ proxy: false, proxying: [], state: 'unknown', tenant: null, stackDomain: null, expiresAt: null }),
      expect: {
        daemon: '✓ Running', toggle: { checked: true, disabled: false },
        proxying: '—', avatar: '—', tenant: 'Not signed in', domain: '',
        login: { text: 'Login', disabled: false }, user: '⊘ Unknown (KVR is not running)', name: 'ws-042', ip: '10.1.2.3',
      },
    },
    {
      name: 'logged out with an empty tenant',
      status: desktopStatus({ state: 'loggedOut', tenant: '', expiresAt: null }),
      expect: {
        daemon: '✓ Running', toggle: { checked: true, disabled: false },
        proxying: 'HTTP on port 3128', avatar: '—', tenant: '', domain: 'orvane.cloud',
        login: { text: 'Login', disabled: false }, user: '⊘ Logged Out', name: 'ws-042', ip: '10.1.2.3',
      },
    },
  ];
  for (const c of cases) {
    await app.emit('status-changed', c.status);
    const { expires, ...rest } = await shown(app);
    assert.deepEqual(rest, c.expect, c.name);
    if (c.status.user.expiresAt === null) assert.equal(expires, '—', c.name);
  }
});

test('an expired login shows its expiry in the local time zone and format', async (t) => {
  const app = await openPage(t, {
    timezoneId: 'America/New_York',
    native: { get_status: desktopStatus({ state: 'expired', expiresAt: '2024-04-30T22:05:09.123456789Z' }) },
  });
  await app.started();
  const s = await shown(app);
  assert.equal(s.user, '⊘ Login Expired');
  assert.equal(s.login.text, 'Login');
  assert.match(s.expires, /^4\/30\/2024, 6:05:09[\s\u202f]PM$/);
});

test('the daemon switch starts the daemons, locked until the refreshed status arrives', async (t) => {
  const start = gate();
  const app = await openPage(t, {
    native: {
      get_status: desktopStatus({ credential: false, proxy: false, proxying: [], state: 'loggedOut' }),
      start_daemon: () => start.promise,
    },
  });
  await app.started();
  await app.page.click('.switch');
  const call = await app.waitForCall('start_daemon');
  assert.equal(call.args, null);
  await app.expectToast({ text: 'Starting KVR…', error: false });
  let s = await shown(app);
  assert.deepEqual(s.toggle, { checked: false, disabled: true });
  assert.equal(s.login.disabled, true);

  app.answers.get_status = desktopStatus({ state: 'loggedOut' });
  start.resolve(null);
  await eventually(async () => assert.deepEqual((await shown(app)).toggle, { checked: true, disabled: false }));
  s = await shown(app);
  assert.equal(s.login.disabled, false);
  assert.equal(await app.toast(), null);
  assert.deepEqual(app.commands().slice(-2), ['start_daemon', 'get_status']);
});

test('a failed stop shows the tool\'s text for 8 s and the real state afterwards', async (t) => {
  const app = await openPage(t, { native: { stop_daemon: fails('Error: the proxy daemon did not stop') } });
  await app.started();
  await app.page.click('.switch');
  await app.waitForCall('stop_daemon');
  await app.expectToast({ text: 'Error: the proxy daemon did not stop', error: true });
  await app.waitForCall('get_status', 2);
  await eventually(async () => assert.deepEqual((await shown(app)).toggle, { checked: true, disabled: false }));
  await app.page.clock.runFor(7999);
  assert.notEqual(await app.toast(), null);
  await app.page.clock.runFor(1);
  assert.equal(await app.toast(), null);
});

test('a long login: its message goes after 3 s, the controls stay locked until it answers', async (t) => {
  const login = gate();
  const app = await openPage(t, {
    native: { get_status: desktopStatus({ state: 'loggedOut' }), login: () => login.promise },
  });
  await app.started();
  await app.page.click('#login-button');
  await app.waitForCall('login');
  await app.expectToast({ text: 'Finish signing in using your browser…', error: false });
  await app.page.clock.runFor(3000);
  assert.equal(await app.toast(), null);
  await app.page.clock.runFor(60000);
  let s = await shown(app);
  assert.equal(s.login.disabled, true);
  assert.equal(s.toggle.disabled, true);
  app.answers.get_status = desktopStatus();
  login.resolve(null);
  await eventually(async () => assert.deepEqual((await shown(app)).login, { text: 'Logout', disabled: false }));
});

test('logout shows no message while it runs and its success hides any toast', async (t) => {
  const logout = gate();
  const app = await openPage(t, { native: { logout: () => logout.promise } });
  await app.started();
  await app.page.click('#login-button');
  await app.waitForCall('logout');
  await app.settle();
  assert.equal(await app.toast(), null);
  await app.emit('action-failed', 'from the tray');
  assert.notEqual(await app.toast(), null);
  logout.resolve(null);
  await app.waitForCall('get_status', 2);
  await app.expectToast(null);
});

test('the login button opens the setup when the loaded settings hold no client ID', async (t) => {
  const cases = [
    { settings: settingsView({ loginClientId: null, tenant: null }), opens: true },
    { settings: settingsView({ loginClientId: '', tenant: null }), opens: true },
    { settings: fails('Unable to read ManagedSettings.json'), opens: false },
  ];
  for (const c of cases) {
    const app = await openPage(t, {
      native: { get_status: desktopStatus({ state: 'loggedIn' }), get_settings: c.settings },
    });
    await app.started();
    // Logged in at start-up: the setup is not offered by itself.
    assert.equal(await app.visible('#setup'), false);
    await app.emit('status-changed', desktopStatus({ state: 'loggedOut' }));
    await app.page.click('#login-button');
    if (c.opens) {
      await app.expectVisible('#setup');
      await app.settle();
      assert.equal(app.callsOf('login').length, 0);
    } else {
      // Settings never read: the login goes ahead.
      await app.waitForCall('login');
      assert.equal(await app.visible('#setup'), false);
    }
  }
});

test('the switch has the accent colour when on and is dimmed while locked', async (t) => {
  const app = await openPage(t);
  await app.started();
  const look = () => app.page.evaluate(() => ({
    track: getComputedStyle(document.querySelector('.slider')).backgroundColor,
    opacity: getComputedStyle(document.querySelector('.switch')).opacity,
  }));
  await eventually(async () => assert.deepEqual(await look(), { track: 'rgb(241, 90, 41)', opacity: '1' }));
  await app.emit('status-changed', desktopStatus({ credential: false, proxy: false, proxying: [] }));
  // The sheet's transition runs on the engine's own time.
  await eventually(async () => assert.equal((await look()).track, 'rgb(255, 255, 255)'));
  const stop = gate();
  app.answers.start_daemon = () => stop.promise;
  await app.page.click('.switch');
  await app.waitForCall('start_daemon');
  assert.equal((await look()).opacity, '0.5');
  stop.resolve(null);
});
