// The Web Audio side of audio/web: one AudioContext at the ring's rate (the
// page's entry names it, web_audio_expect), made in the page's first click
// or the press before it, the gesture browsers want before sound may start
// (a context made before it would start suspended, with a warning on the
// console), or when the song starts (web_audio_open), whichever comes first;
// the worklet plays nothing in the context's first tenth of a second.
// The sound is played off the main thread by the page's AudioWorklet
// processor (web_audio_worklet.js, loaded from a Blob URL, or a data: URL
// where the page has no origin of its own, opened from disk): the ring is
// transferred to it block by block as the engine refills it, about two
// seconds ahead, and the position is the frame at the output at the moment
// the frame being drawn will be shown. Without AudioWorklet (a page that is
// not a secure context) a script processor on the main thread hands the ring
// over instead and the position is the bytes handed. Linked into the page's
// .js (emcc --js-library); the browser's main thread.
mergeInto(LibraryManager.library, {
  $web_audio__deps: ['$web_audio_worklet', '$web_audio_heard', 'web_audio_requested'],
  $web_audio: {
    context: null, rate: 0, module: null, node: null, worklet: false, ring: 0, bytes: 0, offset: 0, handed: 0,
    // The worklet's feed, in frames since the start: sent to it, the last
    // position given, and the worklet's frames played less the context frame
    // they were played by (null until it has played); the moment the last
    // position was for, the last frame time seen and the frame period; the
    // buffers played, kept for the next blocks.
    sent: 0, heard: 0, played: null, moment: 0, shown: 0, frame_ms: 1000 / 60, pool: [],
    make: function(rate) {
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      web_audio.rate = rate;
      if (!web_audio.context) {
        try { web_audio.context = new Context({sampleRate: rate}); } catch (error) { return null; }
        var worklet = web_audio.context.audioWorklet;
        if (worklet && window.AudioWorkletNode) {
          // A page opened from disk (an opaque origin) cannot load a Blob URL's module in Chromium: a data: URL then.
          var url = URL.createObjectURL(new Blob([web_audio_worklet], {'type': 'text/javascript'}));
          web_audio.module = worklet.addModule(url).catch(function() {
            return worklet.addModule('data:text/javascript,' + encodeURIComponent(web_audio_worklet));
          }).then(function() { return true; }, function() { return false; });
        }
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
    // Transfers the ring's frames from `sent` up to `limit` to the worklet,
    // in pieces that do not cross the ring's end.
    send: function(limit) {
      var ring_frames = web_audio.bytes >> 2, blocks = [], buffers = [];
      while (web_audio.sent < limit) {
        var at = web_audio.sent % ring_frames;
        var frames = Math.min(limit - web_audio.sent, ring_frames - at, 1024);
        var buffer = web_audio.pool.pop();
        if (!buffer || buffer.byteLength !== frames * 4) buffer = new ArrayBuffer(frames * 4);
        var block = new Int16Array(buffer);
        var first = (web_audio.ring >> 1) + at * 2;
        block.set(HEAP16.subarray(first, first + frames * 2));
        blocks.push(block);
        buffers.push(buffer);
        web_audio.sent += frames;
      }
      if (blocks.length) web_audio.node.port.postMessage(blocks, buffers);
    },
    // A message of the worklet: its position (also a request for more), or
    // buffers it has played.
    message: function(event) {
      if (!web_audio.node) return;
      var data = event.data;
      if (data instanceof Float64Array) {
        web_audio.played = data[0] - data[1];
        _web_audio_requested();
      } else {
        for (var i = 0; i < data.length; i++) web_audio.pool.push(data[i]);
      }
    },
    // The frame at the output at the moment the frame now drawn will be
    // shown (audio/web/web_audio_heard.js does the arithmetic).
    position: function() {
      var context = web_audio.context, now = performance.now();
      var moment = web_audio_heard.moment(web_audio, document.timeline ? document.timeline.currentTime : 0, now);
      if (web_audio.played === null) return web_audio.heard;
      // Newer names in quotes, which a minifier leaves as they are.
      var stamp = context['getOutputTimestamp'] ? context['getOutputTimestamp']() : null;
      var time = web_audio_heard.time(moment, now, stamp ? stamp['contextTime'] : 0, stamp ? stamp['performanceTime'] : 0,
          context.currentTime, (context['baseLatency'] || 0) + (context['outputLatency'] || 0));
      return web_audio_heard.frame(web_audio, time, context.sampleRate, web_audio.played, web_audio.sent, web_audio.bytes >> 2);
    },
  },
  // A click (the gesture browsers want) makes the context at the rate named, or resumes it; so does the press
  // before it (a pointer going down, a key), where the browser counts that as the gesture already, which lets a
  // hand's press go towards the output's start.
  $web_audio__postset: '["pointerdown", "keydown", "click"].forEach(function(kind) { document.addEventListener(kind, function() {' +
                       'var activation = navigator["userActivation"];' +
                       'if (web_audio.rate && (kind === "click" || (activation && activation["isActive"]))) web_audio.make(web_audio.rate); }, true); });',

  web_audio_expect__deps: ['$web_audio'],
  web_audio_expect__sig: 'vi',
  web_audio_expect: function(rate) { web_audio.rate = rate; },

  web_audio_open__deps: ['$web_audio'],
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

  // The worklet when its module has loaded (it is loading while the question
  // is on screen), else the script processor. The worklet gets the whole
  // primed ring at once, and asks whenever less than half of it is queued
  // (the frame loop sends what is new after every animation frame anyway).
  web_audio_start__deps: ['$web_audio'],
  web_audio_start__sig: 'v',
  web_audio_start: function() {
    var context = web_audio.context;
    web_audio.offset = 0;
    web_audio.handed = 0;
    web_audio.worklet = false;
    web_audio.sent = 0;
    web_audio.heard = 0;
    web_audio.played = null;
    web_audio.moment = 0;
    var ring = web_audio.ring;
    var begin = function(worklet) {
      if (web_audio.ring !== ring || web_audio.node) return;
      var ring_frames = web_audio.bytes >> 2;
      web_audio.worklet = worklet;
      if (worklet) {
        // Quoted names: the worklet's text reads them as they are written.
        web_audio.node = new AudioWorkletNode(context, 'intro-output', {
          'numberOfInputs': 0, 'numberOfOutputs': 1, 'outputChannelCount': [2],
          'processorOptions': {'low': ring_frames >> 1, 'slots': Math.ceil(ring_frames / 128) + 16,
                               'from': Math.round(0.1 * context.sampleRate)},
        });
        web_audio.node.port.onmessage = web_audio.message;
        web_audio.send(ring_frames);
      } else {
        web_audio.node = context.createScriptProcessor(1024, 0, 2);
        web_audio.node.onaudioprocess = web_audio.process;
      }
      web_audio.node.connect(context.destination);
    };
    if (web_audio.module) web_audio.module.then(begin); else begin(false);
    if (context.state === 'suspended') context.resume().catch(function() {});
  },

  web_audio_position__deps: ['$web_audio'],
  web_audio_position__sig: 'i',
  web_audio_position: function() {
    if (!web_audio.worklet) return web_audio.handed | 0;
    return (web_audio.position() * 4) | 0;
  },

  // The engine has refilled every block of the ring before the one holding
  // the position last given: what lies ahead of that block's start, one ring
  // long, goes to the worklet.
  web_audio_refilled__deps: ['$web_audio'],
  web_audio_refilled__sig: 'vi',
  web_audio_refilled: function(block_frames) {
    if (!web_audio.node || !web_audio.worklet) return;
    web_audio.send(web_audio.heard - web_audio.heard % block_frames + (web_audio.bytes >> 2));
  },

  web_audio_reset__deps: ['$web_audio'],
  web_audio_reset__sig: 'v',
  web_audio_reset: function() {
    var node = web_audio.node;
    if (node) {
      if (web_audio.worklet) {
        node.port.postMessage(0);
        node.port.onmessage = null;
      } else {
        node.onaudioprocess = null;
      }
      node.disconnect();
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
