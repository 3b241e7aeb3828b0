// A project's or folder's icon: its chosen Lucide icon and colour, else the default symbol.
// Chosen icons come from the lazily loaded set; until it arrives (or for a name it lacks) the
// default symbol stands in.

import { Folder, FolderGit2, Folders, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import type { Mark } from "../workspace/records";

let loadedSet: Readonly<Record<string, LucideIcon>> | undefined;
let loading: Promise<Readonly<Record<string, LucideIcon>>> | undefined;

export function loadIconSet(): Promise<Readonly<Record<string, LucideIcon>>> {
  loading ??= import("./iconSet").then((module) => {
    loadedSet = module.ICON_SET;
    return module.ICON_SET;
  });
  return loading;
}

export function useIconSet(wanted: boolean): Readonly<Record<string, LucideIcon>> | undefined {
  const [set, setSet] = useState(loadedSet);
  useEffect(() => {
    if (!wanted || set) return;
    let live = true;
    void loadIconSet().then((loaded) => live && setSet(loaded));
    return () => {
      live = false;
    };
  }, [wanted, set]);
  return set;
}

export function defaultMarkIcon(kind: "project" | "workspace" | "folder"): LucideIcon {
  return kind === "folder" ? Folder : kind === "workspace" ? Folders : FolderGit2;
}

export function MarkIcon({ mark, kind, size = 15 }: { mark?: Mark; kind: "project" | "workspace" | "folder"; size?: number }) {
  const set = useIconSet(!!mark?.icon);
  const Icon = (mark?.icon && set?.[mark.icon]) || defaultMarkIcon(kind);
  return <Icon className="mark-icon" size={size} strokeWidth={1.8} color={mark?.color} aria-hidden />;
}
