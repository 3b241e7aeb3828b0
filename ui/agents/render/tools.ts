// How a tool call reads in a reply: one descriptor per call (icon, verb, summary, kind) chosen
// by the first matching rule of one table, the verbs of running calls, the summary line of a
// collapsed group, and the capped texts the expanded bodies show. No React here.

import type { ToolItem, TurnItem } from "../../shell/workspace/turnRecords";
import { shortcutsIn } from "../../shell/keys";

export type ToolKind =
  | "browser"
  | "todo"
  | "plan"
  | "agent"
  | "bash"
  | "patch"
  | "edit"
  | "write"
  | "read"
  | "search"
  | "web"
  | "other";

export interface ToolDescriptor {
  /** A lucide icon name, mapped to its component by the row. */
  icon: string;
  verb: string;
  summary: string;
  kind: ToolKind;
}

const PATH_KEYS = ["file_path", "path", "Path", "TargetFile", "AbsolutePath", "notebook_path", "DirectoryPath", "SearchPath"];

function firstText(input: Record<string, unknown>, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const value = input[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return undefined;
}

/** A path relative to the working folder when it lies inside it. */
export function shownPath(path: string, root: string | undefined): string {
  if (!root) return path;
  const base = root.replace(/\/+$/, "");
  return path.startsWith(base + "/") ? path.slice(base.length + 1) : path;
}

function inputPath(input: Record<string, unknown>, root: string | undefined): string {
  const path = firstText(input, PATH_KEYS);
  return path === undefined ? "" : shownPath(path, root);
}

const BROWSER_ACTIONS: Record<string, string> = {
  read_page: "Read page",
  screenshot: "Capture screenshot",
  diagnostics: "Check page diagnostics",
  scroll: "Scroll page",
  click: "Click control",
  fill: "Fill field",
};

const SHELL_WRAPPER = /^(?:\/bin\/|\/usr\/bin\/)?(?:zsh|bash|sh)\s+-l?c\s+(["'])([\s\S]*)\1\s*$/;

/** "bash -lc '<script>'" shows only the script. */
export function commandSummary(command: string): string {
  const match = SHELL_WRAPPER.exec(command.trim());
  return match ? match[2] : command;
}

function changedPaths(input: Record<string, unknown>, root: string | undefined): string {
  const changes = Array.isArray(input.changes) ? input.changes : [];
  return changes
    .map((change) => (change && typeof change === "object" && typeof (change as { path?: unknown }).path === "string" ? shownPath((change as { path: string }).path, root) : ""))
    .filter((path) => path !== "")
    .join(", ");
}

function firstTextValue(input: Record<string, unknown>): string {
  for (const value of Object.values(input)) if (typeof value === "string" && value !== "") return value;
  return "";
}

const BROWSER_HOST_DOWN = "The browser access host is unavailable";

interface Rule {
  test: (n: string, l: string) => boolean;
  describe: (tool: ToolItem, root: string | undefined, n: string) => ToolDescriptor;
}

const RULES: Rule[] = [
  {
    test: (n) => n.startsWith("mcp__brindlex_browser__"),
    describe: (_tool, _root, n) => {
      const action = n.slice("mcp__brindlex_browser__".length);
      return { icon: "globe", verb: "Shared tab", summary: BROWSER_ACTIONS[action] ?? action.replace(/_/g, " "), kind: "browser" };
    },
  },
  {
    test: (n) => n === "mcp__cua_repl__js" || n === "mcp__cua_repl__js_reset",
    describe: (tool, _root, n) => ({
      icon: "monitor",
      verb: codexBrowserFailed(tool) ? "Codex browser" : "Computer use",
      summary: firstText(tool.input, ["title"]) ?? (n === "mcp__cua_repl__js_reset" ? "Reset session" : "Run action"),
      kind: "browser",
    }),
  },
  {
    test: (n, l) => n === "TodoWrite" || l.includes("todo"),
    describe: () => ({ icon: "list-todo", verb: "Plan", summary: "Updated the to-do list", kind: "todo" }),
  },
  {
    test: (n) => n === "ExitPlanMode",
    describe: () => ({ icon: "map", verb: "Plan", summary: "Proposed a plan", kind: "plan" }),
  },
  {
    test: (n, l) => n === "Task" || n === "Agent" || l.includes("subagent"),
    describe: (tool) => ({ icon: "bot", verb: "Agent", summary: firstText(tool.input, ["description"]) ?? firstText(tool.input, ["prompt"]) ?? "", kind: "agent" }),
  },
  {
    test: (n, l) => n === "Bash" || l.includes("command") || l.includes("shell") || l.includes("terminal") || l === "run",
    describe: (tool) => ({
      icon: "terminal",
      verb: "Ran",
      summary: commandSummary(firstText(tool.input, ["command", "CommandLine", "cmd", "Command"]) ?? ""),
      kind: "bash",
    }),
  },
  {
    test: (n) => n === "fileChange",
    describe: (tool, root) => ({ icon: "file-diff", verb: "Patched", summary: changedPaths(tool.input, root), kind: "patch" }),
  },
  {
    test: (n, l) => n === "Edit" || n === "MultiEdit" || l.includes("replace") || l.includes("edit"),
    describe: (tool, root) => ({ icon: "pencil", verb: "Edited", summary: inputPath(tool.input, root), kind: "edit" }),
  },
  {
    test: (n, l) => n === "Write" || l.includes("write") || l.includes("create_file"),
    describe: (tool, root) => ({ icon: "file-plus", verb: "Wrote", summary: inputPath(tool.input, root), kind: "write" }),
  },
  {
    test: (n, l) => n === "Read" || l.includes("read") || l.includes("view_file") || l === "view",
    describe: (tool, root) => ({ icon: "file-text", verb: "Read", summary: inputPath(tool.input, root), kind: "read" }),
  },
  {
    test: (n, l) => n === "Grep" || l.includes("grep") || l.includes("search_code") || (l.includes("search") && !l.includes("web")),
    describe: (tool, root) => {
      const pattern = firstText(tool.input, ["pattern", "Query", "query"]) ?? "";
      const path = inputPath(tool.input, root);
      return { icon: "search", verb: "Searched", summary: path ? `${pattern} in ${path}` : pattern, kind: "search" };
    },
  },
  {
    test: (n, l) => n === "Glob" || l.includes("list_dir") || l.includes("find") || l.includes("glob"),
    describe: (tool, root) => ({
      icon: "folder-search",
      verb: "Listed",
      summary: firstText(tool.input, ["pattern", "Pattern"]) ?? inputPath(tool.input, root),
      kind: "search",
    }),
  },
  {
    test: (_n, l) => l.includes("web") || l.includes("fetch") || l.includes("browser") || l.includes("url"),
    describe: (tool, _root, n) => ({
      icon: "globe",
      verb: n === "WebSearch" ? "Searched the web" : "Browsed",
      summary: firstText(tool.input, ["query", "url", "Url", "Query"]) ?? "",
      kind: "web",
    }),
  },
];

function codexBrowserFailed(tool: ToolItem): boolean {
  return tool.status === "error" && (tool.result ?? "").startsWith(BROWSER_HOST_DOWN);
}

const RUNNING_VERBS: Partial<Record<ToolKind, string>> = {
  read: "Reading",
  write: "Writing",
  edit: "Editing",
  patch: "Applying changes",
  bash: "Running",
  search: "Searching",
  web: "Browsing",
  agent: "Delegating",
  todo: "Planning",
  plan: "Planning",
};

// A call the person declined, or one cancelled before it ran, never reads as done.
const NOT_RUN_VERBS = { declined: "Declined", cancelled: "Cancelled" } as const;

export function describeTool(tool: ToolItem, root?: string): ToolDescriptor {
  const n = tool.name;
  const l = n.toLowerCase();
  const rule = RULES.find((entry) => entry.test(n, l));
  const descriptor = rule
    ? rule.describe(tool, root, n)
    : {
        icon: "wrench",
        verb: n.replace(/^mcp__[^_]+(?:_[^_]+)*?__/, "").replace(/_/g, " "),
        summary: firstTextValue(tool.input),
        kind: "other" as const,
      };
  if (tool.outcome) return { ...descriptor, verb: NOT_RUN_VERBS[tool.outcome] };
  if (tool.status === "running") {
    const verb = RUNNING_VERBS[descriptor.kind];
    if (verb) return { ...descriptor, verb };
  }
  return descriptor;
}

/** Plan and to-do calls stand alone and start expanded. */
export function standsAlone(tool: ToolItem): boolean {
  const kind = describeTool(tool).kind;
  return kind === "plan" || kind === "todo";
}

const KIND_NOUNS: Record<ToolKind, string> = {
  bash: "command",
  read: "read",
  edit: "edit",
  write: "write",
  patch: "patch",
  search: "search",
  web: "web request",
  browser: "browser action",
  agent: "agent task",
  todo: "tool call",
  plan: "tool call",
  other: "tool call",
};
const NOUN_ORDER = ["command", "read", "edit", "write", "patch", "search", "web request", "browser action", "agent task", "tool call"];

function plural(noun: string, count: number): string {
  if (count === 1) return noun;
  return noun.endsWith("ch") ? `${noun}es` : `${noun}s`;
}

/** "3 commands · 1 read · 2 searches". */
export function groupSummary(tools: readonly ToolItem[]): string {
  const counts = new Map<string, number>();
  for (const tool of tools) {
    const noun = KIND_NOUNS[describeTool(tool).kind];
    counts.set(noun, (counts.get(noun) ?? 0) + 1);
  }
  return NOUN_ORDER.filter((noun) => counts.has(noun))
    .map((noun) => `${counts.get(noun)} ${plural(noun, counts.get(noun) ?? 0)}`)
    .join(" · ");
}

export const CODEX_BROWSER_NOTE = shortcutsIn(
  "Codex couldn’t connect to its browser. Open the page in Brindlex (⌘⇧B), choose Share tab, then send another message.",
);

export function groupHasCodexBrowserFailure(tools: readonly ToolItem[]): boolean {
  return tools.some((tool) => tool.name.startsWith("mcp__cua_repl__js") && codexBrowserFailed(tool));
}

/** Whether a group collapses behind its summary line. */
export function collapsesGroup(tools: readonly ToolItem[], expanded: ReadonlySet<string>, expandTools: boolean): boolean {
  if (expandTools) return false;
  return tools.filter((tool) => tool.status !== "running" && !expanded.has(tool.id)).length >= 2;
}

// Bodies.

export function clip(text: string | undefined, limit: number): string {
  const value = text ?? "";
  return value.length > limit ? value.slice(0, limit) : value;
}

function lines(text: string, prefix: string, limit: number): string[] {
  if (text === "") return [];
  return text.split("\n").slice(0, limit).map((line) => prefix + line);
}

interface EditPair {
  old: string;
  next: string;
}

function editPairs(input: Record<string, unknown>): EditPair[] {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  if (Array.isArray(input.edits)) {
    return input.edits
      .filter((edit): edit is Record<string, unknown> => !!edit && typeof edit === "object")
      .map((edit) => ({ old: text(edit.old_string ?? edit.TargetContent), next: text(edit.new_string ?? edit.ReplacementContent) }));
  }
  if ("old_string" in input || "new_string" in input) return [{ old: text(input.old_string), next: text(input.new_string) }];
  if ("TargetContent" in input || "ReplacementContent" in input) {
    return [{ old: text(input.TargetContent), next: text(input.ReplacementContent) }];
  }
  return [];
}

/** The small diff of each edit: old lines with "-", new with "+", at most 60 lines of each. */
export function editDiffs(input: Record<string, unknown>): string[] {
  return editPairs(input).map((pair) => [...lines(pair.old, "-", 60), ...lines(pair.next, "+", 60)].join("\n"));
}

export function writtenContent(input: Record<string, unknown>): string | undefined {
  const content = typeof input.content === "string" ? input.content : typeof input.CodeContent === "string" ? input.CodeContent : undefined;
  return content === undefined ? undefined : content.split("\n").slice(0, 80).join("\n");
}

export function looksLikeUnifiedDiff(text: string): boolean {
  return /^(diff --git |--- |@@ )/m.test(text);
}

export interface TodoEntry {
  content: string;
  status: "completed" | "in_progress" | "pending";
  activeForm?: string;
}

export function todoEntries(input: Record<string, unknown>): TodoEntry[] {
  if (!Array.isArray(input.todos)) return [];
  return input.todos.flatMap((entry): TodoEntry[] => {
    if (!entry || typeof entry !== "object") return [];
    const record = entry as Record<string, unknown>;
    const content = typeof record.content === "string" ? record.content : "";
    const status = record.status === "completed" || record.status === "in_progress" ? record.status : "pending";
    const todo: TodoEntry = { content, status };
    if (typeof record.activeForm === "string" && record.activeForm !== "") todo.activeForm = record.activeForm;
    return [todo];
  });
}

/** The body of calls without a body of their own: the input, a blank line, the result. */
export function genericBody(tool: ToolItem): string {
  const input = clip(JSON.stringify(tool.input, null, 2), 3_000);
  const result = clip(tool.result, 6_000);
  return result === "" ? input : `${input}\n\n${result}`;
}

export function bashBody(tool: ToolItem, command: string): string {
  const result = clip(tool.result, 8_000);
  return result === "" ? `$ ${command}` : `$ ${command}\n\n${result}`;
}

/** Failed reads, edits, searches … also show the start of their result as an error. */
export function failureText(tool: ToolItem, kind: ToolKind): string | undefined {
  if (tool.status !== "error" || tool.outcome || kind === "bash" || kind === "other" || kind === "browser") return undefined;
  const text = clip(tool.result, 2_000);
  return text === "" ? undefined : text;
}

export function isToolItem(item: TurnItem): item is ToolItem {
  return item.kind === "tool";
}
