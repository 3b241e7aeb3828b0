// Saved Superbuilds as a thread sees them: which builds belong to its folder, and which
// deployment platform a build's script targets (shown to agents and in the planner).

/** A saved Superbuild as prompts and the planner read it. */
export interface SavedSuperbuild {
  id: string;
  name: string;
  script: string;
  workspace?: boolean;
  folder?: string;
  targets?: readonly string[];
}

/** The builds of a folder, then the workspace-wide builds of other folders. */
export function superbuildsForFolder<T extends SavedSuperbuild>(builds: readonly T[], folder: string | undefined): T[] {
  const own = builds.filter((b) => (b.folder || undefined) === (folder || undefined));
  const shared = builds.filter((b) => b.workspace && (b.folder || undefined) !== (folder || undefined));
  return [...own, ...shared];
}

interface PlatformRule {
  platform: string;
  patterns: RegExp[];
}

// Commands are matched after runners, assignments and paths are stripped (see `command` below).
const PLATFORMS: readonly PlatformRule[] = [
  {
    platform: "Cloudflare",
    patterns: [/^wrangler(?:@\S+)?\s+(?:pages\s+)?(?:versions\s+deploy|deployments|deploy|publish|upload)(?:\s|$)/i, /^cloudflared(?:\s|$)/i],
  },
  { platform: "Vercel", patterns: [/^vercel(?:@\S+)?(?:\s|$)/] },
  { platform: "Netlify", patterns: [/^netlify(?:-cli)?(?:@\S+)?\s+deploy(?:\s|$)/] },
  { platform: "Firebase", patterns: [/^firebase(?:-tools)?(?:@\S+)?\s+deploy(?:\s|$)/] },
  { platform: "Supabase", patterns: [/^supabase\s+(?:functions\s+deploy|db\s+push|deploy)(?:\s|$)/] },
  { platform: "Railway", patterns: [/^railway\s+(?:up|deploy|redeploy)(?:\s|$)/] },
  { platform: "AWS", patterns: [/^aws(?:\s|$)/i, /^(?:sam|cdk|aws-cdk)\s+deploy(?:\s|$)/i] },
  { platform: "Google Cloud", patterns: [/^(?:gcloud|gsutil)(?:\s|$)/] },
  { platform: "Azure", patterns: [/^az(?:\s|$)/] },
  { platform: "Docker", patterns: [/^docker\s+push(?:\s|$)/, /^docker\s+buildx\s(?:.*\s)?--push(?:[\s=]|$)/, /^docker\s+compose\s+push(?:\s|$)/] },
  { platform: "GitHub", patterns: [/^gh\s+(?:release|workflow\s+run|pages)(?:\s|$)/] },
  { platform: "npm", patterns: [/^(?:npm|pnpm|yarn|bun)\s+publish(?:\s|$)/] },
  { platform: "Render", patterns: [/^render\s+deploys?(?:\s|$)/] },
  { platform: "Tauri", patterns: [/^(?:cargo\s+)?tauri\s+build(?:\s|$)/] },
];

/** The platforms a script can target, in the order they are matched. */
export const PLATFORM_NAMES: readonly string[] = PLATFORMS.map((rule) => rule.platform);
const KNOWN = new Set(PLATFORM_NAMES);

const ASSIGNMENT = /^[A-Za-z_][A-Za-z0-9_]*=(?:"[^"]*"|'[^']*'|\S*)(?:\s+|$)/;
const PREFIX_WORD = /^(?:env|exec|command|sudo)(?:\s+|$)/;
const RUNNER = /^(?:npm\s+exec|pnpm\s+exec|pnpm\s+dlx|yarn\s+dlx|bun\s+run|npx|bunx|pnpm|yarn)(?:\s+(?:--yes|-y|--))?(?:\s+|$)/;

/** A command reduced to the tool it runs and that tool's arguments. */
function command(text: string): string {
  let rest = text.trim();
  for (let changed = true; changed; ) {
    const m = ASSIGNMENT.exec(rest) ?? PREFIX_WORD.exec(rest);
    changed = m !== null && m[0] !== "";
    if (m) rest = rest.slice(m[0].length);
  }
  const runner = RUNNER.exec(rest);
  if (runner && !rest.slice(runner[0].length).startsWith("publish")) rest = rest.slice(runner[0].length);
  return rest.replace(/^[^\s]*\//, "");
}

/** The deployment platform a script targets; the last match in the script wins. */
export function superbuildPlatform(script: string): string | undefined {
  let found: string | undefined;
  const lines = script.replace(/\\\r?\n/g, "").split(/\r?\n/);
  for (const line of lines) {
    const named = /^# Superbuild target: (.+)$/.exec(line);
    if (named && KNOWN.has(named[1])) found = named[1];
    const code = line.replace(/(^|\s)#.*$/, "$1");
    for (const part of code.split(/&&|\|\||;|\|/)) {
      const cmd = command(part);
      if (cmd === "") continue;
      const rule = PLATFORMS.find((r) => r.patterns.some((p) => p.test(cmd)));
      if (rule) found = rule.platform;
    }
  }
  return found;
}

/** The same two operations under the names the project tools call them by. */
export const detectPlatform = superbuildPlatform;
export const buildsFor = superbuildsForFolder;

export interface SuperbuildMarkers {
  /** The reply without this run's marker lines. */
  text: string;
  /** How many marker lines there were. */
  count: number;
  /** The 1-based build number when exactly one marker named a valid one. */
  number?: number;
}

/**
 * Takes this run's "[[superbuild-<run id>:<n>]]" lines out of a reply. Only a single marker
 * with a number among the offered builds (no leading zero) marks a build; two markers mark none.
 */
export function takeSuperbuildMarkers(reply: string, runId: string, offered: number): SuperbuildMarkers {
  const prefix = `[[superbuild-${runId}:`;
  const numbers: string[] = [];
  const kept = reply.split("\n").filter((line) => {
    const trimmed = line.trim();
    if (!trimmed.startsWith(prefix) || !trimmed.endsWith("]]")) return true;
    numbers.push(trimmed.slice(prefix.length, -2));
    return false;
  });
  const result: SuperbuildMarkers = { text: numbers.length > 0 ? kept.join("\n").trimEnd() : reply, count: numbers.length };
  if (numbers.length === 1 && /^[1-9]\d*$/.test(numbers[0])) {
    const n = Number(numbers[0]);
    if (n <= offered) result.number = n;
  }
  return result;
}
