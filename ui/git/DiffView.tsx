// The unified-diff viewer: one block per file with its counts, both line numbers and the hunk
// headers. The parse is kept per text, so the panel's status poll draws without parsing again.
import { memo, useMemo } from "react";
import { useWorkspace } from "../shell/store";
import { parseDiff, type DiffBlock, type DiffLine } from "./diff";

export const MAX_ROWS = 6000;

export interface DiffViewProps {
  text: string;
  showHeaders?: boolean;
  onLine?: (line: number) => void;
}

function Row({ line, onLine }: { line: DiffLine; onLine?: (n: number) => void }) {
  if (line.t === "hunk") {
    return (
      <div className="dl hunk">
        <span className="ln" />
        <span className="ln" />
        <span className="code">{line.text || "⋯"}</span>
      </div>
    );
  }
  const o = line.t === "add" ? undefined : line.o;
  const n = line.t === "del" ? undefined : line.n;
  return (
    <div className={`dl ${line.t}`}>
      <span className="ln">{o ?? ""}</span>
      <span className="ln">
        {n === undefined ? "" : onLine ? (
          <button type="button" className="ln-button" title={`Edit line ${n}`} onClick={() => onLine(n)}>
            {n}
          </button>
        ) : (
          n
        )}
      </span>
      <span className="code">{line.text === "" ? " " : line.text}</span>
    </div>
  );
}

function Block({ block, showHeaders, onLine }: { block: DiffBlock; showHeaders: boolean; onLine?: (n: number) => void }) {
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
          {shown.map((line, i) => (
            <Row key={i} line={line} onLine={onLine} />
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
    <div className={wrap ? "diff wrap-diff" : "diff"}>
      {blocks.map((block, i) => (
        <Block key={`${i}:${block.path}`} block={block} showHeaders={showHeaders} onLine={onLine} />
      ))}
    </div>
  );
}

export const DiffView = memo(DiffViewBody);
