// The mark of a Superbuild's deployment platform: the brand mark from simple-icons (drawn in the
// text colour for the black marks), a generic cloud for AWS and Azure, a build icon otherwise.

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

const BRANDS: Readonly<Record<string, { icon: SimpleIcon; ink?: boolean }>> = {
  Cloudflare: { icon: siCloudflare },
  Vercel: { icon: siVercel, ink: true },
  Netlify: { icon: siNetlify },
  Firebase: { icon: siFirebase },
  Supabase: { icon: siSupabase },
  Railway: { icon: siRailway, ink: true },
  "Google Cloud": { icon: siGooglecloud },
  Docker: { icon: siDocker },
  GitHub: { icon: siGithub, ink: true },
  npm: { icon: siNpm },
  Render: { icon: siRender, ink: true },
  Tauri: { icon: siTauri },
};

export function PlatformMark({ platform, size = 14 }: { platform?: string; size?: number }) {
  const brand = platform ? BRANDS[platform] : undefined;
  if (brand) {
    return (
      <svg className="platform-mark" width={size} height={size} viewBox="0 0 24 24" role="img" aria-label={platform}>
        <path d={brand.icon.path} fill={brand.ink ? "currentColor" : `#${brand.icon.hex}`} />
      </svg>
    );
  }
  const Icon = platform === "AWS" || platform === "Azure" ? Cloud : Hammer;
  return <Icon className="platform-mark" size={size} strokeWidth={1.8} aria-label={platform ?? "Bash"} />;
}
