// Where the cinematic's 3D scene comes from. It is its own module, fetched
// when a cinematic first opens.

import type { CreateScene } from "./show";

export const loadScene = (): Promise<{ createScene: CreateScene }> => Promise.reject(new Error("This build has no 3D scene"));
