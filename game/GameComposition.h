#pragma once

/// Puts the game together: installs into the layers below the screens what they must
/// reach above them (the first screen, the network alert, the host's WeChat outcomes).
/// Main thread; call once before the application launches. Calling it again is harmless.
void composeGame();
