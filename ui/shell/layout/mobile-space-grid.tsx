import { initialsOf } from '../primitives/logic/avatar-color';
import { roomsLink, type SpaceTile } from '../slots/rooms';
import { useThumbnail } from '../slots/thumbnail';
import { pictureSource } from '../primitives/avatar';

export interface MobileSpaceGridProps {
  onSpace(spaceId: string): void;
  onHome(): void;
}

function SpaceIcon({ space }: { space: SpaceTile }) {
  const thumbnail = useThumbnail(space.mxcAvatarUrl, 96, 96);
  const source = pictureSource(space.mxcAvatarUrl, thumbnail.url, space.avatarUrl);
  if (source) {
    return <img src={source} alt="" className="size-12 rounded-xl object-cover" />;
  }
  return (
    <div className="flex size-12 items-center justify-center rounded-xl bg-bg-primary text-sm font-semibold text-text-primary">
      {initialsOf(space.name)}
    </div>
  );
}

/** The servers screen of the mobile layout: home tile and one tile per space. */
export function MobileSpaceGrid({ onSpace, onHome }: MobileSpaceGridProps) {
  const rooms = roomsLink();
  const spaces = rooms.useSpaceTiles();
  const selectedSpaceId = rooms.useSelectedSpaceId();
  const home = selectedSpaceId === null;
  return (
    <div className="flex flex-col gap-2 p-3">
      <button
        type="button"
        aria-pressed={home}
        onClick={onHome}
        className={`flex h-14 items-center gap-3 rounded-xl px-2 ${home ? 'bg-accent text-white' : 'bg-bg-primary text-text-primary'}`}
      >
        <span className="flex size-10 items-center justify-center">
          <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.6}>
            <path d="M3 9.5 10 4l7 5.5V16a1 1 0 0 1-1 1h-3.5v-4.5h-5V17H4a1 1 0 0 1-1-1z" strokeLinejoin="round" />
          </svg>
        </span>
        <span className="text-sm font-semibold">Home</span>
      </button>
      <div className="h-px bg-bg-active" />
      <div className="grid grid-cols-4 gap-3">
        {spaces.map((space) => (
          <button
            key={space.id}
            type="button"
            className="flex flex-col items-center gap-1"
            onClick={() => {
              rooms.selectSpace(space.id);
              onSpace(space.id);
            }}
          >
            <SpaceIcon space={space} />
            <span className="max-w-[64px] truncate text-[10px] text-text-secondary">{space.name}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
