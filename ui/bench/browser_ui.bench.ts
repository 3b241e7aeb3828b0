// @vitest-environment node
// The browser's two hot paths beside their floors: scanning 128 KiB terminal chunks for preview
// addresses against one plain regular-expression pass over the same text, and keeping a
// 3,200,000-character screenshot for the running turn against a bare Base64 decode of it.

import { bench, describe } from "vitest";
import { findLoopbackOrigins } from "../browser/address";
import { keepScreenshot } from "../browser/bridge";
import { resetBrowser } from "../browser/store";
import { setWorkspace } from "../shell/workspace/store";

/** A dev server's start-up banner, then coloured build and request logs, cut to 128 KiB. */
function terminalChunk(): string {
  const banner = [
    "  \x1b[32m\x1b[1mVITE\x1b[22m v5.4.21\x1b[39m  \x1b[2mready in \x1b[0m\x1b[1m312\x1b[22m\x1b[2m\x1b[0m ms\x1b[22m",
    "  \x1b[32m➜\x1b[39m  \x1b[1mLocal\x1b[22m:   \x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/\x1b[39m",
    "  \x1b[32m➜\x1b[39m  \x1b[1mNetwork\x1b[22m: \x1b[36mhttp://0.0.0.0:\x1b[1m5173\x1b[22m/\x1b[39m",
  ];
  const lines = [
    "\x1b[2m12:04:31 PM\x1b[22m \x1b[36m\x1b[1m[vite]\x1b[22m\x1b[39m \x1b[32mhmr update \x1b[39m\x1b[2m/src/components/Button.tsx\x1b[22m",
    "[watch] src/components/Button.tsx:42:7 - warning TS6133: 'size' is declared but its value is never read.",
    "GET /api/items?page=3 200 12.418 ms - 1840",
    "    at Object.<anonymous> (/home/dev/app/node_modules/vite/dist/node/chunks/dep-1a2b.js:61523:19)",
    "\x1b[32m✓\x1b[39m 1423 modules transformed. \x1b[2mdist/assets/index-4f2a9c.js\x1b[22m  \x1b[1m231.07 kB\x1b[22m │ gzip: 74.12 kB",
  ];
  let text = banner.join("\r\n") + "\r\n";
  for (let i = 0; text.length < 131_072; i++) text += `${lines[i % lines.length]}\r\n`;
  return text.slice(0, 131_072);
}

const chunk = terminalChunk();
const PLAIN = /(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]):\d{1,5}/gi;

describe("preview addresses in a 128 KiB terminal chunk", () => {
  bench("one plain regular-expression scan (floor)", () => {
    PLAIN.lastIndex = 0;
    while (PLAIN.exec(chunk));
  });
  bench("findLoopbackOrigins", () => {
    const found = findLoopbackOrigins(chunk);
    if (found.length !== 2 || found[1] !== "http://127.0.0.1:5173") throw new Error(`wrong origins ${found.join(" ")}`);
  });
});

/** A JPEG-framed body of 2,400,000 bytes: 3,200,000 Base64 characters. */
const shotBytes = Buffer.alloc(2_400_000, 0x5a);
shotBytes.set([0xff, 0xd8, 0xff], 0);
shotBytes.set([0xff, 0xd9], shotBytes.length - 2);
const shot = shotBytes.toString("base64");
if (shot.length !== 3_200_000) throw new Error(`screenshot is ${shot.length} characters`);

setWorkspace({
  threads: [],
  turns: { t: [{ id: "r", prompt: "", provider: "claude", model: "", effort: "", access: "edits", startedAt: 0, status: "running", items: [] }] },
});
let token = 0;

describe("a 3,200,000-character screenshot", () => {
  bench("bare Base64 decode (floor)", () => {
    if (atob(shot).length !== 2_400_000) throw new Error("decode");
  });
  bench("keepScreenshot", () => {
    if (token % 64 === 0) resetBrowser();
    if (!keepScreenshot("t", "r", `s${token++}`, shot)) throw new Error("not kept");
  });
});
