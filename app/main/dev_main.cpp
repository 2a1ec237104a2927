// The developer's program: the same program, with every catalogue command
// working against the built-in test catalogue instead of a catalogue host, so
// the Collections page can be walked without a server, keys or signatures.
// It is built beside the shipped program and never shipped.
#include "quorvelle_app_lib/commands/catalogue.hpp"
#include "quorvelle_app_lib/lib.hpp"

int main(int argc, char** argv) {
  quorvelle_app_lib::commands::catalogue::use_testing_catalogue();
  return quorvelle_app_lib::run(argc, argv);
}
