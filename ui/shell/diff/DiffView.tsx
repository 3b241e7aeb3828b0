// The unified-diff viewer: one block per file with its counts, both line numbers and the hunk
// headers, in the git panel and under an agent's edits. The parse is kept per text, so the
// panel's status poll draws without parsing again.
import { memo, useMemo } from "react";
import { useWorkspace } from "../workspace/store";
import { parseDiff, type DiffBlock, type DiffLine } from "./diff";

export const MAX_ROWS = 6000;

// Rows go in chunks the browser may skip while they are off screen (`content-visibility`), so
// a long diff lays out little more than what is shown. The height is a first guess per row.
const CHUNK = 250;
const ROW_PX = 17;

function chunks(lines: DiffLine[]): DiffLine[][] {
  const out: DiffLine[][] = [];
  for (let i = 0; i < lines.length; i += CHUNK) out.push(lines.slice(i, i + CHUNK));
  return out;
}

export interface DiffViewProps {
  text: string;
  showHeaders?: boolean;
  onLine?: (line: number) => void;
}

// One element per row (two with a new line number): the old number is drawn from `data-o` by
// the style sheet. A diff of 6,000 rows is laid out in about twice the time of 6,000 plain rows;
// three cells per row took several times that.
function Row({ line, editable }: { line: DiffLine; editable: boolean }) {
  if (line.t === "hunk") return <div className="dl hunk">{line.text || "⋯"}</div>;
  const o = line.t === "add" ? undefined : line.o;
  const n = line.t === "del" ? undefined : line.n;
  return (
    <div className={`dl ${line.t}`} data-o={o}>
      {n === undefined ? null : editable ? (
        <span className="ln-n" role="button" tabIndex={0} title={`Edit line ${n}`} data-n={n}>
          {n}
        </span>
      ) : (
        <span className="ln-n">{n}</span>
      )}
      {line.text === "" ? " " : line.text}
    </div>
  );
}

/** Clicks and Return on a new line number, taken once for the whole viewer. */
function lineOf(event: React.SyntheticEvent): number | undefined {
  const target = (event.target as HTMLElement).closest?.("[data-n]");
  const n = target ? Number(target.getAttribute("data-n")) : NaN;
  return Number.isFinite(n) ? n : undefined;
}

function Block({ block, showHeaders, editable }: { block: DiffBlock; showHeaders: boolean; editable: boolean }) {
  const shown = block.lines.length > MAX_ROWS ? block.lines.slice(0, MAX_ROWS) : block.lines;
  return (
    <div className="diff-file">
      {showHeaders ? (
        <div className="diff-head">
          <span className="diff-path">{block.path}</span>
          <span className="diff-add">+{block.add}</span>
          <span className="diff-del">−{block.del}</span>
        </div>
      ) : null}
      {block.binary ? (
        <div className="diff-note">Binary file</div>
      ) : (
        <>
          {chunks(shown).map((part, c) => (
            <div key={c} className="diff-chunk" style={{ containIntrinsicSize: `auto ${part.length * ROW_PX}px` }}>
              {part.map((line, i) => (
                <Row key={i} line={line} editable={editable} />
              ))}
            </div>
          ))}
          {block.lines.length > MAX_ROWS ? <div className="diff-note">{block.lines.length - MAX_ROWS} more lines</div> : null}
        </>
      )}
    </div>
  );
}

function DiffViewBody({ text, showHeaders = true, onLine }: DiffViewProps) {
  const wrap = useWorkspace((state) => state.settings.wrapDiffs !== false);
  const blocks = useMemo(() => parseDiff(text), [text]);
  if (blocks.length === 0) return <div className="diff-note">No textual changes</div>;
  return (
    <div
      className={wrap ? "diff wrap-diff" : "diff"}
      onClick={onLine ? (event) => { const n = lineOf(event); if (n !== undefined) onLine(n); } : undefined}
      onKeyDown={onLine ? (event) => { const n = event.key === "Enter" ? lineOf(event) : undefined; if (n !== undefined) onLine(n); } : undefined}
    >
      {blocks.map((block, i) => (
        <Block key={`${i}:${block.path}`} block={block} showHeaders={showHeaders} editable={!!onLine} />
      ))}
    </div>
  );
}

export const DiffView = memo(DiffViewBody);
