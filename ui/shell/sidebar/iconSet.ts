// The whole Lucide set, loaded only when a custom project icon or the icon picker needs it, so
// the thousands of icons stay out of the start-up bundle.

import { Fingerprint, icons, Music, type LucideIcon } from "lucide-react";

// Two of the favourites are published under other names in the set; keep their familiar ones.
export const ICON_SET: Readonly<Record<string, LucideIcon>> = { ...icons, Fingerprint, Music };
