// The records of the project commands: a folder's entries and a file's text, a workspace
// folder's description, the deployment scan and a folder's Supabase migrations.

/** One entry of `fs_list`. */
export interface FsEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  ignored: boolean;
}

/** `fs_read`: the text (null for binary content), the file's size and whether the text was cut. */
export interface FileText {
  text: string | null;
  binary: boolean;
  size: number;
  truncated: boolean;
}

/** `workspace_folder` and each element of `workspace_folders`. */
export interface WorkspaceFolder {
  /** Relative to the root, "/"-separated. */
  path: string;
  /** The display label of the first project marker found (or of the hardware scan); null for none. */
  kind: string | null;
  /** The folder holds a ".git" entry. */
  repo: boolean;
  /** The marker files found, in table order. */
  markers: string[];
}

/** `deployment_scan`: per folder ("" is the root), the deployment files' texts by file key. */
export interface DeploymentScan {
  projects: Record<string, Record<string, string>>;
  warnings: string[];
}

/** `project_migrations` for one folder (null: no Supabase setup there). */
export interface MigrationsReport {
  files: string[];
  /** The linked project's versions; null without a comparison. */
  remote: string[] | null;
}
