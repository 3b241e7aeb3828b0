// Icons that draw a key of the platform's keyboard. The Mac's saved commands and key-only
// actions wear the ⌘ key; Linux has no such key (its modifier is Ctrl, written out), so they
// wear a slash, the key that types a saved command.
import { Command, SquareSlash, type LucideIcon } from "lucide-react";
import { forwardRef } from "react";
import { keyPlatform } from "./keys";

/** ⌘ on the Mac, a slash on Linux; decided when drawn, so tests can switch the platform. */
export const CommandKeyIcon: LucideIcon = forwardRef((props, ref) => {
  const Icon = keyPlatform() === "mac" ? Command : SquareSlash;
  return <Icon ref={ref} {...props} />;
});
CommandKeyIcon.displayName = "CommandKeyIcon";
