// Draws one account avatar as a small SVG: a dark disc, the strokes of its number, a faint rim.
import { useId, useMemo } from "react";
import { AVATAR_BACKGROUND, avatarStrokes } from "../shell/sidebar/avatar";

export function Avatar({ email, number, size }: { email: string; number: number; size: number }) {
  const clip = useId();
  const strokes = useMemo(() => avatarStrokes(email, number), [email, number]);
  return (
    <svg className="avatar" width={size} height={size} viewBox="0 0 100 100" aria-hidden>
      <defs>
        <clipPath id={clip}>
          <circle cx="50" cy="50" r="50" />
        </clipPath>
      </defs>
      <g clipPath={`url(#${clip})`}>
        <rect width="100" height="100" fill={AVATAR_BACKGROUND} />
        <g fill="none" strokeLinecap="round">
          {strokes.map((stroke, i) => (
            <path key={i} d={stroke.d} stroke={stroke.color} strokeWidth={stroke.width} />
          ))}
        </g>
        <circle cx="50" cy="50" r="49" fill="none" stroke="#ffffff" strokeOpacity="0.12" strokeWidth="2" />
      </g>
    </svg>
  );
}
