// The page's sound on the browser's audio rendering thread: an AudioWorklet
// processor that plays, in order, the blocks of 16-bit stereo PCM the main
// thread transfers to it (audio/web/web_audio.js), and asks for more when
// less than `low` frames are queued, again every 8 quanta until more comes.
// It posts its position (frames played, and the context frame at which they
// were) when it starts playing, when it asks, and when the sound comes back
// after the queue ran dry; played buffers go back to the main thread to be
// filled again. It plays nothing before the context frame `from`: a
// context's output just made skips a few hundred frames in its first tens of
// ms, and the song's first frames would be lost. Embedded in the page's .js as
// text and loaded from a Blob URL. Audio thread only; process() allocates
// nothing.
class IntroOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const slots = options.processorOptions.slots;
    this.low = options.processorOptions.low;
    this.from = options.processorOptions.from || 0;
    this.queue = new Array(slots).fill(null);
    this.spent = new Array(slots).fill(null);
    this.head = 0;
    this.count = 0;
    this.spent_count = 0;
    this.at = 0;
    this.queued = 0;
    this.played = 0;
    this.starved = true;
    this.wait = 0;
    this.report = new Float64Array(2);
    this.port.onmessage = (event) => this.take(event.data);
  }

  // A list of blocks to queue, or 0: stop (the queue is dropped).
  take(blocks) {
    if (blocks === 0) {
      this.queue.fill(null);
      this.count = this.head = this.at = this.queued = 0;
      return;
    }
    const slots = this.queue.length;
    for (let i = 0; i < blocks.length && this.count < slots; i++) {
      this.queue[(this.head + this.count++) % slots] = blocks[i];
      this.queued += blocks[i].length >> 1;
    }
    this.wait = 0;
    if (this.spent_count > 0) {
      const back = this.spent.slice(0, this.spent_count);
      this.spent.fill(null);
      this.spent_count = 0;
      this.port.postMessage(back, back);
    }
  }

  // Frames played so far and the context frame after the last of them.
  post(end) {
    this.report[0] = this.played;
    this.report[1] = end;
    this.port.postMessage(this.report);
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1];
    const frames = left.length;
    const slots = this.queue.length;
    let i = 0;
    while (i < frames && this.count > 0 && currentFrame >= this.from) {
      const block = this.queue[this.head];
      let at = this.at;
      for (; i < frames && at < block.length; i++, at += 2) {
        left[i] = block[at] / 32768;
        right[i] = block[at + 1] / 32768;
      }
      if (at === block.length) {
        if (this.spent_count < slots) this.spent[this.spent_count++] = block.buffer;
        this.queue[this.head] = null;
        this.head = (this.head + 1) % slots;
        this.count--;
        at = 0;
      }
      this.at = at;
    }
    const got = i;
    for (; i < frames; i++) left[i] = right[i] = 0;
    this.played += got;
    this.queued -= got;
    if (got > 0 && this.starved) {
      this.starved = false;
      this.post(currentFrame + frames);
    } else if (this.queued < this.low && --this.wait <= 0) {
      this.wait = 8;
      this.post(currentFrame + frames);
    }
    if (got < frames) this.starved = true;
    return true;
  }
}
registerProcessor('intro-output', IntroOutput);
