// Minimal perfect hash (hash and displace) shared by the asset-table generator
// and its tests. The C++ side (manifest/src/asset_table.cpp) computes the same
// function: FNV-1a over the key's UTF-8 bytes with a seeded offset basis,
// followed by the murmur3 finaliser.

export function hashKey(bytes, seed) {
  let h = (0x811c9dc5 ^ seed) >>> 0;
  for (const b of bytes) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35) >>> 0;
  h ^= h >>> 16;
  return h >>> 0;
}

// Returns { seed, displacements, slots } where slots[i] is the index into
// `keys` stored at slot i. Lookup: d = displacements[hash(key, seed) % B];
// slot = hash(key, d) % N.
export function buildPerfectHash(keys) {
  const n = keys.length;
  if (n === 0) throw new Error('cannot build a perfect hash over no keys');
  const encoded = keys.map((k) => new TextEncoder().encode(k));
  const bucketCount = Math.max(1, Math.ceil(n / 2));
  for (let seed = 1; seed < 1000; seed++) {
    const buckets = Array.from({ length: bucketCount }, () => []);
    encoded.forEach((bytes, i) => buckets[hashKey(bytes, seed) % bucketCount].push(i));
    const order = buckets.map((b, i) => i).sort((a, b) => buckets[b].length - buckets[a].length);
    const slots = new Array(n).fill(-1);
    const displacements = new Array(bucketCount).fill(0);
    let ok = true;
    for (const bucket of order) {
      const members = buckets[bucket];
      if (members.length === 0) continue;
      let placed = false;
      for (let d = 1; d < 100000 && !placed; d++) {
        const chosen = members.map((i) => hashKey(encoded[i], d) % n);
        if (new Set(chosen).size !== chosen.length) continue;
        if (chosen.some((s) => slots[s] !== -1)) continue;
        chosen.forEach((s, j) => (slots[s] = members[j]));
        displacements[bucket] = d;
        placed = true;
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return { seed, displacements, slots };
  }
  throw new Error('no perfect hash found');
}
