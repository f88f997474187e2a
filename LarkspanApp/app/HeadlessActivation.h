#pragma once

class TunnelController;

// The "--activate-extension" run: asks the tunnel controller to activate the engine, reports the
// outcome as one line on standard output and gives the exit status (0 ready or waiting for
// approval, 1 failed or no answer in time).
int runHeadlessActivation(TunnelController &tunnel);

// How many 250 ms waits the run allows before it gives up (240, one minute). Builds with test
// hooks let the environment variable BRELLOW_TEST_ACTIVATION_WAITS shorten it.
int headlessActivationWaits();
