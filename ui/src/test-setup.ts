import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Pages render whole tables in these tests; on a busy machine a wait of one
// second is too short for a reply, a refresh and a render.
configure({ asyncUtilTimeout: 8000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
});
