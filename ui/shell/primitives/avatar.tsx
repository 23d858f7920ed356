import { memo, useState } from 'react';
import { useThumbnail } from '../slots/thumbnail';
import { avatarColor, initialsOf } from './logic/avatar-color';
import { EmojiText } from './emoji';

export type Presence = 'online' | 'unavailable' | 'offline';

const PRESENCE_COLORS: Record<Presence, string> = {
  online: 'var(--color-green)',
  unavailable: 'var(--color-yellow)',
  offline: 'var(--color-text-muted)',
};

export function InitialsAvatar({ name, size }: { name: string; size: number }) {
  return (
    <div
      className="flex shrink-0 items-center justify-center rounded-full font-medium text-white select-none"
      style={{ width: size, height: size, backgroundColor: avatarColor(name), fontSize: size * 0.4 }}
      aria-hidden="true"
    >
      {/* An emoji among the initials is an image, as in any other text. */}
      <EmojiText text={initialsOf(name)} emojiSize={Math.round(size * 0.45)} maxEmoji={2} />
    </div>
  );
}

export interface AvatarProps {
  name: string;
  url?: string | null;
  mxcUrl?: string | null;
  size?: number;
  presence?: Presence;
}

export function presenceDotSize(size: number): number {
  return Math.max(10, size * 0.3);
}

/**
 * The picture to show: a content URI's comes only through the media loader
 * (authenticated, by the server's choice of endpoints), never by its address
 * straight from the page, neither while it loads nor after it failed; the
 * plain picture URL serves only a picture without a content URI.
 */
export function pictureSource(mxcUrl: string | null | undefined, thumbnailUrl: string | null, url: string | null | undefined): string | null {
  if (typeof mxcUrl === 'string' && mxcUrl.startsWith('mxc://')) return thumbnailUrl;
  return thumbnailUrl ?? url ?? null;
}

function AvatarPicture({ name, url, mxcUrl, size }: Required<Pick<AvatarProps, 'name' | 'size'>> & AvatarProps) {
  const thumbnail = useThumbnail(mxcUrl, size, size);
  const source = pictureSource(mxcUrl, thumbnail.url, url);
  // A failed image is remembered until the picture source changes.
  const [failed, setFailed] = useState<string | null>(null);

  if (source && failed !== source) {
    return (
      <img
        src={source}
        alt={name}
        className="shrink-0 rounded-full object-cover"
        style={{ width: size, height: size }}
        onError={() => setFailed(source)}
      />
    );
  }
  if (thumbnail.loading) {
    return <div className="shrink-0 animate-pulse rounded-full bg-bg-secondary" style={{ width: size, height: size }} />;
  }
  return <InitialsAvatar name={name} size={size} />;
}

export const Avatar = memo(function Avatar({ name, url, mxcUrl, size = 40, presence }: AvatarProps) {
  const picture = <AvatarPicture name={name} url={url} mxcUrl={mxcUrl} size={size} />;
  if (!presence) return picture;
  const dot = presenceDotSize(size);
  return (
    <div className="relative shrink-0" style={{ width: size, height: size }}>
      {picture}
      <span
        className="absolute right-0 bottom-0 rounded-full border-2 border-bg-primary"
        style={{ width: dot, height: dot, backgroundColor: PRESENCE_COLORS[presence] }}
        data-presence={presence}
      />
    </div>
  );
});
