// Records with every field filled, for tests that must see each one survive a round trip.

import type { Project, Settings, Thread } from "../workspace/records";
import type { Turn } from "../workspace/turnRecords";

export const KEY_43 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Q";

export function fullProject(overrides: Partial<Project> = {}): Project {
  return {
    id: "p1",
    name: "app",
    path: "/work/app",
    addedAt: 1700000000000,
    collapsed: true,
    folders: [
      {
        path: "web",
        kind: "Vite",
        preferredModel: { provider: "codex", model: "gpt-5" },
        collapsed: false,
        mark: { icon: "Rocket", color: "#aabbcc" },
      },
      { path: "api/server", kind: "Rust" },
    ],
    notes: "Shared notes",
    references: ["web/src/main.ts", "README.md"],
    suggestedProjects: ["tools"],
    dismissedProjects: ["old"],
    hideProjectSuggestions: true,
    superbuilds: [{ id: "b1", name: "Deploy", script: "make deploy", workspace: true, targets: ["web"], folder: "web" }],
    preferredModel: { provider: "claude", model: "opus" },
    modelEfforts: { "claude:opus": "high" },
    defaultAccess: "edits",
    allowances: [{ key: KEY_43, label: "Run npm test", provider: "claude", access: "auto", folder: "web", created: 1 }],
    mark: { icon: "Box", color: "#112233" },
    electrical: {
      enabled: true,
      source: "hw/board.kicad_pcb",
      firmware: "fw",
      pinSource: "hw/pins.csv",
      maps: [
        {
          source: "hw/board.kicad_pcb",
          modified: 1700000000.5,
          pins: [{ ref: "U1", pad: "1", signal: "TX", net: "N1", type: "out", name: "TX", gpio: "GPIO1", note: "" }],
        },
      ],
    },
    bookmarks: [{ title: "Local", url: "http://localhost:5173/" }],
    ...overrides,
  };
}

/** The least thread record: an idle Claude thread of project p1. */
export function thread(overrides: Partial<Thread> = {}): Thread {
  return {
    id: "t1",
    projectId: "p1",
    title: "New thread",
    createdAt: 1,
    updatedAt: 1,
    provider: "claude",
    model: "opus",
    effort: "",
    access: "auto",
    sessions: {},
    status: "idle",
    ...overrides,
  };
}

export function fullThread(overrides: Partial<Thread> = {}): Thread {
  return {
    id: "t1",
    projectId: "p1",
    folder: "web",
    worktree: { path: "/wt/feature", branch: "feature" },
    title: "Fix the build",
    titleSet: true,
    createdAt: 1700000000100,
    updatedAt: 1700000000200,
    provider: "claude",
    model: "opus",
    effort: "high",
    access: "full",
    sessions: { claude: "sess-1", codex: "th-2" },
    status: "error",
    unread: true,
    pinned: true,
    draft: "half typed",
    quotes: [{ provider: "codex", threadId: "t2", turnId: "u1", model: "GPT-5", truncated: false, text: "quoted" }],
    screenshots: [{ path: "/shot.png", digest: "ZGlnZXN0", preview: "data:image/jpeg;base64,AA==" }],
    queue: [{ id: "q1", text: "next", provider: "claude", model: "opus", effort: "high", access: "full" }],
    queuePaused: true,
    question: { id: "u1", runId: "u1", provider: "claude", title: "Claude Code needs your input", questions: [] },
    skipContext: true,
    lastProvider: "claude",
    inbox: [{ id: "m1", from: "t2", fromTitle: "Other", to: "t1", toTitle: "Fix the build", text: "hi", sentAt: 5 }],
    delegatedBy: "t0",
    queueWorker: true,
    headInstructions: "Be brief",
    autoReviewInbox: true,
    report: "Done",
    forkedFrom: { id: "t0", title: "Original" },
    groupedFrom: { folder: "web", before: 3 },
    ...overrides,
  };
}

export function changedSettings(): Partial<Settings> {
  return {
    provider: "codex",
    access: "full",
    claudeModel: "sonnet",
    codexModel: "gpt-5",
    agyEffort: "low",
    claudeBin: "~/bin/claude",
    fontSize: 15.5,
    sendKey: "cmdenter",
    theme: "system",
    eeAutoInstall: false,
    commands: [{ name: "test", kind: "shell", description: "Run tests", body: "npm test" }],
    favoriteModels: ["claude:opus"],
    customModels: { codex: ["my-model"] },
    modelEfforts: { "codex:gpt-5": "medium" },
    eeTools: { kicad: "/usr/bin/kicad-cli", router: "", freerouting: "/opt/fr.jar" },
  };
}

export function turn(overrides: Partial<Turn> = {}): Turn {
  return {
    id: "u1",
    prompt: "Hello",
    provider: "claude",
    model: "opus",
    effort: "high",
    access: "auto",
    startedAt: 1700000001000,
    endedAt: 1700000002000,
    status: "done",
    items: [{ kind: "text", id: "m:0", text: "Hi" }],
    ...overrides,
  };
}
