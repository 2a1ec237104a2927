// A stand-in for the page's audio element in tests.

/** An audio element that plays at once, or fails with a media error code when told to. */
export class FakeAudio extends EventTarget {
  preload = "";
  src = "";
  paused = true;
  currentTime = 0;
  duration = NaN;
  readyState = 0;
  error: { code: number } | null = null;
  failWith = 0;
  loads = 0;
  play() {
    if (this.failWith) {
      this.error = { code: this.failWith };
      this.dispatchEvent(new Event("error"));
      return Promise.resolve();
    }
    this.error = null;
    this.paused = false;
    this.readyState = 4;
    this.dispatchEvent(new Event("play"));
    return Promise.resolve();
  }
  pause() {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event("pause"));
  }
  crossOrigin: string | null = null;
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
    if (name === "crossorigin") this.crossOrigin = null;
  }
  getAttribute(name: string) {
    return name === "src" && this.src ? this.src : null;
  }
  load() {
    this.loads++;
  }
  emit(type: string) {
    this.dispatchEvent(new Event(type));
  }
}
