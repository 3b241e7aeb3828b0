// The settings dialog's rows: a label (also the row's preference name for search and jumps), an
// optional hint, and the control on the right. A switch row flips one boolean setting; a select
// row sets one setting to the chosen value. The settings area's own sections and the sections
// other areas register draw with these.

import type { ReactNode } from "react";
import { setSettings } from "../actions/layoutActions";
import type { Settings } from "../workspace/records";
import { useWorkspace } from "../workspace/store";

type BooleanKey = { [K in keyof Settings]-?: Settings[K] extends boolean ? K : never }[keyof Settings];

export function Heading({ children, action }: { children: ReactNode; action?: ReactNode }) {
  return (
    <div className="settings-heading">
      <h3>{children}</h3>
      {action}
    </div>
  );
}

export function Row({ label, hint, children, name }: { label: ReactNode; hint?: ReactNode; children?: ReactNode; name?: string }) {
  const pref = name ?? (typeof label === "string" ? label : undefined);
  return (
    <div className="settings-row" data-pref={pref}>
      <div className="settings-row-text">
        <div className="settings-row-label">{label}</div>
        {hint ? <div className="settings-row-hint">{hint}</div> : null}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange: (next: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      className="settings-switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span aria-hidden />
    </button>
  );
}

export function SwitchRow({ setting, label, hint }: { setting: BooleanKey; label: string; hint?: string }) {
  const value = useWorkspace((state) => state.settings[setting]) as boolean;
  return (
    <Row label={label} hint={hint}>
      <Switch checked={value} label={label} onChange={(next) => setSettings({ [setting]: next } as Partial<Settings>)} />
    </Row>
  );
}

export interface Choice {
  value: string;
  label: string;
  disabled?: boolean;
}

export function Select({ value, choices, onChange, label }: { value: string; choices: readonly Choice[]; onChange: (value: string) => void; label: string }) {
  return (
    <select className="select settings-select" aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      {choices.map((choice) => (
        <option key={choice.value} value={choice.value} disabled={choice.disabled}>
          {choice.label}
        </option>
      ))}
    </select>
  );
}
