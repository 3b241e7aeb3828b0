// The settings dialog: navigation with a search over every section's controls on the left, the
// shown section on the right. Every control writes through `setSettings` at once. Opening it at
// a section (and a control's name) focuses that control and highlights it for 1.6 seconds.

import { Bot, Gauge, GitBranch, Keyboard, Palette, Search, Settings as SettingsIcon, SlidersHorizontal, X, Zap } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { closeDialog } from "../shell/frame/DialogHost";
import { ModalFrame } from "../shell/frame/ModalFrame";
import type { Dialog } from "../shell/workspace/records";
import { CommandKeyIcon } from "../shell/platformIcons";
import { providerInfo } from "../shell/providers";
import { useSlots } from "../shell/slots";
import { useWorkspace } from "../shell/workspace/store";
import { THEMES } from "../shell/theme/themes";
import { AgentsSection } from "./AgentsSection";
import { AppearanceSection } from "./AppearanceSection";
import { CommandsSection } from "./CommandsSection";
import { FilesGitSection } from "./FilesGitSection";
import { GeneralSection } from "./GeneralSection";
import { searchSettings, sectionToShow, shownSections, type OwnBodyProps, type SearchCandidate, type SettingsArgs } from "./sections";
import { ShortcutsSection } from "./ShortcutsSection";
import "./settings.css";
import { usePointerHighlight } from "../shell/frame/pointerHighlight";

export const HIGHLIGHT_MS = 1600;

const ICONS: Record<string, ComponentType<{ size?: number }>> = {
  general: SlidersHorizontal,
  agents: Bot,
  usage: Gauge,
  commands: CommandKeyIcon,
  electrical: Zap,
  appearance: Palette,
  git: GitBranch,
  shortcuts: Keyboard,
};

/** Sections this dialog draws; their `editing` flag lets Escape leave an editor first. */
const OWN_BODIES: Record<string, ComponentType<OwnBodyProps>> = {
  general: GeneralSection,
  agents: AgentsSection,
  commands: CommandsSection,
  appearance: AppearanceSection,
  git: FilesGitSection,
  shortcuts: ShortcutsSection,
};

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled])";

/** Focuses, centres and highlights the row named `target` in `page`, when it has one. */
function jumpTo(page: HTMLElement, target: string): (() => void) | undefined {
  const row = [...page.querySelectorAll<HTMLElement>("[data-pref]")].find((element) => element.dataset.pref === target);
  if (!row) return undefined;
  const control = row.matches(FOCUSABLE) ? row : row.querySelector<HTMLElement>(FOCUSABLE);
  (control ?? row).focus({ preventScroll: true });
  row.scrollIntoView?.({ block: "center" });
  row.classList.add("highlighted");
  const timer = setTimeout(() => row.classList.remove("highlighted"), HIGHLIGHT_MS);
  return () => {
    clearTimeout(timer);
    row.classList.remove("highlighted");
  };
}

export function SettingsDialog({ dialog }: { dialog: Dialog }) {
  const args = dialog as SettingsArgs;
  const registered = useSlots((state) => state.settingsSections);
  const commands = useWorkspace((state) => state.settings.commands);
  const themeId = useWorkspace((state) => state.theme);
  const sections = useMemo(() => shownSections(registered), [registered]);
  const [section, setSection] = useState(() => sectionToShow(args.tab, sections));
  const [target, setTarget] = useState<{ text: string; n: number } | undefined>(() => {
    const text = args.tab === "agents" && args.agent ? providerInfo(args.agent).label : undefined;
    return text ? { text, n: 0 } : undefined;
  });
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const hover = usePointerHighlight(setHighlight);
  const [editing, setEditing] = useState(false);
  const search = useRef<HTMLInputElement>(null);
  const page = useRef<HTMLDivElement>(null);

  // A jump while the dialog is open (another button) moves to its section.
  const jumpKey = `${args.tab}|${args.agent ?? ""}|${args.usageScope ?? ""}|${args.threadUsage ?? ""}`;
  const firstJump = useRef(jumpKey);
  useEffect(() => {
    if (firstJump.current === jumpKey) return;
    firstJump.current = jumpKey;
    setQuery("");
    setSection(sectionToShow(args.tab, sections));
    const text = args.tab === "agents" && args.agent ? providerInfo(args.agent).label : undefined;
    setTarget(text ? { text, n: Date.now() } : undefined);
  }, [jumpKey, args.tab, args.agent, sections]);

  useEffect(() => setEditing(false), [section]);

  const searching = query.trim() !== "";
  const results = useMemo(() => (searching ? searchSettings(query, sections, commands) : []), [searching, query, sections, commands]);
  useEffect(() => setHighlight(0), [query]);

  // The page is one scroller for every section: each opens at its top, or at its jump target
  // (next), never at the place the section before was scrolled to.
  useLayoutEffect(() => {
    if (page.current) page.current.scrollTop = 0;
  }, [section, searching]);

  useLayoutEffect(() => {
    if (!target || searching || !page.current) return;
    return jumpTo(page.current, target.text);
  }, [target, section, searching]);

  const open = (candidate: SearchCandidate) => {
    setQuery("");
    setSection(candidate.section);
    setTarget({ text: candidate.text, n: Date.now() });
  };

  const close = () => {
    if (searching) setQuery("");
    else if (editing) setEditing(false);
    else closeDialog();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f") {
      event.preventDefault();
      event.stopPropagation();
      search.current?.focus();
      search.current?.select();
    }
  };

  const onSearchKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (!searching || results.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((at) => (at + step + results.length) % results.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      open(results[Math.min(highlight, results.length - 1)]);
    }
  };

  const shown = sections.find((entry) => entry.id === section) ?? sections[0];
  const Own = OWN_BODIES[shown?.id ?? ""];
  const Registered = registered.find((entry) => entry.id === shown?.id)?.body;
  const iconOf = (id: string): ComponentType<{ size?: number }> => registered.find((entry) => entry.id === id)?.icon ?? ICONS[id] ?? SettingsIcon;
  const theme = THEMES[themeId] ?? THEMES.orbit;

  return (
    <ModalFrame title="Settings" label="Settings" width={900} className="settings-dialog" onClose={close} bare>
      <div className="settings-frame" onKeyDown={onKeyDown}>
        <nav className="settings-nav" aria-label="Settings sections">
          <h2>Settings</h2>
          <div className="settings-search">
            <Search size={13} aria-hidden />
            <input
              ref={search}
              type="search"
              placeholder="Find a setting"
              aria-label="Find a setting"
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={onSearchKey}
            />
            {query ? (
              <button type="button" className="icon-button" aria-label="Clear search" title="Clear search" onClick={() => setQuery("")}>
                <X size={12} aria-hidden />
              </button>
            ) : null}
          </div>
          {sections.map((entry) => {
            const Icon = iconOf(entry.id);
            const current = !searching && entry.id === shown?.id;
            return (
              <button
                key={entry.id}
                type="button"
                className={`settings-nav-item${current ? " current" : ""}`}
                aria-current={current ? "page" : undefined}
                onClick={() => {
                  setQuery("");
                  setSection(entry.id);
                  setTarget(undefined);
                }}
              >
                <Icon size={15} />
                <span>{entry.label}</span>
              </button>
            );
          })}
          <button type="button" className="settings-theme-link" onClick={() => { setQuery(""); setSection("appearance"); setTarget(undefined); }}>
            <span className="settings-theme-dot" style={{ background: theme.accent }} aria-hidden />
            <span>{theme.name}</span>
          </button>
        </nav>
        <div className="settings-page">
          <div className="settings-page-head">
            <h2>{searching ? "Search results" : shown?.label}</h2>
            <button type="button" className="icon-button" aria-label="Close settings" title="Close settings" onClick={close}>
              <X size={15} aria-hidden />
            </button>
          </div>
          <div className="settings-page-body" ref={page}>
            {searching ? (
              results.length === 0 ? (
                <p className="settings-empty">{`No settings match “${query}”.`}</p>
              ) : (
                <ul className="settings-results" role="listbox" aria-label="Search results">
                  {results.map((result, i) => {
                    const Icon = iconOf(result.section);
                    return (
                      <li key={`${result.section}:${result.text}`} role="option" aria-selected={i === highlight}>
                        <button type="button" className={i === highlight ? "active" : undefined} onClick={() => open(result)} onMouseMove={hover(i)}>
                          <Icon size={14} />
                          <span className="settings-result-text">{result.text}</span>
                          <span className="settings-result-section">{sections.find((entry) => entry.id === result.section)?.label}</span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )
            ) : Registered ? (
              <Registered dialog={args} target={target?.text} />
            ) : Own ? (
              <Own key={`${shown?.id}:${jumpKey}`} dialog={args} editing={editing} onEditing={setEditing} />
            ) : null}
          </div>
        </div>
      </div>
    </ModalFrame>
  );
}
