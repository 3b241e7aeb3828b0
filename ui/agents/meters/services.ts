// What the meters offer the shell: the model and limit refreshes it drives (tool check, focus,
// every five minutes), the sidebar's usage lines and the settings' Usage section. Registered once, before the shell mounts.

import { provideServices } from "../../shell/slots";
import { refreshProviderModels, refreshStaleLimits } from "../usageRefresh";
import { AccountMeters } from "./AccountMeters";
import { registerUsageSection } from "./UsageSection";

export function provideMeterServices(): () => void {
  const releases = [
    provideServices({
      refreshProviderModels,
      refreshStaleLimits: () => refreshStaleLimits(),
      AccountMeters,
    }),
    // The settings' Usage section: the account limits view.
    registerUsageSection(),
  ];
  return () => releases.forEach((release) => release());
}
