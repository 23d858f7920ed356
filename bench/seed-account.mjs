// The account of many joined rooms that the room-model benchmarks share.

/** An account with `total` joined rooms: 2% spaces, 20% DMs, the rest channels (two thirds inside spaces). */
export function seedAccount(hs, total) {
  const seed = hs.seed;
  const me = seed.user({ username: 'me' });
  const alice = seed.user({ username: 'alice' }).userId;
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
    const id = seed.room({
      creator: alice,
      name: `channel ${i}`,
      preset: 'public_chat',
      members: [me.userId],
      initial_state: [{ type: 'm.room.topic', state_key: '', content: { topic: `Topic ${i}` } }],
    });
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
