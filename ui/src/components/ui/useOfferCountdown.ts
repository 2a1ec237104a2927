// The countdown of a floating offer: it answers itself after `--dur-tour-offer`
// (8 s when the token is absent), counted only while the window has the focus
// and neither the pointer nor the keyboard focus is inside the card. Escape
// closes it too, unless something else took the key or a dialog is open.

import { useEffect, useRef, useState } from "react";
import { readDuration } from "../../theme/tokens";

function windowActive(): boolean {
  return typeof document !== "undefined" && document.visibilityState !== "hidden" && document.hasFocus();
}

export function useOfferCountdown(up: boolean, onExpire: () => void) {
  const [hover, setHover] = useState(false);
  const [focusIn, setFocusIn] = useState(false);
  const [active, setActive] = useState(windowActive);
  const left = useRef(readDuration("--dur-tour-offer", 8000) * 1000);
  const ref = useRef<HTMLDivElement>(null);
  const expire = useRef(onExpire);
  expire.current = onExpire;

  useEffect(() => {
    const update = () => setActive(windowActive());
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    document.addEventListener("visibilitychange", update);
    return () => {
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
      document.removeEventListener("visibilitychange", update);
    };
  }, []);

  const counting = up && active && !hover && !focusIn;
  useEffect(() => {
    if (!counting) return;
    const began = Date.now();
    const t = setTimeout(() => expire.current(), left.current);
    return () => {
      clearTimeout(t);
      left.current = Math.max(0, left.current - (Date.now() - began));
    };
  }, [counting]);

  useEffect(() => {
    if (!up) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.querySelector("[role=dialog][aria-modal=true], [role=alertdialog]")) return;
      expire.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [up]);

  return {
    counting,
    /** The whole time in seconds, for the draining bar's animation. */
    total: readDuration("--dur-tour-offer", 8000),
    boxProps: {
      ref,
      onPointerEnter: () => setHover(true),
      onPointerLeave: () => setHover(false),
      onFocus: () => setFocusIn(true),
      onBlur: (e: React.FocusEvent) => !ref.current?.contains(e.relatedTarget as Node | null) && setFocusIn(false),
    },
  };
}
