// What the server's pages share in the browser: the word between this browser's tabs about
// villages (a game opened, a village restored or imported), and the checks that tell a player
// why the game cannot start here before Ruffle would show its own error.
window.tarnholmPages = (function () {
  // Ruffle reads its configuration when its script loads (after this one), and every file it
  // needs comes from this server: the folder the page's stage names.
  const stage = document.getElementById('stage');
  if (stage && stage.dataset.ruffle) {
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
      publicPath: stage.dataset.ruffle,
      polyfills: false,
      autoplay: 'on',
      unmuteOverlay: 'hidden',
      letterbox: 'on',
      allowScriptAccess: true,
      showSwfDownload: false,
    };
  }

  const channelName = 'tarnholm-villages';
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(channelName) : null;
  const listeners = [];
  function deliver(message) {
    for (const listener of listeners) listener(message);
  }
  if (channel) {
    channel.onmessage = (event) => deliver(event.data);
  } else {
    // Older browsers: the storage event reaches every other tab of this site.
    window.addEventListener('storage', (event) => {
      if (event.key !== channelName || !event.newValue) return;
      try {
        deliver(JSON.parse(event.newValue));
      } catch (e) {
        // not ours
      }
    });
  }

  // Ruffle runs as WebAssembly: a browser setting, a policy or an extension can forbid it.
  function webAssemblyAllowed() {
    try {
      const empty = new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0));
      return new WebAssembly.Instance(empty) instanceof WebAssembly.Instance;
    } catch (e) {
      return false;
    }
  }

  // Why Ruffle cannot start here, with what to do and then (`then`: "check again"), or nothing.
  function ruffleProblem(then) {
    if (!webAssemblyAllowed()) {
      return {
        title: 'This browser does not run WebAssembly',
        text: 'This browser does not let pages run WebAssembly, which Ruffle needs. Allow it (a ' +
          `browser setting, a policy or an extension may block it) or use another browser, then ${then}.`,
      };
    }
    if (!window.RufflePlayer || !window.RufflePlayer.newest) {
      return {
        title: 'Ruffle did not load',
        text: `Ruffle did not load from this server. Unpack the server again, then ${then}.`,
      };
    }
    return null;
  }

  return {
    // Sends `message` to every other tab of this site in this browser.
    tell(message) {
      if (channel) {
        channel.postMessage(message);
        return;
      }
      try {
        localStorage.setItem(channelName, JSON.stringify({ ...message, nonce: Math.random() }));
      } catch (e) {
        // storage forbidden: the server's own refusal still protects the village
      }
    },
    listen(listener) {
      listeners.push(listener);
    },
    webAssemblyAllowed,
    ruffleProblem,
  };
})();
