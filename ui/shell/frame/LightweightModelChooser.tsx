// The lightweight model chooser: the `helper` setting as a select of the providers, each with its
// lightweight model or unavailable, beside the chosen provider's model. Settings, the workspace
// dialog and the draft helpers share it.

import { setSettings } from "../actions/layoutActions";
import { lightweightChoices, lightweightModelText } from "../lightweightModel";
import { isProviderId } from "../providers";
import { useWorkspace } from "../workspace/store";

export function LightweightModelChooser({ className = "select" }: { className?: string }) {
  const state = useWorkspace();
  return (
    <span className="lightweight-chooser">
      <span className="lightweight-model">{lightweightModelText(state)}</span>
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
