// The start page's fixed content: its outside addresses and its German copy.
import type { IconName } from './icons';

/** The maker's source repository (a build setting, https only). */
export const SOURCE_REPOSITORY_URL: string = __SOURCE_REPOSITORY_URL__;
/** The permalink of the project's public Matrix room (a build setting, https only). */
export const PUBLIC_ROOM_URL: string = __PUBLIC_ROOM_URL__;

export const FEATURES: readonly { title: string; text: string; icon: IconName }[] = [
  {
    title: 'Ende-zu-Ende-Verschlüsselung',
    text: 'Nachrichten und Dateien werden auf deinem Gerät verschlüsselt und sind nur für die Empfänger wieder lesbar.',
    icon: 'lock',
  },
  {
    title: 'Spaces, Kanäle und Threads',
    text: 'Ordne Gemeinschaften in Spaces mit Kanälen und führe Nebengespräche in Threads, ohne den Verlauf zu zerreißen.',
    icon: 'layers',
  },
  {
    title: 'Sprach- und Videoanrufe',
    text: 'Sprachkanäle und Videogespräche laufen über LiveKit, vom Zweiergespräch bis zur großen Runde.',
    icon: 'phone',
  },
  {
    title: 'Desktop-App und mobiler Browser',
    text: 'Nutze Vexlorin als schnelle App auf dem Rechner oder direkt im Browser deines Smartphones.',
    icon: 'devices',
  },
  {
    title: 'Föderation',
    text: 'Schreib mit Menschen auf jedem Matrix-Server, so selbstverständlich wie E-Mail über Anbietergrenzen hinweg.',
    icon: 'globe',
  },
  {
    title: 'Open Source',
    text: 'Der gesamte Quellcode ist offen: jeder kann ihn lesen, prüfen und weiterentwickeln.',
    icon: 'code',
  },
];

export const REASONS: readonly { title: string; text: string }[] = [
  {
    title: 'Offenes, föderiertes Protokoll',
    text: 'Matrix ist ein offener Standard, den niemand allein kontrolliert. Server verschiedener Betreiber tauschen Nachrichten gleichberechtigt aus.',
  },
  {
    title: 'Deine Schlüssel bleiben bei dir',
    text: 'Die Schlüssel zum Entschlüsseln liegen nur auf deinen Geräten. Selbst der Server sieht von verschlüsselten Nachrichten nichts Lesbares.',
  },
  {
    title: 'Keine Bindung an einen Anbieter',
    text: 'Dein Konto hängt an keiner einzelnen App und keiner Firma. Wechselst du den Client, bleiben Räume und Kontakte erhalten.',
  },
  {
    title: 'Ein eigener Homeserver',
    text: 'Wer möchte, betreibt einen eigenen Server für Familie, Verein oder Team. Vexlorin verbindet sich damit wie mit jedem anderen.',
  },
];

export const PLATFORMS: readonly { name: string; text: string; icon: IconName }[] = [
  { name: 'Desktop', text: 'Eigenständige App mit nativem Fenster.', icon: 'monitor' },
  { name: 'Mobile', text: 'Im Browser deines Smartphones, ohne Installation.', icon: 'phone-device' },
  { name: 'Web', text: 'In jedem aktuellen Browser, direkt nach dem Login.', icon: 'browser' },
];

export const FAQ: readonly { question: string; answer: string }[] = [
  {
    question: 'Was kostet Vexlorin?',
    answer: 'Nichts. Vexlorin ist kostenlos und quelloffen; du brauchst nur ein Konto auf einem Matrix-Server.',
  },
  {
    question: 'Kann ich meinen eigenen Homeserver nutzen?',
    answer: 'Ja. Beim Login gibst du die Adresse deines Servers an; jeder Matrix-Homeserver funktioniert.',
  },
  {
    question: 'Auf welchen Plattformen läuft Vexlorin?',
    answer: 'Als Desktop-App auf dem Rechner und im Browser, auf dem Computer wie auf dem Smartphone.',
  },
  {
    question: 'Sind meine Nachrichten verschlüsselt?',
    answer: 'Ja. Direktnachrichten und private Räume sind Ende-zu-Ende-verschlüsselt; die Schlüssel bleiben auf deinen Geräten.',
  },
];

export const TECHNOLOGIES: readonly string[] = ['React', 'WebKitGTK', 'Matrix', 'LiveKit'];
