import { invoke } from "./shell";
import type { Replies } from "./dto";

export type CommandName = keyof Replies;

/**
 * The one wrapper around the shell's command invoke: the reply on success, the
 * rejection value unchanged on failure. It adds nothing, logs nothing and
 * never retries.
 */
export function invokeCommand<C extends CommandName>(command: C, args: Record<string, unknown> = {}): Promise<Replies[C]> {
  return invoke<Replies[C]>(command, args);
}
