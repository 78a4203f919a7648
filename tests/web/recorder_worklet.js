// The web checks' recorder (tests/web/output_sound.js puts it in front of
// the destination of every AudioContext the page makes): takes every render
// quantum that reaches it as 16-bit stereo and passes it on unchanged, and
// posts [context frame of the first frame, Int16Array of PIECE frames,
// quanta so far whose currentFrame was behind] every PIECE frames; 'sound'
// once, at the first sample that is not zero. Loaded from a Blob URL made
// of this text. The browser's audio rendering thread.
const PIECE = 1024;

class Recorder extends AudioWorkletProcessor {
  constructor() { super(); this.piece = new Int16Array(PIECE * 2); this.at = 0; this.start = 0; this.frame = -1; this.stale = 0; }
  process(inputs, outputs) {
    const input = inputs[0], output = outputs[0];
    // Each call is the next render quantum, but currentFrame is now and then
    // a quantum or two behind (seen in Chromium under load): a quantum is
    // never taken to start before the one before it has ended.
    const frame = this.frame < 0 ? currentFrame : Math.max(currentFrame, this.frame + 128);
    if (frame !== currentFrame) this.stale++;
    this.frame = frame;
    if (this.at === 0) this.start = frame;
    for (let c = 0; c < 2; c++) {
      const from = input[Math.min(c, input.length - 1)];
      for (let i = 0; i < 128; i++) {
        const v = from ? from[i] : 0;
        output[c][i] = v;
        this.piece[this.at + 2 * i + c] = Math.round(v * 32768);
        if (v !== 0 && !this.sounded) { this.sounded = true; this.port.postMessage('sound'); }
      }
    }
    this.at += 256;
    if (this.at === this.piece.length) {
      this.port.postMessage([this.start, this.piece, this.stale], [this.piece.buffer]);
      this.piece = new Int16Array(PIECE * 2);
      this.at = 0;
    }
    return true;
  }
}
registerProcessor('intro-recorder', Recorder);
