// The composer: the message field with its send keys, shell mode (which runs a command at once
// only when it was typed by hand), completion of "/" commands and "@" files, shell history,
// attachments, the option chips, the request and question card, the queue and the chips that
// suggest what to send next. The draft lives on the thread, so it survives switching. Its state
// and actions are in useComposer.ts; this file and the views beside it draw.

import { useEffect } from "react";
import { chooseThreadModel } from "../../shell/actions/threadActions";
import { lightweightModel } from "../../shell/lightweightModel";
import { native } from "../../shell/native/native";
import { providerSetting } from "../../shell/providers";
import type { ProviderId } from "../../shell/workspace/records";
import { getWorkspace } from "../../shell/workspace/store";
import { FOLLOW_UP_INSTRUCTION } from "../helper/helperPrompts";
import { shellFolder } from "../../shell/workspace/threadState";
import { QuoteChips } from "../thread/QuoteChips";
import type { Turn } from "../../shell/workspace/turnRecords";
import { RequestCard } from "./card/RequestCard";
import { CompletionList } from "./completion/CompletionList";
import { HandoffBarView, QueueView, ScreenshotChips, ShellBanner, SuggestionChip } from "./ComposerParts";
import { HELPER_DELAY_MS, helperFollowUp } from "./followUps";
import { ModelMenu } from "./menus/ModelMenu";
import { StatusRow } from "./StatusRow";
import { useComposer, type ComposerModel } from "./useComposer";

/** Asks the helper model for a follow-up, once the reply has settled for a moment. */
function HelperAsk({ threadId, turn, onAnswer }: { threadId: string; turn: Turn; onAnswer: (answer: { turnId: string; text?: string }) => void }) {
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      const state = getWorkspace();
      const current = state.threads.find((t) => t.id === threadId);
      const provider = state.settings.shareContext ? state.settings.helper : (current?.provider ?? turn.provider);
      const ask = (helper: ProviderId, input: string) => {
        const model = lightweightModel(state, helper);
        if (!model) return Promise.reject(new Error("no lightweight model"));
        return native.oneshot(helper, model.model, FOLLOW_UP_INSTRUCTION, input, undefined, providerSetting(state.settings, helper, "Bin"), true);
      };
      void helperFollowUp(turn, provider, ask).then((text) => live && onAnswer({ turnId: turn.id, text }));
    }, HELPER_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one ask per mounted turn (the key remounts it for the next); onAnswer is a state setter
  }, []);
  return null;
}

export function Composer({ threadId, projectId }: { threadId: string; projectId: string }) {
  const composer = useComposer(threadId, projectId);
  if (!composer) return null;
  const { thread, shellMode, suggestion, wantsHelper, bar, completion } = composer;
  return (
    <div className={`composer composer-dock${shellMode ? " shell-mode" : ""}${composer.dragging && !shellMode ? " drop-target" : ""}`}>
      {wantsHelper && <HelperAsk key={wantsHelper.id} threadId={threadId} turn={wantsHelper} onAnswer={composer.setHelperText} />}
      <RequestCard threadId={threadId} />
      <QueueView thread={thread} />
      {bar && <HandoffBarView thread={thread} bar={bar} />}
      {suggestion && (
        <SuggestionChip text={suggestion} onUse={() => composer.setDraft(suggestion, false)} onDismiss={() => composer.setDismissed(composer.lastTurn?.id)} />
      )}
      {shellMode && (
        <ShellBanner
          folder={shellFolder(thread, composer.project)}
          running={composer.running}
          history={composer.shellHistory.length > 0}
          onLeave={() => composer.setDraft(composer.draft.slice(1), false)}
        />
      )}
      <QuoteChips quotes={thread.quotes} onRemove={composer.removeQuote} />
      <ScreenshotChips shots={thread.screenshots} onRemove={composer.removeScreenshot} />
      {composer.preparing && <p className="muted">Preparing image…</p>}
      {completion && <CompletionList completion={completion} onChoose={composer.chooseCompletion} />}
      {composer.modelMenu && <ComposerModelMenu composer={composer} query={composer.modelMenu.query} />}
      <textarea
        ref={composer.field}
        aria-label="Message"
        value={composer.draft}
        placeholder={composer.placeholder}
        onChange={composer.onFieldChange}
        onPaste={composer.onFieldPaste}
        onKeyDown={composer.onFieldKeyDown}
      />
      <StatusRow composer={composer} />
    </div>
  );
}

function ComposerModelMenu({ composer, query }: { composer: ComposerModel; query: string }) {
  const { thread, threadId, setModelMenu } = composer;
  return (
    <ModelMenu
      current={{ provider: thread.provider, model: thread.model }}
      initialQuery={query}
      onClose={() => setModelMenu(undefined)}
      onChoose={(provider, chosen) => {
        const latest = getWorkspace().threads.find((t) => t.id === threadId);
        if (latest) chooseThreadModel(latest, provider, chosen.id);
        setModelMenu(undefined);
      }}
    />
  );
}
