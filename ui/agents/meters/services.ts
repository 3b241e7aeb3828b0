// What the meters offer the shell: the model and limit refreshes it drives (tool check, focus,
// every five minutes), the sidebar's usage lines and the settings' Usage section. Registered once, before the shell mounts.

import { lazyView } from "../../shell/frame/lazyView";
import { provideServices, registerSettingsSection } from "../../shell/slots";
import { refreshProviderModels, refreshStaleLimits } from "../models/usageRefresh";
import { AccountMeters } from "./AccountMeters";
import { USAGE_TERMS } from "./usageTerms";

// The section's views (limits and activity) load when it is first shown.
const UsageSection = lazyView(() => import("./UsageSection").then((module) => module.UsageSection));

export function provideMeterServices(): () => void {
  const releases = [
    provideServices({
      refreshProviderModels,
      refreshStaleLimits: () => refreshStaleLimits(),
      AccountMeters,
    }),
    // The settings' Usage section: the account limits view.
    registerSettingsSection({ id: "usage", label: "Usage", terms: USAGE_TERMS, body: UsageSection }),
  ];
  return () => releases.forEach((release) => release());
}
