// The model menu: a search field, provider filters and every provider's models, with
// favourites and a "Set up" row for agents that are not installed. The composer's model chip,
// the second-opinion and try-another-model dialogs all use it.

import { Star } from "lucide-react";
import { useMemo, useState } from "react";
import { openSettings, setSettings } from "../../../shell/actions/layoutActions";
import { PROVIDERS, modelKey, modelList, providerInfo } from "../../../shell/providers";
import type { ModelOption, ProviderId } from "../../../shell/workspace/records";
import { useWorkspace } from "../../../shell/workspace/store";
import { ProviderIcon } from "../../../shell/frame/ProviderIcon";
import { initialHighlight, modelRows, type ModelRow } from "./menus";
import { modelLimit } from "./modelLimits";
import { usePointerHighlight } from "../../../shell/frame/pointerHighlight";

const TOOL_NAME: Record<ProviderId, string> = { claude: "claude", codex: "codex", antigravity: "agy" };

export interface ModelMenuProps {
  current: { provider: ProviderId; model: string };
  onChoose: (provider: ProviderId, model: ModelOption) => void;
  onClose?: () => void;
  review?: boolean;
  initialQuery?: string;
  /** Shown inside a dialog rather than floating over the composer. */
  inline?: boolean;
}

export function ModelMenu({ current, onChoose, onClose, review, initialQuery = "", inline }: ModelMenuProps) {
  const settings = useWorkspace((state) => state.settings);
  const claudeModels = useWorkspace((state) => state.claudeModels);
  const codexModels = useWorkspace((state) => state.codexModels);
  const agyModels = useWorkspace((state) => state.agyModels);
  const tools = useWorkspace((state) => state.tools);
  const usage = useWorkspace((state) => state.usage);
  const probing = useWorkspace((state) => state.probing);
  const [query, setQuery] = useState(initialQuery);
  const [filter, setFilter] = useState<ProviderId | undefined>();
  const rows = useMemo(() => {
    const context = { settings, claudeModels, codexModels, agyModels };
    const probed = (id: ProviderId) => {
      const probe = tools.find((tool) => tool.name === TOOL_NAME[id]);
      // Before the tool probe has run, every agent counts as installed.
      return tools.length === 0 || !!probe?.path;
    };
    return modelRows({
      lists: { claude: modelList(context, "claude"), codex: modelList(context, "codex"), antigravity: modelList(context, "antigravity") },
      installed: { claude: probed("claude"), codex: probed("codex"), antigravity: probed("antigravity") },
      favorites: settings.favoriteModels,
      current,
      query,
      filter,
      review,
    });
  }, [settings, claudeModels, codexModels, agyModels, tools, current, query, filter, review]);
  const [highlight, setHighlight] = useState(() => initialHighlight(rows, query, filter));
  const hover = usePointerHighlight(setHighlight);
  const searching = query.trim() !== "";

  const choose = (row: ModelRow | undefined) => {
    if (!row) return;
    if (!row.model) {
      openSettings("agents", row.provider);
      onClose?.();
      return;
    }
    onChoose(row.provider, row.model);
  };
  const toggleFavorite = (row: ModelRow) => {
    if (!row.model) return;
    const key = modelKey(row.provider, row.model.id);
    const favorites = settings.favoriteModels;
    setSettings({ favoriteModels: favorites.includes(key) ? favorites.filter((entry) => entry !== key) : [...favorites, key] });
  };

  return (
    <div className={inline ? "model-menu" : "model-menu popover"} role="dialog" aria-label="Choose a model">
      <input
        autoFocus
        aria-label="Find a model"
        placeholder="Find a model"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setHighlight(0);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onClose?.();
          } else if (event.key === "ArrowDown") {
            event.preventDefault();
            setHighlight((at) => Math.min(rows.length - 1, at + 1));
          } else if (event.key === "ArrowUp") {
            event.preventDefault();
            setHighlight((at) => Math.max(0, at - 1));
          } else if (event.key === "Enter") {
            event.preventDefault();
            choose(rows[highlight]);
          }
        }}
      />
      {/* A press on a filter or a star keeps the focus in the find field, so typing goes on there. */}
      <div className="model-filters" role="group" aria-label="Providers" onMouseDown={(event) => event.preventDefault()}>
        <button type="button" aria-pressed={!filter} onClick={() => { setFilter(undefined); setHighlight(0); }}>All</button>
        {PROVIDERS.map((provider) => (
          <button key={provider.id} type="button" aria-pressed={filter === provider.id} onClick={() => { setFilter(provider.id); setHighlight(0); }}>
            {provider.short}
          </button>
        ))}
      </div>
      <div className="model-rows" role="listbox" aria-label="Models">
        {rows.map((row, i) => {
          const head = !searching && (i === 0 || rows[i - 1].group !== row.group) ? row.group : undefined;
          const mark = row.current ? (review ? "•" : "✓") : "";
          const limit = row.model ? modelLimit(row.provider, row.model.id, usage[row.provider]?.windows, Date.now()) : undefined;
          return (
            <div key={`${row.provider}:${row.model?.id ?? "setup"}`}>
              {head && <div className="menu-header">{head}</div>}
              <div
                role="option"
                aria-selected={i === highlight}
                className={i === highlight ? "model-row highlighted" : "model-row"}
                title={row.tooltip}
                onMouseMove={hover(i)}
                onClick={() => choose(row)}
              >
                <ProviderIcon provider={row.provider} size={12} />
                <span className="model-label">{row.label}</span>
                {(row.favorite || searching) && row.model && <span className="muted">{providerInfo(row.provider).label}</span>}
                {limit && (
                  <span className={limit.warning ? "model-limit warning" : "model-limit muted"} title={limit.tooltip}>
                    {limit.text}
                  </span>
                )}
                {probing && row.model?.id === "" && <span className="muted">Checking…</span>}
                {mark && <span className="model-current" title={review ? "Original model" : undefined}>{mark}</span>}
                {row.model && (
                  <button
                    type="button"
                    className="icon-button small model-star"
                    aria-label={`${row.favorite ? "Unfavorite" : "Favorite"} ${row.label}`}
                    onMouseDown={(event) => event.preventDefault()}
                    onClick={(event) => {
                      event.stopPropagation();
                      toggleFavorite(row);
                    }}
                  >
                    <Star size={12} aria-hidden fill={row.favorite ? "currentColor" : "none"} />
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
      <button type="button" className="menu-footer" onClick={() => { openSettings("agents"); onClose?.(); }}>
        Manage agents and models
      </button>
    </div>
  );
}
