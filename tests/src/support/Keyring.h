// Locks and unlocks the login keyring of the private gnome-keyring that with-secret-service.sh
// starts, as a user (or a screen lock) would.
#pragma once

namespace testsupport {

bool lockKeyring();
bool unlockKeyring(); // with the password with-secret-service.sh made the keyring with
bool keyringLocked();

} // namespace testsupport
