// Renders a piece of the interface for a component test, over the mock core
// with the given command handlers, inside the providers the frame gives it.

import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { fireEvent, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { Toaster } from "sonner";
import { TooltipProvider } from "../components/ui/Tooltip";
import { makeQueryClient } from "../core/queryClient";
import { setTransport } from "../core/shell";
import { mockLibrary, mockTransport, type Handler, type MockKind } from "./core";

export function mountOverMock(ui: ReactNode, handlers: Record<string, Handler> = {}, kind: MockKind = "empty"): QueryClient {
  setTransport(mockTransport(mockLibrary(kind), handlers));
  const qc = makeQueryClient();
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        <Toaster />
        {ui}
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return qc;
}

/** Points at an element the way a mouse does, so its tooltip opens after its delay. */
export function hover(el: Element) {
  fireEvent.pointerEnter(el, { pointerType: "mouse" });
  fireEvent.mouseEnter(el);
  fireEvent.pointerMove(el, { pointerType: "mouse" });
  fireEvent.mouseMove(el);
}
