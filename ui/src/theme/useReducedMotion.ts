import { useSyncExternalStore } from "react";
import { prefersReducedMotion, subscribeReducedMotion } from "./tokens";

/** Whether the system asks for reduced motion, following changes live. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, prefersReducedMotion, () => false);
}
