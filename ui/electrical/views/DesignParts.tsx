// The bars around a design drawing: the routing comparison's Before and After, a schematic's
// sub-sheet with the way back up, and the footer with the part-or-net search, the status line
// and the chat action.

import { ArrowUp, X } from "lucide-react";
import { IconButton, Spinner } from "../../shell/frame/elements";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { baseName } from "../../shell/paths";
import { stemOf } from "../panel/files";
import type { SheetLevel } from "../viewer";
import { KicadText } from "./KicadText";
import type { DesignModel } from "./useDesignView";

export function CompareBar({ side, routing, switchSide }: NonNullable<DesignModel["comparison"]>) {
  return (
    <div className="ee-compare">
      <span className="ee-compare-label">Compare routing</span>
      <div className="ee-pair" role="group" aria-label="Compare routing">
        {(["before", "after"] as const).map((entry) => (
          <button key={entry} type="button" className={entry === side ? "current" : undefined} aria-pressed={entry === side} onClick={() => switchSide(entry)}>
            {entry === "before" ? "Before" : "After"}
          </button>
        ))}
      </div>
      {routing ? <span className="ee-compare-counts">{routing}</span> : null}
    </div>
  );
}

/** The sub-sheet shown: the way down from the root as buttons back up, and Up. */
export function SheetBar({ sheets, onLevel }: { sheets: SheetLevel[]; onLevel: (level: number) => void }) {
  const names = sheets.map((level, index) => (index === 0 || !level.name ? stemOf(baseName(level.file)) : level.name));
  const path = `/${sheets
    .slice(1)
    .map((level) => level.name)
    .join("/")}/`;
  return (
    <div className="ee-sheet-bar">
      <button type="button" className="button small" title={`Back to ${names[names.length - 2]}`} onClick={() => onLevel(sheets.length - 2)}>
        <ArrowUp size={12} aria-hidden />
        Up
      </button>
      <nav className="ee-sheet-path" aria-label="Sheet path" title={`${path} · ${baseName(sheets[sheets.length - 1].file)}`}>
        {names.map((name, index) =>
          index < names.length - 1 ? (
            <span key={index}>
              <button type="button" className="link-button" onClick={() => onLevel(index)}>
                {name}
              </button>
              <span className="ee-sheet-separator">/</span>
            </span>
          ) : (
            <span key={index} className="ee-sheet-current" aria-current="page">
              {name}
            </span>
          ),
        )}
      </nav>
      <span className="ee-sheet-file">{baseName(sheets[sheets.length - 1].file)}</span>
    </div>
  );
}

export function DesignFoot({ design }: { design: DesignModel }) {
  const { search, line, linking } = design;
  return (
    <div className="ee-design-foot">
      {search ? (
        <form className="ee-search" onSubmit={search.submit} role="search">
          <input
            value={search.query}
            placeholder="Find part or net"
            aria-label="Find part or net"
            data-editing={search.query ? "" : undefined}
            onChange={(event) => search.setQuery(event.target.value)}
            onKeyDown={search.onKey}
          />
          <IconButton icon={X} label="Clear search and fit design" onClick={search.clear} />
        </form>
      ) : null}
      <span className="ee-design-status" title={line.tip} dir="auto">
        {linking ? <Spinner size={10} /> : null}
        {line.kicad ? <KicadText text={line.text} /> : line.text}
      </span>
      <button
        type="button"
        className="button small"
        onClick={() => insertIntoComposer(`Review this design reference ${JSON.stringify({ path: design.shownPath, selection: design.selection })}\n`)}
      >
        Attach design selection to chat
      </button>
    </div>
  );
}
