// Saved Superbuilds of a folder and the deployment platform a script targets.

import { describe, expect, it } from "vitest";
import { superbuildPlatform, superbuildsForFolder } from "./superbuild";

describe("builds of a folder", () => {
  const builds = [
    { id: "1", name: "Root", script: "x" },
    { id: "2", name: "Web", script: "x", folder: "web" },
    { id: "3", name: "All", script: "x", folder: "api", workspace: true },
    { id: "4", name: "Api", script: "x", folder: "api" },
    { id: "5", name: "Everywhere", script: "x", workspace: true },
  ];
  it.each([
    ["web", ["2", "3", "5"]],
    ["api", ["3", "4", "5"]],
    [undefined, ["1", "5", "3"]],
  ])("%s → %j", (folder, ids) => {
    expect(superbuildsForFolder(builds, folder).map((b) => b.id)).toEqual(ids);
  });
});

describe("platform detection", () => {
  it.each([
    ["CF_TOKEN=x npx --yes wrangler deploy", "Cloudflare"],
    ["npx wrangler@3 pages deploy dist", "Cloudflare"],
    ["WRANGLER versions deploy", "Cloudflare"],
    ["wrangler dev", undefined],
    ["pnpm publish --access public", "npm"],
    ["pnpm exec vercel --prod", "Vercel"],
    ["vercelx", undefined],
    ["sudo env FOO=1 ./node_modules/.bin/netlify deploy --prod", "Netlify"],
    ["bunx firebase-tools@13 deploy", "Firebase"],
    ["supabase db push", "Supabase"],
    ["railway up", "Railway"],
    ["AWS s3 sync out s3://bucket", "AWS"],
    ["npx cdk deploy", "AWS"],
    ["gcloud run deploy", "Google Cloud"],
    ["az webapp up", "Azure"],
    ["docker buildx build -t x --push .", "Docker"],
    ["docker build .", undefined],
    ["gh release create v1", "GitHub"],
    ["yarn publish", "npm"],
    ["render deploys create", "Render"],
    ["npx tauri build", "Tauri"],
    ["cargo tauri build --bundles deb", "Tauri"],
    ["pnpm tauri dev", undefined],
    ["npx publish-thing", undefined],
    ["FOO=1 ./node_modules/.bin/vercel --prod", "Vercel"],
    ["npm publish", "npm"],
    ["printf x\n# Superbuild target: Docker", "Docker"],
    ["echo deploy # wrangler deploy", undefined],
    ["npm run build && wrangler deploy", "Cloudflare"],
    ["cat notes | vercel", "Vercel"],
  ])("%j → %j", (script, platform) => {
    expect(superbuildPlatform(script)).toBe(platform);
  });

  it("joins continued lines, honours a named target and lets the last match win", () => {
    expect(superbuildPlatform("npm ci\nwrangler \\\n  deploy")).toBe("Cloudflare");
    expect(superbuildPlatform("vercel deploy\n# Superbuild target: Railway")).toBe("Railway");
    expect(superbuildPlatform("# Superbuild target: Heroku")).toBeUndefined();
    expect(superbuildPlatform("# Superbuild target: Vercel\nfirebase deploy")).toBe("Firebase");
  });
});
