// The heard position of the page's sound as plain arithmetic over the clocks
// the main thread reads (web_audio.js reads them and keeps the state): the
// moment the frame being drawn will be shown, the audio context's time then,
// and the frame at the output by then, never behind the last one given nor
// beyond what was sent. No browser object is touched, so Node checks it
// (tests/web/heard_test.js). Linked into the page's .js (emcc --js-library);
// the browser's main thread.
mergeInto(LibraryManager.library, {
  $web_audio_heard: {
    // The moment (ms on the performance clock) at which the frame drawn now
    // will be shown: the first frame time after `now`, counted in frame
    // periods from the animation frame's time `shown` (0: none known), and
    // never before the last moment. The frame period is the last step between
    // frame times, unless it is over half as long again (frames were missed),
    // which only lengthens the period a quarter (a slower display is followed
    // in a few frames). State in s: shown, frame_ms, moment.
    moment: function(s, shown, now) {
      if (shown && shown > s.shown) {
        var step = shown - s.shown;
        if (s.shown) s.frame_ms = step < 1.5 * s.frame_ms ? step : 1.25 * s.frame_ms;
        s.shown = shown;
      }
      var next = shown ? shown + s.frame_ms * Math.max(1, Math.ceil((now - shown) / s.frame_ms)) : now + s.frame_ms;
      s.moment = Math.max(s.moment, next);
      return s.moment;
    },
    // The context's time (s) at `moment`: from the output timestamp (its
    // context time at its performance time, 0 when it has none) or else from
    // the context's time `current` at `now` less the output's latency (s).
    time: function(moment, now, stamp_context, stamp_performance, current, latency) {
      return stamp_performance > 0 ? stamp_context + (moment - stamp_performance) / 1000
                                   : current - latency + (moment - now) / 1000;
    },
    // The frame at the output at context time `time`: the worklet's frames
    // played less the context frame they were played by is `played`. Never
    // behind the last one given, nor beyond what was sent, and less than a
    // ring (less a piece of 1,024 frames) on from the last, as the engine
    // tells how far the device went modulo the ring (should the worklet have
    // run dry). State in s: heard.
    frame: function(s, time, rate, played, sent, ring_frames) {
      var heard = Math.floor(time * rate + played);
      s.heard = Math.min(Math.max(heard, s.heard), Math.min(sent, s.heard + ring_frames - 1024));
      return s.heard;
    },
  },
});
