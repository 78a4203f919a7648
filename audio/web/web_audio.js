// The Web Audio side of audio/web: one AudioContext at the ring's rate, made
// when the page loads (it waits, suspended, for a gesture) and resumed on the
// page's first click (the gesture browsers want before sound may start), and
// a script processor that hands the ring to it, counting the bytes.
// Linked into the page's .js (emcc --js-library); the browser's main thread.
mergeInto(LibraryManager.library, {
  $web_audio: {
    context: null, node: null, ring: 0, bytes: 0, offset: 0, handed: 0,
    make: function(rate) {
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      if (!web_audio.context) {
        try { web_audio.context = new Context({sampleRate: rate}); } catch (error) { return null; }
      }
      if (web_audio.context.state === 'suspended') web_audio.context.resume().catch(function() {});
      return web_audio.context;
    },
    // Copies the next frames of the ring into the buffer, 16-bit to float; runs
    // only between web_audio_start and web_audio_reset, which set and clear it.
    process: function(event) {
      var left = event.outputBuffer.getChannelData(0), right = event.outputBuffer.getChannelData(1);
      var frames = left.length;
      var first = web_audio.ring >> 1, count = web_audio.bytes >> 1, at = web_audio.offset >> 1;
      for (var i = 0; i < frames; i++) {
        left[i] = HEAP16[first + at] / 32768;
        right[i] = HEAP16[first + at + 1] / 32768;
        at += 2;
        if (at === count) at = 0;
      }
      web_audio.offset = at << 1;
      web_audio.handed = (web_audio.handed + frames * 4) >>> 0;
      _web_audio_requested();
    },
  },
  $web_audio__postset: 'web_audio.make(44100); ' +
    'document.addEventListener("click", function() { web_audio.make(44100); }, true);',

  web_audio_open__deps: ['$web_audio', 'web_audio_requested'],
  web_audio_open__sig: 'ii',
  web_audio_open: function(rate) {
    var context = web_audio.make(rate);
    return context && context.sampleRate === rate ? 1 : 0;
  },

  web_audio_prepare__deps: ['$web_audio'],
  web_audio_prepare__sig: 'vii',
  web_audio_prepare: function(ring, bytes) {
    web_audio.ring = ring;
    web_audio.bytes = bytes;
  },

  web_audio_start__deps: ['$web_audio'],
  web_audio_start__sig: 'v',
  web_audio_start: function() {
    var context = web_audio.context;
    web_audio.offset = 0;
    web_audio.handed = 0;
    web_audio.node = context.createScriptProcessor(1024, 0, 2);
    web_audio.node.onaudioprocess = web_audio.process;
    web_audio.node.connect(context.destination);
    if (context.state === 'suspended') context.resume().catch(function() {});
  },

  web_audio_position__deps: ['$web_audio'],
  web_audio_position__sig: 'i',
  web_audio_position: function() { return web_audio.handed | 0; },

  web_audio_reset__deps: ['$web_audio'],
  web_audio_reset__sig: 'v',
  web_audio_reset: function() {
    if (web_audio.node) {
      web_audio.node.onaudioprocess = null;
      web_audio.node.disconnect();
      web_audio.node = null;
    }
    web_audio.ring = 0;
    web_audio.bytes = 0;
  },

  // Whether the context runs (it may wait for a gesture, or never get an
  // output); a resume asked for again, from a click.
  web_audio_running__deps: ['$web_audio'],
  web_audio_running__sig: 'i',
  web_audio_running: function() { return web_audio.context && web_audio.context.state === 'running' ? 1 : 0; },

  web_audio_resume__deps: ['$web_audio'],
  web_audio_resume__sig: 'v',
  web_audio_resume: function() {
    if (web_audio.context && web_audio.context.state === 'suspended') web_audio.context.resume().catch(function() {});
  },

  web_audio_close__deps: ['$web_audio'],
  web_audio_close__sig: 'v',
  web_audio_close: function() {
    if (web_audio.context) web_audio.context.suspend().catch(function() {});
  },
});
