// Appearance: the theme tiles, following the system's light or dark mode, text sizes, the
// terminal font and the workspace's wrapping and sidebar switches.

import { Check } from "lucide-react";
import { setSettings } from "../shell/actions/layoutActions";
import { platformWord } from "../shell/platformWords";
import { THEME_IDS, THEMES } from "../shell/theme/themes";
import { useWorkspace } from "../shell/workspace/store";
import { detectedTerminalFonts, installedFonts, terminalFontFamily } from "../shell/theme/fonts";
import { Heading, Row, Select, Switch, SwitchRow, type Choice } from "../shell/frame/settingsRows";

export const APPEARANCE_DEFAULTS = { theme: "orbit", fontSize: 14, monoSize: 12.5, terminalFont: "", wrapCode: false, wrapDiffs: true, usageInSidebar: true };

/**
 * The terminal font menu: "Automatic" (the first detected font, named when there is one), the
 * detected fonts, then the platform's own monospace families where they are installed. A chosen
 * font that is no longer offered stays listed, so the menu shows what the terminal uses.
 */
export function terminalFontChoices(chosen: string): Choice[] {
  const detected = detectedTerminalFonts();
  const system = installedFonts([platformWord("systemMonoFont"), platformWord("classicMonoFont")]);
  const names = [...new Set([...detected, ...system])];
  const choices: Choice[] = [{ value: "", label: detected[0] ? `Automatic (${detected[0]})` : "Automatic" }, ...names.map((name) => ({ value: name, label: name }))];
  if (chosen !== "" && !names.includes(chosen)) choices.push({ value: chosen, label: chosen });
  return choices;
}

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
          choices={terminalFontChoices(font)}
          onChange={(value) => setSettings({ terminalFont: value })}
        />
      </Row>
      <div className="settings-font-sample" style={{ fontFamily: terminalFontFamily(font) }}>
        ~/project $ git status --short
      </div>

      <Heading>Workspace</Heading>
      <SwitchRow setting="wrapCode" label="Wrap code in the editor" />
      <SwitchRow setting="wrapDiffs" label="Wrap long lines in diffs" />
      <SwitchRow setting="usageInSidebar" label="Show account limits in the sidebar" />
    </div>
  );
}
