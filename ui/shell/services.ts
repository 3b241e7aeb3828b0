// The shell's services under both of the names the interface's areas use for them: the shell's
// own names, and the names the file, terminal, browser, git and electrical areas were written
// against (`notify` for `toast`, `askConfirm` for `confirmDialog`, `makeId` for `newId` …).
// Each alias is the same function, not a second implementation.

import { errorText } from "./native/ipc";
import { newId } from "./workspace/ids";
import { chooseFolder, confirmDialog, openMenu, openMenuAt } from "./overlays";
import { openFolderInEditor, openFolderInTerminal } from "./native/openWith";
import { moveReferences, rememberModelEffort, selectProject, toggleReference, updateProject, addProject } from "./actions/projectActions";
import { regroupWorkspace } from "./actions/regroupWorkspace";
import {
  openChangedFile,
  openFileLink,
  openFilePreview,
  openProjectFile,
  previewFile,
  refreshGitStatus,
  refreshPullRequest,
  selectRepository,
} from "./actions/repositoryActions";
import { currentFolder, currentRepository } from "./workspace/selectors";
import { getWorkspace } from "./workspace/store";
import { subscribe } from "./native/events";
import {
  forkThread,
  moveThreadToFolder,
  newThread,
  openFolder,
  openFolderThread,
  openThread,
  updateThread,
} from "./actions/threadActions";
import { toast, toastError } from "./toasts";
import {
  insertIntoComposer,
  openSettings,
  openUsage,
  openWorkspaceDialog,
  setLayout,
  setPanelPreview,
  setSettings,
  showRightTab,
} from "./actions/layoutActions";

export { native, directCommands } from "./native/native";
export { useWorkspace, getWorkspace, setWorkspace } from "./workspace/store";
export { isValidRelativePath, joinWorkspacePath, relativePath, baseName, tildePath, folderDisplayName, slugify, formatSize } from "./paths";
export { fenceLanguage } from "./fenceLanguage";
export { fuzzyFilter } from "./fuzzy";
export { THEMES, THEME_IDS, withAlpha, mixColour, resolveTheme } from "./theme/themes";
export { lightweightModel } from "./lightweightModel";
export { dialogOpen, dialogMessage, shellWindow } from "./native/shellBuiltins";
export { onCloseRequested, onDragDrop } from "./native/events";
export { registerFrameServices } from "./overlays";
export { registerDialog, registerRightTab, registerHeaderButton, registerSettingsSection, provideServices } from "./slots";
export { ModalFrame } from "./frame/ModalFrame";
export { closeDialog } from "./frame/DialogHost";
export { IconButton, Spinner, WorkingBars, KeyChip, EmptyState, Resizer } from "./frame/elements";
export { checkTools, refreshGitHubAuth } from "./native/toolCheck";
export { applyTheme, terminalColours } from "./theme/themeApply";
export { shortcutText, withShortcut } from "./keys";
export { menuIsOpen } from "./frame/menuStore";

// The shell's own names.
export {
  errorText,
  subscribe,
  toast,
  toastError,
  confirmDialog,
  chooseFolder,
  openMenu,
  openMenuAt,
  newId,
  setSettings,
  setLayout,
  updateProject,
  updateThread,
  showRightTab,
  setPanelPreview,
  previewFile,
  openFileLink,
  openThread,
  newThread,
  forkThread,
  moveThreadToFolder,
  addProject,
  selectProject,
  openFolder,
  openFolderThread,
  selectRepository,
  refreshGitStatus,
  refreshPullRequest,
  openWorkspaceDialog,
  regroupWorkspace,
  toggleReference,
  moveReferences,
  rememberModelEffort,
  openFolderInEditor,
  openFolderInTerminal,
  openSettings,
  openUsage,
  insertIntoComposer,
};

// The same services under the other areas' names.
export const listen = subscribe;
export const notify = toast;
export const notifyError = toastError;
export const askConfirm = confirmDialog;
export const openFileDialog = chooseFolder;
export const openContextMenu = openMenu;
export const openPopupMenu = openMenuAt;
export const makeId = newId;
export const updateSettings = setSettings;
export const openRightTab = showRightTab;
export { openChangedFile, openFilePreview, openProjectFile };
export const startThread = newThread;
export const setThreadFocus = moveThreadToFolder;
export const openFolderAsProject = openFolder;
export const openRepositoryRoot = openFolder;
export const saveWorkspace = regroupWorkspace;
export const togglePin = toggleReference;
export const movePinnedPaths = moveReferences;
export const openInExternalEditor = openFolderInEditor;
export const openUsageSettings = openUsage;

/** The folder the right panel works in, undefined when there is none. */
export const activeRoot = (): string | undefined => currentFolder(getWorkspace());
/** The folder the git panel shows. */
export const currentRepositoryFolder = (): string | undefined => currentRepository(getWorkspace());
