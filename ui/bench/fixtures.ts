// Workspaces of realistic shape and size for the benchmarks.

import { defaultLayout, defaultSettings } from "../shell/workspace/defaults";
import type { Project, Thread } from "../shell/workspace/records";
import type { Turn } from "../shell/workspace/turnRecords";

const KEY = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Q";

export function workspaceFile(projectCount: number, threadsPerProject: number): string {
  const projects: Project[] = [];
  const threads: Thread[] = [];
  for (let p = 0; p < projectCount; p++) {
    const id = `p${p}`;
    projects.push({
      id,
      name: `project-${p}`,
      path: `/Users/dev/src/project-${p}`,
      addedAt: 1700000000000 + p,
      folders: [{ path: "apps/web", kind: "Vite" }, { path: "services/api", kind: "Rust" }],
      references: ["README.md", "apps/web/src/main.tsx"],
      preferredModel: { provider: "claude", model: "opus" },
      modelEfforts: { "claude:opus": "high", "codex:gpt-5": "medium" },
      allowances: [{ key: KEY, label: "Run npm test", provider: "claude", access: "auto", folder: "apps/web", created: 1 }],
      bookmarks: [{ title: "Dev server", url: "http://localhost:5173/" }],
      superbuilds: [{ id: `b${p}`, name: "Deploy", script: "npm run build && npm run deploy", workspace: true, targets: ["apps/web"] }],
    });
    for (let t = 0; t < threadsPerProject; t++) {
      threads.push({
        id: `t${p}x${t}`,
        projectId: id,
        folder: t % 2 === 0 ? "apps/web" : undefined,
        title: `Investigate the flaky test number ${t} in the checkout flow`,
        titleSet: t % 3 === 0,
        createdAt: 1700000000000 + t,
        updatedAt: 1700000100000 + t,
        provider: t % 2 === 0 ? "claude" : "codex",
        model: t % 2 === 0 ? "opus" : "gpt-5",
        effort: "high",
        access: "auto",
        sessions: { claude: `5f0c2d4e-8a1b-4c3d-9e2f-${String(t).padStart(12, "0")}` },
        status: t === 0 ? "running" : "idle",
        draft: t % 5 === 0 ? "Also check the retry logic" : undefined,
        queue: t % 7 === 0 ? [{ id: "q", text: "Then run the full suite", provider: "claude", model: "opus", effort: "high", access: "auto" }] : undefined,
      });
    }
  }
  return JSON.stringify({ v: 5, projects, threads, settings: defaultSettings(), ui: defaultLayout(), usage: {}, activeThreadId: undefined });
}

export function transcript(turnCount: number): Turn[] {
  const turns: Turn[] = [];
  for (let i = 0; i < turnCount; i++) {
    turns.push({
      id: `run${i}`,
      prompt: "Please look at the failing test in checkout.spec.ts and fix the race condition.",
      provider: "claude",
      model: "opus",
      effort: "high",
      access: "auto",
      startedAt: 1700000000000 + i * 1000,
      endedAt: 1700000000000 + i * 1000 + 800,
      status: "done",
      sessionId: "5f0c2d4e-8a1b-4c3d-9e2f-000000000001",
      usage: { input: 1200, output: 800, cached: 30000, total: 32000 },
      tokens: 32000,
      costUsd: 0.0123,
      sessionCostUsd: 0.0123 * (i + 1),
      items: [
        { kind: "thinking", id: `m${i}:0`, text: "The test awaits a promise that resolves before the listener is attached." },
        { kind: "tool", id: `tool${i}`, name: "Read", input: { file_path: "/src/checkout.spec.ts" }, status: "done", result: "export function checkout() {\n  return api.post('/cart');\n}\n".repeat(4) },
        { kind: "text", id: `m${i}:2`, text: "I moved the listener registration before the request, so the event can no longer be missed. ".repeat(3) },
      ],
    });
  }
  return turns;
}
