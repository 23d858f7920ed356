/*
 * Entry of the product executable, which returns run's exit status.
 */
#include "app/run.hpp"

int main() { return vexlorin::run(); }
