// The open completion list under the message field: "/" commands or "@" project files, with the
// highlighted row; a press on a row chooses it without taking the focus from the field.

import type { Completion } from "./completion";

export function CompletionList({ completion, onChoose }: { completion: Completion; onChoose: (index: number) => void }) {
  const title = completion.kind === "/" ? "Commands" : "Project files";
  const rows =
    completion.kind === "/"
      ? completion.entries.map((entry) => ({ key: entry.name, label: `/${entry.name}`, hint: entry.hint }))
      : completion.entries.map((entry) => ({ key: entry.path, label: entry.label, hint: entry.hint }));
  return (
    <div className="completion-list" role="listbox" aria-label={title}>
      <div className="menu-header">{title}</div>
      {rows.map((row, i) => (
        <div
          key={row.key}
          role="option"
          aria-selected={i === completion.highlight}
          className={i === completion.highlight ? "completion-row highlighted" : "completion-row"}
          onMouseDown={(event) => {
            event.preventDefault();
            onChoose(i);
          }}
        >
          <span>{row.label}</span>
          <span className="muted">{row.hint}</span>
        </div>
      ))}
    </div>
  );
}
