import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport } from "../../mock/core";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { NotesSection } from "./NotesSection";

function renderNotes() {
  setTransport(mockTransport(mockLibrary("full")));
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <NotesSection address={{ kind: "project", key: "/home/p/Music/Nothing Here Project" }} />
    </QueryClientProvider>,
  );
}

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS }));
afterEach(() => setTransport(null));

describe("the note of an item", () => {
  it("puts the focus in the field when the producer opens it, so the first letters land", async () => {
    renderNotes();
    const toggle = await screen.findByRole("button", { name: /Notes/ });
    await screen.findByText("Add a note");
    fireEvent.click(toggle);
    const field = await screen.findByRole("textbox", { name: "Note" });
    await waitFor(() => expect(document.activeElement).toBe(field));
  });

  it("leaves the focus where it is for a section that was already open", async () => {
    act(() => useUiStore.getState().setNotesOpen("project", true));
    renderNotes();
    await screen.findByRole("textbox", { name: "Note" });
    expect(document.activeElement).toBe(document.body);
  });
});
