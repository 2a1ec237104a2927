import { useEffect, useRef, useState } from "react";

/** A value that follows `value` once it has stayed unchanged for `ms`. */
export function useDebounced<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return v;
}

/**
 * A value that follows `value` at once when it had stayed unchanged for `ms`
 * before it changed, and otherwise once it has stayed unchanged for `ms`: a
 * lone change is followed straight away, a quick run of them only by its last.
 */
export function useSettled<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  const changedAt = useRef(-Infinity);
  useEffect(() => {
    const now = performance.now();
    const quiet = now - changedAt.current >= ms;
    changedAt.current = now;
    if (quiet) {
      setV(value);
      return;
    }
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return v;
}
