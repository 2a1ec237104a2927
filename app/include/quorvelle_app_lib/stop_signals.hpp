#pragma once
// Interrupt, terminate and hang-up as a request to quit. The handlers are installed
// first thing at start: libraries the program links start threads of their
// own as soon as they are loaded, before main, and a stop signal landing on
// one of those with the default action would end the process on the spot.
// A handler is the process's, whichever thread takes the signal; it only
// records the signal, and the program quits in its orderly way as soon as it
// can, even when the signal came before it was ready to.

namespace quorvelle_app_lib::stop_signals {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP; later calls do nothing.
void install();
// A descriptor that becomes readable once a stop signal has arrived, for a
// main loop to watch; -1 before install().
int fd();
// Whether a stop signal has arrived.
bool arrived();
// Waits until a stop signal arrives (at once when one already has).
void wait();

}  // namespace quorvelle_app_lib::stop_signals
