// The one table of words that name a platform facility. Texts are written once; wherever one
// names the file manager, the secret store or the machine, it reads the word from here, so the
// Mac build keeps its own words and Linux shows what its layer really uses.
import { keyPlatform, type KeyPlatform } from "./keys";

export type PlatformWord =
  | "fileManager" // the app that shows files: "Finder"
  | "revealInFileManager" // the menu item that shows a path there
  | "secretStore" // where the session token is kept, as a sentence names it
  | "thisComputer"; // the machine itself, as in "on this Mac"

const WORDS: Record<PlatformWord, Record<KeyPlatform, string>> = {
  fileManager: { mac: "Finder", linux: "File Manager" },
  revealInFileManager: { mac: "Reveal in Finder", linux: "Show in File Manager" },
  secretStore: { mac: "the Keychain", linux: "the system keyring" },
  thisComputer: { mac: "this Mac", linux: "this computer" },
};

/** The word as this platform says it. */
export function platformWord(word: PlatformWord, on: KeyPlatform = keyPlatform()): string {
  return WORDS[word][on];
}
