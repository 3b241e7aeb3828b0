// The lightweight model chooser: the `helper` setting as a select of the providers, each with its
// lightweight model or unavailable, so the chosen one reads "<provider> · <model>" once. The
// workspace dialog and the draft helpers share it (Settings draws the same choices as a row).

import { setSettings } from "../actions/layoutActions";
import { lightweightChoices } from "../lightweightModel";
import { isProviderId } from "../providers";
import { useWorkspace } from "../workspace/store";

export function LightweightModelChooser({ className = "select" }: { className?: string }) {
  const state = useWorkspace();
  return (
    <span className="lightweight-chooser">
      <select
        className={className}
        aria-label="Lightweight model"
        value={state.settings.helper}
        onChange={(event) => isProviderId(event.target.value) && setSettings({ helper: event.target.value })}
      >
        {lightweightChoices(state).map((choice) => (
          <option key={choice.value} value={choice.value} disabled={choice.disabled}>
            {choice.label}
          </option>
        ))}
      </select>
    </span>
  );
}
