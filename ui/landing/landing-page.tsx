// The start page a plain browser shows at "/" to visitors who are not signed
// in: a static one-page site with its own style sheet. It holds no data of the
// program and makes no requests; its only actions are going to the login page
// and opening the two outside addresses in a new tab without a referrer.
import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { LogoMark } from '../shell/primitives/logo-mark';
import { FEATURES, FAQ, PLATFORMS, PUBLIC_ROOM_URL, REASONS, SOURCE_REPOSITORY_URL, TECHNOLOGIES } from './content';
import { Icon } from './icons';
import './landing.css';

const SCROLLED_AFTER_PX = 24;

function useScrolled(): boolean {
  const [scrolled, setScrolled] = useState(false);
  useEffect(() => {
    const update = () => setScrolled(window.scrollY > SCROLLED_AFTER_PX);
    window.addEventListener('scroll', update, { passive: true });
    update();
    return () => window.removeEventListener('scroll', update);
  }, []);
  return scrolled;
}

function OutsideLink({ href, className, children }: { href: string; className?: string; children: ReactNode }) {
  return (
    <a href={href} className={className} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

function LoginButton({ large = false }: { large?: boolean }) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      className={`landing-btn-primary${large ? ' landing-btn-lg' : ''}`}
      onClick={() => void navigate('/login')}
      data-landing-login=""
    >
      Zum Login
    </button>
  );
}

function SectionHead({ title, sub, left = false }: { title: string; sub?: string; left?: boolean }) {
  return (
    <div className={`landing-section-head${left ? ' landing-section-head--left' : ''}`}>
      <h2 className="landing-section-title">{title}</h2>
      {sub && <p className={`landing-section-sub${left ? ' landing-section-sub--left' : ''}`}>{sub}</p>}
    </div>
  );
}

function HeroTopo() {
  const contours = [
    'M300 92c96 0 196 58 204 160 9 112-74 244-206 250-130 6-214-96-212-212 2-118 96-198 214-198z',
    'M300 140c76 0 152 48 158 128 6 88-60 186-162 190-100 4-164-74-162-162 2-90 74-156 166-156z',
    'M300 186c56 0 110 34 114 92 4 62-44 130-118 132-70 2-116-52-114-114 2-64 54-110 118-110z',
    'M300 230c36 0 70 22 72 58 2 40-28 82-74 84-44 2-72-32-72-70 0-40 34-72 74-72z',
    'M300 268c18 0 34 12 34 30 0 20-14 38-36 38-20 0-32-16-32-34 0-20 16-34 34-34z',
  ];
  return (
    <div className="landing-hero-topo" aria-hidden="true">
      <svg viewBox="0 0 600 600" preserveAspectRatio="xMidYMid slice" fill="none" stroke="currentColor" strokeWidth={1.2}>
        {contours.map((d) => (
          <path key={d} d={d} strokeOpacity={0.18} />
        ))}
        <circle cx={300} cy={300} r={14} strokeOpacity={0.25} />
      </svg>
    </div>
  );
}

const MOCK_CHANNELS = ['allgemein', 'entwicklung', 'design', 'hilfe'];
const MOCK_TEXT_WIDTHS = ['68%', '84%', '46%', '74%'];

function LandingMock() {
  return (
    <div className="landing-mock" aria-hidden="true">
      <div className="landing-mock-bar">
        <LogoMark className="landing-mock-mark" />
        <span>Vexlorin</span>
      </div>
      <div className="landing-mock-body">
        <div className="landing-mock-rail">
          <span className="landing-mock-server landing-mock-server--active" />
          <span className="landing-mock-server" />
          <span className="landing-mock-server" />
          <span className="landing-mock-server landing-mock-server--dim" />
        </div>
        <div className="landing-mock-channels">
          <div className="landing-mock-space">Offene Runde</div>
          {MOCK_CHANNELS.map((name, i) => (
            <div key={name} className={`landing-mock-channel${i === 1 ? ' landing-mock-channel--active' : ''}`}>
              <span className="landing-mock-hash">#</span>
              {name}
            </div>
          ))}
        </div>
        <div className="landing-mock-chat">
          <div className="landing-mock-head">
            <span className="landing-mock-hash">#</span>
            <span>{MOCK_CHANNELS[1]}</span>
            <span className="landing-mock-lock">
              <svg viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={1.5}>
                <rect x={3.5} y={7} width={9} height={6.5} rx={1.5} />
                <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
              </svg>
              E2EE
            </span>
          </div>
          {MOCK_TEXT_WIDTHS.map((width, i) => (
            <div key={width} className="landing-mock-msg">
              <span className={`landing-mock-avatar landing-mock-avatar--${(i % 3) + 1}`} />
              <div className="landing-mock-lines">
                <span className="landing-mock-name" style={{ width: 34 + 12 * (i % 3) }} />
                <span className="landing-mock-text" style={{ width }} />
              </div>
            </div>
          ))}
          <div className="landing-mock-input">
            <span className="landing-mock-caret" />
          </div>
        </div>
      </div>
    </div>
  );
}

function LandingDivider() {
  return (
    <div className="landing-divider" aria-hidden="true">
      <svg className="landing-divider-svg" viewBox="0 0 1200 132" preserveAspectRatio="none" fill="none" stroke="currentColor" strokeWidth={1.1}>
        <path d="M0 52C200 20 380 84 600 52S1000 20 1200 52" strokeOpacity={0.22} vectorEffect="non-scaling-stroke" />
        <path d="M0 72C220 40 400 104 620 72S1010 40 1200 72" strokeOpacity={0.16} vectorEffect="non-scaling-stroke" />
        <path d="M0 92C240 60 420 124 640 92S1020 60 1200 92" strokeOpacity={0.11} vectorEffect="non-scaling-stroke" />
        <ellipse cx={700} cy={42} rx={34} ry={6} strokeOpacity={0.3} vectorEffect="non-scaling-stroke" />
        <ellipse cx={700} cy={42} rx={18} ry={3.2} strokeOpacity={0.42} vectorEffect="non-scaling-stroke" />
      </svg>
    </div>
  );
}

function LandingCrossSection() {
  const curves = [
    ['M40 40C40 230 380 230 380 40', 0.14],
    ['M76 60C76 204 344 204 344 60', 0.18],
    ['M112 80C112 178 308 178 308 80', 0.22],
    ['M148 100C148 152 272 152 272 100', 0.26],
  ] as const;
  return (
    <svg className="landing-vexl-svg" viewBox="0 0 420 280" fill="none" stroke="currentColor" strokeWidth={1.4} aria-hidden="true">
      {curves.map(([d, opacity]) => (
        <path key={d} d={d} strokeOpacity={opacity} />
      ))}
      <line x1={96} y1={146} x2={324} y2={146} strokeOpacity={0.55} />
      <ellipse cx={210} cy={146} rx={30} ry={4} strokeOpacity={0.38} />
      <ellipse cx={210} cy={146} rx={62} ry={7.5} strokeOpacity={0.24} />
      <ellipse cx={210} cy={146} rx={98} ry={11} strokeOpacity={0.13} />
    </svg>
  );
}

export default function LandingPage() {
  const scrolled = useScrolled();
  return (
    <div className="landing" data-page="landing">
      <nav className={`landing-nav${scrolled ? ' landing-nav--scrolled' : ''}`}>
        <a href="#top" className="landing-nav-logo">
          <LogoMark className="landing-logo-mark" />
          <span className="landing-logo-text">Vexlorin</span>
        </a>
        <div className="landing-nav-links">
          <a href="#features" className="landing-nav-link">
            Features
          </a>
          <OutsideLink href={SOURCE_REPOSITORY_URL} className="landing-nav-link">
            Quellcode
          </OutsideLink>
          <LoginButton />
        </div>
      </nav>

      <section className="landing-hero" id="top">
        <HeroTopo />
        <div className="landing-hero-inner">
          <div className="landing-hero-content">
            <p className="landing-hero-eyebrow">
              <span className="landing-hero-eyebrow-dot" />
              Freier Matrix-Client, offen entwickelt
            </p>
            <h1 className="landing-hero-title">
              Deine Gespräche.
              <br />
              <span className="landing-hero-highlight">Dein Netz.</span>
            </h1>
            <p className="landing-hero-subtitle">
              Vexlorin bringt Chats, Räume und Anrufe auf das offene Matrix-Protokoll: verschlüsselt, föderiert und ohne Bindung an einen einzelnen
              Anbieter.
            </p>
            <div className="landing-hero-actions">
              <LoginButton large />
              <OutsideLink href={SOURCE_REPOSITORY_URL} className="landing-btn-secondary landing-btn-lg">
                Quellcode
              </OutsideLink>
            </div>
            <p className="landing-hero-note">Kostenlos · Quelloffen · Ende-zu-Ende-verschlüsselt</p>
          </div>
          <LandingMock />
        </div>
      </section>

      <section className="landing-features" id="features">
        <SectionHead title="Alles für deine Gemeinschaft" sub="Schreiben, sprechen und teilen, mit den Freiheiten eines offenen Netzes." />
        <div className="landing-features-grid">
          {FEATURES.map((f) => (
            <div key={f.title} className="landing-feature">
              <div className="landing-feature-icon">
                <Icon name={f.icon} />
              </div>
              <h3>{f.title}</h3>
              <p>{f.text}</p>
            </div>
          ))}
        </div>
      </section>

      <LandingDivider />

      <section className="landing-why" id="warum">
        <div className="landing-why-inner">
          <div className="landing-why-text">
            <SectionHead title="Warum Matrix?" sub="Vexlorin baut auf einem Protokoll, das allen gehört und keinem Konzern." left />
            <ul className="landing-why-points">
              {REASONS.map((r) => (
                <li key={r.title} className="landing-why-point">
                  <span className="landing-why-mark">
                    <LogoMark className="landing-vexl-dot" />
                  </span>
                  <div>
                    <h3>{r.title}</h3>
                    <p>{r.text}</p>
                  </div>
                </li>
              ))}
            </ul>
            <p className="landing-why-metaphor">
              Wie Höhenlinien auf einer Karte: Jeder Server ist ein eigener Gipfel, und doch gehören alle zur selben Landschaft.
            </p>
          </div>
          <figure className="landing-vexl-figure">
            <LandingCrossSection />
            <figcaption>Viele Server, ein gemeinsames Netz.</figcaption>
          </figure>
        </div>
      </section>

      <section className="landing-platforms" id="ueberall">
        <SectionHead title="Überall zu Hause" sub="Ein Konto, alle deine Geräte." />
        <div className="landing-platforms-grid">
          {PLATFORMS.map((p) => (
            <div key={p.name} className="landing-platform">
              <div className="landing-platform-icon">
                <Icon name={p.icon} />
              </div>
              <h3>{p.name}</h3>
              <p>{p.text}</p>
            </div>
          ))}
        </div>
      </section>

      <section className="landing-faq" id="faq">
        <SectionHead title="Häufige Fragen" />
        <div className="landing-faq-list">
          {FAQ.map((q) => (
            <div key={q.question} className="landing-faq-item">
              <h3>
                <span className="landing-faq-mark">
                  <LogoMark className="landing-vexl-dot" />
                </span>
                {q.question}
              </h3>
              <p>{q.answer}</p>
            </div>
          ))}
        </div>
      </section>

      <section className="landing-cta">
        <div className="landing-cta-inner">
          <h2 className="landing-section-title">Bereit für offene Kommunikation?</h2>
          <p className="landing-section-sub">Melde dich mit deinem Matrix-Konto an und leg los.</p>
          <div className="landing-cta-actions">
            <LoginButton large />
            <OutsideLink href={SOURCE_REPOSITORY_URL} className="landing-btn-secondary landing-btn-lg">
              Quellcode
            </OutsideLink>
          </div>
        </div>
      </section>

      <section className="landing-tech">
        <span className="landing-tech-label">Gebaut mit</span>
        <div className="landing-tech-badges">
          {TECHNOLOGIES.map((t) => (
            <span key={t} className="landing-badge">
              {t}
            </span>
          ))}
        </div>
      </section>

      <footer className="landing-footer">
        <a href="#top" className="landing-footer-logo">
          <LogoMark className="landing-logo-mark landing-logo-mark--sm" />
          <span className="landing-logo-text">Vexlorin</span>
        </a>
        <p className="landing-footer-tagline">Offene Kommunikation auf Matrix.</p>
        <div className="landing-footer-links">
          <OutsideLink href={SOURCE_REPOSITORY_URL}>Quellcode</OutsideLink>
          <OutsideLink href={PUBLIC_ROOM_URL}>Matrix-Raum</OutsideLink>
        </div>
      </footer>
    </div>
  );
}
