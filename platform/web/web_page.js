// The page side of platform/web: boxes drawn in the page, the Fullscreen
// API, the end control, animation frames, the page's state line (with its
// notices) and its address's query, the screen wake lock, and the time the
// page was away (in the back/forward cache, or frozen), which its clock
// leaves out.
// Linked into the page's .js (emcc --js-library); the browser's main thread.
// The calls that wait put the program's stack aside (Asyncify) until the
// browser answers.
mergeInto(LibraryManager.library, {
  web_page_box__sig: 'iiiii',
  web_page_box: function(text, caption, yesNo, icon) {
    return Asyncify.handleSleep(function(wakeUp) {
      var marks = {16: '\u2716', 32: '?', 48: '!', 64: 'i'};
      var box = document.createElement('div');
      box.className = 'box';
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      box.setAttribute('aria-labelledby', 'box-caption');
      box.setAttribute('aria-describedby', 'box-text');
      var title = document.createElement('div');
      title.className = 'box-caption';
      title.id = 'box-caption';
      title.textContent = UTF8ToString(caption);
      // The icon's mark is not read out: the box is described by its text.
      var body = document.createElement('div');
      body.className = 'box-body';
      if (marks[icon]) {
        var mark = document.createElement('span');
        mark.className = 'box-icon';
        mark.setAttribute('aria-hidden', 'true');
        mark.textContent = marks[icon];
        body.appendChild(mark);
      }
      var words = document.createElement('div');
      words.className = 'box-text';
      words.id = 'box-text';
      words.textContent = UTF8ToString(text);
      body.appendChild(words);
      var buttons = document.createElement('div');
      buttons.className = 'box-buttons';
      var labels = yesNo ? ['Yes', 'No'] : ['OK'];
      labels.forEach(function(label, index) {
        var button = document.createElement('button');
        button.textContent = label;
        button.addEventListener('click', function() {
          box.remove();
          wakeUp(index === 0 ? 1 : 0);
        });
        buttons.appendChild(button);
      });
      // Keys pressed on a box are the box's, not the intro's; Tab goes round its buttons, never out of it.
      box.addEventListener('keydown', function(event) {
        event.stopPropagation();
        if (event.key !== 'Tab') return;
        event.preventDefault();
        var list = buttons.children, at = [].indexOf.call(list, document.activeElement);
        list[(at + (event.shiftKey ? list.length - 1 : 1)) % list.length].focus();
      });
      box.addEventListener('keyup', function(event) { event.stopPropagation(); });
      box.appendChild(title);
      box.appendChild(body);
      box.appendChild(buttons);
      document.getElementById('boxes').appendChild(box);
      buttons.firstChild.focus();
    });
  },

  web_page_fullscreen_enter__sig: 'i',
  web_page_fullscreen_enter: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var screen = document.getElementById('screen');
      if (!screen.requestFullscreen) return wakeUp(0);
      screen.requestFullscreen().then(function() { wakeUp(1); }, function() { wakeUp(0); });
    });
  },

  web_page_fullscreen_leave__sig: 'v',
  web_page_fullscreen_leave: function() {
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
  },

  web_page_end_control__sig: 'vi',
  web_page_end_control: function(shown) {
    if (shown) document.body.setAttribute('data-end', '');
    else document.body.removeAttribute('data-end');
  },

  web_page_frame_wait__sig: 'v',
  web_page_frame_wait: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function() { wakeUp(); });
    });
  },

  // The status line: the state's own text, then the notices that are up.
  $web_page_status: {
    text: '', notices: ['', ''],
    show: function() {
      document.getElementById('status').textContent =
        [web_page_status.text].concat(web_page_status.notices).filter(function(t) { return t; }).join(' ');
    },
  },

  web_page_set_state__deps: ['$web_page_status'],
  web_page_set_state__sig: 'vii',
  web_page_set_state: function(state, text) {
    state = UTF8ToString(state);
    document.body.setAttribute('data-state', state);
    web_page_status.text = UTF8ToString(text);
    web_page_status.show();
    // The ended page's one control takes the focus (the status line says why).
    if (state === 'ended') document.getElementById('again').focus();
  },

  web_page_notice__deps: ['$web_page_status'],
  web_page_notice__sig: 'vii',
  web_page_notice: function(kind, text) {
    web_page_status.notices[kind] = text ? UTF8ToString(text) : '';
    web_page_status.show();
  },

  // The browser gives the lock up while the page is hidden; it is asked for
  // again when the page shows while it is wanted.
  $web_page_wake: {
    wanted: false, lock: null, asking: false,
    take: function() {
      // Quoted names: the closure compiler must not rename what it may not know.
      var wake = navigator['wakeLock'];
      if (!web_page_wake.wanted || web_page_wake.lock || web_page_wake.asking || !wake ||
          document.visibilityState !== 'visible') return;
      web_page_wake.asking = true;
      wake['request']('screen').then(function(lock) {
        web_page_wake.asking = false;
        if (!web_page_wake.wanted) return lock['release']();
        web_page_wake.lock = lock;
        lock.addEventListener('release', function() { if (web_page_wake.lock === lock) web_page_wake.lock = null; });
      }, function() { web_page_wake.asking = false; });
    },
    give: function() {
      var lock = web_page_wake.lock;
      web_page_wake.lock = null;
      if (lock) lock['release']().catch(function() {});
    },
  },
  $web_page_wake__postset: 'document.addEventListener("visibilitychange", function() { web_page_wake.take(); });',

  web_page_wake_lock__deps: ['$web_page_wake'],
  web_page_wake_lock__sig: 'vi',
  web_page_wake_lock: function(on) {
    web_page_wake.wanted = !!on;
    if (on) web_page_wake.take();
    else web_page_wake.give();
  },

  // While the page is in the back/forward cache or frozen its sound stops
  // with it, and on its return goes on where it stopped: the clock leaves
  // that time out, so that the scene goes on with the song.
  $web_page_away: {
    ms: 0, since: 0,
    leave: function(event) { if (event.persisted !== false) web_page_away.since = performance.now(); },
    back: function(event) {
      if (event.persisted === false || !web_page_away.since) return;
      web_page_away.ms += performance.now() - web_page_away.since;
      web_page_away.since = 0;
    },
  },
  $web_page_away__postset: 'addEventListener("pagehide", web_page_away.leave); addEventListener("pageshow", web_page_away.back);' +
                           'document.addEventListener("freeze", web_page_away.leave); document.addEventListener("resume", web_page_away.back);',

  web_page_away_ms__deps: ['$web_page_away'],
  web_page_away_ms__sig: 'd',
  web_page_away_ms: function() { return web_page_away.ms; },

  web_page_query__sig: 'iiii',
  web_page_query: function(name, buffer, size) {
    var value = new URLSearchParams(location.search).get(UTF8ToString(name));
    if (value === null) return 0;
    stringToUTF8(value, buffer, size);
    return 1;
  },

  web_page_warn__sig: 'vi',
  web_page_warn: function(text) { console.warn(UTF8ToString(text)); },
});
