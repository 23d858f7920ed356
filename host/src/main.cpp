#include "run.hpp"

int main() { return vexlorin::run(); }
