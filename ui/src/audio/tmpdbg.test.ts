import { it, vi } from "vitest";
import { setTransport, type Transport } from "../core/shell";
import { playCatalogue, playSample, toggleBounce, resetPlayerForTests, stopPlayback } from "./AudioPlayer";
it("x", () => {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15");
  setTransport({ name: "bridge", invoke: async () => null, listen: async () => () => {}, fileSrc: (s: string, k: string) => `${s}://localhost/${k}` } as unknown as Transport);
  resetPlayerForTests();
  const w = process.env.W;
  if (w === "a") playSample(1);
  if (w === "b") toggleBounce(5);
  if (w === "c") playCatalogue("c1", "quorvelle-catalogue://localhost/c1.ogg");
  stopPlayback();
});
