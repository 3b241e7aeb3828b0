import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkRehype from "remark-rehype";
const AREAS = ["checkout", "billing", "search", "upload", "session", "webhook", "locale", "cache", "router", "invoice"];
const FILES = ["index.ts", "client.ts", "retry.ts", "schema.ts", "handler.ts", "store.ts", "format.ts", "types.ts"];
const prose = (a, f) => `The \`${a}\` module retries every request before it reaches \`src/${a}/${f}\`, so a slow upstream shows up as 4 attempts in the log. The budget is read once at start-up, which is why changing it at run time has no effect.`;
const code = (a, n) => { const l = [`import { ${a}Client } from "./client";`, ""]; for (let i = 0; i < n; i++) l.push([`export function ${a}Step${i}(input: In): Result {`, `  const value = input.items.filter((item) => item.weight > 5);`, `  if (!value.length) return { ok: false, error: "${a}: nothing to do" };`, `  return { ok: true, value: ${a}Client.send(value, { retries: 3 }) };`, "}"][i % 5]); return l; };
const replies = [];
for (let t = 0; t < 2000; t++) {
  const a = AREAS[t % 10], f = FILES[Math.floor(t / 10) % 8];
  replies.push(`I'll start by looking at how \`${a}\` is wired up.\n\n${prose(a, f)}`);
  replies.push("What I found:\n\n" + [0,1,2,3].map(() => `- **logs** in \`src/${a}/${f}\`: ${prose(a, f).slice(0, 90)}`).join("\n"));
  replies.push(`## ${a}: done\n\nThe ${a} client now takes its retry budget as an argument:\n\n\`\`\`ts\n${code(a, 10).join("\n")}\n\`\`\`\n\n1. \`src/${a}/${f}\`: the budget moved into the call.\n2. \`src/${a}/x.test.ts\`: a test for the timeout.\n3. Nothing else changed; \`npm test\` passes.\n\n| file | change |\n|---|---|\n| \`${f}\` | budget argument |\n| tests | +3 |`);
}
const p = unified().use(remarkParse).use(remarkGfm).use(remarkRehype);
const mode = process.argv[2]; const only = process.argv[3]; const sel = only ? replies.filter((_, i) => i % 3 === Number(only)) : replies;
import inspector from "node:inspector/promises"; import fs from "node:fs";
const ses = new inspector.Session(); ses.connect();
globalThis.gc();
for (const r of sel.slice(0,50)) p.parse(r);
await ses.post("HeapProfiler.startSampling", {samplingInterval: 1024, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true});
const before = process.memoryUsage().heapUsed;
let t0 = performance.now();
let n = 0;
// count allocation roughly via heap stats with gc disabled is hard; use --max-semi-space? use v8 getHeapStatistics total_allocated? not available; time only
for (const r of sel) {
  const m = p.parse(r);
  if (mode !== "parse") { const h = p.runSync(m); n += h.children.length; } else n += m.children.length;
}
console.log(mode, (performance.now() - t0).toFixed(0), "ms", n);
const prof = await ses.post("HeapProfiler.stopSampling"); fs.writeFileSync("/tmp/fm35/alloc-"+mode+only+".heapprofile", JSON.stringify(prof.profile));