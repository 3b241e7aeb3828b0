// The sidebar's account area: the button (e-mail, avatar) and the panel above it with sign-in
// by e-mail code, the synced profile, avatar choice and sign-out.

import { UserRound } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { platformWord } from "../shell/platformWords";
import { providerInfo } from "../shell/providers";
import { isProviderId } from "../shell/providers";
import { Avatar } from "./Avatar";
import { AVATAR_COUNT, defaultAvatar } from "../shell/sidebar/avatar";
import { changeEmail, refreshAccount, requestCode, signOut, useAccount, verifyCode } from "./client";
import "./account.css";

export const RESEND_AFTER_MS = 60_000;

/** Keeps digits only, at most six. */
export const codeDigits = (text: string) => text.replace(/\D/g, "").slice(0, 6);

/** Seconds left before "Resend code" may be pressed; 0 once it may. */
export function resendSeconds(sent: number, now: number): number {
  return Math.max(0, Math.ceil((sent + RESEND_AFTER_MS - now) / 1000));
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

const numberText = (n: number | undefined) => (typeof n === "number" && Number.isFinite(n) ? n.toLocaleString() : "0");

function SignInForm() {
  const { busy, pending } = useAccount();
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const now = useNow(!!pending);
  const wait = pending ? resendSeconds(pending.sent, now) : 0;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (pending) {
      if (code.length !== 6) return;
      const typed = code;
      setCode("");
      void verifyCode(typed);
    } else {
      const address = email.trim();
      if (address) void requestCode(address);
    }
  };
  return (
    <form className="account-form" onSubmit={submit}>
      <div className="account-heading">{pending ? "Check your email" : "Sign in to Brindlex"}</div>
      {pending ? (
        <>
          <p className="account-line">{`Enter the six-digit code sent to ${pending.email}. It expires in 10 minutes.`}</p>
          <input
            className="account-input"
            aria-label="Six-digit code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="000000"
            required
            pattern="\d{6}"
            value={code}
            onChange={(event) => setCode(codeDigits(event.target.value))}
            autoFocus
          />
        </>
      ) : (
        <>
          <p className="account-line">
            {`Sync hourly model usage, tokens, turns, time and estimated cost across computers. Projects and conversations stay on ${platformWord("thisComputer")}.`}
          </p>
          <input
            className="account-input"
            type="email"
            aria-label="Email address"
            placeholder="Email address"
            required
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            autoFocus
          />
        </>
      )}
      <button type="submit" className="button primary" disabled={busy || (!!pending && code.length !== 6)}>
        {busy ? "Please wait…" : pending ? "Sign in" : "Send code"}
      </button>
      {pending ? (
        <div className="account-links">
          <button type="button" className="link-button" onClick={changeEmail}>
            Change email
          </button>
          <button type="button" className="link-button" disabled={busy || wait > 0} onClick={() => void requestCode(pending.email)}>
            {wait > 0 ? `Resend in ${wait}s` : "Resend code"}
          </button>
        </div>
      ) : null}
    </form>
  );
}

function ProfileView({ onSignedOut }: { onSignedOut: () => void }) {
  const { busy, profile, local } = useAccount();
  const [choosing, setChoosing] = useState(false);
  if (!profile) {
    return (
      <div className="account-profile">
        <div className="account-heading">Brindlex account</div>
        <button type="button" className="button" disabled={busy} onClick={() => void refreshAccount()}>
          {busy ? "Syncing…" : "Retry sync"}
        </button>
      </div>
    );
  }
  const email = profile.email ?? "";
  const current = profile.avatar ?? defaultAvatar(email);
  const computers = typeof profile.computers === "number" ? profile.computers : 1;
  const top = profile.top;
  return (
    <div className="account-profile">
      <div className="account-who">
        <button type="button" className="avatar-button" aria-label="Change avatar" onClick={() => setChoosing(!choosing)}>
          <Avatar email={email} number={current} size={40} />
        </button>
        <div className="account-who-text">
          <div className="account-email" title={email}>{email}</div>
          <button type="button" className="link-button" onClick={() => setChoosing(!choosing)}>
            {choosing ? "Done" : "Change avatar"}
          </button>
        </div>
      </div>
      {choosing ? (
        <div className="avatar-grid">
          {Array.from({ length: AVATAR_COUNT }, (_, n) => (
            <button
              key={n}
              type="button"
              className="avatar-choice"
              aria-label={`Avatar ${n + 1}`}
              aria-pressed={n === current}
              disabled={busy}
              onClick={() => void refreshAccount(n)}
            >
              <Avatar email={email} number={n} size={34} />
            </button>
          ))}
        </div>
      ) : null}
      {top ? (
        <div className="account-top">
          <span>{isProviderId(top.provider) ? providerInfo(top.provider).label : top.provider}</span>
          <strong>{top.model}</strong>
        </div>
      ) : null}
      <div className="account-tokens">
        <div className="account-tokens-head">
          <span>{`Tokens across ${computers} ${computers === 1 ? "computer" : "computers"}`}</span>
          <button type="button" className="link-button" disabled={busy} onClick={() => void refreshAccount()}>
            Refresh usage
          </button>
        </div>
        <div className="account-total">{numberText(profile.total)}</div>
        <div className="account-local">{`${numberText(local)} on ${platformWord("thisComputer")}`}</div>
      </div>
      <button
        type="button"
        className="button"
        disabled={busy}
        onClick={() => {
          setChoosing(false);
          onSignedOut();
          void signOut();
        }}
      >
        Sign out
      </button>
    </div>
  );
}

export function AccountButton() {
  const { signedIn, profile, error } = useAccount();
  const [open, setOpen] = useState(false);
  const [formKey, setFormKey] = useState(0);
  const area = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (area.current && !area.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);
  const label = profile?.email ?? (signedIn ? "Brindlex account" : "Sign in to Brindlex");
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (next && signedIn) void refreshAccount();
  };
  return (
    <div className="account-area" ref={area}>
      {open ? (
        <div className="account-panel popover" role="dialog" aria-label="Brindlex account">
          {signedIn ? <ProfileView onSignedOut={() => setFormKey(formKey + 1)} /> : <SignInForm key={formKey} />}
          {error ? (
            <div className="account-error" role="alert">
              {error}
            </div>
          ) : null}
        </div>
      ) : null}
      <button type="button" className="sidebar-action account-button" title={label} aria-expanded={open} onClick={toggle}>
        {profile ? <Avatar email={profile.email ?? ""} number={profile.avatar ?? defaultAvatar(profile.email ?? "")} size={24} /> : <UserRound size={15} aria-hidden />}
        <span>{label}</span>
      </button>
    </div>
  );
}
