// ui/calls — call membership, voice-channel occupancy, the conferencing
// engine, the connection bar and the voice channel view.
//
// Its public face: later areas import only this module and './types'.

export { isInCall, switchCallDevice } from './engine';
