/*
 * Hands the process arguments to the app library and returns its exit code.
 */
#include "quorvelle_app_lib/lib.hpp"

int main(int argc, char** argv) { return quorvelle_app_lib::run(argc, argv); }
