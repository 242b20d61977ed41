// Test page script: records policy violations and wires the greeting button.
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push({ directive: e.effectiveDirective || e.violatedDirective, blocked: e.blockedURI });
});

document.addEventListener('DOMContentLoaded', () => {
  const button = document.getElementById('greet');
  if (!button) return;
  button.addEventListener('click', async () => {
    const out = document.getElementById('greeting');
    try {
      out.textContent = await window.__WEBSHELL__.core.invoke('greet', { name: 'driver' });
    } catch (e) {
      out.textContent = 'error: ' + e;
    }
  });
});
