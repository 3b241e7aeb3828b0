// Tool calls, tool groups and thinking rows of a reply. Bodies render only when a row is open,
// and every body is capped, so a thread with thousands of calls stays light.

import {
  AlertCircle,
  Bot,
  ChevronRight,
  FilePlus,
  FileText,
  FolderSearch,
  Globe,
  ListTodo,
  Loader2,
  Map as MapIcon,
  Monitor,
  Pencil,
  Search,
  SquareTerminal,
  Wrench,
  FileDiff,
  Brain,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { useWorkspace } from "../../shell/workspace/store";
import { toast } from "../../shell/toasts";
import { activeThread } from "../../shell/workspace/selectors";
import type { ThinkingItem, ToolItem } from "../../shell/workspace/turnRecords";
import { renderActions } from "../../shell/markdown/actions";
import { resolveFileRef, imageType } from "../../shell/markdown/fileRefs";
import { Markdown, ProjectImage } from "../../shell/markdown/Markdown";
import { DiffView } from "../../shell/diff/DiffView";
import {
  bashBody,
  clip,
  CODEX_BROWSER_NOTE,
  collapsesGroup,
  describeTool,
  editDiffs,
  failureText,
  genericBody,
  groupHasCodexBrowserFailure,
  groupSummary,
  looksLikeUnifiedDiff,
  shownPath,
  standsAlone,
  todoEntries,
  writtenContent,
} from "./tools";

const ICONS: Record<string, LucideIcon> = {
  globe: Globe,
  monitor: Monitor,
  "list-todo": ListTodo,
  map: MapIcon,
  bot: Bot,
  terminal: SquareTerminal,
  "file-diff": FileDiff,
  pencil: Pencil,
  "file-plus": FilePlus,
  "file-text": FileText,
  search: Search,
  "folder-search": FolderSearch,
  wrench: Wrench,
};

function commandOf(tool: ToolItem): string {
  for (const key of ["command", "CommandLine", "cmd", "Command"]) {
    const value = tool.input[key];
    if (typeof value === "string") return value;
  }
  return "";
}

function ToolBody({ tool, root }: { tool: ToolItem; root?: string }) {
  const descriptor = describeTool(tool, root);
  const failure = failureText(tool, descriptor.kind);
  const draft = useWorkspace((state) => activeThread(state)?.draft ?? "");
  let body: React.ReactNode;
  switch (descriptor.kind) {
    case "read": {
      const path = typeof tool.input.file_path === "string" ? tool.input.file_path : typeof tool.input.path === "string" ? tool.input.path : "";
      const ref = tool.status === "done" ? resolveFileRef(path, root) : undefined;
      body = ref && root && imageType(ref.path) ? <ProjectImage root={root} refPath={ref.path} alt="" eager clickable /> : <pre className="tool-text">{clip(tool.result, 6_000)}</pre>;
      break;
    }
    case "todo":
      body = (
        <ul className="todo-list">
          {todoEntries(tool.input).map((entry, i) => (
            <li key={i} className={`todo ${entry.status}`} data-status={entry.status}>
              {entry.status === "in_progress" ? (entry.activeForm ?? entry.content) : entry.content}
            </li>
          ))}
        </ul>
      );
      break;
    case "plan":
      body = <Markdown text={typeof tool.input.plan === "string" ? tool.input.plan : ""} root={root} />;
      break;
    case "patch": {
      const changes = Array.isArray(tool.input.changes) ? (tool.input.changes as Record<string, unknown>[]) : [];
      body = changes.map((change, i) => {
        const path = typeof change.path === "string" ? shownPath(change.path, root) : "";
        const diff = typeof change.diff === "string" ? change.diff : "";
        const kind = typeof change.kind === "string" ? change.kind : change.kind && typeof change.kind === "object" ? String((change.kind as { type?: unknown }).type ?? "") : "";
        return (
          <div key={i} className="patch-change">
            <div className="patch-path">{path}</div>
            {looksLikeUnifiedDiff(diff) ? <DiffView text={diff} showHeaders={false} /> : <pre className="tool-text">{diff || kind}</pre>}
          </div>
        );
      });
      break;
    }
    case "edit":
      body = editDiffs(tool.input).map((diff, i) => (
        <pre key={i} className="tool-text edit-diff">
          {diff.split("\n").map((line, j) => (
            <span key={j} className={line.startsWith("-") ? "removed" : "added"}>
              {line + "\n"}
            </span>
          ))}
        </pre>
      ));
      break;
    case "write": {
      const content = writtenContent(tool.input);
      body = content === undefined ? <pre className="tool-text">{genericBody(tool)}</pre> : <pre className="tool-text">{content}</pre>;
      break;
    }
    case "bash": {
      const command = commandOf(tool);
      body = (
        <>
          <pre className="tool-text mono">{bashBody(tool, command)}</pre>
          <div className="tool-actions">
            <button
              type="button"
              className="button quiet"
              onClick={() => void renderActions.copy(command).then((done) => done && toast("Command copied"))}
            >
              Copy command
            </button>
            <button
              type="button"
              className="button quiet"
              onClick={() => {
                if (draft.trim() !== "") toast("Clear your draft before editing a command");
                else insertIntoComposer(`!${command}`);
              }}
            >
              Edit in shell
            </button>
          </div>
        </>
      );
      break;
    }
    case "agent": {
      const prompt = typeof tool.input.prompt === "string" ? tool.input.prompt : "";
      body = (
        <>
          <Markdown text={clip(prompt, 4_000)} root={root} />
          <Markdown text={clip(tool.result, 8_000)} root={root} />
        </>
      );
      break;
    }
    default:
      body = <pre className="tool-text">{genericBody(tool)}</pre>;
  }
  return (
    <div className="tool-body">
      {body}
      {failure && <pre className="tool-text tool-error">{failure}</pre>}
    </div>
  );
}

export function ToolRow({ tool, root, open, onToggle }: { tool: ToolItem; root?: string; open: boolean; onToggle: () => void }) {
  const descriptor = describeTool(tool, root);
  const Icon = ICONS[descriptor.icon] ?? Wrench;
  return (
    <div className={`tool-row ${tool.outcome ?? tool.status}`} data-kind={descriptor.kind}>
      <button type="button" className="tool-head" aria-expanded={open} onClick={onToggle}>
        <Icon size={14} aria-hidden />
        <span className="tool-verb">{descriptor.verb}</span>
        <span className={descriptor.kind === "bash" ? "tool-summary mono" : "tool-summary"}>{descriptor.summary}</span>
        {tool.status === "running" && <Loader2 size={12} className="spin" aria-label="Running" />}
        {tool.status === "error" && !tool.outcome && <AlertCircle size={12} className="tool-failed" aria-label="Failed" />}
      </button>
      {open && <ToolBody tool={tool} root={root} />}
    </div>
  );
}

/** Consecutive tool calls; finished ones fold behind one summary line. */
export function ToolGroup({ tools, root }: { tools: ToolItem[]; root?: string }) {
  const expandTools = useWorkspace((state) => state.settings.expandTools);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(tools.filter(standsAlone).map((tool) => tool.id)));
  const [groupOpen, setGroupOpen] = useState(false);
  const toggle = (id: string) =>
    setOpen((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const collapsed = collapsesGroup(tools, open, expandTools) && !groupOpen;
  const folded = tools.filter((tool) => tool.status !== "running" && !open.has(tool.id));
  const shown = collapsed ? tools.filter((tool) => !folded.includes(tool)) : tools;
  return (
    <div className="tool-group">
      {collapsesGroup(tools, open, expandTools) && (
        <button type="button" className="group-summary" aria-expanded={!collapsed} onClick={() => setGroupOpen(!groupOpen)}>
          <ChevronRight size={12} aria-hidden className={collapsed ? "" : "rotated"} />
          {groupSummary(folded)}
        </button>
      )}
      {shown.map((tool) => (
        <ToolRow key={tool.id} tool={tool} root={root} open={open.has(tool.id)} onToggle={() => toggle(tool.id)} />
      ))}
      {groupHasCodexBrowserFailure(tools) && <p className="tool-note">{CODEX_BROWSER_NOTE}</p>}
    </div>
  );
}

export function ThinkingRow({ item, active }: { item: ThinkingItem; active: boolean }) {
  const [open, setOpen] = useState(false);
  if (item.text.trim() === "") return null;
  return (
    <div className="thinking-row">
      <button type="button" className="thinking-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Brain size={14} aria-hidden />
        {active ? "Thinking" : "Thought"}
      </button>
      {open && <div className="thinking-body">{item.text}</div>}
    </div>
  );
}
