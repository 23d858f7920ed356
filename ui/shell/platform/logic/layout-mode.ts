// Platform names and the choice between the desktop and the mobile layout.

export type Platform = 'web' | 'macos' | 'windows' | 'linux' | 'android' | 'ios' | 'unknown';
export type LayoutMode = 'mobile' | 'desktop';

/** Viewports at most this wide count as narrow. */
export const NARROW_VIEWPORT_QUERY = '(max-width: 768px)';

const HOST_PLATFORMS: ReadonlySet<string> = new Set(['macos', 'windows', 'linux', 'android', 'ios']);

/** The platform for an answer of the host's platform query. */
export function platformFromHostAnswer(answer: unknown): Platform {
  return typeof answer === 'string' && HOST_PLATFORMS.has(answer) ? (answer as Platform) : 'unknown';
}

export function layoutModeFor(platform: Platform, narrowViewport: boolean): LayoutMode {
  switch (platform) {
    case 'android':
    case 'ios':
      return 'mobile';
    case 'macos':
    case 'windows':
      return 'desktop';
    default:
      return narrowViewport ? 'mobile' : 'desktop';
  }
}

/** Platforms whose native window decorations the page switches off. */
export function hidesNativeDecorations(platform: Platform): boolean {
  return platform !== 'macos' && platform !== 'web' && platform !== 'unknown';
}

/**
 * Whether a layout draws the page's own title bar. The desktop layout does
 * everywhere but macOS (whose native title bar stays). The mobile layout does
 * in a desktop host window whose native decorations are off, so that the
 * window can still be moved, minimised, maximised and closed when it is
 * narrow.
 */
export function drawsTitleBar(platform: Platform, mode: LayoutMode): boolean {
  if (mode === 'desktop') return platform !== 'macos';
  return platform === 'linux' || platform === 'windows';
}
