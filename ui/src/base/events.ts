/** Something that holds resources until disposed. */
export interface Disposable {
  dispose(): void;
}

export function toDisposable(fn: () => void): Disposable {
  let done = false;
  return {
    dispose() {
      if (!done) {
        done = true;
        fn();
      }
    },
  };
}

/** Collects disposables and releases them together (in reverse order). */
export class DisposableStore implements Disposable {
  private items: Disposable[] = [];
  private disposed = false;

  add<T extends Disposable>(d: T): T {
    if (this.disposed) d.dispose();
    else this.items.push(d);
    return d;
  }

  dispose(): void {
    this.disposed = true;
    const items = this.items.splice(0).reverse();
    for (const d of items) d.dispose();
  }
}

export type Listener<T> = (value: T) => void;

/** A typed event source; `on` returns the subscription as a disposable. */
export class Emitter<T> {
  private listeners = new Set<Listener<T>>();

  on(fn: Listener<T>): Disposable {
    this.listeners.add(fn);
    return toDisposable(() => this.listeners.delete(fn));
  }

  fire(value: T): void {
    for (const fn of [...this.listeners]) fn(value);
  }

  get size(): number {
    return this.listeners.size;
  }
}
