// The card above the message field that asks the user: a permission request with Decline,
// Allow & remember and Allow once, or questions one page at a time whose answers all go back
// in one `answers` control.

import { HelpCircle, ShieldQuestion } from "lucide-react";
import { useEffect, useState } from "react";
import { useWorkspace } from "../../../shell/workspace/store";
import { answerControl } from "../../run/runtime";
import {
  ALLOW_REMEMBER_TIP,
  allAnswers,
  answerOf,
  cardKey,
  cardOf,
  forgetDraft,
  pick,
  primaryLabel,
  rememberDraft,
  rememberedDraft,
  REPLY_FAILED,
  type,
  UNDISPLAYABLE,
  type Card,
  type Draft,
} from "./cardAnswers";

const NO_REQUESTS: never[] = [];

export function useCard(threadId: string): Card | undefined {
  const requests = useWorkspace((state) => state.requests[threadId] ?? NO_REQUESTS);
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  return cardOf(requests, thread?.question, thread?.status === "running");
}

export function RequestCard({ threadId }: { threadId: string }) {
  const card = useCard(threadId);
  if (!card) return null;
  const key = cardKey(threadId, card);
  return <CardBody key={key} threadId={threadId} card={card} storeKey={key} />;
}

function CardBody({ threadId, card, storeKey }: { threadId: string; card: Card; storeKey: string }) {
  const questions = card.questions;
  const [draft, setDraftState] = useState<Draft>(() => rememberedDraft(storeKey));
  const [failed, setFailed] = useState(false);
  const [sending, setSending] = useState(false);
  useEffect(() => {
    if (questions) rememberDraft(storeKey, draft, questions);
  }, [draft, questions, storeKey]);

  const setDraft = (next: Draft) => setDraftState(next);
  const send = async (control: Parameters<typeof answerControl>[1], remember = false) => {
    setSending(true);
    const ok = await answerControl(threadId, control, card.runId, remember);
    setSending(false);
    setFailed(!ok);
    if (ok) forgetDraft(storeKey);
  };
  // Codex request ids may be numbers; the driver matches the id as it sent it, so it goes back unchanged.
  const id = card.id;

  const head = (
    <>
      <h3>
        {questions ? <HelpCircle size={14} aria-hidden /> : <ShieldQuestion size={14} aria-hidden />} {card.title}
      </h3>
      {card.pending > 1 && <span className="muted">{`${card.pending} pending`}</span>}
      {questions && questions.length > 1 && <span className="muted">{`${draft.index + 1} of ${questions.length}`}</span>}
      {card.reason && <p>{card.reason}</p>}
      {card.detail && <pre className="mono">{card.detail}</pre>}
      {failed && <p role="alert">{REPLY_FAILED}</p>}
    </>
  );

  if (!questions) {
    return (
      <div className="request-card approval-card" role="group" aria-label={card.title}>
        {head}
        <div className="card-actions">
          <button type="button" className="button quiet" disabled={sending} onClick={() => void send({ type: "approval", id, allow: false })}>Decline</button>
          {card.allowance && card.canAccept && (
            <button type="button" className="button quiet" disabled={sending} title={ALLOW_REMEMBER_TIP} onClick={() => void send({ type: "approval", id, allow: true }, true)}>
              Allow & remember
            </button>
          )}
          {card.canAccept && (
            <button type="button" className="button quiet primary" disabled={sending} onClick={() => void send({ type: "approval", id, allow: true })}>
              Allow once
            </button>
          )}
        </div>
      </div>
    );
  }

  const question = questions[draft.index];
  const skip = () => void send({ type: "answers", id, answers: {} });
  if (!question) {
    return (
      <div className="request-card approval-card" role="group" aria-label={card.title}>
        {head}
        <p>{UNDISPLAYABLE}</p>
        <div className="card-actions">
          <button type="button" className="button quiet" disabled={sending} onClick={skip}>Skip</button>
        </div>
      </div>
    );
  }
  const answered = answerOf(draft, question).length > 0;
  const last = draft.index === questions.length - 1;
  const next = () => {
    if (!answered || sending) return;
    if (!last) setDraft({ ...draft, index: draft.index + 1 });
    else void send({ type: "answers", id, answers: allAnswers(draft, questions) });
  };
  const picks = draft.picks[question.id] ?? [];
  return (
    <div className="request-card approval-card" role="group" aria-label={card.title}>
      {head}
      <div className="question">
        {question.header && <h4>{question.header}</h4>}
        <p>{question.question}</p>
        {question.multiSelect && <p className="muted">Select all that apply</p>}
        {question.options.length > 0 && (
          <div className="question-options">
            {question.options.map((option) => (
              <button
                key={option.label}
                type="button"
                aria-pressed={picks.includes(option.label)}
                className={picks.includes(option.label) ? "option chosen" : "option"}
                onClick={() => setDraft(pick(draft, question, option.label))}
              >
                <span>{option.label}</span>
                {option.description && <span className="muted">{option.description}</span>}
              </button>
            ))}
          </div>
        )}
        <input
          type={question.isSecret ? "password" : "text"}
          aria-label={question.options.length ? "Or type your own answer" : "Your answer"}
          placeholder={question.options.length ? "Or type your own answer" : "Your answer"}
          value={draft.typed[question.id] ?? ""}
          autoComplete="off"
          onChange={(event) => setDraft(type(draft, question, event.target.value))}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              next();
            }
          }}
        />
      </div>
      <div className="card-actions">
        <button type="button" className="button quiet" disabled={sending} onClick={skip}>Skip</button>
        {draft.index > 0 && (
          <button type="button" className="button quiet" onClick={() => setDraft({ ...draft, index: draft.index - 1 })}>Back</button>
        )}
        <button type="button" className="button quiet primary" disabled={!answered || sending} onClick={next}>
          {primaryLabel(draft.index, questions.length)}
        </button>
      </div>
    </div>
  );
}
