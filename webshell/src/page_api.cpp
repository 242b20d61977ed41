/*
 * Holds the JavaScript that gives pages their native calls and events, as compile-time text. A
 * call goes through invoke, which posts the command and its arguments as JSON and turns the reply
 * into a returned value or a thrown error. Listening is itself such a call: listen and unlisten
 * share a map from ids to handlers with dispatch, which native code calls with those ids. The
 * second script only wraps the first one's functions, so it has to run after it.
 */
#include "page_api.hpp"

#include <array>

namespace webshell {

namespace {

// Calls go out as one JSON text {cmd, args}; the handler's reply is the JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"..."}, so that a rejection is
// always the command's error string and nothing native is built as script text.
constexpr std::string_view internals = R"js((() => {
  if (window.__WEBSHELL_INTERNALS__) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.webshell;
  const post = handler ? handler.postMessage.bind(handler) : null;

  async function invoke(cmd, args) {
    if (typeof cmd !== 'string') throw 'command name must be a string';
    if (args === undefined || args === null) args = {};
    if (typeof args !== 'object' || Array.isArray(args)) throw 'command arguments must be an object';
    if (!post) throw 'the native side is not reachable from this page';
    let reply;
    try {
      reply = await post(JSON.stringify({ cmd, args }));
    } catch (e) {
      throw String(e && e.message !== undefined ? e.message : e);
    }
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  const listeners = new Map();  // id -> { event, handler }
  let nextId = 1;

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'the handler must be a function';
    const id = nextId++;
    // Registered first, so that an event sent while the answer travels is not lost;
    // native code sends nothing to an id it refused.
    listeners.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    if (!listeners.delete(id)) return;
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }

  // Called by native code with the ids of this page's listeners of `event`.
  function dispatch(ids, event, payload) {
    for (const id of ids) {
      const l = listeners.get(id);
      if (!l || l.event !== event) continue;
      try {
        l.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, '__WEBSHELL_INTERNALS__', {
    value: Object.freeze({ invoke, listen, unlisten, dispatch }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";

// Reads __WEBSHELL_INTERNALS__ as it starts, so the internals must already be installed. The two
// groups are frozen and the window property cannot be replaced, but the outer object stays open,
// since plug-ins extend it. emit turns an undefined payload into null because JSON.stringify would
// drop the key altogether.
constexpr std::string_view global = R"js((() => {
  if (window.__WEBSHELL__) return;
  const i = window.__WEBSHELL_INTERNALS__;
  const api = {
    core: Object.freeze({ invoke: i.invoke }),
    event: Object.freeze({
      listen: i.listen,
      unlisten: i.unlisten,
      emit: (event, payload) => i.invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }),
    }),
  };
  Object.defineProperty(window, '__WEBSHELL__', { value: api, writable: false, configurable: false });
})();
)js";

// Joined at compile time into static storage, so that a view of it can be handed out without
// allocating. Internals come first because the global script uses them. The array has no
// terminating zero; its length must travel with it.
constexpr auto joined = [] {
    std::array<char, internals.size() + global.size()> out{};
    std::size_t n = 0;
    for (char c : internals) out[n++] = c;
    for (char c : global) out[n++] = c;
    return out;
}();

}  // namespace

// Both results view static data and stay valid for the whole run of the program.
std::string_view core_page_script(bool global_api) {
    if (!global_api) return internals;
    return {joined.data(), joined.size()};
}

}  // namespace webshell
