// The default model of a workspace folder: new threads started in it take this model.

import { ModalFrame } from "../frame/ModalFrame";
import { closeDialog } from "../frame/DialogHost";
import { folderDisplayName } from "../paths";
import { setFolderModel } from "../actions/projectActions";
import { defaultModel, modelList, PROVIDERS, isProviderId } from "../providers";
import type { Dialog } from "../workspace/records";
import { useWorkspace } from "../workspace/store";

export function FolderModelDialog({ dialog }: { dialog: Dialog }) {
  const state = useWorkspace();
  if (dialog.kind !== "folderModel") return null;
  const project = state.projects.find((entry) => entry.id === dialog.projectId);
  const folder = project?.folders?.find((entry) => entry.path === dialog.path);
  if (!project || !folder) return null;
  const chosen = folder.preferredModel ?? project.preferredModel ?? { provider: state.settings.provider, model: defaultModel(state, state.settings.provider) };
  const value = `${chosen.provider}\u0000${chosen.model}`;
  const footer = folder.preferredModel ? (
    <button type="button" className="button" onClick={() => setFolderModel(project.id, folder.path, undefined)}>
      {project.preferredModel ? "Use project default" : "Use app default"}
    </button>
  ) : undefined;
  return (
    <ModalFrame title="Default model" width={488} onClose={closeDialog} footer={footer}>
      <p className="dialog-line" dir="auto">
        Choose a model for new threads in {folderDisplayName(project, folder.path)}. Existing threads keep their model.
      </p>
      <select
        className="select"
        aria-label="Default model"
        value={value}
        onChange={(event) => {
          const [provider, model] = event.target.value.split("\u0000");
          if (isProviderId(provider)) setFolderModel(project.id, folder.path, { provider, model });
        }}
      >
        {PROVIDERS.map((provider) => (
          <optgroup key={provider.id} label={provider.label}>
            {modelList(state, provider.id).map((model) => (
              <option key={model.id} value={`${provider.id}\u0000${model.id}`}>
                {model.label}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
    </ModalFrame>
  );
}
