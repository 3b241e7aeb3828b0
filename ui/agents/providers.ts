// Provider labels as prompts and cards name the agents; the table itself is the shell's.

import { providerInfo } from "../shell/providers";
import type { AgentProvider } from "./types";

export function providerLabel(provider: AgentProvider): string {
  return providerInfo(provider).label;
}
