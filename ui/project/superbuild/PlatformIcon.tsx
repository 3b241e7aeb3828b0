// The mark of the platform a Superbuild or deploy step targets: the brand marks of simple-icons
// (in their brand colour, or the text colour for the black ones), a generic cloud for AWS and
// Azure, which have none there, and a build icon for a script without a platform. The mark is
// decoration: the platform's name is always written beside it.

import { Cloud, Hammer } from "lucide-react";
import {
  siCloudflare,
  siDocker,
  siFirebase,
  siGithub,
  siGooglecloud,
  siNetlify,
  siNpm,
  siRailway,
  siRender,
  siSupabase,
  siTauri,
  siVercel,
  type SimpleIcon,
} from "simple-icons";

const MARKS: Record<string, SimpleIcon> = {
  Cloudflare: siCloudflare,
  Vercel: siVercel,
  Netlify: siNetlify,
  Firebase: siFirebase,
  Supabase: siSupabase,
  Railway: siRailway,
  "Google Cloud": siGooglecloud,
  Docker: siDocker,
  GitHub: siGithub,
  npm: siNpm,
  Render: siRender,
  Tauri: siTauri,
};

// Black marks would vanish on a dark theme.
const TEXT_COLOURED = new Set(["Vercel", "GitHub", "Railway", "Render"]);

export function PlatformIcon({ platform, size = 14 }: { platform?: string; size?: number }) {
  const mark = platform ? MARKS[platform] : undefined;
  if (mark) {
    return (
      <svg className="platform-icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden data-platform={platform}>
        <path d={mark.path} fill={TEXT_COLOURED.has(platform as string) ? "currentColor" : `#${mark.hex}`} />
      </svg>
    );
  }
  if (platform === "AWS" || platform === "Azure") return <Cloud className="platform-icon" size={size} aria-hidden data-platform={platform} />;
  return <Hammer className="platform-icon" size={size} aria-hidden />;
}
