// The account of many joined rooms that the room-model benchmarks share.

/**
 * An account with `total` joined rooms: 2% spaces, 20% DMs, the rest channels
 * (two thirds inside spaces); every tenth channel is a voice room with one to
 * five members in its call.
 */
export function seedAccount(hs, total) {
  const seed = hs.seed;
  const me = seed.user({ username: 'me' });
  const alice = seed.user({ username: 'alice' }).userId;
  const callers = Array.from({ length: 5 }, (_, i) => seed.user({ username: `caller${i}` }).userId);
  const spaces = Math.max(1, Math.round(total * 0.02));
  const dms = Math.round(total * 0.2);
  const channels = total - spaces - dms;
  const rooms = [];
  for (let i = 0; i < dms; i++) {
    const id = seed.room({ creator: alice, is_direct: true, invite: [me.userId] });
    seed.join(id, me.userId);
    rooms.push(id);
  }
  const channelIds = [];
  for (let i = 0; i < channels; i++) {
    const voice = i % 10 === 0;
    const inCall = voice ? callers.slice(0, 1 + (i % 5)) : [];
    const id = seed.room({
      creator: alice,
      name: `channel ${i}`,
      preset: 'public_chat',
      members: [me.userId, ...inCall],
      initial_state: [{ type: 'm.room.topic', state_key: '', content: { topic: `Topic ${i}` } }],
      ...(voice
        ? { creation_content: { type: 'org.matrix.msc3417.call' }, power_level_content_override: { events: { 'org.matrix.msc3401.call.member': 0 } } }
        : {}),
    });
    for (const caller of inCall) {
      seed.event({
        roomId: id,
        sender: caller,
        type: 'org.matrix.msc3401.call.member',
        stateKey: `_${caller}_DEV_m.call`,
        content: {
          application: 'm.call',
          call_id: '',
          scope: 'm.room',
          device_id: 'DEV',
          expires: 7_200_000,
          created_ts: Date.now(),
          focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
          foci_preferred: [],
        },
      });
    }
    channelIds.push(id);
    rooms.push(id);
  }
  const inSpaces = channelIds.slice(0, Math.floor((channels * 2) / 3));
  const perSpace = Math.ceil(inSpaces.length / spaces);
  for (let s = 0; s < spaces; s++) {
    const children = inSpaces.slice(s * perSpace, (s + 1) * perSpace);
    const id = seed.space({ creator: alice, name: `space ${s}`, preset: 'public_chat', members: [me.userId], children });
    const half = children.slice(0, Math.ceil(children.length / 2));
    seed.state(id, alice, 'org.vexlorin.space.categories', {
      categories: [
        { id: 'cat_a', name: 'First', channelIds: half.slice(0, 5) },
        { id: 'cat_b', name: 'Second', channelIds: half.slice(5) },
      ],
      sectionOrder: ['__text', 'cat_a', 'cat_b', '__voice'],
    });
    rooms.push(id);
  }
  return { me, alice, rooms, channelIds };
}
