// The agents' marks: Claude's brand mark from simple-icons; Codex and Antigravity, which have
// no mark there, a Lucide symbol each.

import { Aperture, Orbit } from "lucide-react";
import { siClaude } from "simple-icons";
import type { ProviderId } from "../workspace/records";

export function ProviderIcon({ provider, size = 14 }: { provider: ProviderId; size?: number }) {
  if (provider === "claude") {
    return (
      <svg className="provider-icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden>
        <path d={siClaude.path} fill="currentColor" />
      </svg>
    );
  }
  const Icon = provider === "codex" ? Aperture : Orbit;
  return <Icon className="provider-icon" size={size} strokeWidth={1.8} aria-hidden />;
}
