import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./theme/index.css";
import { App } from "./App";
import { Toaster } from "./components/frame/Toaster";
import { TooltipProvider } from "./components/ui/Tooltip";
import { installContextMenuRule } from "./contextMenu";
import { queryClient } from "./core/queryClient";
import { chooseTransport, setTransport } from "./core/shell";
import { resumeAfterReload, tellReloaded } from "./state/pageReload";

/** Says once, when the toaster is there, that the page was reloaded. */
function ReloadedNotice() {
  useEffect(() => tellReloaded(), []);
  return null;
}

async function start() {
  let transport = chooseTransport();
  if (!transport && __QUORVELLE_MOCK__) {
    const { mockTransport } = await import("./mock/core");
    transport = mockTransport();
  }
  setTransport(transport);
  installContextMenuRule();
  const reloaded = resumeAfterReload();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <TooltipProvider>
          <App />
          <Toaster />
          {reloaded && <ReloadedNotice />}
        </TooltipProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}

void start();
