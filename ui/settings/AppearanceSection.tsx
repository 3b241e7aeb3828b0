// Appearance: the theme tiles, following the system's light or dark mode, text sizes, the
// terminal font and the workspace's wrapping and sidebar switches.

import { Check } from "lucide-react";
import { setSettings } from "../shell/actions/layoutActions";
import { THEME_IDS, THEMES } from "../shell/theme/themes";
import { useWorkspace } from "../shell/workspace/store";
import { Heading, Row, Select, Switch, SwitchRow } from "./rows";

export const APPEARANCE_DEFAULTS = { theme: "orbit", fontSize: 14, monoSize: 12.5, terminalFont: "", wrapCode: false, wrapDiffs: true, usageInSidebar: true };

/** Fonts the Mac build names; a system without them falls back to its monospace font. */
const NAMED_FONTS = ["SF Mono", "Menlo"];

function ThemeTile({ id, chosen }: { id: string; chosen: boolean }) {
  const theme = THEMES[id];
  return (
    <button type="button" className="settings-theme-tile" aria-pressed={chosen} onClick={() => setSettings({ theme: id })} style={{ background: theme.bg, color: theme.secondary }}>
      <span className="tile-panel" style={{ background: theme.panel }}>
        <span className="tile-accent" style={{ background: theme.accent }} />
      </span>
      <span className="tile-code">
        <span style={{ color: theme.purple }}>const</span> <span style={{ color: theme.blue }}>orbit</span> = <span style={{ color: theme.cyan }}>true</span>
        <br />
        <span style={{ color: theme.add }}>+ ready</span>
        <br />
        <span style={{ color: theme.blue }}>run</span>()
      </span>
      <span className="tile-name" style={{ color: theme.ink }}>
        {theme.name}
        {chosen ? <Check size={12} aria-hidden /> : null}
      </span>
    </button>
  );
}

function SizeRow({ label, setting, min, max }: { label: string; setting: "fontSize" | "monoSize"; min: number; max: number }) {
  const value = useWorkspace((state) => state.settings[setting]);
  return (
    <Row label={label}>
      <input type="range" aria-label={label} min={min} max={max} step={0.5} value={value} onChange={(event) => setSettings({ [setting]: Number(event.target.value) })} />
      <span className="settings-value">{`${value} px`}</span>
    </Row>
  );
}

export function AppearanceSection() {
  const theme = useWorkspace((state) => state.settings.theme);
  const shown = useWorkspace((state) => state.theme);
  const font = useWorkspace((state) => state.settings.terminalFont);
  return (
    <div className="settings-section">
      <Heading
        action={
          <button type="button" className="link-button" onClick={() => setSettings(APPEARANCE_DEFAULTS)}>
            Reset appearance
          </button>
        }
      >
        <span data-pref="Theme">Theme</span>
      </Heading>
      <div className="settings-theme-grid">
        {THEME_IDS.map((id) => (
          <ThemeTile key={id} id={id} chosen={theme === id} />
        ))}
      </div>
      <Row label="Match system appearance" hint="Use Glacier in light mode and Orbit in dark mode.">
        <Switch checked={theme === "system"} label="Match system appearance" onChange={(on) => setSettings({ theme: on ? "system" : shown })} />
      </Row>

      <Heading>Text</Heading>
      <SizeRow label="Text size" setting="fontSize" min={12} max={18} />
      <SizeRow label="Code size" setting="monoSize" min={10} max={20} />
      <Row label="Terminal font">
        <Select
          label="Terminal font"
          value={font}
          choices={[{ value: "", label: "Automatic" }, ...NAMED_FONTS.map((name) => ({ value: name, label: name }))]}
          onChange={(value) => setSettings({ terminalFont: value })}
        />
      </Row>
      <div className="settings-font-sample" style={{ fontFamily: font ? `"${font}", monospace` : "monospace" }}>
        ~/project $ git status --short
      </div>

      <Heading>Workspace</Heading>
      <SwitchRow setting="wrapCode" label="Wrap code in the editor" />
      <SwitchRow setting="wrapDiffs" label="Wrap long lines in diffs" />
      <SwitchRow setting="usageInSidebar" label="Show account limits in the sidebar" />
    </div>
  );
}
