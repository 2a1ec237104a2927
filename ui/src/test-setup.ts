import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { toast } from "sonner";

// Pages render whole tables in these tests; on a busy machine a wait of one
// second is too short for a reply, a refresh and a render.
configure({ asyncUtilTimeout: 8000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  // Toasts outlive the toaster that showed them: one a test leaves behind
  // takes a place in the next test's toaster until it times out, and a toast
  // that test waits for shows only then, with little of its own time left.
  toast.dismiss();
});
