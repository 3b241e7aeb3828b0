import { afterEach, describe, expect, it } from "vitest";
import { setKeyPlatform } from "./keys";
import { platformPhrase, platformWord, type PlatformPhrase, type PlatformWord } from "./platformWords";

// The Mac keeps the product's own words; Linux names what its layer really uses.
const MAC_WORDS = ["Finder", "Keychain", "this Mac", "⌘"];

describe("platformWord", () => {
  afterEach(() => setKeyPlatform("linux"));

  it.each<[PlatformWord, string, string]>([
    ["fileManager", "Finder", "File Manager"],
    ["theFileManager", "Finder", "the file manager"],
    ["revealInFileManager", "Reveal in Finder", "Show in File Manager"],
    ["secretStore", "the Keychain", "the system keyring"],
    ["thisComputer", "this Mac", "this computer"],
    ["fallbackTerminal", "Terminal", "No terminal app found"],
    ["draftedScript", "macOS Bash 3.2 script", "Bash 5 script for Linux with GNU tools"],
  ])("%s", (word, mac, linux) => {
    expect(platformWord(word, "mac")).toBe(mac);
    expect(platformWord(word, "linux")).toBe(linux);
    for (const macWord of MAC_WORDS) expect(platformWord(word, "linux")).not.toContain(macWord);
  });

  it("follows the platform the page runs on when none is named", () => {
    setKeyPlatform("mac");
    expect(platformWord("fileManager")).toBe("Finder");
    setKeyPlatform("linux");
    expect(platformWord("fileManager")).toBe("File Manager");
  });
});

describe("platformPhrase", () => {
  it.each<[PlatformPhrase, string, string, string]>([
    ["revealPath", "/work/app/src/main.ts", "Reveal /work/app/src/main.ts in Finder", "Show /work/app/src/main.ts in File Manager"],
    ["revealPathFailed", "/tmp/a b.txt", "Couldn’t reveal /tmp/a b.txt in Finder", "Couldn’t show /tmp/a b.txt in File Manager"],
    // A path that looks like a placeholder or a replacement pattern is put in as it is.
    ["revealPath", "/tmp/{path}/$&", "Reveal /tmp/{path}/$& in Finder", "Show /tmp/{path}/$& in File Manager"],
  ])("%s with %s", (phrase, path, mac, linux) => {
    expect(platformPhrase(phrase, path, "mac")).toBe(mac);
    expect(platformPhrase(phrase, path, "linux")).toBe(linux);
  });
});
