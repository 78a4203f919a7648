// The page side of platform/web: boxes drawn in the page, the Fullscreen
// API, animation frames, the page's state line and its address's query.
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
      var title = document.createElement('div');
      title.className = 'box-caption';
      title.textContent = UTF8ToString(caption);
      var body = document.createElement('div');
      body.className = 'box-text';
      body.textContent = UTF8ToString(text);
      if (marks[icon]) body.setAttribute('data-icon', marks[icon]);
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
      // Keys pressed on a box are the box's, not the intro's.
      box.addEventListener('keydown', function(event) { event.stopPropagation(); });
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
      var canvas = document.getElementById('canvas');
      if (!canvas.requestFullscreen) return wakeUp(0);
      canvas.requestFullscreen().then(function() { wakeUp(1); }, function() { wakeUp(0); });
    });
  },

  web_page_fullscreen_leave__sig: 'v',
  web_page_fullscreen_leave: function() {
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
  },

  web_page_frame_wait__sig: 'v',
  web_page_frame_wait: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function() { wakeUp(); });
    });
  },

  web_page_set_state__sig: 'vii',
  web_page_set_state: function(state, text) {
    document.body.setAttribute('data-state', UTF8ToString(state));
    document.getElementById('status').textContent = UTF8ToString(text);
  },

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
