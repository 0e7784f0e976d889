/*
 * Enters the program by handing control straight to oryn::run.
 */
#include "startup/run.hpp"

int main() { oryn::run(); }
