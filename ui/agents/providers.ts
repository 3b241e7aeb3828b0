// Provider labels as prompts and cards name the agents; the table itself is the shell's.

import { providerInfo } from "../shell/providers";
import type { AgentProvider } from "../shell/workspace/turnRecords";

export function providerLabel(provider: AgentProvider): string {
  return providerInfo(provider).label;
}
