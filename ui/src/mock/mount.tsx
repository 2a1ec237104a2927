// Renders a piece of the interface for a component test, over the mock core
// with the given command handlers, inside the providers the frame gives it.

import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { fireEvent, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { Toaster } from "sonner";
import { TooltipProvider } from "../components/ui/Tooltip";
import { makeQueryClient } from "../core/queryClient";
import { setTransport } from "../core/shell";
import { mockLibrary, mockTransport, type Handler, type MockKind, type MockLibrary } from "./core";

/** `library` is one of the mock's libraries by kind, or one the test made. */
export function mountOverMock(ui: ReactNode, handlers: Record<string, Handler> = {}, library: MockKind | MockLibrary = "empty"): QueryClient {
  setTransport(mockTransport(typeof library === "string" ? mockLibrary(library) : library, handlers));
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

/** Gives every element the same box (there is no layout here), so a page lays out as in a window of that size. */
export function sizeEveryBox(width: number, height: number) {
  const box = { x: 0, y: 0, top: 0, left: 0, right: width, bottom: height, width, height, toJSON: () => ({}) };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(box as DOMRect);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(height);
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(width);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(height);
}
