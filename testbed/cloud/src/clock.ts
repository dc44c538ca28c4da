// The stand-in's virtual clock: real time plus an offset that tests move forward, so code
// lifetimes and token expiry can be crossed without waiting.
export class Clock {
  private offsetMs = 0;

  now(): number {
    return Date.now() + this.offsetMs;
  }

  advance(ms: number): void {
    this.offsetMs += ms;
  }

  reset(): void {
    this.offsetMs = 0;
  }
}
