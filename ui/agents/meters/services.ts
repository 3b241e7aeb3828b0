// What the meters offer the shell: the model and limit refreshes it drives (tool check, focus,
// every five minutes) and the sidebar's usage lines. Registered once, before the shell mounts.

import { provideServices } from "../../shell/slots";
import { refreshProviderModels, refreshStaleLimits } from "../usageRefresh";
import { AccountMeters } from "./AccountMeters";

export function provideMeterServices(): () => void {
  return provideServices({
    refreshProviderModels,
    refreshStaleLimits: () => refreshStaleLimits(),
    AccountMeters,
  });
}
