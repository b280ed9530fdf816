// The game pages (/play.html and /ruffle.html): start the client (a native Flash player where the
// browser still has one and the page favours it, else our own Ruffle) once the checks found
// nothing that would stop it; keep one game tab per village in this browser; keep the header's
// level and XP current.
(function () {
  const pages = window.tarnholmPages;
  const stage = document.getElementById('stage');
  const main = document.querySelector('main');
  const userid = document.body.dataset.userid;
  const me = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  let stopped = false;

  function showBox(id, title, text, withReload) {
    const box = document.createElement('div');
    box.className = 'missing';
    box.id = id;
    box.setAttribute('role', 'alert');
    const heading = document.createElement('h2');
    heading.textContent = title;
    const words = document.createElement('p');
    words.textContent = text;
    box.append(heading, words);
    if (withReload) {
      // The login form's own choice: the web session may have been cleared by the login page
      // meanwhile, and a plain reload would land there.
      const again = document.createElement('form');
      again.method = 'post';
      again.action = '/';
      for (const [name, value] of [['USERID', userid], ['GAMEVERSION', document.body.dataset.gameversion]]) {
        const field = document.createElement('input');
        field.type = 'hidden';
        field.name = name;
        field.value = value;
        again.append(field);
      }
      const reload = document.createElement('button');
      reload.type = 'submit';
      reload.textContent = 'Reload this tab';
      again.append(reload);
      box.append(again);
    }
    main.prepend(box);
    return box;
  }

  // An older tab's moves would land on a village it no longer shows: its movie goes.
  function stopGame(reason) {
    if (stopped) return;
    stopped = true;
    for (const movie of stage.querySelectorAll('ruffle-player, object, embed')) {
      try {
        movie.ruffle?.().destroy?.();
      } catch (e) {
        // removed below all the same
      }
      movie.remove();
    }
    stage.dataset.load = 'stopped';
    showBox('stopped', 'This game stopped', reason, true);
    document.title = `Stopped: ${document.title}`;
  }

  const reasons = {
    opened: 'This village was opened in a newer tab, which plays it now. This tab stopped so that ' +
      'its moves cannot overwrite the newer ones. Reload it to play here instead; the other tab then stops.',
    restore: 'This village was restored to an earlier version in another tab. This tab stopped so ' +
      'that its old moves cannot overwrite the restored village. Reload it to play the restored village.',
    import: 'This village was replaced by an imported save in another tab. This tab stopped so that ' +
      'its old moves cannot overwrite the imported village. Reload it to play the imported village.',
  };
  pages.listen((message) => {
    if (!message || message.userid !== userid || message.from === me) return;
    const reason = reasons[message.kind === 'replaced' ? message.how : message.kind];
    if (reason) stopGame(reason);
  });

  function nativeFlash() {
    const type = navigator.mimeTypes && navigator.mimeTypes['application/x-shockwave-flash'];
    return Boolean(type && type.enabledPlugin);
  }

  function flashObject() {
    const movie = document.createElement('object');
    movie.id = 'client';
    movie.type = 'application/x-shockwave-flash';
    movie.data = stage.dataset.client;
    const params = [['movie', stage.dataset.client], ['flashvars', stage.dataset.flashvars],
      ['allowScriptAccess', 'always'], ['quality', 'high'], ['wmode', 'direct']];
    for (const [name, value] of params) {
      const param = document.createElement('param');
      param.name = name;
      param.value = value;
      movie.append(param);
    }
    return movie;
  }

  (function start() {
    if (stage.dataset.load !== 'yes') return;
    if (stage.dataset.favorFlash === 'yes' && nativeFlash()) {
      stage.append(flashObject());
    } else {
      const problem = pages.ruffleProblem('reload this page');
      if (problem) {
        showBox('problem', problem.title, problem.text, false);
        return;
      }
      const player = window.RufflePlayer.newest().createPlayer();
      player.id = 'client';
      stage.appendChild(player);
      player.ruffle().load({ url: stage.dataset.client, parameters: stage.dataset.flashvars });
    }
    pages.tell({ kind: 'opened', userid, from: me });
  })();

  // Level and XP as the village has them now, whenever the player comes back to this tab.
  async function refreshHeader() {
    try {
      const answer = await fetch(`/village.json?USERID=${encodeURIComponent(userid)}`, { cache: 'no-store' });
      if (!answer.ok) return;
      const summary = await answer.json();
      document.getElementById('level').textContent = `Level ${summary.level}`;
      document.getElementById('xp').textContent = `${summary.xp} XP`;
    } catch (e) {
      // the server may be stopped: the header keeps what it showed
    }
  }
  window.addEventListener('focus', refreshHeader);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refreshHeader();
  });
})();
