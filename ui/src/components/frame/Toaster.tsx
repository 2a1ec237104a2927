import { useEffect, useState } from "react";
import { Toaster as Sonner } from "sonner";
import { CircleAlert, CircleCheck, Info, Loader, TriangleAlert } from "lucide-react";

/** One toaster at the bottom right, themed by the document's "dark" class. */
export function Toaster() {
  const [dark, setDark] = useState(() => document.documentElement.classList.contains("dark"));
  useEffect(() => {
    const obs = new MutationObserver(() => setDark(document.documentElement.classList.contains("dark")));
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    return () => obs.disconnect();
  }, []);
  return (
    <Sonner
      position="bottom-right"
      theme={dark ? "dark" : "light"}
      icons={{
        success: <CircleCheck className="size-4 text-gain" />,
        info: <Info className="size-4 text-ink-muted" />,
        warning: <TriangleAlert className="size-4 text-caution" />,
        error: <CircleAlert className="size-4 text-loss" />,
        loading: <Loader className="spin size-4 text-ink-muted" />,
      }}
      toastOptions={{
        className: "cn-toast",
        style: {
          background: "var(--nd-raised)",
          color: "var(--nd-ink)",
          border: "1px solid var(--nd-hairline-strong)",
          borderRadius: "var(--nd-radius-lg)",
          fontFamily: "var(--nd-font-ui)",
          fontSize: "var(--nd-text-base)",
        },
      }}
    />
  );
}
