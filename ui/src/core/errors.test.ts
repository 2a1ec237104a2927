import { describe, expect, it, vi } from "vitest";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), warning: vi.fn() } }));
import { toast } from "sonner";
import { errorKind, errorSentence, showError, STALE_ROW_SENTENCE, useBugReportStore } from "./errors";

// Tests run as the page served to a browser, which has no Help menu.
const OTHER = "Something went wrong. Try again, and if it keeps happening, press Report a bug in Settings ▸ About.";
// Off the Mac no copy of Live can be chosen in Settings, so the sentence sends nobody there.
const NO_LIVE_SENTENCE = "No app on this computer opens Live Sets. Ableton Live has no Linux version, and no other app is set to open them.";
const LIBRARY = "Quorvelle couldn't read or save its library. Try again, and if it keeps happening, press Report a bug in Settings ▸ About.";

describe("errorSentence", () => {
  it.each([
    [{ kind: "invalid", message: "no sample with id 42" }, STALE_ROW_SENTENCE, "no sample with id 42"],
    [{ kind: "invalid", message: "no sample with id 42 extra" }, "no sample with id 42 extra", null],
    [{ kind: "invalid", message: "name must not be empty" }, "name must not be empty", null],
    [{ kind: "no_scan", message: "m" }, "No scan is running.", "m"],
    [{ kind: "serum_io", message: "m", detail: "d" }, "m", "d"],
    [{ kind: "serum_io", message: "m", detail: "" }, "m", null],
    [{ message: "only a message" }, "only a message", null],
    // A kind the table words shows the table's sentence; the core's text is the detail.
    [{ kind: "other", message: "No file manager answered, and the folder could not be opened." }, OTHER, "No file manager answered, and the folder could not be opened."],
    [{ kind: "other", message: "open exited with exit status: 4" }, OTHER, "open exited with exit status: 4"],
    [{ kind: "live_not_found", message: "open exited with exit status: 3" }, NO_LIVE_SENTENCE, "open exited with exit status: 3"],
    [{ kind: "library", message: "database error: attempt to write a readonly database" }, LIBRARY, "database error: attempt to write a readonly database"],
    [{ kind: "library", message: "database error: database or disk is full" }, LIBRARY, "database error: database or disk is full"],
    [{ kind: "other", message: "" }, OTHER, ""],
    [{ kind: "other", message: "command reveal_path panicked with message \"boom\"" }, OTHER, "command reveal_path panicked with message \"boom\""],
    [{ kind: "other", message: "task 7 was cancelled" }, OTHER, "task 7 was cancelled"],
    ["plain text", OTHER, "plain text"],
    [42, OTHER, "42"],
    [new Error("shell broke"), OTHER, "shell broke"],
  ])("%j", (rejection, sentence, detail) => {
    expect(errorSentence(rejection)).toEqual({ sentence, detail });
  });

  it("names the kind only of records that carry one", () => {
    expect(errorKind({ kind: "set_missing", message: "x" })).toBe("set_missing");
    expect(errorKind("text")).toBeNull();
  });
});

describe("showError", () => {
  it("keeps the detail for the bug report and offers to copy it", () => {
    showError({ kind: "no_scan", message: "core words" });
    expect(useBugReportStore.getState().lastError).toBe("core words");
    const [title, opts] = vi.mocked(toast.error).mock.calls.at(-1)!;
    expect(title).toBe("No scan is running.");
    expect((opts as { action: { label: string } }).action.label).toBe("Copy details");
  });

  it("puts the caller's action first and has no button without detail or action", () => {
    const onClick = vi.fn();
    showError({ kind: "library", message: "db" }, "warning", { label: "Retry", onClick });
    const [, opts] = vi.mocked(toast.warning).mock.calls.at(-1)!;
    expect((opts as { action: { label: string }; cancel: { label: string } }).action.label).toBe("Retry");
    expect((opts as { cancel: { label: string } }).cancel.label).toBe("Copy details");
    showError({ kind: "serum_io", message: "m", detail: "" });
    const [, bare] = vi.mocked(toast.error).mock.calls.at(-1)!;
    expect(bare).toEqual({});
  });
});
