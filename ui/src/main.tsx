import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./theme/index.css";
import { App } from "./App";
import { Toaster } from "./components/frame/Toaster";
import { TooltipProvider } from "./components/ui/Tooltip";
import { installContextMenuRule } from "./contextMenu";
import { queryClient } from "./core/queryClient";
import { chooseTransport, setTransport } from "./core/shell";

async function start() {
  let transport = chooseTransport();
  if (!transport && __QUORVELLE_MOCK__) {
    const { mockTransport } = await import("./mock/core");
    transport = mockTransport();
  }
  setTransport(transport);
  installContextMenuRule();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <TooltipProvider>
          <App />
          <Toaster />
        </TooltipProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
}

void start();
