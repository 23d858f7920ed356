// The identity-verification service's base address, from the build settings:
// every request of this area and the staff admin panel's link start with it.
// Empty when the build has none: the feature is off and nothing is requested.

export function identityServiceBase(): string {
  return __IDENTITY_SERVICE_URL__;
}
