// The one table of words that name a platform facility. Texts are written once; wherever one
// names the file manager, the secret store or the machine, it reads the word from here, so the
// Mac build keeps its own words and Linux shows what its layer really uses. Key glyphs are not
// words: they go through keys.ts (`shortcutText`, `withShortcut`, `shortcutsIn`).
import { keyPlatform, type KeyPlatform } from "./keys";

export type PlatformWord =
  | "fileManager" // the app that shows files, as a name on its own (a menu entry): "Finder"
  | "theFileManager" // the same app inside a sentence: "drag it from Finder"
  | "revealInFileManager" // the menu item that shows a path there
  | "showOutputs" // the button that shows a job's output folder there
  | "secretStore" // where the session token is kept, as a sentence names it
  | "thisComputer" // the machine itself, as in "on this Mac"
  | "thisComputerTitle" // the same as a label of its own: "This Mac"
  | "syncedComputers" // the account's other machines: "Synced Macs"
  | "fallbackTerminal" // what opens a folder when no terminal app is chosen or detected: "Terminal"
  | "draftedScript" // what a drafted Superbuild script is written for: "macOS Bash 3.2 script"
  | "userAccount" // whose tools an installation is for: "Mac account"
  | "routerPython" // the Python KiCad Routing Tools needs, as the user gets it: "Homebrew Python 3.15"
  | "routerPythonNeeded" // beside a download size, when that Python is still missing: "Python 3.15 via Homebrew"
  | "systemMonoFont" // the system's own monospace family, offered for the terminal: "SF Mono"
  | "classicMonoFont"; // the other monospace family every machine has, offered for the terminal: "Menlo"

const WORDS: Record<PlatformWord, Record<KeyPlatform, string>> = {
  fileManager: { mac: "Finder", linux: "File Manager" },
  theFileManager: { mac: "Finder", linux: "the file manager" },
  revealInFileManager: { mac: "Reveal in Finder", linux: "Show in File Manager" },
  showOutputs: { mac: "Show outputs in Finder", linux: "Show outputs in File Manager" },
  secretStore: { mac: "the Keychain", linux: "the system keyring" },
  thisComputer: { mac: "this Mac", linux: "this computer" },
  thisComputerTitle: { mac: "This Mac", linux: "This computer" },
  syncedComputers: { mac: "Synced Macs", linux: "Synced computers" },
  // The Mac always has its Terminal app; a Linux desktop may have none that Brindlex knows.
  fallbackTerminal: { mac: "Terminal", linux: "No terminal app found" },
  // The runner is the system's own bash: 3.2 with BSD tools on the Mac, 5 with GNU tools here,
  // where Mac idioms such as `sed -i ''` fail.
  draftedScript: { mac: "macOS Bash 3.2 script", linux: "Bash 5 script for Linux with GNU tools" },
  userAccount: { mac: "Mac account", linux: "user account" },
  routerPython: { mac: "Homebrew Python 3.15", linux: "Python 3.15" },
  routerPythonNeeded: { mac: "Python 3.15 via Homebrew", linux: "Python 3.15 needed" },
  // Debian's fontconfig needs one font package, fonts-dejavu-core by default; fonts-liberation2
  // comes with the desktop's office suite and fonts-recommended. Both are offered only where
  // the terminal's font detection measures them.
  systemMonoFont: { mac: "SF Mono", linux: "DejaVu Sans Mono" },
  classicMonoFont: { mac: "Menlo", linux: "Liberation Mono" },
};

/** The word as this platform says it. */
export function platformWord(word: PlatformWord, on: KeyPlatform = keyPlatform()): string {
  return WORDS[word][on];
}

/** Texts that hold a path inside the platform's words; "{path}" marks where it goes. */
export type PlatformPhrase =
  | "revealPath" // the label of a button that shows one path in the file manager
  | "revealPathFailed"; // the title of the toast when that fails

const PHRASES: Record<PlatformPhrase, Record<KeyPlatform, string>> = {
  revealPath: { mac: "Reveal {path} in Finder", linux: "Show {path} in File Manager" },
  revealPathFailed: { mac: "Couldn’t reveal {path} in Finder", linux: "Couldn’t show {path} in File Manager" },
};

/** The phrase as this platform says it, with the path put in (taken as it is, never parsed). */
export function platformPhrase(phrase: PlatformPhrase, path: string, on: KeyPlatform = keyPlatform()): string {
  const [before, after] = PHRASES[phrase][on].split("{path}");
  return before + path + after;
}

/** Notes with one piece shown as code: the text before it, the code, the text after. */
export type PlatformNote = "electricalFolders"; // where the electrical tools are installed

const NOTES: Record<PlatformNote, Record<KeyPlatform, readonly [string, string, string]>> = {
  electricalFolders: {
    mac: ["KiCad goes in ", "~/Applications/KiCad", ". The routers and their dependencies live in Brindlex’s Application Support folder."],
    // The distribution installs KiCad; the routers go to the storage folder's electrical folder,
    // which follows XDG_DATA_HOME: the settings put in the folder the native side reports.
    linux: ["KiCad comes from the system's packages. The routers live in ", "", "."],
  },
};

export function platformNote(note: PlatformNote, on: KeyPlatform = keyPlatform()): readonly [string, string, string] {
  return NOTES[note][on];
}
