// Where the cinematic's 3D scene comes from. It is its own module (with
// three.js), fetched when a cinematic first opens.

import type { CreateScene } from "./show";

export const loadScene = (): Promise<{ createScene: CreateScene }> => import("./scene/scene");
