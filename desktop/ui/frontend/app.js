'use strict';

// The page of the main window. It talks to the native side only through the
// framework's page API: commands, three events and the URL opener.
(() => {
  const api = window.__WEBSHELL__;
  const invoke = api.core.invoke;
  const listen = api.event.listen;
  const openUrl = api.opener.openUrl;

  const $ = (id) => document.getElementById(id);

  // Commands reject with one string; anything else is turned into text here.
  const errorText = (error) =>
    typeof error === 'string' ? error
      : error && error.message !== undefined ? String(error.message) : String(error);

  // Unicode White_Space at both ends, the same rule the native side trims by.
  const trimWs = (text) => text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');

  let status = null;
  let busy = false;
  let toastTimer = null;
  let settings = null;
  let settingsInputs = [];
  let logSearchTimer = null;

  const daemonRunning = () =>
    status !== null && (status.daemon.credentialDaemonRunning || status.daemon.proxyDaemonRunning);
  const loggedIn = () => status !== null && status.user.state === 'loggedIn';
  const showError = (error) => toast(errorText(error), true);

  // ---- Shell ----

  function showPage(page) {
    for (const item of document.querySelectorAll('.nav-item')) {
      item.classList.toggle('active', item.dataset.page === page);
    }
    for (const section of document.querySelectorAll('section.page')) {
      section.classList.toggle('active', section.id === 'page-' + page);
    }
    if (page === 'logs') refreshLogs(true);
    else if (page === 'settings') loadSettings();
  }

  function hideToast() {
    clearTimeout(toastTimer);
    toastTimer = null;
    $('toast').hidden = true;
  }

  function toast(message, isError = false) {
    const el = $('toast');
    el.textContent = message;
    el.classList.toggle('error', isError);
    el.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(hideToast, isError ? 8000 : 3000);
  }

  // Questions wait in turn: one shows at a time, and each click answers the one shown.
  const questions = [];
  let asking = false;

  function ask(message, confirmLabel) {
    return new Promise((resolve) => {
      questions.push({ message, confirmLabel, resolve });
      if (asking) return;
      asking = true;
      nextQuestion();
    });
  }

  function nextQuestion() {
    const question = questions.shift();
    if (question === undefined) {
      asking = false;
      return;
    }
    const dialog = $('dialog');
    const confirm = $('dialog-confirm');
    const cancel = $('dialog-cancel');
    $('dialog-message').textContent = question.message;
    confirm.textContent = question.confirmLabel;
    dialog.hidden = false;
    confirm.focus();
    const answer = (value) => () => {
      dialog.hidden = true;
      confirm.removeEventListener('click', onConfirm);
      cancel.removeEventListener('click', onCancel);
      question.resolve(value);
      nextQuestion();
    };
    const onConfirm = answer(true);
    const onCancel = answer(false);
    confirm.addEventListener('click', onConfirm);
    cancel.addEventListener('click', onCancel);
  }

  // Runs one daemon command with the controls locked, then shows the fresh status.
  // Settles only after that refresh, so callers act on the new status.
  async function runAction(command, pendingMessage) {
    busy = true;
    renderStatus();
    if (pendingMessage) toast(pendingMessage);
    let ok;
    try {
      await invoke(command);
      hideToast();
      ok = true;
    } catch (error) {
      showError(error);
      ok = false;
    }
    busy = false;
    status = await invoke('get_status');
    renderStatus();
    return ok;
  }

  // ---- Status page ----

  const loginStates = {
    loggedIn: [true, 'Logged In'],
    expired: [false, 'Login Expired'],
    loggedOut: [false, 'Logged Out'],
    unknown: [false, 'Unknown (KVR is not running)'],
  };

  function setState(el, ok, text) {
    el.textContent = text;
    el.className = ok ? 'state ok' : 'state off';
  }

  // RFC 3339 in UTC, with up to nine fraction digits; Date takes three.
  function formatInstant(text) {
    const date = new Date(text.replace(/(\.\d{3})\d+/, '$1'));
    return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
  }

  function renderStatus() {
    if (status === null) return;
    const { daemon, user, device } = status;
    const running = daemonRunning();

    const toggle = $('daemon-toggle');
    toggle.checked = running;
    toggle.disabled = busy;
    setState($('daemon-state'), running, running ? 'Running' : 'Not Running');
    $('daemon-proxying').textContent = daemon.proxying.length > 0
      ? daemon.proxying.map((p) => `${p.label} on port ${p.port}`).join(', ')
      : '—';

    const tenant = user.tenant;
    $('user-avatar').textContent = tenant ? Array.from(tenant).slice(0, 2).join('').toUpperCase() : '—';
    $('user-tenant').textContent = tenant ?? 'Not signed in';
    $('user-domain').textContent = user.stackDomain ?? '';

    const login = $('login-button');
    login.textContent = user.state === 'loggedIn' ? 'Logout' : 'Login';
    login.disabled = busy || !running;

    const [ok, text] = loginStates[user.state] ?? [false, String(user.state)];
    setState($('user-state'), ok, text);
    $('user-expires').textContent = user.expiresAt ? formatInstant(user.expiresAt) : '—';

    $('device-name').textContent = device.name ?? '—';
    $('device-ip').textContent = device.ipAddress ?? '—';
  }

  function wireStatusPage() {
    const toggle = $('daemon-toggle');
    toggle.addEventListener('change', () => {
      const action = toggle.checked
        ? runAction('start_daemon', 'Starting KVR…')
        : runAction('stop_daemon', 'Stopping KVR…');
      action.catch(showError);
    });
    $('login-button').addEventListener('click', () => {
      if (loggedIn()) {
        runAction('logout').catch(showError);
      } else if (settings !== null && !settings.loginClientId) {
        showSetup();
      } else {
        runAction('login', 'Finish signing in using your browser…').catch(showError);
      }
    });
  }

  // ---- Settings page ----

  function changedSettings() {
    const changes = {};
    if (settings === null) return changes;
    for (const input of settingsInputs) {
      const field = input.dataset.field;
      const value = trimWs(input.value);
      const loaded = settings[field] === null || settings[field] === undefined ? '' : String(settings[field]);
      if (!input.disabled && value !== '' && value !== loaded) {
        changes[field] = field === 'proxyHttpPort' ? Number(value) : value;
      }
    }
    return changes;
  }

  const settingsDirty = () => settings !== null && Object.keys(changedSettings()).length > 0;

  function updateSettingsButtons() {
    const dirty = settingsDirty();
    $('settings-save').disabled = !dirty;
    $('settings-revert').disabled = !dirty;
  }

  function renderSettings() {
    if (settings === null) return;
    $('set-stack-domain').placeholder = settings.defaultStackDomain ?? '';
    $('set-tenant').textContent = settings.tenant ?? '—';
    const managed = Array.isArray(settings.managed) ? settings.managed : [];
    for (const input of settingsInputs) {
      const field = input.dataset.field;
      const value = settings[field];
      input.value = value === null || value === undefined ? '' : String(value);
      const locked = managed.includes(field);
      input.disabled = locked;
      input.title = locked ? 'Set by your administrator' : '';
    }
    updateSettingsButtons();
  }

  async function loadSettings({ offerSetup = false } = {}) {
    const keepEdits = settingsDirty();
    let view;
    try {
      view = await invoke('get_settings');
    } catch (error) {
      showError(error);
      return;
    }
    settings = view;
    if (!keepEdits) renderSettings();
    $('set-tenant').textContent = settings.tenant ?? '—';
    if (offerSetup && !settings.loginClientId && !loggedIn()) showSetup();
  }

  const validPort = (port) => Number.isInteger(port) && port >= 1 && port <= 65535;

  async function saveSettings(event) {
    event.preventDefault();
    const changes = changedSettings();
    if ('proxyHttpPort' in changes && !validPort(changes.proxyHttpPort)) {
      toast('Enter a port between 1 and 65535.', true);
      return;
    }
    try {
      await invoke('save_settings', { update: changes });
    } catch (error) {
      showError(error);
      return;
    }
    await loadSettings();
    renderSettings();
    toast('Settings saved.');

    if (daemonRunning() && ('proxyHttpPort' in changes || 'logLevel' in changes)) {
      if (await ask('This change requires restarting KVR.', 'Restart Now')) {
        await runAction('restart_daemon', 'Restarting KVR…');
      }
    }
    if (loggedIn() && ('loginClientId' in changes || 'stackDomain' in changes)) {
      const effectiveDomain = settings.stackDomain ?? settings.defaultStackDomain;
      if (status.user.tenant !== settings.tenant || status.user.stackDomain !== effectiveDomain) {
        const tenant = settings.tenant ?? 'the new tenant';
        if (await ask(`This change requires logging in again to switch to ${tenant}.`, 'Log In Now')) {
          await runAction('login', 'Finish signing in using your browser…');
        }
      }
    }
  }

  function showAutostart(result) {
    $('autostart').checked = result.enabled === true;
    const description = typeof result.description === 'string' ? result.description : '';
    $('autostart-hint').textContent = description.startsWith('requires approval') ? `(${description})` : '';
  }

  function applyHideTaskbar(hide) {
    try {
      localStorage.setItem('hideTaskbarIcon', hide ? 'true' : 'false');
    } catch (error) {
      console.warn('hideTaskbarIcon:', error);
    }
    return invoke('set_hide_taskbar_icon', { hide }).catch(showError);
  }

  function storedHideTaskbar() {
    try {
      return localStorage.getItem('hideTaskbarIcon') === 'true';
    } catch {
      return false;
    }
  }

  function wireSettingsPage() {
    settings = null;
    const form = $('settings-form');
    settingsInputs = Array.from(form.querySelectorAll('[data-field]'));
    for (const input of settingsInputs) input.addEventListener('input', updateSettingsButtons);
    $('settings-revert').addEventListener('click', renderSettings);
    form.addEventListener('submit', (event) => {
      saveSettings(event).catch(showError);
    });

    const hideTaskbar = $('hide-taskbar');
    hideTaskbar.checked = storedHideTaskbar();
    hideTaskbar.addEventListener('change', () => applyHideTaskbar(hideTaskbar.checked));

    const autostart = $('autostart');
    autostart.addEventListener('change', () => {
      const wanted = autostart.checked;
      invoke('set_autostart', { enabled: wanted }).then(showAutostart, (error) => {
        autostart.checked = !wanted;
        showError(error);
      });
    });
    invoke('get_autostart').then(showAutostart, (error) => {
      autostart.disabled = true;
      $('autostart-hint').textContent = `(${errorText(error)})`;
    });
  }

  // ---- First-run setup ----

  function showSetup() {
    $('setup-step-client-id').hidden = false;
    $('setup-step-login').hidden = true;
    $('setup-error').hidden = true;
    $('setup-stack-domain').placeholder = settings !== null ? settings.defaultStackDomain ?? '' : '';
    $('setup').hidden = false;
    $('setup-client-id').focus();
  }

  function hideSetup() {
    $('setup').hidden = true;
  }

  async function submitClientId(event) {
    event.preventDefault();
    const proceed = $('setup-continue');
    const update = {
      loginClientId: $('setup-client-id').value,
      stackDomain: $('setup-stack-domain').value,
    };
    proceed.disabled = true;
    try {
      await invoke('save_settings', { update });
      settings = await invoke('get_settings');
      renderSettings();
      $('setup-tenant').textContent = settings.tenant ?? 'your tenant';
      $('setup-step-client-id').hidden = true;
      $('setup-step-login').hidden = false;
    } catch (error) {
      const message = $('setup-error');
      message.textContent = errorText(error);
      message.hidden = false;
    } finally {
      proceed.disabled = false;
    }
  }

  async function startAndLogIn() {
    hideSetup();
    if (!daemonRunning() && !(await runAction('start_daemon', 'Starting KVR…'))) return;
    await runAction('login', 'Finish signing in using your browser…');
  }

  function wireSetup() {
    const clientId = $('setup-client-id');
    clientId.addEventListener('input', () => {
      $('setup-continue').disabled = trimWs(clientId.value) === '';
    });
    $('setup-step-client-id').addEventListener('submit', (event) => {
      submitClientId(event).catch(showError);
    });
    $('setup-skip').addEventListener('click', hideSetup);
    $('setup-later').addEventListener('click', hideSetup);
    $('setup-login').addEventListener('click', () => {
      startAndLogIn().catch(showError);
    });
  }

  // ---- Logs page ----

  async function refreshLogs(scrollToEnd = false) {
    const range = $('log-range').value;
    const args = { sinceMinutes: range === '' ? null : Number(range), query: $('log-search').value };
    let entries;
    try {
      entries = await invoke('get_logs', args);
    } catch (error) {
      console.warn('get_logs:', errorText(error));
      return;
    }
    const view = $('log-view');
    const atBottom = view.scrollTop + view.clientHeight >= view.scrollHeight - 4;
    view.textContent = entries.length > 0
      ? entries.map((entry) => `[${entry.source}] ${entry.text}`).join('\n')
      : 'No log entries.';
    if (scrollToEnd || atBottom) view.scrollTop = view.scrollHeight;
  }

  function wireLogsPage() {
    $('log-range').addEventListener('change', () => refreshLogs(true));
    $('log-search').addEventListener('input', () => {
      clearTimeout(logSearchTimer);
      logSearchTimer = setTimeout(() => refreshLogs(true), 250);
    });

    const menu = $('log-menu');
    $('log-menu-button').addEventListener('click', (event) => {
      event.stopPropagation();
      menu.hidden = !menu.hidden;
    });
    document.addEventListener('click', () => {
      menu.hidden = true;
    });
    menu.addEventListener('click', (event) => {
      const item = event.target instanceof Element ? event.target.closest('[data-action]') : null;
      const action = item !== null && menu.contains(item) ? item.dataset.action : undefined;
      if (action === 'refresh') refreshLogs(true);
      else if (action === 'open-folder') invoke('open_logs_folder').catch(showError);
    });

    setInterval(() => {
      if ($('page-logs').classList.contains('active')) refreshLogs(false);
    }, 3000);
  }

  // ---- About page ----

  const osNames = { windows: 'Windows', macos: 'macOS', linux: 'Linux' };

  function showAppInfo(info) {
    const os = String(info.os);
    $('about-title').textContent = 'Orvane Desktop for ' + (Object.hasOwn(osNames, os) ? osNames[os] : os);
    $('about-version').textContent = String(info.version);
  }

  function wireExternalLinks() {
    for (const link of document.querySelectorAll('a[data-external]')) {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        // An absolute address goes out as written, the form the opener's scope lists;
        // link.href would change it (a slash after a bare host name).
        const written = link.getAttribute('href');
        const address = /^[a-z][a-z0-9+.-]*:/i.test(written) ? written : new URL(written, document.baseURI).href;
        openUrl(address).catch(() => {});
      });
    }
  }

  // ---- Start ----

  async function startUp() {
    showAppInfo(await invoke('app_info'));
    if ($('hide-taskbar').checked) applyHideTaskbar(true);
    status = await invoke('get_status');
    renderStatus();
    await loadSettings({ offerSetup: true });
  }

  for (const item of document.querySelectorAll('.nav-item')) {
    item.addEventListener('click', () => showPage(item.dataset.page));
  }
  wireStatusPage();
  wireSettingsPage();
  wireSetup();
  wireLogsPage();
  wireExternalLinks();

  listen('status-changed', (event) => {
    status = event.payload;
    renderStatus();
  }).catch(showError);
  listen('action-failed', (event) => showError(event.payload)).catch(showError);
  listen('setup-required', () => showSetup()).catch(showError);

  startUp().catch(showError);

  // The engine may report one gain of focus more than once (WebKitGTK: blur, focus,
  // focus); only the first focus after a blur counts.
  let windowFocused = false;
  window.addEventListener('blur', (event) => {
    if (event.target === window) windowFocused = false;
  });
  window.addEventListener('focus', (event) => {
    if (event.target !== window || windowFocused) return;
    windowFocused = true;
    loadSettings();
  });
})();
