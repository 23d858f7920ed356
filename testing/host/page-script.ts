// Pieces of the scripts that host tests and benchmarks run in the host's page
// (the testing host runs one on every page it serves and reads its console
// lines).

/**
 * `report(tag, value)` prints a line the test reads; `until(what, test, ms)`
 * polls until `test()` gives a value, and fails naming `what` after `ms`
 * (`defaultWaitMs` unless given).
 */
export function pageHelpers(defaultWaitMs = 60_000): string {
  return `
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const until = (what, test, ms = ${defaultWaitMs}) => new Promise((resolve, reject) => {
    const end = Date.now() + ms;
    const tick = () => { const v = test(); if (v) resolve(v); else if (Date.now() > end) reject('timed out waiting for ' + what); else setTimeout(tick, 20); };
    tick();
  });
`;
}

/**
 * The first start: English texts and no first-run wizard (the page reloads
 * once for them). Runs inside an async function.
 */
export function firstStartSteps(): string {
  return `
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
      location.reload();
      return;
    }
  `;
}

/**
 * The login form filled in and sent, and the main layout awaited. Needs
 * `pageHelpers`; a block of its own, so that a script can sign in again.
 */
export function loginSteps(homeserverUrl: string, username: string, password: string): string {
  return `{
    const set = (name, value) => {
      const el = document.querySelector('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    await until('the login form', () => document.querySelector('[data-page="login"] input[name="homeserver"]'));
    set('homeserver', ${JSON.stringify(homeserverUrl)});
    set('username', ${JSON.stringify(username)});
    set('password', ${JSON.stringify(password)});
    document.querySelector('button[type="submit"]').click();
    await until('the main layout', () => document.querySelector('[data-layout]'));
  }`;
}

/** The first start, then signing in: `firstStartSteps` and `loginSteps`. */
export function signInSteps(homeserverUrl: string, username: string, password: string): string {
  return firstStartSteps() + loginSteps(homeserverUrl, username, password);
}
