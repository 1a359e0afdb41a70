// The cry rule of every baby station: a level (linear peak, 0..1) at or above 0.12 for 1.4 s raises
// the alert; a level below 0.072 releases it.

export const THRESHOLD = 0.12;
export const RELEASE = 0.072;
export const MIN_LOUD_MS = 1400;

export class Vad {
  constructor(onAlert, now = () => Date.now()) {
    this.onAlert = onAlert;
    this.now = now;
    this.loudSince = null;
    this.alerting = false;
  }

  push(level) {
    const now = this.now();
    if (level < THRESHOLD) {
      this.loudSince = null;
      if (this.alerting && level < RELEASE) {
        this.alerting = false;
        queueMicrotask(() => this.onAlert(false));
      }
      return;
    }
    this.loudSince ??= now;
    if (Math.floor(now - this.loudSince) < MIN_LOUD_MS || this.alerting) return;
    this.alerting = true;
    console.debug(`VAD cry alert rms=${level}`);
    queueMicrotask(() => this.onAlert(true));
  }
}

/** The microphone's level as the other baby stations measure it: the loudest sample of the last
 * 100 ms, linear. */
export class LevelMeter {
  constructor(stream) {
    // Only listened to, never played: large buffers wake the audio thread least often.
    this.context = new AudioContext({ latencyHint: 'playback' });
    this.source = this.context.createMediaStreamSource(stream);
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 8192;
    this.source.connect(this.analyser);
    this.samples = new Float32Array(this.analyser.fftSize);
    this.context.resume?.().catch(() => {});
  }

  level() {
    this.analyser.getFloatTimeDomainData(this.samples);
    const window = Math.min(this.samples.length, Math.round(this.context.sampleRate * 0.1));
    let peak = 0;
    for (let i = this.samples.length - window; i < this.samples.length; i += 1) peak = Math.max(peak, Math.abs(this.samples[i]));
    return Math.min(1, peak);
  }

  close() {
    this.context.close().catch(() => {});
  }
}
