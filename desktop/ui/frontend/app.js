// Placeholder page script: shows the version and the latest status from the native side.
'use strict';

(() => {
  const api = window.__WEBSHELL__;
  const status = document.getElementById('status');
  const version = document.getElementById('version');

  if (!api) {
    status.textContent = 'The page runs outside the application.';
    status.hidden = false;
    return;
  }

  api.core.invoke('app_info', {})
    .then((info) => { version.textContent = info.version; })
    .catch((error) => { version.textContent = String(error); });

  api.event.listen('status-changed', (event) => {
    const daemon = event.payload && event.payload.daemon;
    const running = daemon && (daemon.credentialDaemonRunning || daemon.proxyDaemonRunning);
    status.textContent = running ? 'KVR is running.' : 'KVR is not running.';
    status.hidden = false;
  });

  for (const link of document.querySelectorAll('a[data-link]')) {
    link.addEventListener('click', (event) => {
      event.preventDefault();
      api.opener.openUrl(link.getAttribute('href'));
    });
  }
})();
