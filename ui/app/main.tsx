// The page's main module (ui/app, above every area).
//
// The page's composition root: it alone imports every area's register module.
// Areas are imported above the await so that they register what they bring
// (runtimes, stores, views, pages) before start-up runs; the session layer
// registers its runtime here, the Matrix client library and its crypto
// module, through `registerRuntime`.
import '@/shell/startup/boot-marks';
import '../assets/styles.css';
import '../session/register';
import '../sync/register';
import '../media/register';
import '../navigation/register';
import '../composer/register';
import '../conversation/register';
import '../encryption/register';
import '../calls/register';
import '../settings/register';
import '../admin/register';
import '../identity/register';
import '../landing/register';
import { whenRuntimesReady } from '@/shell/startup/runtimes';
import { startApp } from '@/shell/startup/start-app';
import { BOOT_MARKS, bootMark } from '@/shell/startup/boot-marks';

await whenRuntimesReady();
bootMark(BOOT_MARKS.runtimesReady);
startApp();
